// The CONFIG.SYS editor: device drivers, and minimum FILES=, BUFFERS= and LASTDRIVE= values.
#include <string>
#include <vector>

#include "dos/machine.hpp"
#include "install/paths.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/directives.hpp"
#include "script/errors.hpp"
#include "script/reader.hpp"
#include "script/variables.hpp"
#include "sysfiles/editors.hpp"
#include "sysfiles/nodes.hpp"
#include "sysfiles/system_file.hpp"
#include "ui/ui.hpp"

namespace kaplore::sysfiles {

namespace {

using script::ConfigDirectives;
using script::format_text;

// Zero or empty means not requested. Testing the first device slot is enough because ConfigEditor
// stops reading at the first empty one.
bool has_work(const ConfigDirectives& record) {
    return record.devices[0] || record.lastdrive || record.files || record.buffers;
}

// Tests the beginning only, so "DEVICEHIGH=" also passes for DEVICE, and merge_device has to tell
// them apart. The text must be in upper case already.
bool starts_with(std::string_view text, std::string_view word) { return text.substr(0, word.size()) == word; }

// The driver's file name and extension, from a path cut at its first blank.
std::string driver_name(std::string_view path) {
    // Cutting at the blank leaves the driver's options out of the comparison, so "ANSI.SYS /X" and
    // "ANSI.SYS" name the same driver.
    path = path.substr(0, path.find_first_of(" \t\n"));
    std::string base, extension;
    install::split_path(path, nullptr, nullptr, &base, &extension);
    return upper_copy(base + "." + extension);
}

// The script variable @OSMAJOR takes precedence over the version the machine reports.
int dos_major(run::Run& run, script::ScriptContext& ctx) {
    vars::Variable* os = vars::find_variable(ctx.table, "@OSMAJOR");
    return os ? int(os->int_value) : int(run.machine.dos_major());
}

class ConfigEditor {
public:
    ConfigEditor(run::Run& run, script::ScriptContext& ctx, ConfigDirectives& record)
        : run_(run), ctx_(ctx), record_(record) {
        for (std::size_t i = 0; i < record.devices.size() && *record.devices[i].c_str(); ++i)
            devices_.emplace_back(record.devices[i].c_str());
        // merge_device trims the file's text in the same way, so trailing blanks cannot spoil the
        // comparison for an exact match.
        for (std::string& text : devices_) trim_trailing_blanks(text);
        // kept_ runs parallel to devices_, index by index, so both must keep the same size.
        kept_.assign(devices_.size(), false);
    }

    SystemFile file;

    void merge_lines() {
        run_.reader->reader_reset();
        std::string line;
        bool blank = false;
        while (read_system_line(run_, file, line, blank)) {
            // Blank lines bypass the trimming and matching below and are written as they were
            // read.
            if (blank) {
                write_system_line(run_, file, line);
                continue;
            }
            drop_one_trailing_blank(line);
            merge_line(line);
        }
    }

    // Relies on kept_ and the seen flags, which are final only after merge_lines has read the
    // whole file. Called earlier, it would add lines the file already has.
    void add_missing() {
        for (std::size_t i = 0; i < devices_.size(); ++i)
            if (!kept_[i]) add_line("DEVICE=" + devices_[i]);
        if (!files_seen_ && record_.files) add_line(format_text("FILES=%d", record_.files));
        if (!lastdrive_seen_ && record_.lastdrive >= 'A') add_line(format_text("LASTDRIVE=%c", record_.lastdrive));
        if (!buffers_seen_ && record_.buffers) add_line(format_text("BUFFERS=%d", record_.buffers));
    }

private:
    // record_ is the same record whose mode prepare_system_file may change, so this follows a
    // fallback from overwriting to a prototype or a listing.
    bool reports() const { return reports_changes(record_.mode, record_.flags); }

    void copy(const std::string& line) { write_system_line(run_, file, line); }

    // Marks the file changed before writing; report_system_file later reads that flag to choose
    // its message.
    void add_line(const std::string& line) {
        file.changed = true;
        if (reports()) run_.ui->wputs(ui::console, "The line \"%s\" %s added.\n", line.c_str(), file.change_verb);
        write_system_line(run_, file, line);
    }

    // Keywords are matched on an upper-case copy, while the original line is passed along so that
    // an untouched line keeps its spelling. A keyword is looked for only if the script requested a
    // value for it; otherwise the line is copied.
    void merge_line(const std::string& line) {
        std::string upper = upper_copy(line);
        std::size_t start = upper.find_first_not_of(" \t");
        // statement is a view into upper and must not outlive this call. A start of npos becomes
        // the text's size, which gives an empty view where substr would otherwise throw.
        std::string_view statement = std::string_view(upper).substr(start == std::string::npos ? upper.size() : start);
        if (!devices_.empty() && starts_with(statement, "DEVICE")) return merge_device(line, statement);
        if (record_.lastdrive && starts_with(statement, "LASTDRIVE")) return merge_lastdrive(line, statement);
        if (record_.buffers && starts_with(statement, "BUFFERS"))
            return merge_number(line, statement, "BUFFERS", record_.buffers, buffers_seen_);
        if (record_.files && starts_with(statement, "FILES"))
            return merge_number(line, statement, "FILES", record_.files, files_seen_);
        copy(line);
    }

    // A line that loads the same driver as a requested one is disabled; the requested line is
    // added at the end. A line that already reads exactly as requested stays where it is.
    void merge_device(const std::string& line, std::string_view statement) {
        std::string_view rest = statement.substr(6);
        std::string_view path = rest.substr(skip_separators(rest));
        // A separator must follow DEVICE directly. For "DEVICEHIGH=..." rest begins with "HIGH",
        // so such a line never counts as reading as requested.
        bool plain_device = !rest.empty() && skip_separators(rest) > 0;
        std::string as_written(path);
        trim_trailing_blanks(as_written);
        // All exact matches are tried before any driver names, so a line that fulfils one request
        // is not disabled on account of another with the same driver name. The kept_ test lets
        // only one line fulfil each request.
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            if (plain_device && !kept_[i] && iequals(as_written, devices_[i])) {
                kept_[i] = true;
                return copy(line);
            }
        }
        for (const std::string& wanted : devices_) {
            if (driver_name(path) != driver_name(wanted)) continue;
            // With C:\NEW\ANSI.SYS requested, "DEVICE=C:\DOS\ANSI.SYS /X" becomes "REM
            // DEVICE=C:\DOS\ANSI.SYS /X". CONFIG.SYS accepts REM only from DOS 4 on, so for older
            // versions the line is left out instead.
            if (dos_major(run_, ctx_) >= 4) copy("REM " + line);
            return;
        }
        copy(line);
    }

    void merge_lastdrive(const std::string& line, std::string_view statement) {
        lastdrive_seen_ = true;
        std::string_view rest = statement.substr(9);
        if (rest.empty() || (rest[0] != '=' && !is_blank_or_tab(rest[0]))) return copy(line);
        std::size_t i = 0;
        while (i < rest.size() && (rest[i] == '=' || is_blank_or_tab(rest[i]))) ++i;
        char old = i < rest.size() ? rest[i] : '\0';
        char wanted = char(record_.lastdrive);
        bool letter = script::is_letter((unsigned char)old);
        // Both are compared as character codes, which works for old because statement is in upper
        // case. With M wanted, E is raised to M and Z stays; a missing or non-letter value is
        // replaced too, and shown as '?' in the message.
        if (letter && old >= wanted) return copy(line);
        file.changed = true;
        if (reports())
            run_.ui->wputs(ui::console, "The LASTDRIVE= letter %s increased from %c to %c\n", file.change_verb,
                           letter ? old : '?', wanted);
        copy(format_text("LASTDRIVE=%c", wanted));
    }

    void merge_number(const std::string& line, std::string_view statement, const char* word, uint16_t wanted,
                      bool& seen) {
        // seen refers to files_seen_ or buffers_seen_. It is set even if the line stays as it is,
        // so that add_missing does not write a second one.
        seen = true;
        std::string_view rest = statement.substr(std::string_view(word).size());
        rest = rest.substr(skip_separators(rest));
        std::size_t digits = 0;
        unsigned long old = 0;
        // The limit stops the loop once old reaches 100000, so a long row of digits cannot
        // overflow. Such a value exceeds anything a uint16_t can request, and the line is then
        // copied whole, unread digits included.
        while (digits < rest.size() && script::is_digit((unsigned char)rest[digits]) && old < 100000)
            old = old * 10 + unsigned(rest[digits++] - '0');
        // With 30 wanted, "FILES=40" stays and "FILES=20" becomes "FILES=30". Without digits old
        // is 0 and the line is replaced.
        if (digits > 0 && old >= wanted) return copy(line);
        file.changed = true;
        if (reports())
            run_.ui->wputs(ui::console, "The %s= size %s increased from %lu to %u\n", word, file.change_verb, old,
                           unsigned(wanted));
        // BUFFERS=n,m: the second figure (look-ahead buffers) is kept.
        std::string tail;
        // "BUFFERS=10,4" with 20 wanted stops after two digits at the comma, so the tail is ",4"
        // and the result "BUFFERS=20,4".
        if (digits > 0 && std::string_view(word) == "BUFFERS" && digits < rest.size() && rest[digits] == ',')
            tail = std::string(rest.substr(digits));
        copy(format_text("%s=%u", word, unsigned(wanted)) + tail);
    }

    run::Run& run_;
    script::ScriptContext& ctx_;
    ConfigDirectives& record_;
    std::vector<std::string> devices_;  // the requested DEVICE texts, in order
    std::vector<bool> kept_;            // an existing line already reads as requested
    bool files_seen_ = false, buffers_seen_ = false, lastdrive_seen_ = false;
};

}  // namespace

void merge_config(run::Run& run, script::ScriptContext& ctx) {
    if (!ctx.config) return;
    // A record without requests is still released, but no file is opened and no question asked.
    if (!has_work(*ctx.config)) {
        script::release_config(ctx);
        return;
    }
    ConfigEditor editor(run, ctx, *ctx.config);
    char boot = boot_drive_letter(run, ctx);
    // Resets editor.file and may change the mode through its reference, so it has to come before
    // any line is merged.
    prepare_system_file(run, ctx, ctx.config->mode, boot, config_names, editor.file);
    guarded_merge(run, editor.file, [&] {
        editor.merge_lines();
        editor.add_missing();
        close_system_file(run, editor.file, "CONFIG");
    });
    report_system_file(run, ctx, editor.file, ctx.config->mode, config_names);
    // Must stay last: the editor refers to this record, and the report above still reads its mode.
    script::release_config(ctx);
}

}  // namespace kaplore::sysfiles
