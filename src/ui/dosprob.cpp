// DOS and disk error texts: the critical-error record and dosprob.
#include <cstdio>

#include "dos/machine.hpp"
#include "run/run.hpp"
#include "ui/dosprob.hpp"

namespace kaplore::ui {

namespace {

// Turns a recorded DOS or disk failure into a message for the user. The constructor hooks a
// handler into the machine; a critical error makes it fill error_record_, and record_dos_error
// stores an extended code in the same record. dosprob later takes that record, clears it and picks
// a row from one of the two tables, where the position is the error number. The record holds a
// single error, so a newer one replaces one not yet read.
struct ErrorText {
    const char* text;
    uint16_t flags;
};

// Also a valid index into ext_error_texts, so dosprob must test for it before the general range
// check, or a critical error would lose its drive and cause.
constexpr uint16_t critical_code = 83;
constexpr int message_size = 100;

// Indexed by the critical-error number, so the order is fixed. Bit 0 of the flags is
// action::retry: 0x25 in row 2, Drive not ready, has it, while 0x10 in row 1 does not.
constexpr ErrorText critical_error_texts[] = {
    {"Attempt to write on protected diskette", 0x25},
    {"Unknown unit", 0x10},
    {"Drive not ready", 0x25},
    {"Unknown command", 0x10},
    {"Disk data error", 0x24},
    {"Bad request structure length", 0x10},
    {"Seek error", 0x25},
    {"Unknown media type", 0x25},
    {"Sector not found", 0x25},
    {"Printer out of paper", 0x29},
    {"Write fault", 0x25},
    {"Read fault", 0x25},
    {"General failure", 0x25},
};

// 0x110 contains action::no_text (0x100), which makes dosprob print the error number instead of
// the null text.
constexpr ErrorText none = {nullptr, 0x110};

// Indexed by the extended error code, 0 to 88. Codes without a text still need a row, because
// leaving one out would shift the later messages to wrong codes.
constexpr ErrorText ext_error_texts[] = {
    {nullptr, 0x150},
    {"Invalid function number", 0x50},
    {"File not found", 0x44},
    {"Path not found", 0x44},
    {"Too many files open", 0xC0},
    {"Access denied", 0x21},
    {"Invalid handle", 0x50},
    {"Memory control blocks destroyed", 0x50},
    {"Insufficient memory", 0xA0},
    {"Invalid memory block address", 0x50},
    {"Invalid environment", 0xD0},
    {"Invalid format", 0x25},
    {"Invalid access code", 0x50},
    {"Invalid data", 0x25},
    {"Unknown Unit", 0x44},
    {"Invalid disk drive", 0x25},
    {"Can't remove current directory", 0x44},
    {"Not same device", 0x04},
    {"No more files", 0x04},
    {"Can't write on protected disk", 0x25},
    {"Unknown unit", 0x05},
    {"Drive not ready", 0x25},
    {"Unknown command", 0x44},
    {"Data error", 0x25},
    {"Bad request structure length", 0x14},
    {"Seek error", 0x25},
    {"Unknown media type", 0x25},
    {"Sector not found", 0x25},
    {"Printer out of paper", 0x29},
    {"Write fault", 0x21},
    {"Read fault", 0x21},
    {"General failure", 0x05},
    {"Sharing violation", 0x05},
    {"Lock violation", 0x05},
    {"Invalid disk change", 0x05},
    {"FCB unavailable", 0x14},
    {"Sharing buffer overflow", 0x05},
    none,
    none,
    none,
    none,
    none,
    none,
    none,
    none,
    none,
    none,
    none,
    none,
    none,  // 37-49
    {"Network request not supported", 0x03},
    {"Remote computer not listening", 0x03},
    {"Duplicate name on network", 0x03},
    {"Network name not found", 0x03},
    {"Network busy", 0x03},
    {"Network device no longer exists", 0x03},
    {"NetBIOS command limit exceeded", 0x03},
    {"Network adapter hardware error", 0x03},
    {"Incorrect response from network", 0x03},
    {"Unexpected network error", 0x03},
    {"Incompatible remote adapter", 0x03},
    {"Print queue full", 0x09},
    {"Not enough memory for print file", 0x09},
    {"Print file was deleted", 0x09},
    {"Network name was deleted", 0x03},
    {"Network access denied", 0x03},
    {"Incorrect network device type", 0x03},
    {"Network name not found", 0x03},
    {"Network name limit exceeded", 0x03},
    {"NetBIOS session limit exceeded", 0x03},
    {"File sharing temporarily paused", 0x03},
    {"Network request not accepted", 0x03},
    {"Network print or disk redirection paused", 0x03},
    none,
    none,
    none,
    none,
    none,
    none,
    none,  // 73-79
    {"File already exists", 0x44},
    none,  // 81
    {"Cannot make directory", 0x44},
    {"DOS device error", 0x41},
    {"Too many redirections", 0x80},
    {"Duplicate redirection", 0x80},
    {"Invalid password", 0x01},
    {"Invalid parameter", 0x10},
    {"Network device fault", 0x21},
};

// These sizes match the limits 12 and 88 written out in dosprob; a table that grows needs its
// limit changed as well.
static_assert(std::size(critical_error_texts) == 13);
static_assert(std::size(ext_error_texts) == 89);

}  // namespace

DosErrors::DosErrors(run::Run& run) : run_(run) { install_critical_handler(); }

DosErrors::~DosErrors() { release_critical_handler(); }

void DosErrors::critical_error_handler(uint8_t number, uint16_t device_word) {
    error_record_.device_word = device_word;
    error_record_.code = critical_code;
    error_record_.status = 1;
    error_record_.critical_index = number;
}

void DosErrors::install_critical_handler() {
    // The callback keeps this object's address, so it has to be removed before the object dies, as
    // the destructor does. Device code 0x80 with drive 0 packs to 0x8000, which dosprob reads as a
    // device.
    run_.machine.set_critical_handler([this](const dos::CriticalError& e) {
        critical_error_handler(e.error, uint16_t(e.device_code << 8 | e.drive));
    });
}

void DosErrors::release_critical_handler() { run_.machine.set_critical_handler(nullptr); }

void DosErrors::record_dos_error(uint16_t code) {
    error_record_.status = 1;
    error_record_.code = code;
}

const char* DosErrors::dosprob(uint16_t* flags) {
    if (!dosprob_text_) dosprob_text_ = mem::Block<char>(*run_.mem, message_size, "dosprob");
    ErrorRecord record = error_record_;
    // Clearing the record here reports an error once: a second call with no new error returns
    // null.
    error_record_.status = 0;
    error_record_.code = 0;

    bool recorded = record.status == 1 || record.status == 3;
    char* message = dosprob_text_.get();
    if (recorded && record.code == critical_code) {
        // Numbers above 12 do not come from DOS; they read as a general failure.
        const ErrorText& e = critical_error_texts[record.critical_index <= 12 ? record.critical_index : 12];
        // With bit 15 clear the low four bits name the drive: 0x0002 gives 'A' + 2, drive C.
        if (record.device_word & 0x8000)
            std::snprintf(message, message_size, "Device Error: %s", e.text);
        else
            std::snprintf(message, message_size, "Disk Error on Drive %c: %s", 'A' + (record.device_word & 0x0F),
                          e.text);
        if (flags) *flags = e.flags;
        return message;
    }
    // A code above 88 returns null as if nothing were recorded, though the record is already
    // cleared.
    if (recorded && record.code <= 88) {
        const ErrorText& e = ext_error_texts[record.code];
        if (e.flags & action::no_text)
            std::snprintf(message, message_size, "Unknown DOS error %d", int(record.code));
        else
            std::snprintf(message, message_size, "%s", e.text);
        if (flags) *flags = e.flags;
        return message;
    }
    if (flags) *flags = 0;
    return nullptr;
}

}  // namespace kaplore::ui
