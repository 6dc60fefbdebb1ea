// get_key: the one keyboard read of the installer, with the Alt+I credits.
#include <array>
#include <string_view>

#include "dos/machine.hpp"
#include "run/run.hpp"
#include "ui/prompts.hpp"
#include "ui/windows.hpp"

namespace kaplore::ui {

namespace {

using namespace std::string_view_literals;

constexpr uint8_t alt_i_scan = 0x17;

// The credits: lines end with a NUL, a second NUL ends a page. Only the scrambled bytes are
// kept in the program; the plain text below is used at compile time alone.
constexpr std::string_view credits_plain =
    "KAPLORE installer 3.20.09\0"
    " \0"
    "Rebuilt in C++20 by the KAPLORE team.\0"
    "The DOS machine it runs on is a small layer of our\0"
    "own: the screen, the keys and the disks are mapped\0"
    "onto the host, so old distributions install today.\0\0"
    "Thanks to everyone who kept their floppies, and to\0"
    "all who still install software the long way round.\0"
    " \0"
    "Press any key to go back.\0\0"sv;

constexpr uint8_t scramble_key(std::size_t i) { return uint8_t(0xA5 + 31 * i); }

constexpr auto scramble(std::string_view plain) {
    std::array<uint8_t, credits_plain.size()> bytes{};
    for (std::size_t i = 0; i < plain.size(); ++i) bytes[i] = uint8_t(plain[i]) ^ scramble_key(i);
    return bytes;
}

constexpr auto credits_scrambled = scramble(credits_plain);
static_assert(credits_scrambled.size() <= 459, "the credits block holds 459 bytes");

}  // namespace

// A wait the front end cannot answer ends the run here when nothing was meant to answer it;
// the prompt on the screen is then the reason.
dos::Key Prompts::read_bios_key() {
    try {
        return run_.machine.keyboard().read_key();
    } catch (const dos::KeysExhausted&) {
        run_.end_unanswered_wait(windows_.shown_prompt_text());
        throw;
    }
}

int Prompts::get_key() {
    if (pending_scan_) {
        int scan = pending_scan_;
        pending_scan_ = 0;
        return scan;
    }
    dos::Key key = read_bios_key();
    while (key.ascii == 0 && key.scan == alt_i_scan) {
        show_hidden_text();
        key = read_bios_key();
    }
    bool extended = key.ascii == 0 || (key.ascii == 0xE0 && key.scan != 0);
    if (!extended) return key.ascii;
    pending_scan_ = key.scan;
    return 0;
}

// The credits borrow error_window; whatever it holds (it may be on the screen under a prompt
// that is waiting) is put back afterwards.
void Prompts::show_hidden_text() {
    if (hidden_text_active_) return;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{hidden_text_active_ = true};
    if (!hidden_line_) hidden_line_ = mem::Block<char>(*run_.mem, 80, "kick_char");

    WindowRecord& w = windows_.window(error_window);
    WindowRecord outer_state;
    std::swap(outer_state.lines, w.lines);
    auto geometry = [](WindowRecord& to, const WindowRecord& from) {
        to.top = from.top, to.left = from.left, to.bottom = from.bottom, to.right = from.right;
        to.cursor_row = from.cursor_row, to.cursor_col = from.cursor_col;
        to.flags = from.flags, to.saved = from.saved;
    };
    geometry(outer_state, w);
    w.flags &= uint8_t(~window_flag::shown);

    std::size_t length = 0;
    bool line_ended = false;
    for (std::size_t i = 0; i < credits_scrambled.size(); ++i) {
        char ch = char(credits_scrambled[i] ^ scramble_key(i));
        if (ch != '\0') {
            if (length < 79) hidden_line_[length++] = ch;
            line_ended = false;
            continue;
        }
        if (line_ended) {
            show_and_wait(error_window);
            line_ended = false;
            continue;
        }
        hidden_line_[length] = '\0';
        windows_.wputs_text(error_window, std::string_view(hidden_line_.get(), length));
        length = 0;
        line_ended = true;
    }
    windows_.clear_window(error_window);
    std::swap(outer_state.lines, w.lines);
    geometry(w, outer_state);
}

}  // namespace kaplore::ui
