// The installation plan: one DiskDef per distribution disk, each with its FileEntry list.
#pragma once
#include <cstdint>

namespace kaplore::run { class Run; }

namespace kaplore::script {

struct FileEntry {
    char* name;               // source name as written, upper case
    int32_t date_time;        // DOS time (low half) and date (high half)
    uint32_t expanded_size;
    uint32_t stored_size;
    int32_t data_offset;
    int32_t bytes_written;
    int32_t bytes_read;
    uint16_t crc_expanded;
    uint16_t crc_stored;
    const char* out_label;    // not owned
    char* out_name;           // owned, or the same text as `name`
    uint8_t technique;
    uint8_t flags;            // entry_flags
    uint8_t flags2;           // entry_flags2
    uint16_t fragment;
    uint16_t overwrite;       // 82, 83 or 101
    void* ram_data;
    FileEntry* members;
    FileEntry* next;
};

namespace entry_flags {
constexpr uint8_t append = 0x01, compressed = 0x02, has_crc = 0x04, complete = 0x08;
constexpr uint8_t kind_mask = 0x30, kind_library = 0x10, kind_member = 0x20;
constexpr uint8_t absolute = 0x40, skipped = 0x80;
}  // namespace entry_flags

namespace entry_flags2 {
constexpr uint8_t wildcard = 0x02, last_fragment = 0x04;
}

struct DiskDef {
    char* label;
    FileEntry* files;
    DiskDef* next;
};

// Releases the entry's out_name when it is a text of its own, and clears it.
void release_out_name(run::Run& run, FileEntry& entry);
// Releases an entry with its texts (name, and out_name when it is another text).
void free_entry(run::Run& run, FileEntry*& entry);

}  // namespace kaplore::script
