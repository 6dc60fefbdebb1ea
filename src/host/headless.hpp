// The headless front end: keystrokes from a script of key names, the screen written to a
// transcript at every keyboard wait, and a distinct end (dos::KeysExhausted) when the
// program waits for a key the script does not have. No terminal is touched.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/keyboard.hpp"
#include "dos/machine.hpp"

namespace kaplore::host {

// One step of a key script.
struct HeadlessKey {
    enum class Action : uint8_t {
        type,           // the program reads `key`
        next_medium,    // CTRL-F4: the next medium goes into a floppy drive
        ctrl_break,     // CTRL-BREAK: the program's break handler runs
        insert_medium,  // DISK-X:N: medium N (from 1; 0 empties the drive) goes into floppy drive X:
    };
    Action action = Action::type;
    dos::Key key;
    int drive = -1;   // insert_medium: 0 = A:
    int medium = -1;  // insert_medium: index into the drive's media, -1 for none
    // '+' before the name: the key was typed ahead, so a poll (console input status) sees
    // it. Without it the key is typed only when the program waits for one.
    bool typed_ahead = false;
    std::string name;  // as written, for messages
    bool operator==(const HeadlessKey& other) const {
        return action == other.action && key == other.key && typed_ahead == other.typed_ahead && drive == other.drive &&
               medium == other.medium;
    }
};

struct KeyScriptError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Parses a key script: names separated by blanks, case-insensitive; a one-character token is
// that character's key; "text" types the text (\" and \\ inside); '+' before a token marks it
// typed ahead. Throws KeyScriptError naming the bad token.
std::vector<HeadlessKey> parse_keys(const std::string& script);
// The same for a key file: also, lines whose first non-blank character is '#' are comments.
std::vector<HeadlessKey> parse_key_file(const std::string& contents);

// The key names parse_keys knows, for --help.
std::string key_names_help();

// The screen as 25 lines of 80 UTF-8 characters, each ending with '\n'.
std::string screen_text(const dos::Video& video);
std::vector<std::string> screen_lines(const dos::Video& video);
// The line a transcript gives after each screen: where the cursor is (and whether it shows)
// and which menu row is highlighted, if any: "cursor: row 5 column 10 (not shown); selected:
// row 9 \"Drive C:\"" or "...; selected: none".
std::string cursor_line(const dos::Video& video);

// Puts the next medium into a floppy drive: the first floppy drive with more than one
// medium, else the first with one medium, which then alternates with the empty drive. From
// an empty drive the first medium goes in. Returns the drive (0 = A:), or -1 if none.
int swap_next_medium(dos::Machine& machine);
// DISK-X:N: puts medium `medium` (-1: none) into floppy drive `drive`; throws KeyScriptError
// when the machine has no such drive or medium.
void put_medium(dos::Machine& machine, int drive, int medium);
// Why a DISK step does not fit a machine of this configuration, if it does not.
std::optional<std::string> medium_problem(const dos::MachineConfig& config, int drive, int medium);

class HeadlessFrontEnd : public dos::KeySource {
public:
    // Attaches itself to the machine's keyboard; `transcript` may be null.
    HeadlessFrontEnd(dos::Machine& machine, std::vector<HeadlessKey> keys, std::ostream* transcript = nullptr);
    ~HeadlessFrontEnd() override;
    HeadlessFrontEnd(const HeadlessFrontEnd&) = delete;
    HeadlessFrontEnd& operator=(const HeadlessFrontEnd&) = delete;

    // Writes the screen, then types the next scripted key; throws dos::KeysExhausted when none is left.
    dos::Key wait_key() override;
    // The next scripted key if it was typed ahead ('+'), else nothing. A program that keeps
    // polling with the screen unchanged (about a million polls) is taken to be waiting.
    std::optional<dos::Key> poll_key() override;

    // A `+CTRL-BREAK` that comes next in the script is raised at a DOS call of the program.
    void poll_break() override;
    // A stop signal that arrived (host/signals.hpp), else the time limit once it has run out.
    std::optional<int> stop_requested() override;
    std::string stop_reason() const override { return stop_reason_; }
    // Ends the run with exit code 126 once `seconds` of wall-clock time have passed.
    void set_time_limit(double seconds);

    // Writes the screen to the transcript, headed "--- screen N ---", followed by
    // " bells: K" when the bell rang K times since the previous screen, and by `note` if given.
    void write_screen(const std::string& note = "");

    // Called with each screen as it is written (numbered as in the transcript), with or
    // without a transcript: the screen pictures of --screenshots.
    void on_screen(std::function<void(const dos::Video&, int)> observer) { on_screen_ = std::move(observer); }

    int screens_written() const { return screens_; }
    std::size_t keys_left() const { return keys_.size() - next_; }
    std::size_t keys_typed() const { return next_; }

private:
    void perform(const HeadlessKey& step);

    dos::Machine& machine_;
    std::vector<HeadlessKey> keys_;
    std::size_t next_ = 0;
    std::ostream* transcript_;
    std::function<void(const dos::Video&, int)> on_screen_;
    int screens_ = 0;
    uint32_t bells_seen_ = 0;
    uint64_t written_generation_ = 0;
    uint64_t polled_generation_ = 0;
    uint32_t fruitless_polls_ = 0;
    uint64_t polls_since_wait_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    double time_limit_ = 0;
    std::string stop_reason_;
};

}  // namespace kaplore::host
