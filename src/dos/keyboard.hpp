// The BIOS keystroke queue, shift flags and console input status, fed by a front end.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace kaplore::dos {

// One keystroke as BIOS interrupt 16h returns it: ASCII code in AL, scan code in AH.
// Extended keys have ascii 0 (or 0xE0) and the scan code of the key.
struct Key {
    uint8_t ascii = 0;
    uint8_t scan = 0;
    uint16_t code() const { return uint16_t(scan << 8 | ascii); }
    bool operator==(const Key&) const = default;
};

// Scan codes of the keys the installer tests for.
namespace scan {
constexpr uint8_t esc = 0x01, backspace = 0x0E, tab = 0x0F, enter = 0x1C, space = 0x39;
constexpr uint8_t f1 = 0x3B, f10 = 0x44, f11 = 0x85, f12 = 0x86;
constexpr uint8_t home = 0x47, up = 0x48, pgup = 0x49, left = 0x4B, right = 0x4D;
constexpr uint8_t end = 0x4F, down = 0x50, pgdn = 0x51, ins = 0x52, del = 0x53;
constexpr uint8_t ctrl_left = 0x73, ctrl_right = 0x74, ctrl_end = 0x75, ctrl_pgdn = 0x76;
constexpr uint8_t ctrl_home = 0x77, ctrl_pgup = 0x84, ctrl_f4 = 0x61, alt_f4 = 0x6B;
}  // namespace scan

// Thrown by a front end when it cannot give a key the program waits for (headless keys ran
// out). The host entry turns it into its own exit code; it is not an installer exit.
struct KeysExhausted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown at a DOS call when a front end ends the run from outside (a signal, a time limit)
// and the program has installed no stop handler: the host entry exits with `exit_code`.
struct RunStopped : std::runtime_error {
    RunStopped(int code, const std::string& why) : std::runtime_error(why), exit_code(code) {}
    int exit_code;
};

// What a front end provides: keys typed by the user or by a test.
class KeySource {
public:
    virtual ~KeySource() = default;
    // The program waits for a key and nothing is queued: block until one is typed.
    virtual Key wait_key() = 0;
    // A poll between units of work: a key typed ahead, if any, without blocking.
    virtual std::optional<Key> poll_key() = 0;
    // A DOS call of the program (BREAK ON): a Ctrl-Break or Ctrl-C typed meanwhile is raised
    // (Keyboard::raise_break), without blocking and without taking other keys away.
    virtual void poll_break() {}
    // The exit code with which the front end wants the run ended now (a signal arrived, the
    // time limit ran out), if it does.
    virtual std::optional<int> stop_requested() { return std::nullopt; }
    // Why, for the message the host prints.
    virtual std::string stop_reason() const { return {}; }
};

class Keyboard {
public:
    void attach(KeySource* source) { source_ = source; }
    // Called after each time the program really waited for a key: meanwhile the user may change
    // anything, a disk in a drive too.
    void set_wait_hook(std::function<void()> hook) { wait_hook_ = std::move(hook); }

    // Interrupt 16h functions 00h/10h: wait for and remove the next key.
    Key read_key();
    // Interrupt 16h functions 01h/11h, interrupt 21h function 0Bh: is a key waiting?
    bool key_available();
    // Drops every waiting key (the keyboard flush the installer does before a question).
    void flush();
    // Puts a key into the BIOS queue (front ends; tests).
    void push(Key key) { queue_.push_back(key); }

    // Keyboard flags byte at 0040:0017 and the enhanced-BIOS extended shift status
    // (interrupt 16h function 12h), which mirrors the flags byte on an enhanced keyboard.
    uint8_t& shift_flags() { return shift_flags_; }
    bool enhanced() const { return enhanced_; }
    void set_enhanced(bool enhanced) { enhanced_ = enhanced; }
    std::optional<uint16_t> extended_shift_status() const;

    // Ctrl-Break / Ctrl-C: the installer installs its handler; a front end raises it.
    void set_break_handler(std::function<void()> handler) { break_handler_ = std::move(handler); }
    void raise_break();
    bool has_break_handler() const { return bool(break_handler_); }

    // What DOS does at each of its calls with BREAK ON: a stop the front end asks for ends the
    // run, then a Ctrl-Break typed meanwhile runs the break handler. The program calls it where
    // it makes DOS calls of its own in a loop (reading and seeking its script).
    void check_break();
    // Only the stop part: for key waits.
    void check_stop();
    // Whether the front end wants the run ended, without ending it (a wait on another program).
    bool stop_pending() const { return source_ && source_->stop_requested(); }
    // The program's way to end the run for a stop (it does not return); without one a stop
    // throws RunStopped.
    void set_stop_handler(std::function<void(int exit_code)> handler) { stop_handler_ = std::move(handler); }

private:
    KeySource* source_ = nullptr;
    std::deque<Key> queue_;
    uint8_t shift_flags_ = 0;
    bool enhanced_ = true;
    std::function<void()> break_handler_;
    std::function<void()> wait_hook_;
    std::function<void(int)> stop_handler_;
    bool in_break_handler_ = false;  // a break raised while its question is open waits
};

}  // namespace kaplore::dos
