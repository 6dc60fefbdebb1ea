/*
 * Drives a program from a script of keys instead of a person, and records the screens it stops at.
 * parse_keys turns the script into steps, and HeadlessFrontEnd attaches itself to the machine's
 * keyboard and hands them out in order through one shared index, next_. A wait takes whatever step
 * comes next, while polls take only steps marked as typed ahead. Steps that are not keys, such as
 * a change of medium, are carried out on the way to the next key. Too many fruitless polls are
 * turned into a wait, and a wait with no steps left throws KeysExhausted.
 */
#include "host/headless.hpp"

#include <cctype>
#include <sstream>

#include "host/cp437.hpp"
#include "host/keys.hpp"
#include "host/signals.hpp"

namespace kaplore::host {

namespace {

// A program that keeps polling the keyboard without drawing anything is waiting for a key
// the script did not mark as typed ahead; after this many fruitless polls it is treated as
// a wait, so a run can never spin for ever.
constexpr uint32_t polls_meaning_a_wait = 1u << 20;
// The same for a program that keeps changing the screen while it polls (an animation): far
// more polls than any installation makes between two key waits.
constexpr uint64_t busy_polls_meaning_a_wait = uint64_t(1) << 26;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

KeyScriptError bad_key(const std::string& token, const std::string& why) {
    return KeyScriptError("bad key '" + token + "': " + why);
}

// Adds one step per character, so a text marked with '+' has each of its characters typed ahead.
// `token` serves only the error message.
void add_text_keys(const std::string& text, bool typed_ahead, const std::string& token, std::vector<HeadlessKey>& out) {
    for (std::size_t pos = 0; pos < text.size();) {
        auto ch = next_utf8(text, pos);
        if (!ch) throw bad_key(token, "not valid UTF-8");
        auto code = unicode_to_cp437(*ch);
        // Codes below 0x20 are refused even when the conversion succeeds, so control keys have to
        // be given by name, as ENTER or TAB.
        if (!code || *code < 0x20) throw bad_key(token, "a character the PC keyboard cannot type");
        HeadlessKey step;
        step.key = key_for_char(*code);
        step.typed_ahead = typed_ahead;
        step.name = cp437_to_utf8(*code);
        out.push_back(step);
    }
}

// Reads a quoted text starting at the opening quote at `pos`; leaves `pos` after the closing one.
std::string read_quoted(const std::string& script, std::size_t& pos) {
    std::size_t start = pos++;
    std::string text;
    while (pos < script.size() && script[pos] != '"') {
        // A backslash escapes only a quote or another backslash; before anything else it is an
        // ordinary character, so "C:\GAMES" needs no doubling.
        if (script[pos] == '\\' && pos + 1 < script.size() && (script[pos + 1] == '"' || script[pos + 1] == '\\'))
            ++pos;
        text += script[pos++];
    }
    if (pos >= script.size()) throw bad_key(script.substr(start, 20), "the quoted text has no closing quote");
    ++pos;
    // Without this rule "ab"cd would run two tokens together unnoticed. The message includes the
    // character that follows the quote.
    if (pos < script.size() && !is_blank(script[pos]))
        throw bad_key(script.substr(start, pos - start + 1), "a blank must follow the closing quote");
    return text;
}

// "DISK-B:2": the second medium into B:; "DISK-B:0" empties B:.
void disk_step(const std::string& token, const std::string& name, HeadlessKey& step) {
    // For "DISK-B:2" this leaves "B:2", giving drive 1 and medium 1, both counted from 0; "B:0"
    // gives medium -1, an empty drive. The length limit allows two digits at most, which also
    // keeps std::stoi in range.
    std::string rest = name.substr(5);
    bool ok = rest.size() >= 3 && rest[0] >= 'A' && rest[0] <= 'Z' && rest[1] == ':' && rest.size() <= 4 &&
              rest.find_first_not_of("0123456789", 2) == std::string::npos;
    if (!ok) throw bad_key(token, "expected DISK-X:N, N the medium from 1 (0 for none)");
    step.action = HeadlessKey::Action::insert_medium;
    step.drive = rest[0] - 'A';
    step.medium = std::stoi(rest.substr(2)) - 1;
}

HeadlessKey named_step(const std::string& token, bool typed_ahead) {
    HeadlessKey step;
    step.typed_ahead = typed_ahead;
    step.name = token;
    std::string name;
    // Matching is done on the upper-case copy, while step.name keeps the spelling of the script.
    for (char c : token) name += char(std::toupper(uint8_t(c)));
    // The actions are tested before the key table, so these names never become a key passed to the
    // program.
    if (name == "CTRL-F4") {
        step.action = HeadlessKey::Action::next_medium;
    } else if (name == "CTRL-BREAK") {
        step.action = HeadlessKey::Action::ctrl_break;
    } else if (name.rfind("DISK-", 0) == 0) {
        disk_step(token, name, step);
    } else if (auto key = key_for_name(name)) {
        step.key = *key;
    } else {
        throw bad_key(token, "unknown key name (see --help for the names)");
    }
    return step;
}

// Counts characters, not bytes: a letter that takes two bytes in UTF-8 still passes, because the
// decoder must end exactly at the end of the token.
bool single_character(const std::string& token) {
    std::size_t pos = 0;
    return next_utf8(token, pos) && pos == token.size();
}

}  // namespace

std::vector<HeadlessKey> parse_keys(const std::string& script) {
    std::vector<HeadlessKey> keys;
    std::size_t pos = 0;
    while (true) {
        while (pos < script.size() && is_blank(script[pos])) ++pos;
        if (pos >= script.size()) break;
        bool typed_ahead = false;
        // A '+' before a blank or at the end is the plus character itself; "+ENTER" is ENTER typed
        // ahead, and "++" is a plus typed ahead.
        if (script[pos] == '+' && pos + 1 < script.size() && !is_blank(script[pos + 1])) {
            typed_ahead = true;
            ++pos;
        }
        // A quote standing alone before a blank or the end is the quote character, not the start
        // of a text.
        if (script[pos] == '"' && !(pos + 1 == script.size() || is_blank(script[pos + 1]))) {
            std::size_t start = pos;
            std::string text = read_quoted(script, pos);
            add_text_keys(text, typed_ahead, script.substr(start, pos - start), keys);
            continue;
        }
        std::size_t start = pos;
        while (pos < script.size() && !is_blank(script[pos])) ++pos;
        std::string token = script.substr(start, pos - start);
        if (single_character(token))
            add_text_keys(token, typed_ahead, token, keys);
        else
            keys.push_back(named_step(token, typed_ahead));
    }
    return keys;
}

// Drops the comment lines and parses the rest as one script, so line breaks merely separate keys.
std::vector<HeadlessKey> parse_key_file(const std::string& contents) {
    std::string script;
    std::size_t pos = 0;
    while (pos < contents.size()) {
        std::size_t end = contents.find('\n', pos);
        // The last line may lack its line break.
        if (end == std::string::npos) end = contents.size();
        std::string line = contents.substr(pos, end - pos);
        std::size_t first = line.find_first_not_of(" \t\r");
        // A '#' that is the first character of a line always starts a comment; to type one there,
        // write it in quotes.
        if (first == std::string::npos || line[first] != '#') script += line + '\n';
        pos = end + 1;
    }
    return parse_keys(script);
}

std::string key_names_help() {
    return "Key names (case-insensitive, separated by blanks):\n"
           "  ENTER (RETURN) ESC (ESCAPE) TAB SHIFT-TAB BKSP (BACKSPACE) SPACE\n"
           "  UP DOWN LEFT RIGHT HOME END PGUP PGDN INS DEL\n"
           "  F1..F12, SHIFT-Fn, CTRL-Fn, ALT-Fn, CTRL-A..CTRL-Z, ALT-A..ALT-Z, ALT-0..ALT-9,\n"
           "  CTRL-LEFT CTRL-RIGHT CTRL-HOME CTRL-END CTRL-PGUP CTRL-PGDN CTRL-ENTER CTRL-BKSP\n"
           "  a single character types that character; \"text\" types the text (blanks\n"
           "  allowed, \\\" and \\\\ inside); +KEY marks a key typed ahead, seen by keyboard polls\n"
           "  (other keys are typed only when the program waits for a key);\n"
           "  CTRL-F4 puts the next medium into the first floppy drive that has several media\n"
           "  (a drive with one medium alternates with empty), CTRL-BREAK raises Ctrl-Break;\n"
           "  DISK-X:N puts medium N (from 1; 0 empties the drive) into floppy drive X:;\n"
           "  none of these is passed to the program (CTRL-C is the key Ctrl-C, ASCII 3).\n"
           "  A program that keeps polling with the screen unchanged (about a million polls)\n"
           "  is taken to wait for a key. In a key file, lines starting with # are comments.\n";
}

// Each cell is converted from code page 437 to UTF-8, so a line can have more bytes than the
// screen has columns.
std::vector<std::string> screen_lines(const dos::Video& video) {
    std::vector<std::string> lines;
    for (int row = 0; row < dos::screen_rows; ++row) {
        std::string line;
        for (int col = 0; col < dos::screen_cols; ++col) append_utf8(line, cp437_to_unicode(video.at(row, col).ch));
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string screen_text(const dos::Video& video) {
    std::string text;
    for (const auto& line : screen_lines(video)) text += line + '\n';
    return text;
}

int swap_next_medium(dos::Machine& machine) {
    auto floppy_with = [&](auto accept) {
        for (int drive = 0; drive < 26; ++drive)
            if (machine.drive_kind(drive) == dos::DriveKind::floppy && accept(machine.media_count(drive))) return drive;
        return -1;
    };
    // A drive with several media is preferred wherever it is; only if there is none does the first
    // drive with exactly one medium serve.
    int drive = floppy_with([](int count) { return count > 1; });
    if (drive < 0) drive = floppy_with([](int count) { return count == 1; });
    if (drive < 0) return -1;
    int count = machine.media_count(drive);
    int inserted = machine.inserted_medium(drive);
    // With three media the sequence is 0, 1, 2, 0, and an empty drive (-1) goes to 0. A single
    // medium alternates between 0 and -1.
    int next = count == 1 ? (inserted < 0 ? 0 : -1) : (inserted + 1) % count;
    machine.insert_medium(drive, next);
    return drive;
}

void put_medium(dos::Machine& machine, int drive, int medium) {
    if (auto problem = medium_problem(machine.config(), drive, medium)) throw KeyScriptError(*problem);
    machine.insert_medium(drive, medium);
}

// `drive` must be a valid index from 0 to 25, as it is used unchecked; `medium` counts from 0 and
// is shown from 1.
std::optional<std::string> medium_problem(const dos::MachineConfig& config, int drive, int medium) {
    std::string letter = std::string(1, char('A' + drive)) + ":";
    std::string step = "DISK-" + letter + std::to_string(medium + 1) + ": drive " + letter;
    const auto& d = config.drives[drive];
    if (d.kind != dos::DriveKind::floppy) return step + " is not a floppy drive";
    // The cast to int matters for medium -1: compared with the unsigned size it would become huge
    // and emptying a drive would be refused.
    if (medium >= int(d.media.size()))
        return step + " has " + std::to_string(d.media.size()) + (d.media.size() == 1 ? " medium" : " media");
    return std::nullopt;
}

// The keyboard holds a pointer to this object from here until the destructor, so the machine must
// outlive it. Starting from the current bell count keeps earlier bells out of the first screen's
// note.
HeadlessFrontEnd::HeadlessFrontEnd(dos::Machine& machine, std::vector<HeadlessKey> keys, std::ostream* transcript)
    : machine_(machine), keys_(std::move(keys)), transcript_(transcript), bells_seen_(machine.video().bells()) {
    machine_.keyboard().attach(this);
}

HeadlessFrontEnd::~HeadlessFrontEnd() { machine_.keyboard().attach(nullptr); }

std::string cursor_line(const dos::Video& video) {
    std::string line = "cursor: row " + std::to_string(video.cursor_row()) + " column " +
                       std::to_string(video.cursor_col()) + (video.cursor_visible() ? "" : " (not shown)") + "; selected: ";
    int row = video.highlighted_row();
    if (row < 0 || row >= dos::screen_rows) return line + "none\n";
    std::string text = screen_lines(video)[std::size_t(row)];
    // The entry's own text, without the frame and the blanks around it.
    auto is_frame = [](unsigned char c) { return c == ' ' || c >= 0x80; };
    // Every byte of a multi-byte UTF-8 character is 0x80 or more, so trimming by bytes removes a
    // line-drawing character whole; a row of only frame and blanks leaves an empty text.
    std::size_t start = 0, end = text.size();
    while (start < end && is_frame(uint8_t(text[start]))) ++start;
    while (end > start && is_frame(uint8_t(text[end - 1]))) --end;
    return line + "row " + std::to_string(row) + " \"" + text.substr(start, end - start) + "\"\n";
}

void HeadlessFrontEnd::write_screen(const std::string& note) {
    ++screens_;
    uint32_t bells = machine_.video().bells();
    // wait_key compares against this to tell whether the screen has changed since it was last
    // written.
    written_generation_ = machine_.video().generation();
    if (on_screen_) on_screen_(machine_.video(), screens_);
    if (!transcript_) {
        // Bells are marked as seen and screens counted even without a transcript, so the state
        // does not depend on whether one is written.
        bells_seen_ = bells;
        return;
    }
    *transcript_ << "--- screen " << screens_ << " ---";
    // Only the bells since the previous screen are shown: 5 seen and 7 now gives "bells: 2".
    if (bells != bells_seen_) *transcript_ << " bells: " << (bells - bells_seen_);
    if (!note.empty()) *transcript_ << ' ' << note;
    *transcript_ << '\n' << screen_text(machine_.video()) << cursor_line(machine_.video()) << std::flush;
    bells_seen_ = bells;
}

void HeadlessFrontEnd::perform(const HeadlessKey& step) {
    if (step.action == HeadlessKey::Action::next_medium) swap_next_medium(machine_);
    if (step.action == HeadlessKey::Action::ctrl_break) machine_.keyboard().raise_break();
    if (step.action == HeadlessKey::Action::insert_medium) put_medium(machine_, step.drive, step.medium);
}

void HeadlessFrontEnd::poll_break() {
    if (next_ >= keys_.size() || !keys_[next_].typed_ahead || keys_[next_].action != HeadlessKey::Action::ctrl_break)
        return;
    // Typed ahead of the program's handler, it waits for the handler.
    if (!machine_.keyboard().has_break_handler()) return;
    // The step is consumed before the break is raised, so a handler that asks for a key gets the
    // following step and not this one again.
    ++next_;
    machine_.keyboard().raise_break();
}

void HeadlessFrontEnd::set_time_limit(double seconds) {
    time_limit_ = seconds;
    // The limit runs from this call, on the steady clock, so a change of the system time does not
    // move it.
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

std::optional<int> HeadlessFrontEnd::stop_requested() {
    // A signal is looked at before the deadline, so it gives the reason and the exit code when
    // both apply.
    if (int sig = stop_signal_received()) {
        stop_reason_ = "ended by " + signal_name(sig);
        return exit_code_for_signal(sig);
    }
    if (!deadline_ || std::chrono::steady_clock::now() < *deadline_) return std::nullopt;
    std::ostringstream text;
    text << "the time limit of " << time_limit_ << " seconds ran out before the run ended";
    stop_reason_ = text.str();
    return exit_time_limit;
}

dos::Key HeadlessFrontEnd::wait_key() {
    fruitless_polls_ = 0;
    polls_since_wait_ = 0;
    // Written before a key is taken, so the transcript shows the screen that the key answers.
    write_screen();
    while (true) {
        if (next_ >= keys_.size())
            throw dos::KeysExhausted("the scripted keys ran out while the program waited for a key");
        // The typed-ahead mark is ignored here: a wait accepts any step. The index moves on before
        // the step is performed, for the same reason as in poll_break.
        const HeadlessKey step = keys_[next_++];
        if (step.action == HeadlessKey::Action::type) return step.key;
        perform(step);
        // Still waiting: a break handler may have changed the screen meanwhile.
        if (machine_.video().generation() != written_generation_) write_screen();
    }
}

std::optional<dos::Key> HeadlessFrontEnd::poll_key() {
    // A Ctrl-Break typed ahead waits for the next DOS call (poll_break); a flush keeps it.
    while (next_ < keys_.size() && keys_[next_].typed_ahead && keys_[next_].action != HeadlessKey::Action::ctrl_break) {
        fruitless_polls_ = 0;
        const HeadlessKey step = keys_[next_++];
        if (step.action == HeadlessKey::Action::type) return step.key;
        perform(step);
    }
    // A changed screen restarts only the count of fruitless polls; polls_since_wait_ runs on,
    // which is how an endless animation still reaches its own limit.
    if (machine_.video().generation() != polled_generation_) {
        polled_generation_ = machine_.video().generation();
        fruitless_polls_ = 0;
    }
    // With the screen unchanged, poll number 1048576 (1 << 20) becomes a wait, which then takes
    // the next step even if it is not marked typed ahead. wait_key clears both counters, so
    // counting starts afresh afterwards.
    if (++fruitless_polls_ < polls_meaning_a_wait && ++polls_since_wait_ < busy_polls_meaning_a_wait)
        return std::nullopt;
    return wait_key();
}

}  // namespace kaplore::host
