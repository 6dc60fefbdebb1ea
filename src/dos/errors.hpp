// DOS extended error codes, as the installer's callers and error texts expect them.
#pragma once
#include <cstdint>

namespace kaplore::dos {

// Result numbers that the volume code passes around as plain uint16_t. Zero is success, so a
// caller can write `if (auto e = ...) return e;` and hand a failure on unchanged. The enum is
// unscoped, so `ok` is a name of the whole namespace, while PathStatus::ok is separate and needs
// its prefix.
enum DosError : uint16_t {
    ok = 0,
    err_invalid_function = 1,
    err_file_not_found = 2,
    err_path_not_found = 3,
    err_too_many_open_files = 4,
    err_access_denied = 5,
    err_invalid_handle = 6,
    err_insufficient_memory = 8,
    err_invalid_access = 12,
    err_invalid_drive = 15,
    err_remove_current_dir = 16,
    err_not_same_device = 17,
    err_no_more_files = 18,
    err_write_protect = 19,
    err_unknown_unit = 20,
    err_drive_not_ready = 21,
    err_unknown_command = 22,
    err_crc = 23,
    err_bad_request_length = 24,
    err_seek = 25,
    err_unknown_media = 26,
    err_sector_not_found = 27,
    err_out_of_paper = 28,
    err_write_fault = 29,
    err_read_fault = 30,
    err_general_failure = 31,
    err_sharing_violation = 32,
    err_lock_violation = 33,
    err_invalid_disk_change = 34,
    err_handle_disk_full = 39,
    err_file_exists = 80,
    err_cannot_make_dir = 82,
    err_fail_on_int24 = 83,
};

}  // namespace kaplore::dos
