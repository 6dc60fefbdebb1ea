// File and drive built-ins: existence, size, date, CRC of files; size and free space of
// drives; presence, network and removable state; compressed volumes.
#include <algorithm>
#include <vector>

#include "builtins/builtins_calc.hpp"
#include "builtins/builtins_functions.hpp"
#include "builtins/builtins_support.hpp"
#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "install/drive_table.hpp"
#include "install/fileutil.hpp"
#include "format/crc.hpp"

namespace kaplore::builtins::builtin {

using namespace kaplore::vars;  // the variable table and its records, on the floors below

namespace {

using script::integer_arg;
using script::letter_arg;
using script::rest_optional;
using script::string_arg;

int upper(int c) { return dos::dos_toupper(c); }

// The path argument: "(" string ")", or for the built-ins that allow it a quoted string
// written directly after the name.
OwnedText read_path(Run& run, ScriptContext& ctx, int fd, bool bare_string_allowed) {
    OwnedText path;
    if (bare_string_allowed && peek(run, fd) == '"') return tokens(run).get_str(fd, ctx);
    tokens(run).parse_args(ctx, fd, {string_arg(path)});
    return path;
}

// The full path of the first file matching `pattern`, or empty.
std::string first_match(Run& run, const std::string& pattern) {
    std::string path = pattern;
    dos::FindData found;
    return install::wildcard_search(run, path, found) == 0 ? path : std::string();
}

// Opens the first match read-only without asking anything; -1 when there is none.
int open_first_match(Run& run, const std::string& pattern) {
    std::string path = first_match(run, pattern);
    int handle = -1;
    if (path.empty() || run.machine.open(path, dos::open_mode::read, handle) != dos::ok) return -1;
    return handle;
}

void f_exists(Run& run, ScriptContext& ctx, int fd, Variable& self) {
    OwnedText path = read_path(run, ctx, fd, true);
    self.int_value = install::file_exists(run, path.c_str());
}

void f_direxists(Run& run, ScriptContext& ctx, int fd, Variable& self) {
    OwnedText path = read_path(run, ctx, fd, false);
    self.int_value = install::is_directory(run, path.c_str()) ? 1 : 0;
}

void f_filesize(Run& run, ScriptContext& ctx, int fd, Variable& self) {
    OwnedText path = read_path(run, ctx, fd, false);
    int handle = open_first_match(run, path.c_str());
    self.int_value = -1;
    if (handle < 0) return;
    uint32_t end = 0;
    if (run.machine.seek(handle, 0, dos::Whence::end, end) == dos::ok) self.int_value = int32_t(end);
    run.machine.close(handle);
}

void f_filedate(Run& run, ScriptContext& ctx, int fd, Variable& self) {
    OwnedText path;
    int32_t number = 0;
    int given = tokens(run).parse_args(ctx, fd, {string_arg(path), rest_optional(), integer_arg(number)});
    int handle = open_first_match(run, path.c_str());
    self.int_value = -1;
    if (handle < 0) return;
    if (given >= 2) {
        if (install::set_file_time(run, handle, calc::date_to_stamp(number)) == 0) self.int_value = number;
    } else if (uint32_t stamp = install::get_file_time(run, handle)) {
        self.int_value = calc::stamp_to_date(stamp);
    }
    run.machine.close(handle);
}

void f_crcfile(Run& run, ScriptContext& ctx, int fd, Variable& self) {
    OwnedText path = read_path(run, ctx, fd, false);
    std::string name = path.c_str();
    std::transform(name.begin(), name.end(), name.begin(), upper);
    int handle = open_first_match(run, name);
    self.int_value = -1;
    if (handle < 0) return;
    mem::Block<uint8_t> buffer(*run.mem, 2048, "f_crcfile");
    auto read = [&run](int h, void* into, std::size_t count) {
        long got = install::s_read(run, h, into, count, true);
        return got < 0 ? std::size_t(0) : std::size_t(got);
    };
    uint32_t total = 0, start = 0;
    run.machine.seek(handle, 0, dos::Whence::end, total);
    run.machine.seek(handle, 0, dos::Whence::begin, start);
    self.int_value = format::crc_file_range(handle, total, read, std::span<uint8_t>(buffer.get(), buffer.size()));
    run.machine.close(handle);
}

// The drive of @DISKSIZE and @DISKFREE: "(" letter ")", a drive variable, or the letter itself.
char read_disk_letter(Run& run, ScriptContext& ctx, int fd, const Variable& self) {
    script::Reader& r = reader(run);
    r.skip_blank(fd);
    int c = r.readch(fd, true);
    uint8_t letter = uint8_t(c);
    if (c == '(') {
        r.unreadch(c);
        tokens(run).parse_args(ctx, fd, {letter_arg(letter)});
    } else if (c == '@') {
        r.unreadch(c);
        script::Token t = tokens(run).get_token(fd, ctx);
        Variable* var = t == 0 ? lookup_variable(run, ctx, fd, tokens(run).text()) : nullptr;
        if (!var || var->type != type_drive)
            script::syntax_unexpected(run, "%s as argument for %s", tokens(run).text(), self.name.c_str());
        letter = var->byte_value;
    }
    if (!script::is_letter(letter))
        script::syntax_unexpected(run, "%c as an argument for %s", letter, self.name.c_str());
    return char(upper(letter));
}

void f_disksize(Run& run, ScriptContext& ctx, int fd, Variable& self) {
    self.int_value = int32_t(run.drive_table->drive_total_space(read_disk_letter(run, ctx, fd, self)));
}

void f_diskfree(Run& run, ScriptContext& ctx, int fd, Variable& self) {
    self.int_value = int32_t(run.drive_table->drive_free_space(read_disk_letter(run, ctx, fd, self)));
}

// The drive argument of @DRIVEEXISTS and its siblings, as a drive index (0 = A:).
int read_drive_index(Run& run, ScriptContext& ctx, int fd, const Variable& self) {
    int32_t value = 0;
    tokens(run).parse_args(ctx, fd, {integer_arg(value)});
    int letter = upper(value & 0xFF);
    if (letter < 'A' || letter > 'Z')
        script::syntax_expected(run, "A drive letter between A and Z in %s", self.name.c_str());
    return letter - 'A';
}

void f_driveexists(Run& run, ScriptContext& ctx, int fd, Variable& self) {
    self.int_value = install::drive_table(run, read_drive_index(run, ctx, fd, self)).present() ? 1 : 0;
}

void f_drivesize(Run& run, ScriptContext& ctx, int fd, Variable& self) {
    const install::DriveEntry& drive = install::drive_table(run, read_drive_index(run, ctx, fd, self));
    self.int_value = drive.present() ? int32_t(drive.capacity) : -1;
}

void f_drivefree(Run& run, ScriptContext& ctx, int fd, Variable& self) {
    const install::DriveEntry& drive = install::drive_table(run, read_drive_index(run, ctx, fd, self));
    self.int_value = drive.present() ? int32_t(drive.free) : -1;
}

void f_driveremote(Run& run, ScriptContext& ctx, int fd, Variable& self) {
    const install::DriveEntry& drive = install::drive_table(run, read_drive_index(run, ctx, fd, self));
    self.int_value = drive.present() ? (drive.network() ? 1 : 0) : -1;
}

void f_removable(Run& run, ScriptContext& ctx, int fd, Variable& self) {
    uint8_t letter = ctx.outdrive_var ? ctx.outdrive_var->byte_value : 0;
    if (peek(run, fd) == '(') tokens(run).parse_args(ctx, fd, {rest_optional(), letter_arg(letter)});
    letter = uint8_t(upper(letter));
    int index = letter - 'A';
    if (index < 0 || index > 25 || !install::drive_table(run, index).present())
        script::fatal_error(run, "Reference to unavailable drive %c: by @Removable", letter ? letter : ' ');
    install::DriveEntry& drive = install::drive_table(run, index);
    if (drive.removable == install::disk_type::unknown && run.drive_table->ask_disk_type)
        run.drive_table->ask_disk_type(run, ctx, index);
    self.int_value = drive.removable == install::disk_type::removable ? 1 : 0;
}

// A compressed volume is one the machine's profile names as served by the compression driver.
void f_stackerdrive(Run& run, ScriptContext& ctx, int fd, Variable& self) {
    uint8_t letter = 0;
    tokens(run).parse_args(ctx, fd, {letter_arg(letter)});
    const std::vector<char>& volumes = run.machine.probes().compressed_drives;
    char wanted = char(upper(letter));
    self.int_value = std::any_of(volumes.begin(), volumes.end(), [&](char d) { return upper(d) == wanted; }) ? 1 : 0;
}

constexpr Entry entries[] = {
    {"@EXISTS", type_integer, f_exists},
    {"@DIREXISTS", type_integer, f_direxists},
    {"@FILESIZE", type_integer, f_filesize},
    {"@FILEDATE", type_integer, f_filedate},
    {"@CRCFILE", type_integer, f_crcfile},
    {"@DISKSIZE", type_integer, f_disksize},
    {"@DISKFREE", type_integer, f_diskfree},
    {"@DRIVEEXISTS", type_integer, f_driveexists},
    {"@DRIVESIZE", type_integer, f_drivesize},
    {"@DRIVEFREE", type_integer, f_drivefree},
    {"@DRIVEREMOTE", type_integer, f_driveremote},
    {"@REMOVABLE", type_integer, f_removable},
    {"@STACKERDRIVE", type_integer, f_stackerdrive},
};

}  // namespace

void register_file_builtins(Run& run, ScriptContext& ctx) {
    register_entries(run, ctx, std::begin(entries), std::end(entries));
}

}  // namespace kaplore::builtins::builtin
