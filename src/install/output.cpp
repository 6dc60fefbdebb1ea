#include "install/output.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>
#include <vector>

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "install/cut_short.hpp"
#include "install/decode_ahead.hpp"
#include "install/disks.hpp"
#include "install/drive_table.hpp"
#include "install/driver.hpp"
#include "install/engine.hpp"
#include "install/fileutil.hpp"
#include "install/libraries.hpp"
#include "install/outpath.hpp"
#include "install/paths.hpp"
#include "install/plan_notes.hpp"
#include "install/staged.hpp"
#include "install/verify.hpp"
#include "format/press.hpp"
#include "run/answers.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "ui/ui.hpp"

namespace kaplore::install {

namespace {

using script::EntryKind;
using script::FileEntry;

constexpr std::size_t write_run = 30720;

bool on_input_drive(run::Run& run, script::ScriptContext& ctx, const std::string& path) {
    char input = ctx.indrive_var && ctx.indrive_var->byte_value ? char(dos::dos_toupper(ctx.indrive_var->byte_value))
                                                                : (run.program_dir.empty() ? 'A' : run.program_dir[0]);
    return !path.empty() && dos::dos_toupper((unsigned char)path[0]) == dos::dos_toupper((unsigned char)input);
}

// Creates the output file once; false when DOS refused for a reason other than the hardware.
bool create_output(run::Run& run, const std::string& path, int& fd, bool report_hardware) {
    ui::Ui& ui = *run.ui;
    for (;;) {
        uint16_t err = run.machine.create(path, 0, fd);
        if (err == 0) return true;
        uint16_t flags = 0;
        const char* text = ui.dosprob(&flags);
        if (!report_hardware || !text || !(flags & ui::action::retry)) return false;
        ui.wputs(ui::verify_error_window, "Unable to open file: %s", path.c_str());
        ui.wputs(ui::verify_error_window, "%s", text);
        ui.retry_or_abort(ui::verify_error_window);
    }
}

// The directories of `path` are made, then the file is created (Retry/Abort until it is).
int create_with_directories(run::Run& run, const std::string& path) {
    std::string drive, directory;
    split_path(path, &drive, &directory, nullptr, nullptr);
    if (directory.empty() || drive.empty())
        script::fatal_error(run, "Unable to open output file: \"%s\"", path.c_str());
    mkpath(run, drive[0], directory);
    ui::Ui& ui = *run.ui;
    for (;;) {
        int fd = -1;
        if (create_output(run, path, fd, false)) return fd;
        uint16_t flags = 0;
        if (const char* text = ui.dosprob(&flags)) ui.wputs(ui::verify_error_window, "%s", text);
        ui.wputs(ui::verify_error_window, "Unable to open output file");
        ui.wputs(ui::verify_error_window, "Filename: %s", path.c_str());
        ui.retry_or_abort(ui::verify_error_window);
    }
}

// `start`, when given, is told the file's length and stamp before the append.
int reopen_for_append(run::Run& run, const std::string& path, AppendStart* start = nullptr) {
    if (!file_exists(run, path)) script::fatal_error(run, "Unable to reopen output file: \"%s\"", path.c_str());
    int fd = -1;
    if (run.machine.open(path, dos::open_mode::write, fd) != 0)
        script::fatal_error(run, "Unable to reopen output file: \"%s\"", path.c_str());
    uint32_t length = s_seek(run, fd, 0, 2, path);
    if (start) *start = AppendStart{path, length, get_file_time(run, fd)};
    return fd;
}

// An append cut short: the file is cut back to what it was and closed. No retries: the run
// is ending already.
void cut_back(run::Run& run, int fd, const AppendStart& start) {
    uint32_t position = 0;
    std::size_t written = 0;
    if (run.machine.seek(fd, int32_t(start.length), dos::Whence::begin, position) == 0)
        run.machine.write(fd, nullptr, 0, written);  // a write of nothing ends the file here
    if (start.stamp != 0) set_file_time(run, fd, start.stamp);
    run.machine.close(fd);
    run.ui->wputs(ui::console, "%s was left unchanged.\n", start.path.c_str());
}

void stamp(run::Run& run, FileEntry& e, int fd, const std::string& path) {
    while (set_file_time(run, fd, uint32_t(e.date_time)) != 0) {
        uint16_t flags = 0;
        if (const char* text = run.ui->dosprob(&flags)) run.ui->wputs(ui::verify_error_window, "%s", text);
        run.ui->wputs(ui::verify_error_window, "Unable to change time/date information: %s", path.c_str());
        run.ui->retry_or_abort(ui::verify_error_window);
    }
}

void stamp_and_close(run::Run& run, FileEntry& e, int fd, const std::string& path) {
    stamp(run, e, fd, path);
    s_close(run, fd, path);
}

// A decompressed file is checked against the CRC of its expanded data; a copied one, whose
// bytes are the stored bytes, against the CRC recorded for them. `open`: the file's handle
// when it is read back through it (from the start), else it is opened by name.
void verify_output(run::Run& run, script::ScriptContext& ctx, FileEntry& e, const std::string& path, bool expanded,
                   int open = -1) {
    if (!(ctx.flags & script::ctx_flags::verify)) return;
    int fd = open;
    if (fd == -1) {
        fd = s_open(run, path, oflag::rdonly | oflag::binary);
        // Appended bytes are the last ones of the file.
        if (e.flags.append) s_seek(run, fd, -int32_t(expanded ? e.expanded_size : e.stored_size), 2, path);
    } else {
        s_seek(run, fd, 0, 0, path);
    }
    display_copy_progress(run, ctx, "Verifying: %s", path.c_str());
    verify_file(run, ctx, e, fd, expanded, path.c_str());
    if (open == -1) s_close(run, fd, path);
}

// While alive, the lines the engine logs wait for the line that tells the file's fate.
class HeldLog {
public:
    explicit HeldLog(run::Run& run) : run_(run) { engine(run_).output().hold_log(&lines_); }
    ~HeldLog() {
        engine(run_).output().hold_log(nullptr);
        if (run_.answers)
            for (const auto& line : lines_) run_.answers->note(line);
    }
    HeldLog(const HeldLog&) = delete;
    HeldLog& operator=(const HeldLog&) = delete;

private:
    run::Run& run_;
    std::vector<std::string> lines_;
};

// What the log says of a file once it is in place: `fate` ("Writing", "Appending"), and
// that it replaced a file.
void log_in_place(run::Run& run, const char* fate, const std::string& path, bool replaced) {
    log_output(run, fate, path);
    if (replaced) log_output(run, "Overwriting", path);
}

// The complete file is stamped, read back and given its name. A named one is closed, takes
// the target's name (when staged) and is read back by name; an unnamed one is read back
// through its handle before it is named (and closed): a file the check finds damaged is
// named all the same, also when the user then ends the run, as a file read back by name stays.
// The log tells the file in place (`fate`, `replaced`) before its check.
void finish_output(run::Run& run, script::ScriptContext& ctx, FileEntry& e, int fd, const std::string& path,
                   StagedOutput* staged, bool expanded, const char* fate, bool replaced) {
    if (staged && staged->unnamed()) {
        stamp(run, e, fd, path);
        HeldLog held(run);
        {
            // A file the check finds damaged is named all the same, also when the run then ends.
            CutShort named([&] {
                if (staged->commit()) log_in_place(run, fate, path, replaced);
            });
            verify_output(run, ctx, e, path, expanded, fd);
        }
        if (!staged->commit()) {
            log_cut_short(run, path);
            script::fatal_error(run, "Unable to replace file: \"%s\"", path.c_str());
        }
        log_in_place(run, fate, path, replaced);
        return;
    }
    stamp_and_close(run, e, fd, path);
    if (staged) staged->closed();
    if (staged && !staged->commit()) {
        log_cut_short(run, path);
        script::fatal_error(run, "Unable to replace file: \"%s\"", path.c_str());
    }
    log_in_place(run, fate, path, replaced);
    verify_output(run, ctx, e, path, expanded);
}

// Writes the record's pending bytes in runs, polling Esc before each.
void write_pending(run::Run& run, FileEntry& n, int fd, char drive) {
    uint32_t pending = uint32_t(n.bytes_read - n.bytes_written);
    const char* data = n.ram_data;
    while (pending > 0) {
        poll_escape(run);
        std::size_t count = std::min<std::size_t>(pending, write_run);
        s_write(run, drive, data, count, fd);
        data += count;
        pending -= uint32_t(count);
        n.bytes_written += int32_t(count);
    }
    n.ram_data = nullptr;
}

// The machine's record of the drive's current directory is `dir` ("\\APP" or "APP").
bool is_current_directory(run::Run& run, int drive, const std::string& dir) {
    std::string current;
    if (run.machine.get_cwd(drive + 1, current) != 0) return false;
    std::string_view wanted = dir;
    while (!wanted.empty() && wanted.front() == '\\') wanted.remove_prefix(1);
    return dos::dos_iequals(current, wanted);
}

}  // namespace

void mkpath(run::Run& run, char drive, const std::string& directory, bool known) {
    ui::Ui& ui = *run.ui;
    int number = dos::dos_toupper((unsigned char)drive) - 'A';
    run.machine.set_current_drive(number);
    if (run.machine.current_drive() != number) {
        ui.wputs(ui::error_window, "Unable to change to drive: %c:", drive);
        ui.error_exit(ui::error_window);
    }
    std::string dir = directory;
    if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
    if (known && is_current_directory(run, number, dir)) return;
    // Mostly the directory is there: one change to it does, and a failure walks it from the root.
    std::string whole = dir.empty() || dir.front() != '\\' ? "\\" + dir : dir;
    uint16_t direct = run.machine.chdir(whole);
    if (direct == 0) return;
    // A drive that is not ready has been reported just now, as the change to the root would.
    if (direct != dos::err_fail_on_int24) run.machine.chdir("\\");
    std::size_t at = 0;
    while (at < dir.size()) {
        if (dir[at] == '\\') {
            ++at;
            continue;
        }
        std::size_t end = dir.find('\\', at);
        std::string part = dir.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? dir.size() : end;
        if (run.machine.chdir(part) == 0) continue;
        if (script::ScriptContext* ctx = engine(run).context())
            display_copy_progress(run, *ctx, "Making: %s", part.c_str());
        else
            ui.wputs(ui::console, "Making: %s\n", part.c_str());
        if (run.machine.mkdir(part) != 0)
            script::fatal_error(run, "Unable to make new directory\nDirectory: %s", part.c_str());
        if (run.machine.chdir(part) != 0)
            script::fatal_error(run, "Unable to change to new directory\nDirectory: %s", part.c_str());
    }
}

// A copied file on a fixed drive is written beside its target until complete; -1 where it
// cannot be (DOS refused the temporary). The caller has found room for both.
// `target_exists`: what the caller has just found.
static int staged_output(run::Run& run, script::ScriptContext& ctx, const std::string& path, bool target_exists) {
    OutputFile& output = engine(run).output();
    output.drop_staged();
    if (!run.drive_table->treated_as_fixed(ctx, path[0])) return -1;
    std::string drive, directory;
    split_path(path, &drive, &directory, nullptr, nullptr);
    if (drive.empty() || directory.empty()) return -1;
    mkpath(run, drive[0], directory, true);  // a failed create goes through create_with_directories
    sweep_staging_leftovers(run, path);
    // Written to the input drive, the file is closed at each change of disk and opened again
    // by name: it needs one from the start.
    bool unnamed_ok = !target_exists && !on_input_drive(run, ctx, path);
    auto staged = std::make_unique<StagedOutput>(run, path, unnamed_ok);
    if (staged->handle() == -1) return -1;
    int fd = staged->handle();
    if (!staged->unnamed()) staged->closed();  // flushram owns a named file's handle from here
    output.stage(std::move(staged), path);
    return fd;
}

// The copied file is complete: it is finished (stamped, read back, named) as finish_output says.
static void finish_copied_output(run::Run& run, script::ScriptContext& ctx, FileEntry& e, int fd,
                                 const std::string& path) {
    OutputFile& output = engine(run).output();
    std::unique_ptr<StagedOutput> staged = output.take_staged(path);
    bool replaced = output.take_replaced(path);
    finish_output(run, ctx, e, fd, path, staged.get(), false, e.flags.append ? "Appending" : "Writing", replaced);
}

int s_open_out(run::Run& run, script::ScriptContext& ctx, FileEntry& r) {
    std::string path = output_path(ctx, r);
    if (!run.drive_table->treated_as_fixed(ctx, path[0])) new_out_disk(run, ctx, r);
    OutputFile& output = engine(run).output();
    if (StagedOutput* staged = output.staged_for(path); r.bytes_written != 0 && staged)
        return staged->unnamed() ? staged->handle() : reopen_for_append(run, staged->temporary());
    if (r.bytes_written != 0 || r.flags.append) {
        if (r.bytes_written == 0) note_planned(run, r, path, "append", r.stored_size, 1);
        AppendStart start;
        bool starts = r.flags.append && r.bytes_written == 0;
        int fd = reopen_for_append(run, path, starts ? &start : nullptr);
        if (starts) output.append_started(std::move(start));
        if (r.flags.append) display_unlogged_progress(run, ctx, "Appending: " + path);
        return fd;
    }
    bool exists = file_exists(run, path);
    output.new_target();
    if (exists) {
        ui::Ui& ui = *run.ui;
        if (r.overwrite == script::Overwrite::ask) {
            ui.wputs(ui::verify_window, "The file \"%s\" already exists", path.c_str());
            ui.wputs(ui::verify_window, "and is about to be overwritten.");
            ui.wputs(ui::verify_window, nullptr);
            ui.wputs(ui::verify_window, "Overwrite (Y/N)?");
            if (!ui.ask_yes_no(ui::verify_window, "overwrite", run::YesNoDefault::yes_goes_on)) {
                display_copy_progress(run, ctx, "Skipping: %s", path.c_str());
                note_planned(run, r, path, "skip", r.stored_size, 1);
                r.flags.skipped = true;
                return -1;
            }
        } else if (r.overwrite == script::Overwrite::never) {
            display_copy_progress(run, ctx, "Skipping: %s", path.c_str());
            note_planned(run, r, path, "skip", r.stored_size, 1);
            r.flags.skipped = true;
            return -1;
        } else {
            display_unlogged_progress(run, ctx, "Writing: " + path);
        }
        output.replacing(path);
        note_planned(run, r, path, "overwrite", r.stored_size, 1);
        sweep_staging_leftovers(run, path);  // a killed run's temporaries hold room too
    } else {
        display_unlogged_progress(run, ctx, "Writing: " + path);
        note_planned(run, r, path, "write", r.stored_size, 1);
    }
    RoomCheck room = check_room(run, path, r.stored_size, !exists);
    if (room.room == Room::none) keep_for_lack_of_room(run, path, room);
    if (room.room == Room::beside)
        if (int fd = staged_output(run, ctx, path, exists); fd != -1) return fd;
    // A read-only file stays: DOS refuses the delete and the create below reports it.
    if (file_exists(run, path) && run.machine.remove(path) == 0) output.deleted_first(path);
    int fd = -1;
    if (create_output(run, path, fd, true)) return fd;
    return create_with_directories(run, path);
}

void flushram(run::Run& run, script::ScriptContext& ctx, FileEntry* first) {
    OutputFile& output = engine(run).output();
    for (FileEntry* n = first; n;) {
        FileEntry* next = n->next.get();
        if (!n->ram_data && !n->flags.skipped && n->stored_size > 0 && !n->flags.complete &&
            n->kind != EntryKind::library)
            return;
        poll_escape(run);
        if (n->flags.done() || n->kind == EntryKind::library) {
            output.closed();
            n = next;
            continue;
        }
        std::string path = output_path(ctx, *n);
        if (n->bytes_written == 0 || output.handle() == -1) {
            output.opened(s_open_out(run, ctx, *n));
            if (output.handle() == -1) {
                n = next;
                continue;
            }
        }
        {
            CutShort taken_back([&] { abandon_output(run, ctx, *n); });
            write_pending(run, *n, output.handle(), path[0]);
        }
        if (uint32_t(n->bytes_written) < n->stored_size) {
            if (on_input_drive(run, ctx, path)) {
                s_close(run, output.handle(), path);
                output.closed();
            }
            return;
        }
        n->flags.complete = true;
        finish_copied_output(run, ctx, *n, output.take_handle(), path);
        n = next;
    }
}

void abandon_output(run::Run& run, script::ScriptContext& ctx, FileEntry& n) {
    OutputFile& output = engine(run).output();
    if (n.flags.done() || (n.bytes_written == 0 && output.handle() == -1)) return;
    std::string path = output_path(ctx, n);
    int fd = output.take_handle();
    n.bytes_written = 0;  // abandoned once
    if (const AppendStart* append = output.append_to(path); n.flags.append && append) {
        // Closed between flushes (the input drive's disk may change): opened again to cut it back.
        if (fd != -1 || run.machine.open(path, dos::open_mode::write, fd) == 0) cut_back(run, fd, *append);
        output.append_ended();
    } else if (StagedOutput* staged = output.staged_for(path)) {
        if (fd != -1 && !staged->unnamed()) run.machine.close(fd);
        output.drop_staged();  // the temporary goes with it
        if (file_exists(run, path)) run.ui->wputs(ui::console, "%s was left unchanged.\n", path.c_str());
    } else {  // a copy cut short is not left under its name
        if (fd != -1) run.machine.close(fd);
        run.machine.remove(path);
        if (output.was_deleted_first(path))
            run.ui->wputs(ui::console, "%s was deleted to make room and could not be replaced.\n", path.c_str());
    }
    log_cut_short(run, path);
}

void decompress_file(run::Run& run, script::ScriptContext& ctx, script::DiskDef* disk, FileEntry& e, int input) {
    SplitFile& split_file = engine(run).split();
    split_file.begin(e, input, disk);
    if (!e.flags.compressed || e.stored_size == 0 || e.flags.skipped) return;
    std::string path = output_path(ctx, e);
    if (!run.drive_table->treated_as_fixed(ctx, path[0])) new_out_disk(run, ctx, e);
    int out = -1;
    std::optional<StagedOutput> staged;
    bool old_deleted = false;
    bool exists = file_exists(run, path);
    note_source(run, e, split_file.disk());
    const char* action = e.flags.append && exists ? "append" : exists ? "overwrite" : "write";
    const char* fate = e.flags.append && exists ? "Appending" : "Writing";
    // The console shows "Decompressing:" with the member's name; the progress names the
    // output now, the log once the file is in place.
    if (run.answers && run.answers->progress) run.answers->progress(std::string(fate) + ": " + path);
    std::optional<AppendStart> append;
    if (e.flags.append && exists) {
        out = s_open(run, path, oflag::wronly | oflag::binary);
        append = AppendStart{path, s_seek(run, out, 0, 2, path), get_file_time(run, out)};
    } else {
        std::string drive, directory;
        split_path(path, &drive, &directory, nullptr, nullptr);
        bool has_directory = !drive.empty() && !directory.empty();
        if (has_directory) mkpath(run, drive[0], directory, true);
        sweep_staging_leftovers(run, path);
        // Of what was found above, only the sweep can have taken a file: one named as its leftovers.
        std::string name = path.substr(path.find_last_of("\\/:") + 1);
        bool replacing = exists && (!is_staging_name(name) || file_exists(run, path));
        RoomCheck room = check_room(run, path, e.expanded_size, !replacing);
        if (room.room == Room::none) keep_for_lack_of_room(run, path, room);
        if (room.room == Room::beside) {
            staged.emplace(run, path, !replacing && !on_input_drive(run, ctx, path));
            out = staged->handle();
        }
        if (out == -1) {
            // No room for the new file beside the old one, only in its place: the old one goes first.
            staged.reset();  // nothing staged: the file is written under its name
            if (replacing) old_deleted = run.machine.remove(path) == 0;  // refused for a read-only file
            if (has_directory) mkpath(run, drive[0], directory);         // gone since the last file?
            out = s_open(run, path, oflag::wronly | oflag::creat | oflag::trunc | oflag::binary);
        }
    }
    format::PressCall call;
    call.ahead = decode_ahead(run, ctx, e, input);
    call.mode = format::mode::decompress;
    call.input_handle = input;
    call.output_handle = out;
    SplitFileReader split(run, e.stored_size);
    call.fragments = &split;
    auto fatal = [&run](const char* text) { script::fatal_error(run, "%s", text); };
    call.message = fatal;
    call.error = fatal;
    call.compressed_size = e.stored_size;
    call.expanded_size = e.expanded_size;
    call.last_fragment = (e.fragment == 0 || e.flags.last_fragment) ? 1 : 0;
    char drive_letter = path[0];
    call.io.read = [&run](int handle, void* buffer, std::size_t count) {
        long got = s_read(run, handle, buffer, count);
        return got < 0 ? std::size_t(0) : std::size_t(got);
    };
    call.io.write = [&run, drive_letter](int handle, const void* buffer, std::size_t count) {
        return s_write(run, drive_letter, buffer, count, handle);
    };
    // Esc while expanding gets the engine's own question, not the copy path's.
    call.io.poll_abort = [&run] { run.ui->check_user_abort(); };
    call.io.spin = [&run](char step) { run.out << step << '\b' << std::flush; };
    uint16_t result = 0;
    {
        // A file cut short is not left looking installed; the staged one goes with `staged`.
        CutShort taken_back([&] {
            if (append) {
                cut_back(run, out, *append);
            } else if (staged) {
                if (file_exists(run, path)) run.ui->wputs(ui::console, "%s was left unchanged.\n", path.c_str());
            } else {
                run.machine.close(out);
                run.machine.remove(path);
                if (old_deleted)
                    run.ui->wputs(ui::console, "%s was deleted to make room and could not be replaced.\n",
                                  path.c_str());
            }
            log_cut_short(run, path);
        });
        InputAsRead as_read(run, e, input, call.ahead);
        result = run.press->press(call);
        if (result != 0) script::fatal_error(run, "Decompression error: %d", int(result));
    }
    e.bytes_written = int32_t(e.expanded_size);
    e.flags.complete = true;
    finish_output(run, ctx, e, out, path, staged ? &*staged : nullptr, true, fate, exists && !e.flags.append);
    note_planned(run, e, path, action, split.stored, split.fragments, split.later_disks);
    if (e.kind != EntryKind::member && split_file.handle() != -1) {
        s_close(run, split_file.handle(), e.name.c_str());
        split_file.fragment_closed();
    }
}

}  // namespace kaplore::install
