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
OwnedText read_path(Cursor& at, bool bare_string_allowed) {
    OwnedText path;
    // Only @EXISTS allows this form, so @EXISTS "A.TXT" works as well as the form with
    // parentheses.
    if (bare_string_allowed && peek(at) == '"') return at.tokens().get_str(at);
    at.tokens().parse_args(at, {string_arg(path)});
    return path;
}

// The full path of the first file matching `pattern`, or empty.
std::string first_match(Run& run, const std::string& pattern) {
    // The search works on this copy and leaves the full path in it, so the caller's pattern is
    // untouched. A non-zero result means no match and becomes an empty string.
    std::string path = pattern;
    dos::FindData found;
    return install::wildcard_search(run, path, found) == 0 ? path : std::string();
}

// Opens the first match read-only without asking anything; -1 when there is none.
int open_first_match(Run& run, const std::string& pattern) {
    // Wildcards are resolved first, since the open call needs one real path. A match that cannot
    // be opened gives -1 just like no match, and a handle that is returned must be closed by the
    // caller.
    std::string path = first_match(run, pattern);
    int handle = -1;
    if (path.empty() || run.machine.open(path, dos::open_mode::read, handle) != dos::ok) return -1;
    return handle;
}

void f_exists(Cursor& at, Variable& self) {
    OwnedText path = read_path(at, true);
    self.int_value = install::file_exists(at.run, path.c_str());
}

void f_direxists(Cursor& at, Variable& self) {
    OwnedText path = read_path(at, false);
    self.int_value = install::is_directory(at.run, path.c_str()) ? 1 : 0;
}

void f_filesize(Cursor& at, Variable& self) {
    OwnedText path = read_path(at, false);
    int handle = open_first_match(at.run, path.c_str());
    // Set before the early return, so a missing file and a failed seek both report -1, while an
    // empty file reports 0.
    self.int_value = -1;
    if (handle < 0) return;
    uint32_t end = 0;
    // Seeking zero bytes from the end returns the end position, which is the size. The close below
    // runs whether or not the seek succeeds.
    if (at.run.machine.seek(handle, 0, dos::Whence::end, end) == dos::ok) self.int_value = int32_t(end);
    at.run.machine.close(handle);
}

// One handler reads or sets the date, depending on how many arguments are given. With the path
// alone it returns the file's date number; with a number as well it stamps the file.
void f_filedate(Cursor& at, Variable& self) {
    OwnedText path;
    int32_t number = 0;
    int given = at.tokens().parse_args(at, {string_arg(path), rest_optional(), integer_arg(number)});
    int handle = open_first_match(at.run, path.c_str());
    self.int_value = -1;
    if (handle < 0) return;
    if (given >= 2) {
        // The result is the number passed in, not what was stored. The stamp holds two-second
        // steps and years from 1980 to 2107, so reading the date back can give a different number.
        if (install::set_file_time(at.run, handle, calc::date_to_stamp(number)) == 0) self.int_value = number;
    } else if (uint32_t stamp = install::get_file_time(at.run, handle)) {
        self.int_value = calc::stamp_to_date(stamp);
    }
    at.run.machine.close(handle);
}

// Computes the checksum over the whole first match, reading it in pieces through a 2048-byte
// buffer. A missing file gives -1.
void f_crcfile(Cursor& at, Variable& self) {
    OwnedText path = read_path(at, false);
    std::string name = path.c_str();
    std::transform(name.begin(), name.end(), name.begin(), upper);
    int handle = open_first_match(at.run, name);
    self.int_value = -1;
    if (handle < 0) return;
    mem::Block<uint8_t> buffer(*at.run.mem, 2048, "f_crcfile");
    auto read = [&at](int h, void* into, std::size_t count) {
        // A negative count signals a read error; it is turned into 0 because the unsigned result
        // type would make it a huge length.
        long got = install::s_read(at.run, h, into, count, true);
        return got < 0 ? std::size_t(0) : std::size_t(got);
    };
    uint32_t total = 0, start = 0;
    // The first seek finds the length and the second returns to the start. Without the second,
    // reading would begin at the end of the file.
    at.run.machine.seek(handle, 0, dos::Whence::end, total);
    at.run.machine.seek(handle, 0, dos::Whence::begin, start);
    self.int_value = format::crc_file_range(handle, total, read, std::span<uint8_t>(buffer.get(), buffer.size()));
    at.run.machine.close(handle);
}

// The drive of @DISKSIZE and @DISKFREE: "(" letter ")", a drive variable, or the letter itself.
char read_disk_letter(Cursor& at, const Variable& self) {
    // Looks at one character to choose the form. An opening parenthesis or an @ is put back,
    // because the tokenizer must read the argument or name from its beginning; a bare letter is
    // simply consumed.
    script::Reader& r = at.reader();
    r.skip_blank(at.fd);
    int c = r.readch(at.fd, true);
    uint8_t letter = uint8_t(c);
    if (c == '(') {
        r.unreadch(c);
        at.tokens().parse_args(at, {letter_arg(letter)});
    } else if (c == '@') {
        r.unreadch(c);
        script::Token t = at.tokens().get_token(at);
        Variable* var = t == 0 ? lookup_variable(at, at.tokens().text()) : nullptr;
        // Another kind of token, an unknown name and a variable that does not hold a drive are all
        // rejected with the same message.
        if (!var || var->type != type_drive)
            script::syntax_unexpected(at.run, "%s as argument for %s", at.tokens().text(), self.name.c_str());
        letter = var->byte_value;
    }
    // Checks all three forms together, so a drive variable still holding 0 is refused here too.
    if (!script::is_letter(letter))
        script::syntax_unexpected(at.run, "%c as an argument for %s", letter, self.name.c_str());
    return char(upper(letter));
}

void f_disksize(Cursor& at, Variable& self) {
    self.int_value = int32_t(at.run.drive_table->drive_total_space(read_disk_letter(at, self)));
}

void f_diskfree(Cursor& at, Variable& self) {
    self.int_value = int32_t(at.run.drive_table->drive_free_space(read_disk_letter(at, self)));
}

// The drive argument of @DRIVEEXISTS and its siblings, as a drive index (0 = A:).
int read_drive_index(Cursor& at, const Variable& self) {
    int32_t value = 0;
    // The argument is an integer holding a character code, of which only the low byte counts: 'c'
    // is 99, becomes 'C' and gives index 2.
    at.tokens().parse_args(at, {integer_arg(value)});
    int letter = upper(value & 0xFF);
    if (letter < 'A' || letter > 'Z')
        script::syntax_expected(at.run, "A drive letter between A and Z in %s", self.name.c_str());
    return letter - 'A';
}

void f_driveexists(Cursor& at, Variable& self) {
    // An absent drive is an ordinary answer of 0 here, whereas the size, free space and remote
    // queries below return -1 for it.
    self.int_value = install::drive_table(at.run, read_drive_index(at, self)).present() ? 1 : 0;
}

void f_drivesize(Cursor& at, Variable& self) {
    const install::DriveEntry& drive = install::drive_table(at.run, read_drive_index(at, self));
    self.int_value = drive.present() ? int32_t(drive.capacity) : -1;
}

void f_drivefree(Cursor& at, Variable& self) {
    const install::DriveEntry& drive = install::drive_table(at.run, read_drive_index(at, self));
    self.int_value = drive.present() ? int32_t(drive.free) : -1;
}

void f_driveremote(Cursor& at, Variable& self) {
    const install::DriveEntry& drive = install::drive_table(at.run, read_drive_index(at, self));
    // Three results: 1 for a network drive, 0 for a local one and -1 for no drive, so a script
    // testing only for non-zero would take a missing drive as remote.
    self.int_value = drive.present() ? (drive.network() ? 1 : 0) : -1;
}

void f_removable(Cursor& at, Variable& self) {
    // The output drive is the default. The argument list may be left out, and an empty pair of
    // parentheses keeps the default as well.
    uint8_t letter = at.ctx.outdrive_var ? at.ctx.outdrive_var->byte_value : 0;
    if (peek(at) == '(') at.tokens().parse_args(at, {rest_optional(), letter_arg(letter)});
    letter = uint8_t(upper(letter));
    int index = letter - 'A';
    // The range test comes first so that the drive table is consulted only with an index from 0 to
    // 25. Letter 0, meaning no output drive is set, gives a negative index and is shown as a blank
    // in the message.
    if (index < 0 || index > 25 || !install::drive_table(at.run, index).present())
        script::fatal_error(at.run, "Reference to unavailable drive %c: by @Removable", letter ? letter : ' ');
    install::DriveEntry& drive = install::drive_table(at.run, index);
    // The hook is called only while the type is unknown, and the entry is read again afterwards to
    // pick up its answer. If no hook is set, or the type stays unknown, the result is 0.
    if (drive.removable == install::disk_type::unknown && at.run.drive_table->ask_disk_type)
        at.run.drive_table->ask_disk_type(at.run, at.ctx, index);
    self.int_value = drive.removable == install::disk_type::removable ? 1 : 0;
}

// A compressed volume is one the machine's profile names as served by the compression driver.
void f_stackerdrive(Cursor& at, Variable& self) {
    uint8_t letter = 0;
    at.tokens().parse_args(at, {letter_arg(letter)});
    const std::vector<char>& volumes = at.run.machine.probes().compressed_drives;
    char wanted = char(upper(letter));
    // Both letters are converted to upper case before comparing, so case does not matter. An empty
    // list gives 0, and the drive table is not consulted.
    self.int_value = std::any_of(volumes.begin(), volumes.end(), [&](char d) { return upper(d) == wanted; }) ? 1 : 0;
}

// The names and types repeat those in the creation list of builtins.cpp, where each of these is an
// integer function. A new built-in needs a row in both places, spelled the same.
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

// Supplies the handlers for entries that register_builtins has already created, so it belongs
// after that loop.
void register_file_builtins(Run& run, ScriptContext& ctx) {
    register_entries(run, ctx, std::begin(entries), std::end(entries));
}

}  // namespace kaplore::builtins::builtin
