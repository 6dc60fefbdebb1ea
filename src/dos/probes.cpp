// The machine's answers to the installer's hardware and driver tests, from the profile.
#include <algorithm>

#include "dos/drives.hpp"
#include "dos/machine.hpp"

namespace kaplore::dos {

// Answers hardware and driver tests from the probe settings in config_, without touching real
// hardware, so each answer depends on the profile alone. The methods are const, share no other
// state and can be called in any order. Drive letters and program names are upper-cased before
// use, so their case in the profile does not matter. A boot drive that is no letter from A to Z
// becomes C.
char Machine::boot_drive() const {
    char letter = config_.probes.boot_drive;
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    return letter >= 'A' && letter <= 'Z' ? letter : 'C';
}

std::optional<EmsInfo> Machine::ems() const {
    auto& p = config_.probes;
    if (p.ems_kb == 0) return std::nullopt;
    EmsInfo info;
    info.major = p.ems_major;
    info.minor = p.ems_minor;
    // A page is 16 KB and a partial one is dropped: 1000 KB gives 62 pages.
    info.total_pages = uint16_t(p.ems_kb / 16);
    info.free_pages = uint16_t(std::min(p.ems_free_kb, p.ems_kb) / 16);
    return info;
}

uint8_t Machine::stacker_version() const { return config_.probes.stacker_version; }

bool Machine::is_compressed_drive(char letter) const {
    // Version 0 means no drive is compressed, even if the profile lists some.
    if (stacker_version() == 0) return false;
    auto upper = dos_upper(std::string_view(&letter, 1))[0];
    auto& list = config_.probes.compressed_drives;
    return std::any_of(list.begin(), list.end(),
                       [&](char d) { return dos_upper(std::string_view(&d, 1))[0] == upper; });
}

bool Machine::mcb_signature(uint32_t offset, std::string_view text) const {
    for (auto& image : config_.probes.resident_images) {
        // Must come before the subtraction, which would wrap around for an offset below the image.
        if (offset < image.offset) continue;
        auto at = offset - image.offset;
        // The text must fit whole: at 4 in an 8-byte image, 4 characters are compared and 5 are
        // not. Later images still get their turn.
        if (at + text.size() > image.bytes.size()) continue;
        if (std::string_view(image.bytes).substr(at, text.size()) == text) return true;
    }
    return false;
}

bool Machine::resident_program(std::string_view name) const {
    auto wanted = dos_upper(name);
    for (auto& program : config_.probes.resident_programs)
        if (dos_upper(program) == wanted) return true;
    for (auto& image : config_.probes.resident_images)
        if (dos_upper(image.name) == wanted) return true;
    return false;
}

uint16_t Machine::psp_segment() const {
    if (config_.probes.psp_segment != 0) return config_.probes.psp_segment;
    // The program's block runs from its PSP to the top of conventional memory: the budget
    // the installer draws on, plus the PSP paragraph itself.
    uint32_t top = uint32_t(config_.probes.conventional_kb) * 1024;
    // A budget larger than memory gives segment 0 instead of wrapping. With 640 KB and a budget of
    // 600000 bytes, 55360 bytes lie below, so the segment is 3460.
    uint32_t below = top > config_.memory_budget ? top - config_.memory_budget : 0;
    return uint16_t(below / 16);
}

}  // namespace kaplore::dos
