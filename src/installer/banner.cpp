/*
 * Writes the version banner to a stream, and paints the title page cell by cell into the machine's
 * video memory. The banner needs no run object, so it can be printed before one exists. The title
 * page needs the run's machine for its video, clock and keyboard, and returns on a key or when its
 * time is up.
 */
#include "installer/banner.hpp"

#include <ostream>
#include <string>

#include "dos/machine.hpp"
#include "run/build_stamp.hpp"
#include "run/run.hpp"

namespace kaplore::installer {

using namespace run;  // the run object and its records, on the floor below

namespace {

// Printed as they stand, one to a line; a name added here appears in the banner without further
// change.
constexpr const char* build_switches[] = {"FLASHING", "FREE", "MAX_OPTIONS", "NDEBUG", "NO_BANNER", "STRICT"};

// Ticks the title page stays up: about five seconds at 18.2 ticks a second.
constexpr uint32_t title_ticks = 91;

// Text that reaches the right edge is cut there, not carried to the next row.
void put_text(dos::Video& video, int row, int col, const std::string& text, uint8_t attr) {
    for (std::size_t i = 0; i < text.size() && col + int(i) < dos::screen_cols; ++i)
        video.poke(row, col + int(i), dos::Cell{uint8_t(text[i]), attr});
}

// On 80 columns the 13 characters of "K A P L O R E" start at (80 - 13) / 2 = 33. An odd remainder
// leaves the spare column on the right.
void put_centred(dos::Video& video, int row, const std::string& text, uint8_t attr) {
    put_text(video, row, (dos::screen_cols - int(text.size())) / 2, text, attr);
}

}  // namespace

void write_build_banner(std::ostream& out) {
    out << "KAPLORE Ver 3.20.09\n"
        << "Script-driven software installer for MS-DOS distributions\n"
        << "Built by the KAPLORE team for POSIX hosts\n";
    out << "Version Created:   " << build_date << "  " << build_time << "\n";
    out << "       Switches:\n";
    for (const char* name : build_switches) out << std::string(19, ' ') << name << "\n";
    out << "Compiler: "
        <<
#if defined(__clang__)
        "clang " << __clang_version__
#elif defined(__GNUC__)
        "g++ " << __VERSION__
#else
        "unknown"
#endif
        << "\n";
    out << "Revision: " << build_revision << "\n" << std::flush;
}

void title_hook(Run& run) {
    dos::Video& video = run.machine.video();
    bool mono = video.mode() == 7;
    // Mode 7 is the monochrome text mode, so it gets normal and bright text; the colour modes get
    // white and yellow on blue.
    uint8_t back = mono ? 0x07 : 0x1F;
    uint8_t title = mono ? 0x0F : 0x1E;
    // Every cell is written, so nothing of the earlier screen shows around the panel.
    for (int row = 0; row < dos::screen_rows; ++row)
        for (int col = 0; col < dos::screen_cols; ++col) video.poke(row, col, dos::Cell{' ', back});
    // A double frame around a centred panel.
    const int top = 7, bottom = 16, left = 14, right = 65;
    // The codes are the double-line characters of code page 437. The edges stop one cell short of
    // each end, because the corners have characters of their own and are set afterwards.
    for (int col = left + 1; col < right; ++col) {
        video.poke(top, col, dos::Cell{0xCD, title});
        video.poke(bottom, col, dos::Cell{0xCD, title});
    }
    for (int row = top + 1; row < bottom; ++row) {
        video.poke(row, left, dos::Cell{0xBA, title});
        video.poke(row, right, dos::Cell{0xBA, title});
    }
    video.poke(top, left, dos::Cell{0xC9, title});
    video.poke(top, right, dos::Cell{0xBB, title});
    video.poke(bottom, left, dos::Cell{0xC8, title});
    video.poke(bottom, right, dos::Cell{0xBC, title});
    put_centred(video, 9, "K A P L O R E", title);
    put_centred(video, 11, "Software Installation Program", back);
    put_centred(video, 12, "Version 3.20.09", back);
    put_centred(video, 14, "Press any key to continue", back);

    dos::Clock& clock = run.machine.clock();
    dos::Keyboard& keyboard = run.machine.keyboard();
    uint32_t start = clock.ticks();
    // The unsigned difference also copes with a counter that falls below its start: from 1000 back
    // to 0 it is 4294966296, so the wait ends instead of hanging.
    while (clock.ticks() - start < title_ticks) {
        if (keyboard.key_available()) {
            // Both bytes of an extended key come as one BIOS keystroke.
            keyboard.read_key();
            break;
        }
    }
}

}  // namespace kaplore::installer
