// The open-file table behind DOS handles. Handles 0 to 4 are the standard devices; files get
// 5 upward, up to the FILES= limit.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dos/volume.hpp"

namespace kaplore::dos {

struct OpenFile {
    std::unique_ptr<VolumeFile> file;  // none for a device
    int drive = 0;                     // 0 = A:
    uint8_t access = 0;                // open_mode::read, write or read_write
    std::string dos_name;              // full DOS path, "C:\DIR\FILE.EXT"
    std::string device;                // a character device ("CON", "NUL", ...): no file behind it
    // A file from create_unnamed: the name it takes when committed (dos_name is its path),
    // on the medium it was made on.
    struct Unnamed {
        DirPath dirs;
        std::string name;
        const Volume* volume = nullptr;
    };
    std::optional<Unnamed> unnamed;
};

class FileTable {
public:
    static constexpr int first_handle = 5;
    static constexpr int handle_limit = 20;

    FileTable() = default;
    ~FileTable() = default;
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    OpenFile* get(int handle);
    int add(OpenFile file);  // the new handle, or -1 when the table is full
    void drop(int handle);
    // Puts every file away as the end of a program does (each volume decides what that means
    // for a file still being written).
    void drop_all();
    int open_count() const;

private:
    std::array<std::optional<OpenFile>, handle_limit> slots_;
};

}  // namespace kaplore::dos
