// The script reader: delivers the script one character at a time from 1024-byte blocks,
// removes comments, counts lines, tracks the start of a line, takes characters pushed back,
// looks ahead past blanks and comments, and survives closing and reopening the script.
// End of script is -1 wherever a character is returned.
#pragma once
#include <cstdint>
#include <functional>

#include "dos/text.hpp"
#include "mem/allocator.hpp"
#include "script/screen_bridge.hpp"

namespace kaplore::run {
class Run;
}

namespace kaplore::script {

struct ScriptContext;

class Reader {
public:
    static constexpr int block_size = 1024;
    static constexpr int pushback_size = 3000;
    static constexpr int peek_size = 512;
    static constexpr int32_t reset_remaining = 2147483647;
    static constexpr int32_t startup_remaining = 134217727;

    explicit Reader(run::Run& run);

    // Empties the buffer and the push-back stack; line 0, remaining 2147483647.
    void reader_reset();
    // The start-up state: as reader_reset, but line 1 and remaining 134217727.
    void startup_reset();

    int raw_getc(int fd);
    int readch(int fd, bool comments);
    int unreadch(int c);
    void unreadstr(const char* text);
    int peekch(int fd);
    int skip_blank(int fd);
    int peek_next(int fd);
    int32_t script_tell(int fd);
    int skip_block_comment(int fd);
    // One line of a file, read byte by byte, without the line feed; 0 when nothing was read.
    int read_line(int fd, char* buffer, int max);

    void close_script(int& fd);
    void reopen_script(ScriptContext& ctx, int& fd);

    int pushback_count() const { return pushback_count_; }

    uint32_t line_number = 1;
    bool at_line_start = true;
    int32_t remaining = startup_remaining;
    bool screen_save = true;

    // Opens the script through `open_data` (no path: the script last opened), which the run
    // installs when it is assembled (the installer's open_data; tests put their own).
    int open_script(ScriptContext& ctx, const char* path);
    std::function<int(ScriptContext& ctx, const char* path)> open_data;

private:
    int take_from_buffer();
    bool refill(int fd);
    void push(int c, const char* who);

    run::Run& run_;
    mem::Block<uint8_t> read_buffer_;
    mem::Block<int16_t> pushback_;
    mem::Block<int16_t> peek_buffer_;
    int buffer_count_ = 0;
    int buffer_index_ = 0;
    int pushback_count_ = 0;
    bool last_synthetic_ = false;  // the last character popped was a made-up carriage return

    int32_t saved_position_ = 0;
    uint32_t saved_line_ = 0;
    int32_t saved_remaining_ = 0;
    ScreenLook saved_look_;
};

inline bool is_blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_alnum(int c) { return is_letter(c) || is_digit(c); }
inline int to_upper(int c) { return dos::dos_toupper(c); }
inline int to_lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace kaplore::script
