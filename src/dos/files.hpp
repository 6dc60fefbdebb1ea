// The open-file table behind DOS handles. Handles 0 to 4 are the standard devices; files get
// 5 upward, up to the FILES= limit.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kaplore::dos {

struct OpenFile {
    int fd = -1;
    int drive = 0;          // 0 = A:
    uint8_t access = 0;     // open_mode::read, write or read_write
    std::string dos_name;   // full DOS path, "C:\DIR\FILE.EXT"
    std::string host;       // host path
    // Date and time set through the handle: applied at once and again at close, since a
    // later write would move the host's modification time.
    std::optional<std::pair<uint16_t, uint16_t>> stamp;  // date, time
    std::optional<uint8_t> read_only_on_close;          // create with the read-only attribute
    std::string device;     // a character device ("CON", "NUL", ...): no host file behind it
};

class FileTable {
public:
    static constexpr int first_handle = 5;
    static constexpr int handle_limit = 20;

    FileTable() = default;
    ~FileTable();
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    OpenFile* get(int handle);
    int add(OpenFile file);  // the new handle, or -1 when the table is full
    void drop(int handle);
    int open_count() const;

private:
    std::array<std::optional<OpenFile>, handle_limit> slots_;
};

}  // namespace kaplore::dos
