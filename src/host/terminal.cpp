/*
 * Shows the machine's text screen in a curses terminal and turns terminal input into DOS keys. The
 * constructor attaches the object as the keyboard's source, while curses itself starts with
 * start(), called directly or by the first key request. Waiting and polling both draw first and
 * then go through read_key, which hands curses key codes and plain characters to separate
 * translators. Drawing compares the video memory with a copy of what was last shown and sends just
 * the differences. stop() gives back the terminal and the signal handlers, and the destructor
 * calls it.
 */
#include "host/terminal.hpp"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include "host/cp437.hpp"
#include "host/headless.hpp"
#include "host/keys.hpp"
#include "host/signals.hpp"

namespace kaplore::host {

namespace {

using Clock = std::chrono::steady_clock;

// Also bounds how long an idle wait takes to notice a stop signal or a break.
constexpr int wait_slice_ms = 100;                             // how often a key wait redraws
constexpr auto poll_interval = std::chrono::milliseconds(15);  // polls look at the terminal at most this often

// PC colour number (blue = 1, red = 4) to curses colour number (red = 1, blue = 4).
constexpr short curses_colour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Signals: Ctrl-C arrives as a key in raw mode; a SIGINT sent from outside raises the break
// handler too. SIGTERM and SIGHUP end the run at its next DOS call (host/signals.hpp). Fatal
// signals give the terminal back before the process ends.
volatile std::sig_atomic_t break_requested = 0;
struct sigaction saved_int, saved_quit, saved_segv, saved_abrt, saved_bus;

// Curses and the machine can't be called from a handler, so this sets a flag that read_key later
// turns into a break.
void on_interrupt(int) { break_requested = 1; }

void on_fatal(int sig) {
    endwin();  // best effort: not async-signal-safe, but the process is ending anyway
    // The default action has to be back before raising, or the signal would enter this handler
    // again; this way the process ends with the signal's own status.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install(int sig, void (*handler)(int), struct sigaction& saved) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &saved);
}

// Keys curses names but has no code for: Ctrl and Alt with the cursor keys (xterm).
struct NamedTerminalKey {
    const char* name;
    uint8_t scan;
};
// Curses assigns codes to these extended keys at run time, so they are matched by name. kLFT5,
// Ctrl with Left, becomes ASCII 0 with scan code 73h.
constexpr NamedTerminalKey modified_keys[] = {
    {"kLFT5", 0x73}, {"kRIT5", 0x74}, {"kEND5", 0x75}, {"kNXT5", 0x76}, {"kHOM5", 0x77},
    {"kPRV5", 0x84}, {"kUP5", 0x8D},  {"kDN5", 0x91},  {"kIC5", 0x92},  {"kDC5", 0x93},
    {"kLFT3", 0x9B}, {"kRIT3", 0x9D}, {"kUP3", 0x98},  {"kDN3", 0xA0},  {"kHOM3", 0x97},
    {"kEND3", 0x9F}, {"kPRV3", 0x99}, {"kNXT3", 0xA1}, {"kIC3", 0xA2},  {"kDC3", 0xA3},
};

// How light a PC colour looks: intensity, then green, red, blue.
int brightness(int colour) { return (colour & 8) + (colour & 2) * 2 + (colour & 4) / 2 + (colour & 1); }

std::string last_component(const std::string& dir) {
    // A path with a trailing slash has an empty last component; the whole string is shown then.
    std::string name = std::filesystem::path(dir).filename().string();
    return name.empty() ? dir : name;
}

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(dos::Machine& machine) : machine_(machine) {
    machine_.keyboard().attach(this);
    machine_.set_exec_hooks(
        [this] {
            if (!active_) return;
            // Saves the curses terminal modes so that after_host_program can restore them; endwin
            // gives the host program an ordinary terminal.
            def_prog_mode();
            endwin();
        },
        [this] { after_host_program(); });
}

TerminalFrontEnd::~TerminalFrontEnd() {
    stop();
    // The hooks capture `this`, so they must be removed before the object goes away.
    machine_.set_exec_hooks(nullptr, nullptr);
    machine_.keyboard().attach(nullptr);
}

void TerminalFrontEnd::start() {
    if (active_) return;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        throw TerminalError("standard input and output must be a terminal (use --headless --keys for unattended runs)");
    // newterm reports failure by returning null, where initscr would end the process.
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen)
        throw TerminalError("cannot use the terminal type '" + std::string(getenv("TERM") ? getenv("TERM") : "") + "'");
    set_term(screen);
    screen_ = screen;
    // LINES and COLS are known only once the screen exists. active_ is still false here, so stop()
    // would do nothing and the screen has to be undone by hand.
    if (!big_enough()) {
        std::string size = std::to_string(COLS) + "x" + std::to_string(LINES);
        endwin();
        delscreen(screen);
        screen_ = nullptr;
        throw TerminalError("the terminal is " + size + "; the installer needs at least 80x25");
    }
    active_ = true;
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    // Curses waits this many milliseconds after ESC for the rest of a key sequence; a long wait
    // would make the Esc key sluggish.
    set_escdelay(25);
    colour_ = has_colors();
    if (colour_) {
        start_color();
        bright_colours_ = COLORS >= 16;
        // Sixteen text colours on eight backgrounds take 128 pairs, and pair 0 is reserved, so at
        // least 129 are needed.
        pairs_16_ = COLOR_PAIRS > 128;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < (pairs_16_ ? 16 : 8); ++fg) {
                // Must match the numbering in draw_cell. Yellow (14) on blue (1) is pair 1 + 16 +
                // 14 = 31 in the large layout; in the small one it shares pair 8 + 6 = 14 with
                // brown.
                int pair = pairs_16_ ? 1 + bg * 16 + fg : bg * 8 + fg;
                if (pair == 0) continue;  // pair 0 is the terminal's white on black
                short fore = short(curses_colour[fg & 7] + (fg >= 8 && bright_colours_ ? 8 : 0));
                init_pair(short(pair), fore, curses_colour[bg]);
            }
    }
    // Installed after the last check that can throw, so a refused start leaves none of these
    // handlers behind.
    take_signals();
    drawn_valid_ = false;
    draw(true);
}

void TerminalFrontEnd::stop() {
    // Makes repeated calls harmless, and keeps release_signals from restoring actions that were
    // never saved.
    if (!active_) return;
    active_ = false;
    curs_set(1);
    endwin();
    delscreen(static_cast<SCREEN*>(screen_));
    screen_ = nullptr;
    release_signals();
}

bool TerminalFrontEnd::big_enough() const { return LINES >= dos::screen_rows && COLS >= dos::screen_cols; }

void TerminalFrontEnd::take_signals() {
    break_requested = 0;
    install(SIGINT, on_interrupt, saved_int);
    // SIGINT is left out because on_interrupt has it: here it means a break for the program, not
    // the end of the run.
    take_stop_signals(false);
    install(SIGQUIT, on_fatal, saved_quit);
    install(SIGSEGV, on_fatal, saved_segv);
    install(SIGABRT, on_fatal, saved_abrt);
    install(SIGBUS, on_fatal, saved_bus);
}

void TerminalFrontEnd::release_signals() {
    sigaction(SIGINT, &saved_int, nullptr);
    release_stop_signals();
    sigaction(SIGQUIT, &saved_quit, nullptr);
    sigaction(SIGSEGV, &saved_segv, nullptr);
    sigaction(SIGABRT, &saved_abrt, nullptr);
    sigaction(SIGBUS, &saved_bus, nullptr);
}

void TerminalFrontEnd::after_host_program() {
    if (!active_) return;
    break_requested = 0;  // a Ctrl-C typed at the host program was meant for it
    reset_prog_mode();
    drawn_valid_ = false;
    // The host program wrote to the terminal without curses knowing, so curses must repaint
    // everything; invalidating our own copy of the cells would not achieve that.
    clearok(curscr, TRUE);
    draw(true);
}

// --- drawing ---

void TerminalFrontEnd::draw_cell(int row, int col, const dos::Cell& cell) {
    uint8_t a = cell.attr;
    // Bit 7 blinks here, leaving three bits for the background: 9Eh is blinking yellow on blue.
    int fg = a & 0x0F, bg = (a >> 4) & 0x07;
    attr_t attrs = (a & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    wchar_t glyph = wchar_t(cp437_to_unicode(cell.ch));
    if (machine_.video().mode() == 7) {
        // Monochrome adapter rules: 70h reverse, 01h underline, bit 3 intensity, 00h/08h hidden.
        if ((a & 0x77) == 0x70)
            attrs |= A_REVERSE;
        else if ((a & 0x77) == 0)
            glyph = L' ';
        else if ((a & 0x07) == 0x01)
            attrs |= A_UNDERLINE;
        if (a & 0x08) attrs |= A_BOLD;
    } else if (!colour_) {
        // Colours on a terminal without them: a background brighter than the text is reverse video.
        if (brightness(bg) > brightness(fg))
            attrs |= A_REVERSE;
        else if (fg == bg)
            glyph = L' ';
        if (fg >= 8) attrs |= A_BOLD;
    } else if (pairs_16_) {
        pair = short(1 + bg * 16 + fg);
        // With fewer than 16 colours, pairs for text colours 8 to 15 repeat 0 to 7, and bold makes
        // the difference.
        if (fg >= 8 && !bright_colours_) attrs |= A_BOLD;
    } else {
        pair = short(bg * 8 + (fg & 7));
        if (fg >= 8) attrs |= A_BOLD;
        // Pair 0 can't be redefined and shows white on black, so black text would become visible.
        // Dark grey is dimmed instead of bold for the same reason: bold would make it bright
        // white.
        if (pair == 0 && fg == 0) glyph = L' ';                       // black on black
        if (pair == 0 && fg == 8) attrs = (attrs & ~A_BOLD) | A_DIM;  // dark grey on black
    }
    wchar_t text[2] = {glyph, L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row, col, &cc);
}

// For the second of three images the result is "A: disk2.img (2/3)   Ctrl-F4: next disk"; the
// machine counts media from 0. Without a floppy drive the text is empty.
std::string TerminalFrontEnd::status_text() const {
    std::string text;
    bool any = false;
    for (int drive = 0; drive < 26; ++drive) {
        if (machine_.drive_kind(drive) != dos::DriveKind::floppy) continue;
        any = true;
        std::string medium = machine_.medium_name(drive);
        text += std::string(1, char('A' + drive)) + ": ";
        if (medium.empty()) {
            text += "(empty)";
        } else {
            text += last_component(medium);
            int count = machine_.media_count(drive);
            if (count > 1)
                text += " (" + std::to_string(machine_.inserted_medium(drive) + 1) + "/" + std::to_string(count) + ")";
        }
        text += "   ";
    }
    if (any) text += "Ctrl-F4: next disk";
    return text;
}

void TerminalFrontEnd::draw_status_line(const std::string& text) {
    // Remembered even when there is no room to show it; otherwise draw() would see a changed
    // status each time and never return early.
    drawn_status_ = text;
    // The status needs a 26th line, so a terminal of exactly 25 lines goes without.
    if (LINES <= dos::screen_rows) return;
    move(dos::screen_rows, 0);
    clrtoeol();
    attr_set(A_REVERSE, 0, nullptr);
    mvaddnstr(dos::screen_rows, 0, text.c_str(), std::min(COLS, dos::screen_cols));
    attr_set(A_NORMAL, 0, nullptr);
}

void TerminalFrontEnd::draw(bool force) {
    if (!active_) return;
    auto& video = machine_.video();
    // Comes before the size check so the bell sounds even while the window is too small to draw.
    if (video.bells() != bells_heard_) {
        bells_heard_ = video.bells();
        beep();
    }
    if (too_small_) return;
    bool full = force || !drawn_valid_ || video.mode() != drawn_mode_;
    std::string status = status_text();
    // The status is compared separately because it can change, after a disk swap for instance,
    // while the video memory stays the same.
    if (!full && video.generation() == drawn_generation_ && status == drawn_status_) return;
    for (int i = 0; i < dos::screen_rows * dos::screen_cols; ++i)
        if (full || video.cells()[i] != drawn_[i])
            draw_cell(i / dos::screen_cols, i % dos::screen_cols, video.cells()[i]);
    drawn_ = video.cells();
    if (full || status != drawn_status_) draw_status_line(status);
    drawn_valid_ = true;
    drawn_generation_ = video.generation();
    drawn_mode_ = video.mode();
    if (video.cursor_visible()) {
        curs_set(1);
        // Drawing cells and the status line moves the curses cursor, so it is placed last, just
        // before the refresh.
        move(video.cursor_row(), video.cursor_col());
    } else {
        curs_set(0);
    }
    refresh();
}

void TerminalFrontEnd::handle_resize() {
    too_small_ = !big_enough();
    // Erasing empties the curses window, so the cells can't be compared with the old copy and a
    // forced draw has to follow.
    erase();
    if (too_small_) {
        mvaddstr(0, 0, "The terminal is too small: the installer needs 80x25.");
        mvaddstr(1, 0, "Enlarge the window to go on.");
        refresh();
        return;
    }
    draw(true);
}

// --- keys ---

std::optional<dos::Key> TerminalFrontEnd::translate_code(int code) {
    switch (code) {
    case KEY_UP: return dos::Key{0, dos::scan::up};
    case KEY_DOWN: return dos::Key{0, dos::scan::down};
    case KEY_LEFT:
    case KEY_SLEFT: return dos::Key{0, dos::scan::left};
    case KEY_RIGHT:
    case KEY_SRIGHT: return dos::Key{0, dos::scan::right};
    case KEY_HOME:
    case KEY_SHOME: return dos::Key{0, dos::scan::home};
    case KEY_END:
    case KEY_SEND: return dos::Key{0, dos::scan::end};
    case KEY_PPAGE: return dos::Key{0, dos::scan::pgup};
    case KEY_NPAGE: return dos::Key{0, dos::scan::pgdn};
    case KEY_IC: return dos::Key{0, dos::scan::ins};
    case KEY_DC: return dos::Key{0, dos::scan::del};
    case KEY_BACKSPACE: return dos::Key{0x08, dos::scan::backspace};
    case KEY_ENTER: return dos::Key{0x0D, dos::scan::enter};
    case KEY_BTAB: return dos::Key{0, dos::scan::tab};
    // A resize arrives as a key code but is used up here and never reaches the program.
    case KEY_RESIZE: handle_resize(); return std::nullopt;
    default: break;
    }
    if (code >= KEY_F(1) && code <= KEY_F(60)) {
        dos::Key key = xterm_function_key(code - KEY_F(0));
        if (key.scan != dos::scan::ctrl_f4) return key;
        swap_next_medium(machine_);  // Ctrl-F4 is the front end's, not the program's
        return std::nullopt;
    }
    if (const char* name = keyname(code))
        for (const auto& key : modified_keys)
            if (std::strcmp(name, key.name) == 0) return dos::Key{0, key.scan};
    return std::nullopt;
}

std::optional<dos::Key> TerminalFrontEnd::translate_char(wint_t ch) {
    switch (ch) {
    case 13:
    case 10: return dos::Key{0x0D, dos::scan::enter};
    case 9: return dos::Key{0x09, dos::scan::tab};
    case 8:
    case 127: return dos::Key{0x08, dos::scan::backspace};
    case 3: machine_.keyboard().raise_break(); return std::nullopt;  // Ctrl-C
    case 27: {
        // Esc at once, or Alt with a key: the terminal sends ESC and the key together.
        wint_t next = 0;
        // Returns at once if nothing follows. The setting needs no undoing, since read_key sets
        // its own timeout before each read.
        nodelay(stdscr, TRUE);
        int kind = get_wch(&next);
        if (kind == OK && next < 128 && std::isalnum(int(next))) return alt_key(uint8_t(next));
        // A character that doesn't form an Alt key is put back, so Esc is reported first and the
        // character by the next read.
        if (kind == OK)
            unget_wch(wchar_t(next));
        else if (kind == KEY_CODE_YES)
            ungetch(int(next));  // a key of its own: the next read sees it
        return dos::Key{0x1B, dos::scan::esc};
    }
    default: break;
    }
    // Enter, Tab, Backspace and Ctrl-C share this range and were handled above; 24, for example,
    // becomes Ctrl-X.
    if (ch >= 1 && ch <= 26) return ctrl_key(uint8_t('A' + ch - 1));
    if (ch < 0x20) return dos::Key{uint8_t(ch), 0};
    if (ch < 0x7F) return key_for_char(uint8_t(ch));
    // Characters without a code page 437 equivalent are dropped.
    if (auto code = unicode_to_cp437(char32_t(ch))) return dos::Key{*code, 0};
    return std::nullopt;
}

TerminalFrontEnd::Read TerminalFrontEnd::read_key(int timeout_ms, dos::Key& key) {
    // Handled before reading, so a SIGINT takes effect without waiting for a key.
    if (break_requested) {
        break_requested = 0;
        machine_.keyboard().raise_break();
        return Read::nothing;
    }
    timeout(timeout_ms);
    wint_t ch = 0;
    auto started = Clock::now();
    int kind = get_wch(&ch);
    std::optional<dos::Key> got;
    if (kind == KEY_CODE_YES) {
        got = translate_code(int(ch));
    } else if (kind == OK) {
        got = translate_char(ch);
    } else {
        // A read that keeps failing long before its timeout has lost its terminal.
        bool early = timeout_ms > 0 && Clock::now() - started < std::chrono::milliseconds(timeout_ms / 2);
        failed_reads_ = early ? failed_reads_ + 1 : 0;
        return failed_reads_ > 50 ? Read::closed : Read::nothing;
    }
    failed_reads_ = 0;
    // While the window is too small, keys are discarded: the user can't see what they would act
    // on. Breaks and disk swaps have already happened during translation.
    if (!got || too_small_) return Read::nothing;
    key = *got;
    return Read::key;
}

void TerminalFrontEnd::poll_break() {
    // Looking for a break may read an ordinary key, which goes to the keyboard's queue instead of
    // being lost.
    if (auto key = poll_key()) machine_.keyboard().push(*key);
}

std::optional<int> TerminalFrontEnd::stop_requested() {
    int sig = stop_signal_received();
    if (!sig) return std::nullopt;
    stop_reason_ = "ended by " + signal_name(sig);
    return exit_code_for_signal(sig);
}

dos::Key TerminalFrontEnd::wait_key() {
    if (!active_) start();
    while (true) {
        // Checked on every round, so a stop signal ends the wait even if no key is ever pressed.
        machine_.keyboard().check_stop();
        draw();
        dos::Key key;
        Read result = read_key(wait_slice_ms, key);
        if (result == Read::key) return key;
        if (result == Read::closed) throw TerminalClosed("the terminal closed while the installer waited for a key");
    }
}

std::optional<dos::Key> TerminalFrontEnd::poll_key() {
    if (!active_) start();
    // Only a poll that found nothing makes the next ones wait their turn, so a keyboard
    // flush still empties everything typed ahead.
    auto now = Clock::now();
    // After an empty poll, calls in the next 15 ms return without touching the terminal, which
    // keeps a program that polls in a tight loop cheap. A pending break skips the delay.
    if (!last_poll_found_key_ && now - last_poll_ < poll_interval && !break_requested) return std::nullopt;
    last_poll_ = now;
    draw();
    dos::Key key;
    last_poll_found_key_ = read_key(0, key) == Read::key;
    if (last_poll_found_key_) return key;
    return std::nullopt;
}

}  // namespace kaplore::host
