/*
 * Finds and opens the script file, asking the user for help until an open succeeds. The name comes
 * from the given path or the current directory and is kept in the run's script location, so a
 * later call can reopen the same file. A failed open leads either to a request for the script's
 * disk or to a menu of drives, and then to another try. The first success fixes the script's
 * drive.
 */
#include "installer/open_data.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "install/auto_insert.hpp"
#include "install/paths.hpp"
#include "run/answers.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/interpreter.hpp"
#include "script/variables.hpp"
#include "ui/ui.hpp"
#include "vars/variable.hpp"

namespace kaplore::installer {

using namespace run;  // the run object and its records, on the floor below

namespace {

std::string upper(const std::string& text) { return dos::dos_upper(text); }

void drop_trailing_backslash(std::string& dir) {
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
}

char current_drive_letter(Run& run) { return char('A' + run.machine.current_drive()); }

// The current directory of `drive` as "\DIR" (empty for the root).
std::string current_dir_of(Run& run, char drive) {
    std::string dir;
    // The call counts drives from 1 for A, as DOS does where 0 means the current drive: 'C' - 'A'
    // + 1 = 3.
    run.machine.get_cwd(drive - 'A' + 1, dir);
    return dir.empty() ? std::string() : "\\" + dir;
}

// Fills the gaps in a path from the current state. With "\DISK" current on drive B, "b:setup"
// becomes "B:\DISK\SETUP.DAT".
std::string name_from_path(Run& run, const char* path) {
    std::string drive, dir, base, ext;
    install::split_path(upper(path), &drive, &dir, &base, &ext);
    char letter;
    if (!drive.empty()) {
        letter = drive[0];
        // A drive named in the path also becomes the current drive, and stays so after the call.
        run.machine.set_current_drive(letter - 'A');
    } else {
        letter = current_drive_letter(run);
    }
    if (dir.empty()) dir = current_dir_of(run, letter);
    if (base.empty()) base = "KAPLORE";
    if (ext.empty()) ext = "DAT";
    // Leaves the root as an empty string, so that the join below gives "A:\KAPLORE.DAT" with a
    // single backslash.
    drop_trailing_backslash(dir);
    return std::string(1, letter) + ":" + dir + "\\" + base + "." + ext;
}

std::string name_in_current_dir(Run& run) {
    char letter = current_drive_letter(run);
    std::string dir = std::string(1, letter) + ":" + current_dir_of(run, letter);
    drop_trailing_backslash(dir);
    return dir + "\\KAPLORE.DAT";
}

// Zero when there is no input drive variable; it equals no drive letter, so the caller's
// comparison fails.
char input_drive_letter(script::ScriptContext& ctx) { return ctx.indrive_var ? char(ctx.indrive_var->byte_value) : 0; }

// The user changed the disk in the input drive: ask for the script's disk again.
void ask_for_script_disk(Run& run, script::ScriptContext& ctx) {
    ui::Ui& ui = *run.ui;
    std::string label = run.interp ? std::string(run.interp->disk_label.c_str()) : std::string();
    std::string root = std::string(1, input_drive_letter(ctx)) + ":\\";
    std::string product = ctx.name_var ? ctx.name_var->text() : "";
    std::string version = ctx.version_var ? ctx.version_var->text() : "";
    // True means the disk has been dealt with without the user, and open_data tries the open again
    // at once.
    if (install::insert_labelled_disk(run, root, product, version, label)) return;
    // No medium carries it: the wait is a real one, or the question would come back for ever.
    HeldWaits held(run.answers);
    // The label is published only while the wait lasts and cleared straight after it.
    if (run.answers) run.answers->missing_label = label;
    ui.wputs(ui::anykey_window, "Please remove the disk in drive %c:", input_drive_letter(ctx));
    ui.wputs(ui::anykey_window, "and replace it with the disk labeled:");
    ui.wputs(ui::anykey_window, nullptr);
    ui.wputs_text(ui::anykey_window, label);
    ui.wputs(ui::anykey_window, nullptr);
    ui.wputs(ui::anykey_window, "Press the [Esc] key to abort");
    ui.wputs(ui::anykey_window, "Any other key to continue...");
    ui.show_and_wait(ui::anykey_window);
    if (run.answers) run.answers->missing_label.clear();
}

// The input drive menu; returns the chosen drive letter.
char choose_input_drive(Run& run, char script_letter) {
    ui::Ui& ui = *run.ui;
    if (const char* text = ui.dosprob(nullptr)) {
        int length = int(std::string_view(text).size());
        // Centres the text; one wider than the screen would give a negative column, so it starts
        // at 0.
        ui.screen().put_string_at(1, std::max(0, (dos::screen_cols - length) / 2), text, 0xCF);
    }
    ui.screen().set_cursor(2, 12);
    ui.wputs(ui::console, "KAPLORE.EXE could not find the software you are installing.\n");
    ui.screen().set_cursor(4, 24);
    ui.wputs(ui::console, "Please select the INPUT disk drive:");
    ui.screen().set_cursor(16, 1);
    ui.wputs(ui::console, "\tThe INPUT disk drive is the disk drive (usually a floppy disk drive)\n");
    ui.wputs(ui::console, "\tcontaining the first disk of the software you are now installing.\n");

    std::vector<std::string> items;
    std::vector<char> letters;
    int initial = 0;
    for (int drive = 0; drive < 26; ++drive) {
        if (!run.machine.drive_present(drive)) continue;
        char letter = char('A' + drive);
        // Preselects the script's drive, or the nearest present one before it: with A, C and D
        // present and B wanted, A is marked. If none comes before it, the first entry stays
        // marked.
        if (letter <= script_letter) initial = int(items.size());
        items.push_back(std::string("Drive ") + letter + ":");
        // Grows in step with items, so the menu's index also finds the letter, even where absent
        // drives leave gaps.
        letters.push_back(letter);
    }
    int count = int(items.size());
    // The list starts at row 7, so three drives end at row 9; from eight drives on the bottom
    // stays at row 14.
    int bottom = count > 7 ? 14 : count + 6;
    int chosen = ui.menus().list_menu(items, 7, 34, bottom, 45, count - 1, initial, false);
    // A negative result means no choice was made; ending the run here keeps it from being used as
    // an index.
    if (chosen < 0) ui.execution_terminated();
    return letters[chosen];
}

}  // namespace

int open_data(Run& run, script::ScriptContext& ctx, const char* path) {
    ScriptLocation& where = run.script_location;
    // Once found, a null path or the recorded full name reuses the stored location, including one
    // picked from the menu. Any other path, even a relative one to the same file, is resolved
    // anew.
    bool same_as_before = where.script_found && (!path || upper(path) == where.script_file);
    if (!same_as_before) where.script_file = path ? name_from_path(run, path) : name_in_current_dir(run);

    int fd = -1;
    for (;;) {
        uint16_t error = run.machine.open(where.script_file, dos::open_mode::read, fd);
        if (error == dos::ok) break;
        run.ui->clear_viewport();
        char letter = where.script_file[0];
        // A script that was found before and lies in the input drive is most likely gone because
        // disks were changed, so its disk is asked for and the name kept. In other cases the drive
        // itself is in question.
        if (where.script_found && letter == input_drive_letter(ctx)) {
            ask_for_script_disk(run, ctx);
            continue;
        }
        // The choice replaces the whole name: the next try is KAPLORE.DAT in the root of the
        // chosen drive, whatever directory or file name was given.
        char chosen = choose_input_drive(run, letter);
        where.script_file = std::string(1, chosen) + ":\\KAPLORE.DAT";
        run.ui->clear_viewport();
    }

    // Done on the first success only, so reopening the script later does not overwrite an input
    // drive changed since.
    if (!where.script_found) {
        where.script_drive = where.script_file[0];
        if (ctx.indrive_var) ctx.indrive_var->byte_value = uint8_t(where.script_drive);
        where.script_found = true;
    }
    // Refreshed on each successful open, as the name may have changed in the loop; skipped when
    // the table has no such variable.
    if (vars::Variable* file = vars::find_variable(ctx.table, "@SCRIPTFILE"))
        vars::set_text(run, *file, where.script_file.c_str());
    // The handle is still open and passes to the caller.
    return fd;
}

}  // namespace kaplore::installer
