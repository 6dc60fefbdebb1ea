// DOS and disk error texts: the record the critical-error handler fills and dosprob turns
// into a message with its action flags.
#pragma once
#include <cstdint>

#include "mem/allocator.hpp"

namespace kaplore::run {
class Run;
}

namespace kaplore::ui {

// dosprob action flags: bit 0 says a retry can help; 0x100 marks an entry without text.
namespace action {
constexpr uint16_t retry = 0x01, no_text = 0x100;
}

// The record critical_error_handler fills and dosprob consumes.
struct ErrorRecord {
    uint8_t status = 0;          // 1 or 3 while an error is recorded
    uint16_t code = 0;           // 83 for a critical error, else an extended error code
    uint8_t critical_index = 0;  // critical-error number 0..12
    uint16_t device_word = 0;    // AX: bit 15 set for a character device, low byte the drive
};

class DosErrors {
public:
    // Installs the critical-error handler on the machine; the destructor removes it.
    explicit DosErrors(run::Run& run);
    ~DosErrors();
    DosErrors(const DosErrors&) = delete;
    DosErrors& operator=(const DosErrors&) = delete;

    // Records a critical error (number 0..12, AX of the interrupt); the DOS call then fails.
    void critical_error_handler(uint8_t number, uint16_t device_word);
    // Installs / removes the handler on the machine.
    void install_critical_handler();
    void release_critical_handler();
    // Records an extended error code for the next dosprob. The installer's own failures leave
    // the record to the handler (a failure that is not the hardware's has no DOS text); this
    // serves any other writer.
    void record_dos_error(uint16_t code);
    // The recorded error as a text and its action flags (0 and null when nothing is recorded);
    // clears the record. The text stays valid until the next call.
    const char* dosprob(uint16_t* flags);
    const ErrorRecord& error_record() const { return error_record_; }

private:
    run::Run& run_;
    ErrorRecord error_record_;
    mem::Block<char> dosprob_text_;  // "dosprob"
};

}  // namespace kaplore::ui
