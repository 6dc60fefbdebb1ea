/*
 * Each probe takes a run and returns a number drawn from its machine. Two of them test by effect,
 * one flipping a keyboard flag and one writing an escape sequence, and then restore the flag or
 * the cursor.
 */
#include "builtins/probes.hpp"

#include "dos/machine.hpp"
#include "run/run.hpp"
#include "script/drives.hpp"
#include "ui/ui.hpp"

namespace kaplore::builtins {

using namespace kaplore::vars;  // the variable table and its records, on the floors below

int32_t probe_cpu(run::Run& run) {
    // The flags-register test tells only these four classes apart.
    uint16_t cpu = run.machine.probes().cpu;
    if (cpu < 286) return 86;
    if (cpu < 386) return 286;
    if (cpu < 486) return 386;
    return 486;
}

int32_t probe_enhanced_keyboard(run::Run& run) {
    auto& keyboard = run.machine.keyboard();
    uint8_t& flags = keyboard.shift_flags();
    auto first = keyboard.extended_shift_status();
    if (!first || uint8_t(*first) != flags) return 0;
    // `flags` refers to the keyboard's own byte, so this flip must be undone below.
    flags ^= 0x80;
    auto second = keyboard.extended_shift_status();
    bool same = second && uint8_t(*second) == flags;
    flags ^= 0x80;
    return same ? 1 : 0;
}

int32_t probe_ansi_driver(run::Run& run) {
    auto& ui = *run.ui;
    auto saved = ui.screen().get_cursor();
    ui.screen().set_cursor(0, 0);
    std::size_t written = 0;
    run.machine.write(1, "\033[5;5f", 6, written);
    // The sequence counts rows from one, so its row 5 is row 4 here.
    int row = run.machine.video().cursor_row();
    ui.screen().set_cursor(saved.row, saved.col);
    run.machine.write(1, "       ", 7, written);
    ui.screen().set_cursor(saved.row, saved.col);
    return row == 4 ? 1 : 0;
}

int32_t probe_network_drives(run::Run& run) {
    int32_t count = 0;
    for (int d = 0; d < 26; ++d) count += script::drive_remote(run, d);
    return count;
}

int32_t probe_ram_available(run::Run& run) {
    // The block header lies one paragraph below the PSP: 640 KB and segment 1000h give 655360 -
    // 65520 = 589840.
    int32_t total = int32_t(run.machine.probes().conventional_kb) * 1024;
    return total - (int32_t(run.machine.psp_segment()) - 1) * 16;
}

}  // namespace kaplore::builtins
