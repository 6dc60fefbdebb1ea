// What each record of the installer is charged to the machine's memory: its size on the DOS
// machine, where ints are 16 bits and pointers 4-byte far pointers, fields end to end and the
// whole rounded up to an even size. The host layout is larger (8-byte pointers, owning types),
// so a plan fits as many entries as it would on DOS. The layouts, in field order:
#pragma once
#include <cstddef>

namespace kaplore::mem::dos_size {

// name 4, date_time 4, expanded 4, stored 4, data_offset 4, bytes_written 4, bytes_read 4,
// crc_expanded 2, crc_stored 2, out_label 4, out_name 4, technique 1, flags 1, flags2 1,
// fragment 2, overwrite 2, ram_data 4, members 4, next 4: 59 bytes.
constexpr std::size_t file_entry = 60;
// label 4, files 4, next 4.
constexpr std::size_t disk_def = 12;
// label 4, required 4, overwritten 4, free 4, used 2, next 4.
constexpr std::size_t out_label = 22;
// type 2, name 4, int_value 4, byte_value 1, label_line 4, label_remaining 4, text_value 4,
// refresh 4, flags 1, next 4.
constexpr std::size_t variable = 32;
// number 2, next 4.
constexpr std::size_t option_node = 6;
// text 4, next 4.
constexpr std::size_t value_node = 8;
// kind 2, name 4, first 4, last 4, next 4, flags 1: 19 bytes.
constexpr std::size_t set_directive = 20;
// path_nodes 357 x 4, verbatim 255 x 4, mode 2, sets 4, flags 1: 2455 bytes.
constexpr std::size_t autoexec_directives = 2456;
// lastdrive 1, files 2, buffers 2, devices 510 x 4, mode 2, flags 1.
constexpr std::size_t config_directives = 2048;

}  // namespace kaplore::mem::dos_size
