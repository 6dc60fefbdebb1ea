#include "install/disks.hpp"

#include <cctype>
#include <cstring>
#include <exception>

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "install/auto_insert.hpp"
#include "install/drive_table.hpp"
#include "install/engine.hpp"
#include "install/fileutil.hpp"
#include "install/outpath.hpp"
#include "run/answers.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/variables.hpp"
#include "ui/ui.hpp"

namespace kaplore::install {

namespace {

// Bounds how much is read from a large file that happens to be called DISK.ID. The test follows
// each read, so eight full 512-byte chunks reach it exactly.
constexpr std::size_t disk_id_limit = 4096;
// A longer line is cut to this length, not rejected; the cut comes before trailing white space is
// trimmed.
constexpr std::size_t line_limit = 255;

bool same_text(const std::string& a, const char* b) { return dos::dos_iequals(a, b); }

// The cast matters for characters above 127: where char is signed they are negative, and isspace
// is undefined for such values. Leading white space stays.
std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace((unsigned char)text.back())) text.pop_back();
    return text;
}

// An unset variable reads as an empty string, so the comparisons and the DISK.ID writer need no
// null check of their own.
const char* project_name(script::ScriptContext& ctx) { return ctx.name_var ? ctx.name_var->text() : ""; }
const char* project_version(script::ScriptContext& ctx) { return ctx.version_var ? ctx.version_var->text() : ""; }

// The drive letter shown in prompts. It follows distribution_dir, so messages name the drive that
// is really read; an empty directory falls back to A.
char input_letter(run::Run& run, script::ScriptContext& ctx) {
    std::string dir = distribution_dir(run, ctx);
    return dir.empty() ? 'A' : char(dos::dos_toupper((unsigned char)dir[0]));
}

bool flag_set(run::Run& run, script::ScriptContext& ctx, const char* name) {
    return script::require_variable(run, ctx, name)->int_value != 0;
}

// The recorded DOS error's text (null when none) and whether retrying can help.
const char* dos_text(run::Run& run, bool& retry_helps) {
    uint16_t flags = 0;
    const char* text = run.ui->dosprob(&flags);
    retry_helps = text && (flags & ui::action::retry);
    return text;
}

// The label record keeps its free count in a signed field, so it is cast back first: unknown_space
// stored as -1 becomes 0xFFFFFFFF again and counts as unlimited. The sum is done in 64 bits so
// that it cannot wrap.
bool room_for(int32_t free, int32_t overwritten, uint32_t required) {
    if (uint32_t(free) == unknown_space) return true;
    return int64_t(uint32_t(free)) + overwritten >= int64_t(required);
}

// "Please replace ..." for a label already used, else the request for a blank disk.
void ask_for_out_disk(run::Run& run, script::ScriptContext& ctx, const OutLabel& record, char letter) {
    ui::Ui& ui = *run.ui;
    if (record.used) {
        ui.wputs(ui::anykey_window, "Please replace the disk in drive %c with the disk", letter);
        ui.wputs(ui::anykey_window, "labeled \"%s\".", record.label.c_str());
    } else {
        ui.wputs(ui::anykey_window, "Please label a blank, formatted%s",
                 flag_set(run, ctx, "@FORMATALLOWED") ? "(or unformatted)" : "");
        ui.wputs(ui::anykey_window, "disk \"%s\", and place it in drive %c:.", record.label.c_str(), letter);
    }
    ui.wputs(ui::anykey_window, nullptr);
    ui.wputs(ui::anykey_window, "Press [Esc] to abort, any other key to continue...");
}

void out_bell(run::Run& run, script::ScriptContext& ctx) {
    if (flag_set(run, ctx, "@OUTDISKBELL")) run.ui->beep();
}

// A disk of another product or version: may it take this one's files?
bool adopt_disk(run::Run& run, script::ScriptContext& ctx, const std::string& product, const std::string& version,
                char letter) {
    ui::Ui& ui = *run.ui;
    // The caller comes here when product or version differs, so once the product matches, the
    // version must be what differs and the second question applies.
    if (!same_text(product, project_name(ctx))) {
        ui.wputs(ui::verify_window, "The disk in drive %c: contains files for the product: %s", letter,
                 product.c_str());
        ui.wputs(ui::verify_window, nullptr);
        ui.wputs(ui::verify_window, "Do you wish to add the files for %s to this disk (Y/N)?", project_name(ctx));
        // Only an answer of 1 adopts the disk; after any other the caller asks for a different
        // one.
        return ui.ask_yes_no(ui::verify_window, "add_to_disk", run::YesNoDefault::yes_goes_on) == 1;
    }
    ui.wputs(ui::verify_window, "The version of %s on the disk in drive %c: is: %s", project_name(ctx), letter,
             version.c_str());
    ui.wputs(ui::verify_window, "The version of %s now being installed is: %s", project_name(ctx),
             project_version(ctx));
    ui.wputs(ui::verify_window, "Do you wish to overwrite the files now on drive %c: (Y/N)?", letter);
    return ui.ask_yes_no(ui::verify_window, "overwrite_disk", run::YesNoDefault::yes_goes_on) == 1;
}

}  // namespace

// With the program in "A:\SETUP\", an input drive of "a" keeps that directory, while "b" gives
// "B:\". An input drive that is unset or not a letter also leaves the program's directory in
// force.
std::string distribution_dir(run::Run& run, const script::ScriptContext& ctx) {
    if (!ctx.indrive_var || !std::isalpha(ctx.indrive_var->byte_value)) return run.program_dir;
    char input = char(dos::dos_toupper(ctx.indrive_var->byte_value));
    if (!run.program_dir.empty() && dos::dos_toupper((unsigned char)run.program_dir[0]) == input)
        return run.program_dir;
    return std::string(1, input) + ":\\";
}

namespace {

// A DISK.ID named from the root of a ready drive ("A:\DISK.ID"), as it was read the last time
// when nothing may have changed that disk since: a disk is checked before every file.
const FileUtil::DiskId* kept_disk_id(run::Run& run, const std::string& path) {
    const auto& kept = run.files->disk_id;
    // Paths are kept in upper case, so the request is converted before comparing. An empty kept
    // path means that nothing is held. The letter can be turned into an index below because
    // keep_disk_id accepts only paths that start with A to Z.
    if (kept.path.empty() || dos::dos_upper(path) != kept.path) return nullptr;
    int drive = kept.path[0] - 'A';
    dos::Machine& m = run.machine;
    // The medium and its change count must equal those noted when the copy was made, and the drive
    // must be ready. If one of these fails, read_disk_id goes back to the file, so a swapped or
    // altered disk is not judged by old text.
    if (m.inserted_medium(drive) != kept.medium || m.disk_changes(drive) != kept.changes || !m.medium_ready(drive))
        return nullptr;
    return &kept;
}

// There is a single slot, so keeping the identity of a disk in B: displaces that of A:. The path
// is cleared before the form check, which means that a path that cannot be kept still empties the
// slot. The "X:\" form is required because the drive index comes from the first letter.
void keep_disk_id(run::Run& run, const std::string& path, const std::string& product, const std::string& version,
                  const std::string& label) {
    std::string upper = dos::dos_upper(path);
    auto& kept = run.files->disk_id;
    kept.path.clear();
    if (upper.size() < 3 || upper[0] < 'A' || upper[0] > 'Z' || upper[1] != ':' || upper[2] != '\\') return;
    int drive = upper[0] - 'A';
    kept = {upper, run.machine.inserted_medium(drive), run.machine.disk_changes(drive), product, version, label};
}

int read_disk_id_file(run::Run& run, const std::string& path, std::string* product, std::string* version,
                      std::string* label);

}  // namespace

// The file is parsed into local strings, and the outputs are set only after all three lines were
// read. On failure the caller's strings keep their earlier values and no new copy is kept, so the
// next call tries the disk again.
int read_disk_id(run::Run& run, const std::string& prefix, std::string* product, std::string* version,
                 std::string* label) {
    std::string path = prefix + "DISK.ID";
    if (auto* kept = kept_disk_id(run, path)) {
        if (product) *product = kept->product;
        if (version) *version = kept->version;
        if (label) *label = kept->label;
        return 1;
    }
    std::string p, v, l;
    if (read_disk_id_file(run, path, &p, &v, &l) != 1) return -1;
    keep_disk_id(run, path, p, v, l);
    if (product) *product = p;
    if (version) *version = v;
    if (label) *label = l;
    return 1;
}

namespace {

int read_disk_id_file(run::Run& run, const std::string& path, std::string* product, std::string* version,
                      std::string* label) {
    int fd = -1;
    uint16_t err = run.machine.open(path, dos::open_mode::read, fd);
    if (err != 0) return -1;
    std::string text;
    char buffer[512];
    for (;;) {
        std::size_t got = 0;
        if (run.machine.read(fd, buffer, sizeof buffer, got) != 0 || got == 0) break;
        text.append(buffer, got);
        if (text.size() >= disk_id_limit) break;
    }
    run.machine.close(fd);
    if (auto eof = text.find('\x1a'); eof != std::string::npos) text.resize(eof);
    std::string* outputs[3] = {product, version, label};
    std::size_t at = 0;
    for (std::string* out : outputs) {
        if (at >= text.size()) return -1;
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) return -1;
        if (line.size() > line_limit) line.resize(line_limit);
        if (out) *out = trimmed(line);
    }
    return 1;
}

}  // namespace

void write_disk_id(run::Run& run, script::ScriptContext& ctx, const char* label, int drive) {
    char letter = char(drive < 65 ? 'A' + drive - 1 : dos::dos_toupper(drive));
    std::string path = std::string(1, letter) + ":\\DISK.ID";
    run.machine.remove(path);
    int fd = -1;
    ui::Ui& ui = *run.ui;
    for (;;) {
        uint16_t err = run.machine.create(path, 0, fd);
        if (err == 0) break;
        bool retry = false;
        if (const char* text = dos_text(run, retry)) ui.wputs(ui::verify_error_window, "%s", text);
        ui.wputs(ui::verify_error_window, "Unable to read disk ID file \"%c:\\DISK.ID\"", letter);
        ui.retry_or_abort(ui::verify_error_window);
    }
    std::string text = std::string(project_name(ctx)) + "\r\n" + project_version(ctx) + "\r\n" + label + "\r\n";
    s_write(run, letter, text.data(), text.size(), fd);
    s_close(run, fd, "DISK.ID");
}

namespace {

// While the run asks for a disk, its waits are real ones: a disk prompt that went on by itself
// would ask again for ever. The label is kept for the message of a run that cannot go on.
struct DiskRequest {
    run::Run& run;
    run::HeldWaits held;
    DiskRequest(run::Run& r, const std::string& label) : run(r), held(r.answers) {
        if (run.answers) run.answers->missing_label = label;
    }
    ~DiskRequest() {
        // A run that ends while waiting keeps the label for its last message.
        if (run.answers && std::uncaught_exceptions() == 0) run.answers->missing_label.clear();
    }
};

}  // namespace

int new_in_disk(run::Run& run, script::ScriptContext& ctx, const char* label) {
    DiskLabels& labels = engine(run).labels();
    ui::Ui& ui = *run.ui;
    char letter = input_letter(run, ctx);
    DiskRequest request(run, label);
    for (;;) {
        insert_labelled_disk(run, distribution_dir(run, ctx), project_name(ctx), project_version(ctx), label);
        std::string product, version, on_disk;
        if (read_disk_id(run, distribution_dir(run, ctx), &product, &version, &on_disk) != 1) {
            bool retry = false;
            if (const char* text = dos_text(run, retry)) ui.wputs(ui::verify_error_window, "%s", text);
            ui.wputs(ui::verify_error_window, "Unable to read disk ID file \"%c:\\DISK.ID\"", letter);
            if (!retry) {
                ui.wputs(ui::verify_error_window, "The disk in drive %c: is not the Master Distribution Disk", letter);
                ui.wputs(ui::verify_error_window, "\"%s\" or a complete copy", label);
            }
            ui.wputs(ui::verify_error_window, "Please place the distribution disk labeled");
            ui.wputs(ui::verify_error_window, "\"%s\" in drive %c:", label, letter);
            if (flag_set(run, ctx, "@INDISKBELL")) ui.beep();
            ui.retry_or_abort(ui::verify_error_window);
            continue;
        }
        labels.input_read(on_disk);
        if (!same_text(product, project_name(ctx))) {
            ui.wputs(ui::error_window, "The disk in drive %c: contains files for", letter);
            ui.wputs(ui::error_window, "the product: \"%s\"", product.c_str());
            ui.wait_for_esc(ui::error_window);
        } else if (!same_text(version, project_version(ctx))) {
            ui.wputs(ui::error_window, "The version of the disk in drive %c: is: \"%s\"", letter, version.c_str());
            ui.wputs(ui::error_window, "The version of \"%s\" which is now being installed is: \"%s\"",
                     project_name(ctx), project_version(ctx));
            ui.wait_for_esc(ui::error_window);
        } else if (same_text(on_disk, label)) {
            return 0;
        }
        if (flag_set(run, ctx, "@INDISKBELL")) ui.beep();
        ui.wputs(ui::anykey_window, "Please place the Master Distribution Disk labeled");
        ui.wputs(ui::anykey_window, "\"%s\" in drive %c:", label, letter);
        ui.wputs(ui::anykey_window, "Press the [Esc] key to abort, any other key to continue...");
        ui.show_and_wait(ui::anykey_window);
    }
}

DriveEntry& new_out_disk(run::Run& run, script::ScriptContext& ctx, script::FileEntry& entry) {
    DiskLabels& labels = engine(run).labels();
    ui::Ui& ui = *run.ui;
    char letter = output_drive(ctx, entry);
    int index = letter - 'A';
    DriveEntry& d = drive_table(run, index);
    if (entry.out_label && !labels.output_is(entry.out_label)) {
        OutLabel* found = nullptr;
        for (OutLabel* l = d.labels.get(); l && !found; l = l->next.get())
            if (std::strcmp(l->label.c_str(), entry.out_label) == 0) found = l;
        if (!found)
            script::fatal_error(run, "ERROR: label \"%s\" for disk %c: not previously found", entry.out_label, letter);
        d.current_label = found;
        labels.output_chosen(found->label.c_str());
    }
    OutLabel* record = d.current_label;
    if (!record) return d;
    if (d.capacity == 0) d.capacity = run.drive_table->drive_free_space(letter);
    bool blank_request = true, labelled = false;
    std::string root = std::string(1, letter) + ":\\";
    if (!insert_labelled_disk(run, root, project_name(ctx), project_version(ctx), record->label.c_str()) &&
        !record->used)
        insert_blank_disk(run, letter, record->label.c_str());
    for (;;) {
        std::string product, version, label;
        if (read_disk_id(run, root, &product, &version, &label) != 1) {
            bool retry = false;
            const char* text = dos_text(run, retry);
            if (text) {
                ui.wputs(ui::anykey_window, "%s", text);
                ui.wputs(ui::anykey_window, nullptr);
            }
            ask_for_out_disk(run, ctx, *record, letter);
            if (retry) {
                out_bell(run, ctx);
                DiskRequest request(run, record->label.c_str());
                ui.show_and_wait(ui::anykey_window);
                continue;
            }
            ui.windows().clear_window(ui::anykey_window);
            write_disk_id(run, ctx, record->label.c_str(), letter);
            if (blank_request) {
                ui.wputs(ui::anykey_window, "If you have not already done so, please remember to label");
                ui.wputs(ui::anykey_window, "the disk in drive %c: as the \"%s\" disk.", letter, record->label.c_str());
                ui.show_and_wait(ui::anykey_window);
            }
            labelled = true;
            continue;
        }
        run.drive_table->tally_overwrites(ctx, index);
        record->free = int32_t(run.drive_table->drive_free_space(letter));
        if (!record->used && !room_for(record->free, record->overwritten, record->required)) {
            ui.wputs(ui::anykey_window, "The disk in output drive %c: does not have enough space.", letter);
            ui.wputs(ui::anykey_window, nullptr);
            ui.wputs(ui::anykey_window, "Drive %c: has only %lu bytes currently free,", letter,
                     (unsigned long)uint32_t(record->free));
            ui.wputs(ui::anykey_window, "plus %lu bytes of files that will be overwritten.",
                     (unsigned long)record->overwritten);
            ui.wputs(ui::anykey_window, nullptr);
            ui.wputs(ui::anykey_window,
                     "Please place a disk with at least %lu bytes free in drive %c:", (unsigned long)record->required,
                     letter);
            ui.wputs(ui::anykey_window, "or press [Esc] to abort ...");
            DiskRequest request(run, record->label.c_str());
            ui.show_and_wait(ui::anykey_window);
            continue;
        }
        if (labelled) break;
        bool other_project = !same_text(product, project_name(ctx)) || !same_text(version, project_version(ctx));
        if (other_project) {
            if (adopt_disk(run, ctx, product, version, letter)) {
                write_disk_id(run, ctx, record->label.c_str(), letter);
                break;
            }
        } else if (same_text(label, record->label.c_str())) {
            break;
        }
        if (!record->used) blank_request = false;
        ask_for_out_disk(run, ctx, *record, letter);
        out_bell(run, ctx);
        DiskRequest request(run, record->label.c_str());
        ui.show_and_wait(ui::anykey_window);
    }
    record->used = 1;
    return d;
}

}  // namespace kaplore::install
