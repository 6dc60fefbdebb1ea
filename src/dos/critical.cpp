// The critical-error path: what interrupt 24h and function 59h do on DOS.
#include "dos/machine.hpp"

namespace kaplore::dos {

namespace {

// Function 59h's class, suggested action and locus for the codes this machine raises.
ExtendedError describe(uint16_t code) {
    ExtendedError e;
    e.code = code;
    switch (code) {
    case err_file_not_found:
    case err_path_not_found:
    case err_no_more_files: e.error_class = 8, e.action = 3, e.locus = 2; break;
    case err_access_denied: e.error_class = 3, e.action = 3, e.locus = 2; break;
    case err_too_many_open_files: e.error_class = 1, e.action = 4, e.locus = 1; break;
    case err_invalid_handle:
    case err_invalid_access:
    case err_invalid_function: e.error_class = 7, e.action = 4, e.locus = 1; break;
    case err_invalid_drive: e.error_class = 8, e.action = 3, e.locus = 2; break;
    case err_file_exists: e.error_class = 12, e.action = 3, e.locus = 2; break;
    case err_fail_on_int24: e.error_class = 13, e.action = 4, e.locus = 1; break;
    default:
        if (code >= err_write_protect && code <= err_invalid_disk_change) {
            e.error_class = 11, e.action = 7, e.locus = 2;  // media: retry after user action
        } else {
            e.error_class = 13, e.action = 4, e.locus = 1;
        }
    }
    return e;
}

}  // namespace

void Machine::set_critical_handler(std::function<void(const CriticalError&)> handler) {
    critical_handler_ = std::move(handler);
}

uint16_t Machine::fail(uint16_t code) {
    extended_error_ = describe(code);
    return code;
}

uint16_t Machine::critical(uint8_t drive, uint8_t error, bool writing) {
    if (!critical_handler_) return fail(uint16_t(err_write_protect + error));
    CriticalError report;
    report.drive = drive;
    report.error = error;
    // AH: disk error (bit 7 clear), fail/retry/ignore allowed (bits 3-5), data area (bits 1-2).
    report.device_code = uint8_t(0x38 | 0x06 | (writing ? 0x01 : 0x00));
    critical_handler_(report);
    return fail(err_fail_on_int24);
}

}  // namespace kaplore::dos
