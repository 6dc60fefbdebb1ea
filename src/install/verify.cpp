/*
 * Computes the CRC of an installed file's data and compares it with the one its entry records. A
 * mismatch leads to the skip-or-abort question, and skipping is recorded in the entry's flags. A
 * refused member name takes the same question but has no entry to mark.
 */
#include "install/verify.hpp"

#include <span>

#include "install/driver.hpp"
#include "install/engine.hpp"
#include "install/fileutil.hpp"
#include "format/crc.hpp"
#include "run/answers.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "ui/ui.hpp"

namespace kaplore::install {

using format::crc_file_range;
using format::crc_start;
using format::updcrc;

namespace {

// Asks to skip a damaged file or abort; returns only when skipping.
void ask_skip_damaged(run::Run& run, script::ScriptContext& ctx, const char* name) {
    ui::Ui& ui = *run.ui;
    ui.wputs(ui::verify_window, "File damage has been detected.  You may either skip this file and");
    ui.wputs(ui::verify_window, "attempt to install the remaining files or abort the installation.");
    ui.wputs(ui::verify_window, nullptr);
    ui.wputs(ui::verify_window, "Do you wish to skip this file (Y/N)?");
    if (!ui.ask_yes_no(ui::verify_window, "skip_damaged", run::YesNoDefault::yes_goes_on)) ui.execution_terminated();
    display_copy_progress(run, ctx, "Skipping: %s", name);
}

// A stored name as the screen may show it: control bytes as '?'.
std::string shown_name(const std::string& name) {
    std::string out = name;
    // The cast matters where char is signed: a byte such as 0x84 would be negative, so below 0x20,
    // and an accented letter would turn into '?'.
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
    return out;
}
}  // namespace

uint16_t crc_of_range(run::Run& run, int handle, uint32_t length) {
    std::span<uint8_t> chunks = engine(run).ram().read_back_buffer();
    // The reader's count is unsigned, so a negative result from s_read is passed on as 0 bytes
    // rather than as a huge length.
    format::ChunkReader read = [&run](int h, void* b, std::size_t n) {
        long got = s_read(run, h, b, n);
        return got < 0 ? std::size_t(0) : std::size_t(got);
    };
    return crc_file_range(handle, length, read, chunks);
}

void verify_file(run::Run& run, script::ScriptContext& ctx, script::FileEntry& e, int handle, bool after_expansion,
                 const char* name) {
    (void)name;
    // Seeking 0 bytes from the current position only reports it; the position is put back after
    // the CRC has read ahead.
    uint32_t here = s_seek(run, handle, 0, 1, "verify_file");
    if (e.stored_size == 0) return;
    uint16_t c = crc_of_range(run, handle, after_expansion ? e.expanded_size : e.stored_size);
    const bool member = e.kind == script::EntryKind::member;
    const bool compressed_entry = e.flags.compressed;
    // A plain file with no recorded CRC has nothing to be compared with: its first reading becomes
    // the reference, so this check passes and later ones compare with it.
    if (!e.flags.has_crc && !member && !compressed_entry) e.crc_expanded = e.crc_stored = c;
    s_seek(run, handle, int32_t(here), 0, "verify_file");
    bool damaged;
    // After expansion only a compressed entry can be found damaged, against the CRC of its
    // expanded data. Before it, compressed entries and members are held to the stored CRC, plain
    // files to the expanded one.
    if (after_expansion)
        damaged = compressed_entry && c != e.crc_expanded;
    else
        damaged = (compressed_entry || member) ? c != e.crc_stored : c != e.crc_expanded;
    if (damaged) report_damage(run, ctx, e);
}

void report_damage(run::Run& run, script::ScriptContext& ctx, script::FileEntry& e) {
    ask_skip_damaged(run, ctx, e.name.c_str());
    // Reached only when the user chose to skip, since the other answer ends the run inside the
    // question.
    e.flags.skipped = true;
}

void skip_refused_member(run::Run& run, script::ScriptContext& ctx, const std::string& name) {
    ask_skip_damaged(run, ctx, shown_name(name).c_str());
}

bool stored_sizes_differ(const script::FileEntry& e) {
    return e.kind == script::EntryKind::member && !e.flags.compressed && e.stored_size != e.expanded_size;
}

}  // namespace kaplore::install
