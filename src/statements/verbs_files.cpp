// The file-system verbs: @ChDir, @ChDrive, @Chmod, @Copy, @Delete, @MkDir, @RmDir, @Rename
// and the current directory of @GetCwd.
#include <algorithm>
#include <string>
#include <vector>

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "install/drive_table.hpp"
#include "install/fileutil.hpp"
#include "install/paths.hpp"
#include "install/plan_notes.hpp"
#include "run/run.hpp"
#include "script/conditional.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"
#include "statements/verbs.hpp"

namespace kaplore::statements {

using namespace kaplore::script;  // the language core the statements drive

namespace {

namespace attr = dos::attr;

std::string upper(const std::string& text) { return dos::dos_upper(text); }

std::string string_argument(Cursor& at) {
    OwnedText text;
    at.tokens().parse_args(at, {string_arg(text)});
    return upper(text.c_str());
}

void two_string_arguments(Cursor& at, std::string& first, std::string& second) {
    OwnedText a, b;
    at.tokens().parse_args(at, {string_arg(a), string_arg(b)});
    first = upper(a.c_str());
    second = upper(b.c_str());
}

// The size test keeps a lone "\", which would otherwise become an empty path.
void drop_trailing_backslash(std::string& path) {
    if (path.size() > 1 && path.back() == '\\') path.pop_back();
}

// Every file matching the pattern, gathered before the caller changes anything.
std::vector<std::string> matching_files(run::Run& run, const std::string& pattern) {
    std::vector<std::string> found;
    // The search writes each match into path, so it works on a copy of the pattern. Both path and
    // data go back into every call and must outlive the loop.
    std::string path = pattern;
    dos::FindData data;
    while (install::wildcard_search(run, path, data) == 0) found.push_back(path);
    return found;
}

// Keeps the final backslash or colon, so that directory_part plus file_part gives the path again:
// "C:\SUB\A.TXT" gives "C:\SUB\", "C:A.TXT" gives "C:" and "A.TXT" gives an empty string.
std::string directory_part(const std::string& path) {
    std::size_t cut = path.find_last_of('\\');
    if (cut != std::string::npos) return path.substr(0, cut + 1);
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
}

std::string file_part(const std::string& path) { return path.substr(directory_part(path).size()); }

// "X:\DIR" for drive index `drive` (0 = A:); false when the drive has none.
bool current_directory_of(run::Run& run, int drive, std::string& full) {
    std::string dir;
    // Drives are counted from 0 in this code, but get_cwd is given drive + 1.
    if (run.machine.get_cwd(drive + 1, dir) != dos::ok) return false;
    full = std::string(1, char('A' + drive)) + ":\\" + dir;
    return true;
}

// Success is judged by reading the current drive back, as the result of the selection itself is
// not looked at.
bool switch_drive(run::Run& run, int drive) {
    run.machine.set_current_drive(drive);
    return run.machine.current_drive() == drive;
}

// Creates every missing directory of the absolute path `dir` (no drive) on drive `drive`; a
// level that cannot be made is named by its own component, as the installation names it.
void make_missing_directories(run::Run& run, int drive, const std::string& dir) {
    std::string prefix = std::string(1, char('A' + drive)) + ":";
    std::size_t at = 0;
    while (at < dir.size()) {
        std::size_t next = dir.find('\\', at + 1);
        if (next == std::string::npos) next = dir.size();
        std::string level = prefix + dir.substr(0, next);
        std::string component = dir.substr(at + 1, next - at - 1);
        if (next > 1 && !install::file_exists(run, level) && run.machine.mkdir(level) != dos::ok)
            fatal_error(run, "Unable to make new directory\nDirectory: %s", component.c_str());
        at = next;
    }
}

}  // namespace

// Reads the changes as pairs of a letter and a sign. With "R+H-", a file that is hidden and
// archive becomes read-only and archive. Letters are taken in either case, and characters that are
// no attribute letter are skipped one at a time.
uint8_t apply_attribute_changes(uint8_t attributes, const std::string& changes) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
        uint8_t bit = 0;
        switch (to_upper(changes[i])) {
        case 'A': bit = attr::archive; break;
        case 'H': bit = attr::hidden; break;
        case 'R': bit = attr::read_only; break;
        case 'S': bit = attr::system; break;
        default: continue;
        }
        // Only a plus sets the bit. A minus, another character or the end of the string clears it.
        bool set = i + 1 < changes.size() && changes[i + 1] == '+';
        attributes = set ? uint8_t(attributes | bit) : uint8_t(attributes & ~bit);
        ++i;  // the character after the letter goes with it
    }
    return attributes;
}

std::string verb_getcwd(Cursor& at) {
    int drive = at.run.machine.current_drive();
    if (at.reader().peek_next(at.fd) == '(') {
        int32_t value = -1;
        if (at.tokens().parse_args(at, {rest_optional(), integer_arg(value)}) > 0) {
            int letter = to_upper(value & 0xFF);
            if (letter < 'A' || letter > 'Z') fatal_error(at.run, "Drive specified in @GetCwd() is not a valid drive");
            if (!install::drive_table(at.run, letter - 'A').present())
                fatal_error(at.run, "Drive specified in @GetCwd() is not available");
            drive = letter - 'A';
        }
    }
    std::string full;
    if (!current_directory_of(at.run, drive, full)) full = std::string(1, char('A' + drive)) + ":\\";
    return full.substr(0, 255);
}

void verb_chdir(Cursor& at) {
    std::string path;
    int c = at.reader().peek_next(at.fd);
    if (c == '(') {
        path = string_argument(at);
    } else if (c == '"') {
        OwnedText text = at.tokens().get_str(at);
        if (!text) syntax_expected(at.run, "a directory");
        path = upper(text.c_str());
    } else {
        syntax_expected(at.run, "a directory");
    }
    // A root keeps its backslash: "C:" alone would name the drive's current directory.
    bool root = path == "\\" || (path.size() == 3 && path[1] == ':' && path[2] == '\\');
    if (!root) drop_trailing_backslash(path);
    at.run.machine.chdir(path);
}

void verb_chdrive(Cursor& at) {
    Reader& reader = at.reader();
    reader.skip_blank(at.fd);
    int c = reader.readch(at.fd, true);
    uint8_t letter = uint8_t(c);
    if (c == '(') {
        reader.unreadch(c);
        at.tokens().parse_args(at, {letter_arg(letter)});
    } else if (c == '@') {
        reader.unreadch(c);
        Token t = at.tokens().get_token(at);
        vars::Variable* var = t == tok::unrecognised ? script::lookup_variable(at, at.tokens().text()) : nullptr;
        if (var && var->type == vars::type_drive)
            letter = var->byte_value;
        else if (!script::conditional_statement(at, t))
            syntax_unexpected(at.run, "%s", at.tokens().text());
    }
    if (!is_letter(letter)) syntax_expected(at.run, "a drive letter");
    int drive = to_upper(letter) - 'A';
    if (install::drive_table(at.run, drive).present()) at.run.machine.set_current_drive(drive);
}

void verb_chmod(Cursor& at) {
    std::string pattern, changes;
    two_string_arguments(at, pattern, changes);
    for (const std::string& file : matching_files(at.run, pattern)) {
        uint8_t attributes = 0;
        if (at.run.machine.get_attributes(file, attributes) != dos::ok) continue;
        uint8_t kept = attr::read_only | attr::hidden | attr::system | attr::archive;
        at.run.machine.set_attributes(file, apply_attribute_changes(attributes & kept, changes));
    }
}

void verb_copy(Cursor& at) {
    std::string source, destination;
    two_string_arguments(at, source, destination);
    destination.erase(destination.find_last_not_of(" \t\r\n") + 1);
    bool pattern = install::has_wildcards(file_part(destination));
    // A directory written with its trailing backslash is still the directory.
    bool into_directory =
        !pattern && !destination.empty() && install::is_directory(at.run, install::trim_dir(destination));
    for (const std::string& file : matching_files(at.run, source)) {
        std::string target = destination;
        if (pattern) {
            target = file_part(file);
            install::expand_wild(destination, target);
        } else if (into_directory) {
            if (target.back() != '\\') target.push_back('\\');
            target += file_part(file);
        }
        bool existed = install::listing_plan(at.run) && install::file_exists(at.run, target);
        if (install::s_copy(at.run, file, target) >= 0)
            install::note_verb_file(at.run, "@COPY", file, target, existed ? "overwrite" : "write");
    }
}

void verb_delete(Cursor& at) {
    for (const std::string& file : matching_files(at.run, string_argument(at))) at.run.machine.remove(file);
}

void verb_rmdir(Cursor& at) {
    std::string path = string_argument(at);
    drop_trailing_backslash(path);
    at.run.machine.rmdir(path);
}

void verb_rename(Cursor& at) {
    std::string source, new_name;
    two_string_arguments(at, source, new_name);
    std::string base;
    current_directory_of(at.run, at.run.machine.current_drive(), base);
    install::make_rel_abs(at.run, source, install::dos_path_max, base);
    std::string source_dir = directory_part(source);
    if (new_name.size() >= 2 && new_name[1] == ':')
        fatal_error(at.run, "Drive specified in second argument to @Rename()");
    for (const std::string& file : matching_files(at.run, source)) {
        std::string target = file_part(file);
        install::expand_wild(new_name, target);
        install::make_rel_abs(at.run, target, install::dos_path_max, source_dir);
        if (!install::file_exists(at.run, target)) at.run.machine.rename(file, target);
    }
}

// Creates the directory and every missing parent without progress lines, and leaves the
// current drive and each drive's current directory as they were.
void verb_mkdir(Cursor& at) {
    std::string text = string_argument(at);
    drop_trailing_backslash(text);
    const int original_drive = at.run.machine.current_drive();
    int drive = original_drive;
    std::string path = text;
    if (text.size() >= 2 && text[1] == ':' && is_letter(text[0])) {
        drive = to_upper(text[0]) - 'A';
        path = text.substr(2);
    }
    std::size_t first = path.find_first_not_of(" \t");
    path = first == std::string::npos ? std::string() : path.substr(first);
    if (path.empty() || path[0] != '\\') {
        std::string cwd;
        if (!switch_drive(at.run, drive)) return;
        if (!current_directory_of(at.run, drive, cwd))
            fatal_error(at.run, "execute_verb: Couldn't get current directory in @MkDir()");
        switch_drive(at.run, original_drive);
        install::make_rel_abs(at.run, path, 256, cwd);
        path = path.substr(2);  // make_rel_abs gave "X:\..."
    }
    std::string letter(1, char('A' + drive));
    if (install::file_exists(at.run, letter + ":" + path)) return;

    uint8_t saved_flags = at.ctx.flags;
    at.ctx.flags |= ctx_flags::terse;
    if (!switch_drive(at.run, drive)) {
        at.ctx.flags = saved_flags;
        return;
    }
    std::string saved_dir;
    if (!current_directory_of(at.run, drive, saved_dir))
        fatal_error(at.run, "execute_verb: Could not get current directory in @MkDir()");
    make_missing_directories(at.run, drive, path);
    if (!switch_drive(at.run, drive))
        fatal_error(at.run, "execute_verb: Could not change to original drive %c in @MkDir()", letter[0]);
    if (at.run.machine.chdir(saved_dir) != dos::ok)
        fatal_error(at.run, "execute_verb: Could not change to original directory in @MkDir()");
    if (!switch_drive(at.run, original_drive))
        fatal_error(at.run, "execute_verb: Could not change to original drive in @MkDir()");
    at.ctx.flags = saved_flags;
}

}  // namespace kaplore::statements
