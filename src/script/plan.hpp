// The installation plan: one DiskDef per distribution disk, each with its FileEntry list.
// Records live in tracked blocks (mem/record.hpp) and own their texts and their links.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "mem/dos_sizes.hpp"
#include "mem/record.hpp"
#include "script/owned_text.hpp"

namespace kaplore::script {

struct FileEntry;
struct DiskDef;
using EntryPtr = mem::Owned<FileEntry>;
using DiskPtr = mem::Owned<DiskDef>;

// What each record is charged: its size on the DOS machine (mem/dos_sizes.hpp).
constexpr std::size_t file_entry_charge = mem::dos_size::file_entry;
constexpr std::size_t disk_def_charge = mem::dos_size::disk_def;

// A record's text: its own, or in a working copy of a plan entry (the engine's pending list)
// a view of the plan entry's text.
class EntryText {
public:
    EntryText() = default;
    EntryText(OwnedText text) : own_(std::move(text)) {}
    static EntryText view_of(const EntryText& text) {
        EntryText view;
        view.view_ = text.get();
        return view;
    }
    const char* get() const { return own_ ? own_.get() : view_; }  // null when none
    const char* c_str() const { return get() ? get() : ""; }
    explicit operator bool() const { return get() != nullptr; }

private:
    OwnedText own_;
    const char* view_ = nullptr;
};

// The output name: none yet, the source name itself, or a text of its own.
struct OutName {
    EntryText text;          // the output name when it is not the source name
    bool is_source = false;  // the output name is the entry's `name`

    OutName view() const {
        OutName v;
        v.text = EntryText::view_of(text);
        v.is_source = is_source;
        return v;
    }
};

// What the script asked for an existing output file.
enum class Overwrite : uint8_t { always, ask, never };

enum class EntryKind : uint8_t { plain, library, member };

struct EntryFlags {
    bool append = false;  // @APPENDTO
    bool compressed = false;
    bool has_crc = false;        // the CRCs are known (from the script or a library header)
    bool complete = false;       // installed, or restored as part of a split file
    bool absolute = false;       // the output name is a full path
    bool skipped = false;        // not installed (an existing file was kept, or a bad copy)
    bool wildcard = false;       // the name is a pattern for library members
    bool last_fragment = false;  // the last part of a split file

    bool done() const { return complete || skipped; }
};

struct FileEntry {
    FileEntry() = default;
    ~FileEntry() {
        mem::release_chain(next, &FileEntry::next);
        mem::release_chain(members, &FileEntry::next);
    }
    FileEntry(const FileEntry&) = delete;
    FileEntry& operator=(const FileEntry&) = delete;

    EntryText name;         // source name as written, upper case
    int32_t date_time = 0;  // DOS time (low half) and date (high half)
    uint32_t expanded_size = 0;
    uint32_t stored_size = 0;
    int32_t data_offset = 0;
    int32_t bytes_written = 0;
    int32_t bytes_read = 0;
    uint16_t crc_expanded = 0;
    uint16_t crc_stored = 0;
    const char* out_label = nullptr;  // a view of a drive's output-disk label record
    OutName out;
    uint8_t technique = 0;
    EntryKind kind = EntryKind::plain;
    EntryFlags flags;
    uint16_t fragment = 0;
    Overwrite overwrite = Overwrite::always;
    uint32_t conditions = 0;         // the entry's @GROUP and @OPTION lines in a plan listing (--list); 0: none
    const char* ram_data = nullptr;  // a view of the entry's bytes waiting in the engine's RAM buffer
    EntryPtr members;                // a library's entries
    EntryPtr next;

    // The output name; null while none is set.
    const char* out_name() const { return out.is_source ? name.get() : out.text.get(); }
    // Whether the output name is a text of its own (not none, not the source name).
    bool out_name_is_own() const { return !out.is_source && out.text; }
    void set_out_name(OwnedText text) { out = OutName{EntryText(std::move(text)), false}; }
    void set_out_name_to_name() { out = OutName{EntryText(), true}; }
    // The plain fields of `from`: everything but the texts and the links.
    void copy_fields(const FileEntry& from);
};

struct DiskDef {
    DiskDef() = default;
    ~DiskDef() { mem::release_chain(next, &DiskDef::next); }
    DiskDef(const DiskDef&) = delete;
    DiskDef& operator=(const DiskDef&) = delete;

    OwnedText label;
    EntryPtr files;
    DiskPtr next;
};

// A new zero-filled entry (charged file_entry_charge, tag `tag`).
EntryPtr new_entry(mem::Allocator& allocator, const char* tag);
// A new disk record (charged disk_def_charge, tag `tag`).
DiskPtr new_disk(mem::Allocator& allocator, const char* tag);

}  // namespace kaplore::script
