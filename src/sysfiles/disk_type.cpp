/*
 * Finds out whether a drive is a hard disk or removable and stores the answer in the drive's table
 * entry. A type already known there is returned at once; otherwise a script variable may settle
 * it, and only then does a menu ask the user. Later calls for the same drive find the stored
 * value, so the question doesn't come up again.
 */
#include "sysfiles/disk_type.hpp"

#include <string>
#include <vector>

#include "install/drive_table.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "ui/ui.hpp"
#include "vars/table.hpp"

namespace kaplore::sysfiles {

namespace {

int ask_user(run::Run& run, int drive) {
    ui::Ui& u = *run.ui;
    u.clear_viewport();
    u.set_cursor(2, 18);
    u.wputs(ui::console, "  Please select the disk type of output disk %c:", char('A' + drive));
    u.set_cursor(10, 1);
    u.wputs(ui::console, "  If you are installing onto a hard disk, RAM disk, or other NON-REMOVABLE\n");
    u.wputs(ui::console, "  disk please select \"Hard Disk\".  If you are installing onto a 5.25\"\n");
    u.wputs(ui::console, "  floppy diskette, 3.5\" microfloppy diskette, or other REMOVABLE disk\n");
    u.wputs(ui::console, "  please select \"Floppy Disk\".");
    // The order matters: the index of the chosen item is stored as the disk type, 0 for a hard
    // disk and 1 for removable.
    std::vector<std::string> items{"Hard Disk", "Floppy Disk"};
    int choice = u.list_menu(items, 5, 33, 6, 47, 1, 0, false);
    if (choice < 0) u.execution_terminated();
    u.clear_viewport();
    return choice;
}

}  // namespace

int ask_disk_type(run::Run& run, script::ScriptContext& ctx, int drive) {
    install::DriveEntry& entry = install::drive_table(run, drive);
    if (entry.removable == install::disk_type::fixed || entry.removable == install::disk_type::removable)
        return entry.removable;
    vars::Variable* assume = vars::find_variable(ctx, "@ASSUMEHARDDISK");
    // Only the sign counts: 1 means hard disk, -1 means removable, and 0 or a missing variable
    // leads to the menu.
    if (assume && assume->int_value != 0)
        entry.removable = assume->int_value < 0 ? install::disk_type::removable : install::disk_type::fixed;
    else
        entry.removable = int16_t(ask_user(run, drive));
    entry.flags |= install::drive_flag::type_asked;
    return entry.removable;
}

}  // namespace kaplore::sysfiles
