/*
 * Turns the script's blocks into a stream of characters. A character comes from the push-back
 * stack if that holds one, else from the current block, else from a fresh read; readch adds
 * comment removal and line counting on top of raw_getc. Looking ahead means reading and pushing
 * back, so the look-ahead methods and the callers' unreadch share one stack, last in, first out.
 * close_script and reopen_script carry the position, line and remaining count across a closed file
 * and must be called as a pair.
 */
#include "script/reader.hpp"

#include <algorithm>
#include <cstring>

#include "dos/machine.hpp"
#include "run/run.hpp"
#include "script/errors.hpp"
#include "script/screen_bridge.hpp"

namespace kaplore::script {

namespace {
constexpr int ctrl_z = 26;
// The carriage return pushed back after every delivered line feed is not in the file, so
// the position of the script does not count it.
constexpr int16_t synthetic_cr = 0x100 | '\r';
}  // namespace

Reader::Reader(run::Run& run) : run_(run) {}

void Reader::reader_reset() {
    buffer_count_ = buffer_index_ = 0;
    pushback_count_ = 0;
    line_number = 0;
    remaining = reset_remaining;
}

void Reader::startup_reset() {
    reader_reset();
    line_number = 1;
    remaining = startup_remaining;
    at_line_start = true;
}

bool Reader::refill(int fd) {
    if (!read_buffer_) read_buffer_ = mem::Block<uint8_t>(*run_.mem, block_size, "readch");
    // With 100 remaining only 100 bytes are asked for, so a fresh block never holds more than the
    // limit allows, and raw_getc tests `remaining` only when the block is used up.
    std::size_t want = std::size_t(std::min<int32_t>(block_size, remaining));
    std::size_t got = 0;
    // Every read of the script is a DOS call that looks for Ctrl-Break, so even a script that
    // loops for ever can be interrupted.
    run_.machine.keyboard().check_break();
    while (run_.machine.read(fd, read_buffer_.get(), want, got) != 0) script_read_error(run_);
    if (got == 0) return false;
    buffer_count_ = int(got);
    buffer_index_ = 0;
    return true;
}

int Reader::take_from_buffer() {
    --remaining;
    return read_buffer_[std::size_t(buffer_index_++)];
}

int Reader::raw_getc(int fd) {
    int c;
    last_synthetic_ = false;
    if (pushback_count_ > 0) {
        c = pushback_[std::size_t(--pushback_count_)];
        last_synthetic_ = c == synthetic_cr;
        if (last_synthetic_) c = '\r';
    } else if (buffer_index_ < buffer_count_) {
        c = take_from_buffer();
    } else {
        if (remaining <= 0 || !refill(fd)) return -1;
        c = take_from_buffer();
    }
    // A Ctrl-Z that ends the data read so far ends the script.
    if (c == ctrl_z && buffer_index_ >= buffer_count_) return -1;
    return c;
}

int Reader::readch(int fd, bool comments) {
    int c = raw_getc(fd);
    if (c == -1) return -1;
    if (c == '\r' || c == '\n') {
        at_line_start = true;
        if (c == '\n') ++line_number;
    } else if (at_line_start && !is_alnum(c)) {
        // Letters and digits leave the flag set, so it still holds after a word that opens the
        // line; the first other character clears it.
        at_line_start = false;
    }
    if (c == '/' && comments) {
        int next = raw_getc(fd);
        if (next == '*') {
            skip_block_comment(fd);
            // The whole comment becomes one blank, so a word before it and a word after it stay
            // apart.
            c = ' ';
        } else if (next == '/') {
            do next = raw_getc(fd);
            while (next != '\n' && next != -1);
            at_line_start = true;
            ++line_number;
            c = next;
        } else {
            unreadch(next);
        }
    }
    if (c == '\n') push(synthetic_cr, "Internal error: Unread too many characters in unreadch()");
    return c;
}

void Reader::push(int c, const char* who) {
    if (!pushback_) pushback_ = mem::Block<int16_t>(*run_.mem, pushback_size, "readch");
    // The slot is filled before the limit is tested: the 3000th waiting character goes into index
    // 2999, the last one, and then raises the fatal error.
    pushback_[std::size_t(pushback_count_++)] = int16_t(c);
    // A line feed given back is read (and counted) again.
    if (c == '\n' && line_number > 0) --line_number;
    if (pushback_count_ >= pushback_size) fatal_error(run_, "%s", who);
}

int Reader::unreadch(int c) {
    push(c, "Internal error: Unread too many characters in unreadch()");
    return c;
}

void Reader::unreadstr(const char* text) {
    // Pushed from the end, so that the first character comes out first: for "AB" the B goes in,
    // then the A.
    for (std::size_t n = std::strlen(text); n > 0; --n)
        push((unsigned char)text[n - 1], "Internal error: unread too many characters in unreadstr()");
}

int Reader::peekch(int fd) { return unreadch(readch(fd, true)); }

int Reader::skip_block_comment(int fd) {
    uint32_t start_line = line_number;
    int previous = 0;
    for (;;) {
        int c = raw_getc(fd);
        if (c == -1)
            fatal_error(run_, "A comment beginning on line %lu\nswallowed the entire script file.",
                        (unsigned long)start_line);
        if (c == '\n') ++line_number;
        if (previous == '*' && c == '/') return c;
        previous = c;
    }
}

int Reader::skip_blank(int fd) {
    for (;;) {
        int c = readch(fd, true);
        if (is_blank(c)) continue;
        if (c == '/' && peekch(fd) == '*') {
            readch(fd, false);
            skip_block_comment(fd);
            continue;
        }
        return unreadch(c);
    }
}

// Like skip_blank, but the blanks go back too, while comments stay removed. After 511 blanks it
// stops and returns the last of them.
int Reader::peek_next(int fd) {
    if (!peek_buffer_) peek_buffer_ = mem::Block<int16_t>(*run_.mem, peek_size, "peek_next");
    int count = 0;
    int c = -1;
    while (count < peek_size - 1) {
        last_synthetic_ = false;
        c = readch(fd, true);
        if (c == -1) break;
        if (c == '/' && peekch(fd) == '*') {
            readch(fd, false);
            skip_block_comment(fd);
            continue;
        }
        // Kept as read, so that a carriage return the reader made up stays made up.
        peek_buffer_[std::size_t(count++)] = last_synthetic_ ? synthetic_cr : int16_t(c);
        if (!is_blank(c)) break;
    }
    // Pushed first, so that the end lies beneath the blanks and comes out after them.
    if (c == -1) unreadch(-1);
    while (count > 0)
        push(peek_buffer_[std::size_t(--count)], "Internal error: unread too many characters in unreadstr()");
    return c;
}

int32_t Reader::script_tell(int fd) {
    uint32_t position = 0;
    run_.machine.seek(fd, 0, dos::Whence::current, position);
    int from_file = 0;
    for (int i = 0; i < pushback_count_; ++i) from_file += pushback_[std::size_t(i)] != synthetic_cr;
    // DOS stands at the end of the block read ahead. At 1024 with 24 bytes unread and 2 pushed
    // back, the script is at 998.
    return int32_t(position) - (buffer_count_ - buffer_index_) - from_file;
}

// Goes straight to the file, past the block and the push-back stack. An empty line also returns 0
// but sets `buffer` to an empty text; at the end of the file `buffer` is untouched.
int Reader::read_line(int fd, char* buffer, int max) {
    char c = 0;
    std::size_t got = 0;
    if (max <= 0 || run_.machine.read(fd, &c, 1, got) != 0 || got == 0) return 0;
    // The terminating zero needs its own byte, so at most max - 1 characters are stored.
    int stored = 0;
    while (got == 1 && c != '\n' && stored < max - 1) {
        buffer[stored++] = c;
        if (run_.machine.read(fd, &c, 1, got) != 0) break;
    }
    buffer[stored] = 0;
    return stored;
}

void Reader::close_script(int& fd) {
    saved_position_ = script_tell(fd);
    saved_line_ = line_number;
    saved_remaining_ = remaining;
    if (screen_save) saved_look_ = save_screen(run_);
    run_.machine.close(fd);
    fd = -1;
}

int Reader::open_script(ScriptContext& ctx, const char* path) { return open_data(ctx, path); }

void Reader::reopen_script(ScriptContext& ctx, int& fd) {
    fd = open_script(ctx, nullptr);
    // Drops what was read ahead from the old handle. It also overwrites the line and the remaining
    // count, so the saved ones go in afterwards.
    reader_reset();
    uint32_t position = 0;
    if (run_.machine.seek(fd, saved_position_, dos::Whence::begin, position) != 0)
        fatal_error(run_, "Unable to reopen script file \"KAPLORE.DAT\"");
    line_number = saved_line_;
    remaining = saved_remaining_;
    // screen_save must have the same value here as at the close, or the push and pop of the screen
    // no longer pair.
    if (screen_save) restore_screen(run_, saved_look_);
}

}  // namespace kaplore::script
