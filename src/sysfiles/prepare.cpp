// Where an edited system file goes: the real file after a backup, a prototype file, or only
// the screen; and whether the boot drive's files can be reached at all.
#include <string>
#include <string_view>

#include "dos/errors.hpp"
#include "dos/machine.hpp"
#include "install/drive_table.hpp"
#include "install/fileutil.hpp"
#include "install/staged.hpp"
#include "run/answers.hpp"
#include "run/plan_listing.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/variables.hpp"
#include "sysfiles/state.hpp"
#include "sysfiles/system_file.hpp"
#include "ui/ui.hpp"

namespace kaplore::sysfiles {

namespace {

using script::format_text;
namespace tok = script::tok;

char output_drive(script::ScriptContext& ctx) {
    return ctx.outdrive_var && ctx.outdrive_var->byte_value ? char(ctx.outdrive_var->byte_value) : 'C';
}

const char* subdir_text(script::ScriptContext& ctx) {
    return ctx.subdir_var && ctx.subdir_var->text()[0] ? ctx.subdir_var->text() : "\\";
}

// The disk-type question for a drive letter (asked once per run): 0 hard disk, 1 removable.
int disk_type_of(run::Run& run, script::ScriptContext& ctx, char letter) {
    int index = letter - 'A';
    if (run.drive_table->ask_disk_type) run.drive_table->ask_disk_type(run, ctx, index);
    return install::drive_table(run, index).removable;
}

// Creates (or truncates) a file for writing, without asking; -1 when that fails.
int create_quietly(run::Run& run, const std::string& path) {
    int handle = -1;
    uint16_t err = run.machine.create(path, 0, handle);
    if (err != dos::ok) {
        run.ui->dosprob(nullptr);  // the caller's own message stands for a critical error too
        return -1;
    }
    return handle;
}

int open_for_reading(run::Run& run, const std::string& path) {
    return install::s_open(run, path, install::oflag::rdonly | install::oflag::binary);
}

void tell(run::Run& run, std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) run.ui->wputs_text(ui::anykey_window, line);
    run.ui->show_and_wait(ui::anykey_window);
}

std::string will_be_created(std::string_view shown, char drive) {
    return format_text("File %.*s will be created on drive %c:", int(shown.size()), shown.data(), drive);
}

// The new file is written under a temporary name in the drive's root while the old one is
// read in place; closing the file makes the old one the backup and the new one takes its
// name. False (nothing done) when the temporary cannot be made.
bool stage_overwrite(run::Run& run, const std::string& system, const std::string& backup, SystemFile& file) {
    // The backup name must be free before anything is written (else the caller reports it).
    if (install::file_exists(run, backup)) run.machine.remove(backup);
    if (install::file_exists(run, backup) || install::is_directory(run, backup)) return false;
    install::sweep_staging_leftovers(run, system);
    install::StagedOutput staged(run, system);
    if (staged.handle() < 0) return false;
    int old_handle = -1;
    if (run.machine.open(system, dos::open_mode::read, old_handle) != dos::ok) return false;
    file.new_handle = staged.handle();
    staged.closed();
    file.old_handle = old_handle;
    file.staged_path = staged.temporary();
    file.written_path = system;
    file.backup_path = backup;
    staged.keep();
    return true;
}

// @OVERWRITE: the old file becomes the backup and is read; the new one takes its name.
void open_for_overwrite(run::Run& run, script::Token& mode, const SystemFileNames& names, SystemFile& file) {
    dos::Machine& m = run.machine;
    std::string system = format_text("%c:\\%s", file.drive, names.name);
    std::string backup = format_text("%c:\\%s", file.drive, names.backup);
    if (!install::file_exists(run, system)) {
        file.new_handle = create_quietly(run, system);
        if (file.new_handle >= 0) {
            file.created = file.additions_only = true;
            file.written_path = system;
            tell(run, {will_be_created(names.name, file.drive)});
            return;
        }
        tell(run, {"Unable to open " + system, "Will attempt to create a disk prototype file"});
        mode = tok::diskproto;
        return;
    }
    if (stage_overwrite(run, system, backup, file)) return;
    if (install::file_exists(run, backup)) m.remove(backup);
    if (m.rename(system, backup) != dos::ok) {
        if (const char* text = run.ui->dosprob(nullptr)) run.ui->wputs_text(ui::anykey_window, text);
        tell(run, {format_text("Unable to rename %s to %s", system.c_str(), backup.c_str()),
                   "Attempting to create a disk prototype file"});
        mode = tok::diskproto;
        return;
    }
    file.new_handle = create_quietly(run, system);
    if (file.new_handle < 0) {
        // Without a new file the old one must not stay renamed away.
        m.rename(backup, system);
        tell(run, {"Unable to open " + system, "Will attempt to create a disk prototype file"});
        mode = tok::diskproto;
        return;
    }
    file.written_path = system;
    file.backup_path = backup;
    if (run.answers) run.answers->note("Backing up: " + system + " --> " + backup);
    file.old_handle = open_for_reading(run, backup);
}

// @DISKPROTO: a prototype file beside the real one, or in the installation's directory.
void open_prototype(run::Run& run, script::ScriptContext& ctx, script::Token& mode, const SystemFileNames& names,
                    SystemFile& file) {
    const bool prototype_flag = run.sysfiles->prototype_flag;
    std::string system = format_text("%c:\\%s", file.drive, names.name);
    std::string path = format_text("%c:\\%s", file.drive, names.prototype);
    if (!install::file_exists(run, path) || prototype_flag) {
        int handle = prototype_flag ? -1 : create_quietly(run, path);
        if (handle < 0) {
            path = format_text("%c:%s%s", file.drive, subdir_text(ctx), names.prototype);
            handle = create_quietly(run, path);
        }
        if (handle < 0) {
            mode = tok::screenproto;
            return;
        }
        file.new_handle = handle;
        file.prototype_path = file.written_path = path;
        file.additions_only = true;
        tell(run, {will_be_created(std::string_view(path).substr(3), file.drive)});
        return;
    }
    // An earlier prototype is replaced by a whole merged copy; the backup name is left to
    // the real file's backup.
    file.new_handle = create_quietly(run, path);
    if (file.new_handle < 0) {
        mode = tok::screenproto;
        return;
    }
    file.prototype_path = file.written_path = path;
    if (install::file_exists(run, system)) file.old_handle = open_for_reading(run, system);
}

// @SCREENPROTO: the old file is only read; the changes are listed under a heading.
void open_for_listing(run::Run& run, const SystemFileNames& names, SystemFile& file) {
    ui::Ui& u = *run.ui;
    file.change_verb = "should be";
    std::string system = format_text("%c:\\%s", file.drive, names.name);
    if (install::file_exists(run, system)) file.old_handle = open_for_reading(run, system);
    file.new_handle = -1;
    u.clear_viewport();
    u.wputs(ui::console, "\n The following changes need to be incorporated into: %s", names.name);
    u.screen().draw_box(1, 1, 3, 78, ui::box::single, 0x1F);
}

}  // namespace

char boot_drive_letter(run::Run& run, script::ScriptContext& ctx) {
    script::Cursor nowhere{run, -1, ctx};  // no script is read here
    vars::Variable* boot = script::lookup_variable(nowhere, "@BOOTDRIVE");
    return boot && boot->byte_value ? char(boot->byte_value) : run.machine.boot_drive();
}

bool reports_changes(script::Token mode, uint8_t flags) {
    return mode == tok::screenproto || (mode == tok::overwrite && (flags & 0x01));
}

int boot_files_reachable(run::Run& run, script::ScriptContext& ctx) {
    SysFiles& state = *run.sysfiles;
    if (state.boot_reachable >= 0) return state.boot_reachable;
    char boot = boot_drive_letter(run, ctx);
    auto comspec = run.machine.getenv("COMSPEC");
    std::string shell = comspec && !comspec->empty() ? upper_copy(*comspec) : format_text("%c:\\COMMAND.COM", boot);
    bool shell_found = install::file_exists(run, shell);
    run.ui->dosprob(nullptr);  // an empty boot floppy's error is answered by the question below
    if (shell_found) return state.boot_reachable = 1;
    char out = output_drive(ctx);
    if (disk_type_of(run, ctx, boot) == install::disk_type::fixed && boot == out) return state.boot_reachable = 1;

    ui::Ui& u = *run.ui;
    const int w = ui::verify_window;
    u.wputs(w, "This system boots from drive %c:, which is a removable (floppy)", boot);
    u.wputs(w, "drive.  However, that drive does not currently contain the boot");
    u.wputs(w, "floppy.  In order for KAPLORE to modify the system files correctly,");
    u.wputs(w, "you must now insert the boot floppy which contains the file:");
    u.wputs(w, "    %s", shell.c_str());
    u.wputs(w, "into drive %c:.", boot);
    u.wputs_text(w, " ");
    u.wputs(w, "Otherwise, you may instead have KAPLORE create sample system");
    u.wputs(w, "files in the directory");
    u.wputs(w, "    %c:%s", out, subdir_text(ctx));
    u.wputs(w, "rather than modifying the system files directly.");
    u.wputs_text(w, " ");
    u.wputs(w, "Press  Y  after inserting the boot diskette into drive %c:", boot);
    u.wputs(w, "Press  N  to create sample system files on drive %c: instead", out);
    return state.boot_reachable = u.ask_yes_no(w, "boot_floppy", run::YesNoDefault::no_goes_on);
}

// A plan listing keeps the text of every file the editors may write, as it was before.
static void keep_texts_before(run::Run& run, script::ScriptContext& ctx, const SystemFileNames& names, char drive) {
    auto* plan = run.answers ? run.answers->plan : nullptr;
    if (!plan) return;
    for (const std::string& path :
         {format_text("%c:\\%s", drive, names.name), format_text("%c:\\%s", drive, names.prototype),
          format_text("%c:%s%s", drive, subdir_text(ctx), names.prototype)}) {
        std::string text;
        int handle = -1;
        if (run.machine.open(path, dos::open_mode::read, handle) == dos::ok) {
            char buffer[4096];
            std::size_t got = 0;
            while (run.machine.read(handle, buffer, sizeof buffer, got) == dos::ok && got > 0) text.append(buffer, got);
            run.machine.close(handle);
        }
        plan->system_file_before(path, std::move(text));
    }
}

// The answers file's key for the consent to change a system file.
static std::string consent_key(const SystemFileNames& names) {
    return std::string_view(names.name) == autoexec_names.name ? run::question::autoexec : run::question::config;
}

void prepare_system_file(run::Run& run, script::ScriptContext& ctx, script::Token& mode, char drive,
                         const SystemFileNames& names, SystemFile& file) {
    ui::Ui& u = *run.ui;
    file = SystemFile{};
    disk_type_of(run, ctx, drive);
    u.clear_viewport();
    if (mode == tok::askoverwrite) {
        u.wputs(ui::verify_window, "May I create/modify your %s file if needed (Y/N)?", names.name);
        mode = u.ask_yes_no(ui::verify_window, consent_key(names), run::YesNoDefault::no_by_default) ? tok::overwrite
                                                                                                     : tok::screenproto;
    }
    if (!boot_files_reachable(run, ctx)) {
        run.sysfiles->prototype_flag = true;
        if (mode != tok::screenproto) mode = tok::diskproto;
        drive = output_drive(ctx);
    }
    file.drive = drive;
    keep_texts_before(run, ctx, names, drive);
    if (mode == tok::overwrite) open_for_overwrite(run, mode, names, file);
    if (mode == tok::diskproto) open_prototype(run, ctx, mode, names, file);
    if (mode == tok::screenproto) open_for_listing(run, names, file);
}

void report_system_file(run::Run& run, script::ScriptContext&, const SystemFile& file, script::Token mode,
                        const SystemFileNames& names) {
    ui::Ui& u = *run.ui;
    const int w = ui::anykey_window;
    if (run.answers) {
        std::string where =
            mode == tok::diskproto ? file.prototype_path : format_text("%c:\\%s", file.drive, names.name);
        run.answers->note(!file.changed              ? std::string("Unchanged: ") + names.name
                          : mode == tok::screenproto ? std::string("Shown, not written: ") + names.name
                                                     : (file.created ? "Creating: " : "Changing: ") + where);
        if (run.answers->plan && file.changed && mode != tok::screenproto)
            run.answers->plan->system_file_changed(where, file.backup_path);
    }
    if (!file.changed) {
        u.wputs(w, "No changes need to be made to %s.", names.name);
        u.show_and_wait(w);
    } else if (mode == tok::overwrite) {
        u.wputs(w, "The %s file on drive %c: has been created/modified.", names.name, file.drive);
        if (!file.created) {
            u.wputs(w, "The original %s file has been renamed to %s", names.name, names.backup);
            u.wputs(w, "If you have any problems with the new %s file when", names.name);
            u.wputs(w, "you reboot your computer, you should restore the original file.");
        }
        u.show_and_wait(w);
    } else if (mode == tok::diskproto) {
        const char* path = file.prototype_path.c_str();
        u.wputs(w, "The file %s has been created containing a prototype", path);
        u.wputs(w, "%s file.  You should incorporate the %s", names.name, path);
        u.wputs(w, "file into any existing %s file on your boot disk.", names.name);
        u.show_and_wait(w);
    } else {
        u.wputs(ui::console, "\n");
        u.press_esc_or_continue();
    }
}

}  // namespace kaplore::sysfiles
