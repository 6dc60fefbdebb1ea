// A file written beside its target under a temporary name created exclusively (never through an
// entry already there, symbolic links included) and moved into place only when complete. The
// temporary file is removed on every other way out: an exception, a failed write, a signal.
#pragma once
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>

namespace kaplib {

class OutputFile {
public:
    explicit OutputFile(const std::filesystem::path& target);  // throws Failure
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* data, std::size_t count);  // throws Failure
    // The modification time the file gets (set through the handle, before it is moved).
    void set_time(std::time_t when);
    // Closes and renames the file to its target; whatever stood there is replaced, not followed.
    // Unless `replace`: then an entry standing there is kept, the file dropped, and false returned.
    bool commit(bool replace = true);

    const std::filesystem::path& target() const { return target_; }

private:
    void discard();
    [[noreturn]] void fail(const char* what, int error);

    std::filesystem::path target_, temp_;
    int fd_ = -1;
    int slot_ = -1;  // in the table of temporary files a signal removes
};

}  // namespace kaplib
