/*
 * Reads a whole text file under a size limit, and scans TOML text for excessive nesting, throwing
 * OptionError for what it refuses. The reader opens the file first and then examines the
 * descriptor, so its checks and its reads concern the same file. The scan is one pass with a
 * position, a line number and two counters; it does not judge the syntax otherwise.
 */
#include "host/bounded_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/options_error.hpp"

namespace kaplore::host {

namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string size_text(std::size_t bytes) {
    // 4194304 is shown as "4 MB", 5000 as "5000 bytes".
    if (bytes % (std::size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string read_bounded_text_file(const std::string& path, const std::string& what, std::size_t limit) {
    std::string quoted = "'" + path + "'";
    // O_NONBLOCK: a FIFO standing where the file is expected must not hang the open.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) throw OptionError(what + ": cannot read " + quoted);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) throw OptionError(what + ": cannot read " + quoted);
    if (S_ISDIR(st.st_mode)) throw OptionError(what + ": cannot read " + quoted + ": it is a directory");
    if (!S_ISREG(st.st_mode)) throw OptionError(what + ": " + quoted + " is not a regular file");
    auto too_large = [&] {
        return OptionError(what + ": " + quoted + " is larger than " + size_text(limit) + ", the most it may be");
    };
    if (uint64_t(st.st_size) > limit) throw too_large();
    std::string text;
    char buffer[1 << 16];
    while (true) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        // A signal interrupted the read before it delivered anything, so it is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw OptionError(what + ": cannot read " + quoted);
        if (n == 0) return text;
        if (text.size() + std::size_t(n) > limit) throw too_large();  // it grew while read
        text.append(buffer, std::size_t(n));
    }
}

namespace {

// Walks TOML text as far as nesting goes: strings and comments are stepped over, brackets
// and braces counted, and the dots between two parts of one key counted until the key ends.
class DepthCheck {
public:
    DepthCheck(const std::string& text, const std::string& source, int limit)
        : text_(text), source_(source), limit_(limit) {}

    void run() {
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c == '"' || c == '\'') {
                // string() leaves at_ behind the closing quote, so the step below must not be
                // taken as well.
                string(c);
                continue;
            }
            ++at_;
            if (c == '\n') ++line_;
            if (c == '#') comment();
            if (c == '[' || c == '{') open();
            // A stray closing bracket leaves the depth at 0; a negative depth would let later
            // values nest deeper than the limit.
            if (c == ']' || c == '}') depth_ = depth_ > 0 ? depth_ - 1 : 0;
            // N dots separate N + 1 parts, so with a limit of 64 a key with 63 dots passes and the
            // 64th dot fails.
            if (c == '.' && ++dots_ >= limit_) fail("a key has more than " + std::to_string(limit_) + " dotted parts");
            if (c == '=' || c == ',' || c == '\n' || c == '[' || c == ']' || c == '{' || c == '}') dots_ = 0;
        }
    }

private:
    [[noreturn]] void fail(const std::string& problem) const {
        throw OptionError(source_ + ":" + std::to_string(line_) + ": " + problem);
    }

    void open() {
        if (++depth_ > limit_) fail("values nest more than " + std::to_string(limit_) + " deep");
    }

    void comment() {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
    }

    // A basic ("...", """...""") or literal ('...', '''...''') string, `at_` on its first quote.
    void string(char quote) {
        bool multi = text_.compare(at_, 3, std::string(3, quote)) == 0;
        at_ += multi ? 3 : 1;
        while (at_ < text_.size()) {
            char c = text_[at_];
            // The newline is left unread, so run() counts the line and resets the dots.
            if (c == '\n' && !multi) return;  // the parser reports the unended string
            if (c == '\n') ++line_;
            if (c == '\\' && quote == '"') {
                if (at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++line_;
                // Skipping the escaped character keeps \" from closing the string. A backslash at
                // the very end puts at_ one past the size, which the loops' < tests allow for.
                at_ += 2;
                continue;
            }
            if (c == quote && (!multi || text_.compare(at_, 3, std::string(3, quote)) == 0)) {
                at_ += multi ? 3 : 1;
                return;
            }
            ++at_;
        }
    }

    // References, not copies: both strings must outlive the check, as they do in
    // check_toml_depth().
    const std::string& text_;
    const std::string& source_;
    int limit_;
    std::size_t at_ = 0;
    int line_ = 1, depth_ = 0, dots_ = 0;
};

}  // namespace

void check_toml_depth(const std::string& text, const std::string& source, int limit) {
    DepthCheck(text, source, limit).run();
}

}  // namespace kaplore::host
