/*
 * Makes the plan's records in tracked memory, charged at their DOS sizes, and copies the plain
 * fields from one entry to another.
 */
#include "script/plan.hpp"

namespace kaplore::script {

void FileEntry::copy_fields(const FileEntry& from) {
    date_time = from.date_time;
    expanded_size = from.expanded_size;
    stored_size = from.stored_size;
    data_offset = from.data_offset;
    bytes_written = from.bytes_written;
    bytes_read = from.bytes_read;
    crc_expanded = from.crc_expanded;
    crc_stored = from.crc_stored;
    // Only the pointer is copied, here and for ram_data: both entries then view the same bytes,
    // and neither releases them.
    out_label = from.out_label;
    technique = from.technique;
    kind = from.kind;
    flags = from.flags;
    fragment = from.fragment;
    overwrite = from.overwrite;
    conditions = from.conditions;
    ram_data = from.ram_data;
}

EntryPtr new_entry(mem::Allocator& allocator, const char* tag) {
    return mem::make_owned<FileEntry>(allocator, file_entry_charge, tag);
}

DiskPtr new_disk(mem::Allocator& allocator, const char* tag) {
    return mem::make_owned<DiskDef>(allocator, disk_def_charge, tag);
}

}  // namespace kaplore::script
