// The standard devices behind handles 0 to 4: CON input and output, AUX and PRN (which take
// and give nothing). Console output goes through BIOS teletype; with an ANSI driver loaded,
// cursor positioning and erase sequences are understood and other sequences are swallowed.
#include <cctype>

#include "dos/machine.hpp"

namespace kaplore::dos {

namespace {

constexpr uint8_t esc = 0x1B;

std::vector<int> numbers(std::string_view params) {
    std::vector<int> out{0};
    for (char c : params) {
        if (c == ';')
            out.push_back(0);
        else if (std::isdigit(static_cast<unsigned char>(c)))
            out.back() = out.back() * 10 + (c - '0');
    }
    return out;
}

}  // namespace

uint16_t Machine::console_read(int handle, void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    if (handle != 0 || count == 0) return ok;
    // Cooked input: a line up to Enter, echoed, ended with CR LF.
    auto* out = static_cast<uint8_t*>(buffer);
    std::string line;
    for (;;) {
        Key key = keyboard_.read_key();
        if (key.ascii == '\r') break;
        if (key.ascii == '\b') {
            if (!line.empty()) {
                line.pop_back();
                for (uint8_t c : {uint8_t('\b'), uint8_t(' '), uint8_t('\b')})
                    video_.teletype(c, video_.read_at_cursor().attr);
            }
            continue;
        }
        if (key.ascii == 0 || line.size() >= 127) continue;
        line.push_back(char(key.ascii));
        video_.teletype(key.ascii, video_.read_at_cursor().attr);
    }
    video_.teletype('\r', video_.read_at_cursor().attr);
    video_.teletype('\n', video_.read_at_cursor().attr);
    line += "\r\n";
    got = std::min(count, line.size());
    std::copy(line.begin(), line.begin() + std::ptrdiff_t(got), out);
    return ok;
}

void Machine::ansi_sequence(std::string_view params, char command) {
    auto n = numbers(params);
    switch (command) {
    case 'H':
    case 'f': {
        int row = n.size() > 0 && n[0] > 0 ? n[0] - 1 : 0;
        int col = n.size() > 1 && n[1] > 0 ? n[1] - 1 : 0;
        video_.set_cursor(std::min(row, screen_rows - 1), std::min(col, screen_cols - 1));
        break;
    }
    case 'J':
        if (n[0] == 2) {
            video_.scroll_up(0, 0x07, 0, 0, screen_rows - 1, screen_cols - 1);
            video_.set_cursor(0, 0);
        }
        break;
    case 'K':
        video_.scroll_up(0, video_.read_at_cursor().attr, video_.cursor_row(), video_.cursor_col(), video_.cursor_row(),
                         screen_cols - 1);
        break;
    default: break;  // colours, modes and the rest: accepted and ignored
    }
}

uint16_t Machine::console_write(int handle, const void* buffer, std::size_t count, std::size_t& written) {
    written = count;
    if (handle != 1 && handle != 2) return ok;
    auto* in = static_cast<const uint8_t*>(buffer);
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t c = in[i];
        if (config_.probes.ansi_driver && (!ansi_pending_.empty() || c == esc)) {
            ansi_pending_.push_back(char(c));
            if (ansi_pending_.size() == 2 && c != '[') {
                ansi_pending_.clear();  // not a sequence: drop the escape
            } else if (ansi_pending_.size() > 2 && std::isalpha(c)) {
                ansi_sequence(std::string_view(ansi_pending_).substr(2, ansi_pending_.size() - 3), char(c));
                ansi_pending_.clear();
            } else if (ansi_pending_.size() > 32) {
                ansi_pending_.clear();
            }
            continue;
        }
        video_.teletype(c, video_.read_at_cursor().attr);
    }
    return ok;
}

}  // namespace kaplore::dos
