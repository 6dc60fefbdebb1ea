/*
 * Answers what each drive letter is and whether the planned files fit on it. The table is filled
 * from DOS on the first call of at(), by selecting each of the 26 drives in turn, and sizes are
 * read again when the space check needs them. check_space first tries free space alone; if that
 * falls short, tally_overwrites walks the plan and check_file adds up the existing files that will
 * be replaced. A size that cannot be read becomes unknown_space, which room_for takes as
 * unlimited. geometry_query leaves its figures in members that the two size methods multiply, so
 * they are good only right after it returned true.
 */
#include "install/drive_table.hpp"

#include <cctype>

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "install/outpath.hpp"
#include "run/answers.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/variables.hpp"
#include "ui/ui.hpp"

namespace kaplore::install {

namespace {

// Free plus overwritten bytes cover `required`; a free count of unknown_space is unlimited.
bool room_for(uint32_t free, uint32_t overwritten, uint32_t required) {
    if (free == unknown_space) return true;
    // The sum is made in 64 bits, as two 32-bit counts can exceed 32 bits. With 1,000 free and 500
    // overwritten, 1,500 required bytes fit and 1,501 do not.
    return uint64_t(free) + overwritten >= required;
}

}  // namespace

DriveTable::DriveTable(run::Run& run) : run_(run) {}

DriveTable::~DriveTable() = default;

DriveEntry& DriveTable::at(int index) {
    // The range test comes before the table is filled, so a bad index ends the run without
    // touching the drives.
    if (index < 0 || index > 25) script::fatal_error(run_, "Reference to drive_table() out of range");
    if (!initialised_) init_drive_table();
    return table_[index];
}

DriveEntry& drive_table(run::Run& run, int index) { return run.drive_table->at(index); }

// Assigning a fresh DriveEntry also frees the drive's labels, so pointers to label records do not
// outlive a refill.
void DriveTable::init_drive_table() {
    initialised_ = true;
    dos::Machine& m = run_.machine;
    int saved = m.current_drive();
    for (int i = 0; i < 26; ++i) {
        DriveEntry& d = table_[i];
        d = DriveEntry{};
        m.set_current_drive(i);
        // DOS ignores the selection of a drive that does not exist, so reading back another drive
        // means this one is absent. It keeps flags 0 and gets unknown_space for both sizes.
        if (m.current_drive() != i) {
            d.capacity = d.free = unknown_space;
            continue;
        }
        d.flags = drive_flag::present;
        // The DOS queries count drives from 1 while the table counts from 0, hence i + 1. A failed
        // remote query (-1) is not taken as network; the removable query then decides.
        if (drive_is_remote(i + 1) == 1) {
            d.flags |= drive_flag::network;
            d.removable = disk_type::unknown;
        } else {
            d.removable = int16_t(drive_is_removable(i + 1));
        }
        // Sizes are read for fixed drives alone, since a removable drive may have no disk in it.
        // The queries are quiet: a failure here stores unknown_space without putting a question.
        if (d.removable == disk_type::fixed) {
            d.capacity = drive_total_space('A' + i, true);
            d.free = drive_free_space('A' + i, true);
        }
    }
    m.set_current_drive(saved);
}

// Before DOS 3.10 the remote query is not made and the drive counts as local.
int DriveTable::drive_is_remote(int number) {
    dos::Machine& m = run_.machine;
    if (m.dos_major() < 3 || (m.dos_major() == 3 && m.dos_minor() < 10)) return 0;
    bool remote = false;
    if (m.ioctl_remote(number, remote) != 0) return -1;
    return remote ? 1 : 0;
}

int DriveTable::drive_is_removable(int number) {
    dos::Machine& m = run_.machine;
    if (m.dos_major() < 3) return -1;
    // A network drive is answered before the removable query is made, so it reads as unknown
    // rather than fixed. A failed remote query does not stop here.
    if (drive_is_remote(number) == 1) return -1;
    bool removable = false;
    if (m.ioctl_removable(number, removable) != 0) return -1;
    return removable ? 1 : 0;
}

int DriveTable::ckdrive_open(int drive) {
    // Numbers here count from 0, unlike drive_letter: 'c' and 2 both give index 2, drive C:. The
    // later call adds 1 because drive_is_removable counts from 1.
    int index = std::isalpha(drive) ? dos::dos_toupper(drive) - 'A' : drive;
    if (index < 0 || index > 25) script::syntax_unexpected(run_, "%s", "Invalid drive in ckdrive_open()");
    if (drive_is_removable(index + 1) != 1) return -1;
    std::vector<uint8_t> sector;
    return run_.machine.read_sector0(index, sector) == 0 ? 0 : 1;
}

int DriveTable::drive_letter(int drive) const {
    // Numbers count from 1: 3 gives 'A' + 3 - 1 = 'C'. From 65 ('A') up the value is taken as a
    // letter and made upper case.
    if (drive < 65) return 'A' + drive - 1;
    return dos::dos_toupper(drive);
}

// The members are set only when the figures are plausible. After false they still hold those of an
// earlier drive, so the callers must test the result before multiplying.
bool DriveTable::geometry_query(int letter, bool quiet) {
    ui::Ui& ui = *run_.ui;
    dos::DiskFree f;
    if (run_.machine.disk_free(letter - 'A' + 1, f) != 0) {
        if (!quiet) {
            ui.windows().clear_window(ui::verify_window);
            ui.wputs(ui::error_window, "Unable to access disk drive %c:", letter);
            ui.wait_for_esc(ui::error_window);
        }
        return false;
    }
    // The query can succeed and still give figures that make no sense, such as 0 sectors per
    // cluster or more free clusters than total ones. Those would give a wrong size, so they are
    // treated as unknown.
    bool plausible = f.sectors_per_cluster >= 1 && f.sectors_per_cluster <= 512 &&
                     f.total_clusters >= f.free_clusters && f.bytes_per_sector <= 10240;
    if (plausible) {
        sectors_per_cluster_ = f.sectors_per_cluster;
        free_clusters_ = f.free_clusters;
        bytes_per_sector_ = f.bytes_per_sector;
        total_clusters_ = f.total_clusters;
        return true;
    }
    if (quiet) return false;
    ui.wputs(ui::verify_window, "INTERNAL MS-DOS ERROR DETECTED");
    ui.wputs(ui::verify_window, "AX: %4.4X, BX: %4.4X, CX: %4.4X, DX: %4.4X", f.sectors_per_cluster, f.free_clusters,
             f.bytes_per_sector, f.total_clusters);
    ui.wputs(ui::verify_window, nullptr);
    ui.wputs(ui::verify_window, "Unable to determine the size of drive %c:", letter);
    ui.wputs(ui::verify_window, nullptr);
    ui.wputs(ui::verify_window, "Would you like KAPLORE to assume that there is");
    ui.wputs(ui::verify_window, "adequate free disk space on drive %c: and", letter);
    ui.wputs(ui::verify_window, "attempt to install files even though the disk");
    ui.wputs(ui::verify_window, "size could not be determined (Y/N)?");
    // Yes also ends in false: the size stays unknown, the caller returns unknown_space, and
    // room_for lets the installation go on. No ends the run.
    if (!ui.ask_yes_no(ui::verify_window, "assume_space", run::YesNoDefault::yes_goes_on)) ui.execution_terminated();
    return false;
}

uint32_t DriveTable::drive_total_space(int drive, bool quiet) {
    int letter = drive_letter(drive);
    ui::Ui& ui = *run_.ui;
    if (!quiet) {
        ui.wputs(ui::verify_window, "Reading total space from drive %c:", letter);
        ui.wputs(ui::verify_window, nullptr);
    }
    bool ok = geometry_query(letter, quiet);
    if (!quiet) ui.windows().clear_window(ui::verify_window);
    if (!ok) return unknown_space;
    // The cast makes the whole product unsigned 32-bit; the 16-bit factors would otherwise be
    // multiplied as signed int. 60,000 clusters of 128 sectors of 512 bytes give 3,932,160,000,
    // more than a signed int holds.
    return uint32_t(total_clusters_) * sectors_per_cluster_ * bytes_per_sector_;
}

uint32_t DriveTable::drive_free_space(int drive, bool quiet) {
    int letter = drive_letter(drive);
    ui::Ui& ui = *run_.ui;
    if (!quiet) {
        ui.wputs(ui::verify_window, "Reading free space from drive %c:", letter);
        ui.wputs(ui::verify_window, nullptr);
        ui.wputs(ui::verify_window, nullptr);
    }
    bool ok = geometry_query(letter, quiet);
    if (!quiet) ui.windows().clear_window(ui::verify_window);
    if (!ok) return unknown_space;
    return uint32_t(free_clusters_) * sectors_per_cluster_ * bytes_per_sector_;
}

bool DriveTable::treated_as_fixed(script::ScriptContext& ctx, char letter) {
    // A set REQUIRES_HARDDISK answers for all drives before the table is looked at.
    if (script::require_variable(run_, ctx, "REQUIRES_HARDDISK")->int_value != 0) return true;
    return at(dos::dos_toupper((unsigned char)letter) - 'A').fixed();
}

void DriveTable::check_space(script::ScriptContext& ctx) {
    // A total given in the context replaces the per-drive sums and is checked against the
    // context's output drive alone. The overwrites are tallied and the free space read again
    // first, because both room_for and the report use them.
    if (ctx.required_space != 0) {
        int drive = context_out_drive(ctx) - 'A';
        tally_overwrites(ctx, drive);
        DriveEntry& d = at(drive);
        d.free = drive_free_space('A' + drive);
        uint32_t required = uint32_t(ctx.required_space);
        if (!room_for(d.free, d.overwritten, required)) report_no_space(drive, required);
        return;
    }
    if (free_space_suffices(ctx)) return;
    tally_overwrites(ctx, -1);
    for (int i = 0; i < 26; ++i) {
        DriveEntry& d = at(i);
        if (!d.present() || d.required == 0) continue;
        d.free = drive_free_space('A' + i);
        // Removable output drives are left out: their room depends on the disk inserted later.
        if (!treated_as_fixed(ctx, char('A' + i))) continue;
        if (!room_for(d.free, d.overwritten, d.required)) report_no_space(i, d.required);
    }
}

// The bytes that installed files will overwrite only count where the free space alone falls
// short: when every output drive is fixed and has room without them, they are not counted
// (a look at every planned file). Output disks keep theirs, checked as each is inserted.
bool DriveTable::free_space_suffices(script::ScriptContext& ctx) {
    for (int i = 0; i < 26; ++i) {
        DriveEntry& d = at(i);
        if (!d.present() || d.required == 0) continue;
        // One output drive that is not treated as fixed is enough to need the full count.
        // Otherwise a drive with 1,000,000 bytes free and 900,000 required passes without looking
        // at a single planned file.
        if (!treated_as_fixed(ctx, char('A' + i))) return false;
        d.free = drive_free_space('A' + i);
        if (!room_for(d.free, 0, d.required)) return false;
    }
    // No count was made, so figures left from an earlier tally must not stay.
    for (int i = 0; i < 26; ++i) at(i).overwritten = 0;
    return true;
}

// The counters are cleared before the walk because check_file only adds to them; a second tally
// would otherwise double the bytes. For a drive not treated as fixed, the counter is the one in
// its current label, not the drive's own.
void DriveTable::tally_overwrites(script::ScriptContext& ctx, int drive) {
    for (auto& label : plan_labels_) label.clear();
    if (drive < 0) {
        for (int i = 0; i < 26; ++i) at(i).overwritten = 0;
    } else if (!treated_as_fixed(ctx, char('A' + drive))) {
        if (OutLabel* current = at(drive).current_label) current->overwritten = 0;
    } else {
        at(drive).overwritten = 0;
    }
    for (const script::DiskDef* disk = ctx.disks.get(); disk; disk = disk->next.get())
        for (const script::FileEntry* e = disk->files.get(); e; e = e->next.get()) {
            // The walk follows plan order, because a label noted by one entry holds for later
            // entries that name none.
            check_file(ctx, *e, drive);
            for (const script::FileEntry* m = e->members.get(); m; m = m->next.get()) check_file(ctx, *m, drive);
        }
}

void DriveTable::check_file(script::ScriptContext& ctx, const script::FileEntry& entry, int drive) {
    if (entry.kind == script::EntryKind::library) return;
    if (entry.flags.wildcard) return;
    std::string path = output_path(ctx, entry);
    // The label is noted only when a single drive is counted, and before the tests below that may
    // drop the entry.
    if (entry.out_label && drive >= 0) plan_labels_[drive] = entry.out_label;
    int path_drive = dos::dos_toupper((unsigned char)path[0]) - 'A';
    // A path that does not begin with a drive letter cannot be charged to a table entry.
    if (path_drive < 0 || path_drive > 25) return;
    if (drive >= 0 && path_drive != drive) return;
    dos::FindData found;
    if (run_.machine.find_first(path, 0, found) != 0) return;
    DriveEntry& d = at(path_drive);
    if (!treated_as_fixed(ctx, char('A' + path_drive))) {
        OutLabel* current = d.current_label;
        // One removable drive letter stands for several disks, so a file found there counts only
        // if the plan's label at this point is that of the disk now in use.
        if (!current || plan_labels_[path_drive] != current->label.c_str()) return;
        current->overwritten += int32_t(found.size);
    } else {
        d.overwritten += found.size;
    }
}

void DriveTable::show_space_figures(char letter, uint32_t required, uint32_t free, uint32_t overwritten) {
    ui::Ui& ui = *run_.ui;
    ui.wputs(ui::error_window, "The disk in output drive %c: does not have enough space.", letter);
    ui.wputs(ui::error_window, nullptr);
    // The casts are needed because %lu reads an unsigned long from the variable arguments, which
    // need not be the type behind uint32_t.
    ui.wputs(ui::error_window, "The minimum required free space is %lu bytes.", (unsigned long)required);
    ui.wputs(ui::error_window, "Drive %c: has only %lu bytes currently free,", letter, (unsigned long)free);
    ui.wputs(ui::error_window, "plus %lu bytes of files that will be overwritten.", (unsigned long)overwritten);
    ui.wputs(ui::error_window, nullptr);
}

// The free and overwritten figures come from the table entry, so the caller must have brought both
// up to date.
void DriveTable::report_no_space(int drive, uint32_t required) {
    ui::Ui& ui = *run_.ui;
    DriveEntry& d = at(drive);
    show_space_figures(char('A' + drive), required, d.free, d.overwritten);
    ui.wputs(ui::error_window, "You should either free up some disk space, or");
    ui.wputs(ui::error_window, "only install part of this product.");
    ui.error_exit(ui::error_window);
}

// The figures are passed in, since this compares one file with the room for it and not the drive's
// planned total.
void DriveTable::report_no_room(char letter, uint32_t needed, uint32_t free, uint32_t freed, const std::string& kept) {
    ui::Ui& ui = *run_.ui;
    show_space_figures(letter, needed, free, freed);
    ui.wputs(ui::error_window, "%s was left unchanged.", kept.c_str());
    ui.wputs(ui::error_window, "You should either free up some disk space, or");
    ui.wputs(ui::error_window, "only install part of this product.");
    ui.error_exit(ui::error_window);
}

void DriveTable::forget_labels() {
    for (int d = 0; d < 26; ++d) {
        DriveEntry& drive = at(d);
        // current_label points into this chain without owning it, so it is cleared together with
        // the chain.
        drive.labels.reset();
        drive.current_label = nullptr;
    }
}

}  // namespace kaplore::install
