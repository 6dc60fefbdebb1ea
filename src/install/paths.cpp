/*
 * Takes DOS path texts apart, fills wildcards in, cuts texts to a size and makes relative paths
 * absolute. Most of it is plain text work; make_rel_abs alone asks the machine for something, a
 * drive's current directory. It picks the base directory, lets complete_relative join the two, and
 * stores the result through copy_text, which applies the caller's size limit.
 */
#include "install/paths.hpp"

#include <algorithm>
#include <cctype>

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "run/run.hpp"
#include "script/errors.hpp"

namespace kaplore::install {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Without a slash the name starts after the drive, so "C:A.TXT" gives 2.
std::size_t name_start(std::string_view path) {
    std::size_t cut = path.find_last_of("\\/");
    if (cut != std::string_view::npos) return cut + 1;
    return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

void turn_slashes(std::string& text) { std::replace(text.begin(), text.end(), '/', '\\'); }

// Drops the last directory level of a text ending in '\' ("C:\A\B\" -> "C:\A\"); a root stays.
void drop_last_level(std::string& work) {
    if (work.size() < 2) return;
    // The search starts before the closing backslash, which would otherwise be found itself. In
    // "C:\" only "C:" is searched, so nothing is cut.
    std::size_t cut = work.find_last_of('\\', work.size() - 2);
    if (cut == std::string::npos) return;
    work.resize(cut + 1);
}

}  // namespace

// Null outputs are skipped. The drive comes without its colon and a directory always gets a
// leading backslash: "C:APP\A.TXT" gives "C", "\APP\", "A" and "TXT".
void split_path(std::string_view path, std::string* drive, std::string* directory, std::string* base,
                std::string* extension) {
    std::string_view rest = path;
    std::string_view drive_part;
    if (rest.size() >= 2 && rest[1] == ':') {
        drive_part = rest.substr(0, 1);
        rest.remove_prefix(2);
    }
    std::size_t cut = rest.find_last_of("\\/");
    std::string_view dir_part = cut == std::string_view::npos ? std::string_view{} : rest.substr(0, cut + 1);
    std::string_view name = cut == std::string_view::npos ? rest : rest.substr(cut + 1);

    std::string_view base_part = name, ext_part;
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && name != "." && name != "..") {
        base_part = name.substr(0, dot);
        ext_part = name.substr(dot + 1);
    }
    // With a doubled dot the split at the last one leaves a dot on the base: "A..TXT" gives "A."
    // and then "A".
    if (base_part.size() >= 2 && base_part.back() == '.') base_part.remove_suffix(1);

    if (drive) *drive = std::string(drive_part);
    if (directory) {
        directory->assign(dir_part);
        if (!directory->empty()) {
            if (!is_separator(directory->front())) directory->insert(directory->begin(), '\\');
            if (!is_separator(directory->back())) directory->push_back('\\');
        }
    }
    if (base) *base = std::string(base_part);
    if (extension) *extension = std::string(ext_part);
}

int has_wildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos ? 1 : 0; }

// Replaces `name` by the pattern with its wildcards filled from the name's own base and extension;
// the directory comes from the pattern. "C:\OUT\*.BAK" with "A:\README.TXT" gives
// "C:\OUT\README.BAK".
std::string& expand_wild(std::string_view pattern, std::string& name) {
    std::size_t pattern_name = name_start(pattern);
    std::string_view source = std::string_view(name).substr(name_start(name));
    std::size_t dot = source.find_last_of('.');
    std::string_view parts[2] = {source.substr(0, dot), dot == std::string_view::npos ? "" : source.substr(dot + 1)};

    // Built apart from `name`, because the source parts are views into it until the loop ends.
    std::string target(pattern.substr(0, pattern_name));
    int part = 0;
    std::size_t at = 0;  // position inside the current source part
    for (std::size_t i = pattern_name; i < pattern.size(); ++i) {
        char c = pattern[i];
        std::string_view from = parts[part];
        if (c == '*') {
            if (at < from.size()) target.append(from.substr(at));
            at = from.size();
            if (part == 0) {
                std::size_t next_dot = pattern.find('.', i);
                // Pattern text between the star and the dot is passed over, and the loop's
                // increment then lands on the dot. With no dot the result ends here, so "*" turns
                // "README.TXT" into "README".
                if (next_dot == std::string_view::npos) break;
                i = next_dot - 1;
            }
        } else if (c == '?') {
            if (at < from.size()) target.push_back(from[at]);
            // Literals advance the position too, so "X?" on "AB" gives "XB"; past the end of the
            // source a '?' adds nothing.
            ++at;
        } else if (c == '.' && part == 0) {
            target.push_back('.');
            part = 1;
            at = 0;
        } else {
            target.push_back(c);
            ++at;
        }
    }
    name = std::move(target);
    return name;
}

// Keeps at most 254 characters. A lone "\" stays, while "C:\" becomes "C:".
std::string trim_dir(std::string_view directory) {
    std::string copy;
    copy_text(copy, directory, 255);
    if (copy.size() > 1 && copy.back() == '\\') copy.pop_back();
    return copy;
}

// `size` counts the terminator: 4 keeps "REA" of "README". With 0 nothing is written, not even the
// terminator.
std::size_t copy_text(char* destination, std::string_view source, std::size_t size) {
    if (size == 0) return 0;
    std::size_t length = std::min(source.size(), size - 1);
    std::copy_n(source.data(), length, destination);
    destination[length] = '\0';
    return length;
}

// Keeps the buffer version's limit of size - 1 characters, though no terminator is counted in the
// string.
std::size_t copy_text(std::string& destination, std::string_view source, std::size_t size) {
    std::size_t length = size == 0 ? 0 : std::min(source.size(), size - 1);
    destination.assign(source.substr(0, length));
    return length;
}

// Joins `path` to `base`, using up leading ".\" and "..\" steps: "..\X.TXT" on "C:\A\B" gives
// "C:\A\X.TXT". Only backslashes are recognised in `path`, so the caller turns its slashes first.
// On false `result` is untouched.
bool complete_relative(std::string_view path, std::string_view base, std::string& result) {
    std::string work(base);
    turn_slashes(work);
    if (work.empty() || work.back() != '\\') work.push_back('\\');

    while (!path.empty() && path.front() == '.') {
        if (path.starts_with(".\\")) {
            path.remove_prefix(2);
        } else if (path.starts_with("..\\")) {
            drop_last_level(work);
            path.remove_prefix(3);
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            // A leading dot that starts no such step, as in "...\X", is refused.
            return false;
        }
    }
    // A rooted path keeps just the drive of the base, or nothing when the base has none.
    if (!path.empty() && path.front() == '\\') work.resize(work.size() >= 2 && work[1] == ':' ? 2 : 0);
    work.append(path);
    result = std::move(work);
    return true;
}

int make_rel_abs(run::Run& run, std::string& path, std::size_t size, std::string_view base) {
    turn_slashes(path);
    if (path.size() > 2 && path.find(':', 2) != std::string::npos) return int(path.size());

    std::string base_dir(base);
    std::string_view rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        // Already absolute: returned at its full length, without applying `size`.
        if (path.size() >= 3 && path[2] == '\\') return int(path.size());
        char letter = char(dos::dos_toupper((unsigned char)path[0]));
        std::string cwd;
        if (letter >= 'A' && letter <= 'Z') run.machine.get_cwd(letter - 'A' + 1, cwd);
        // A path with a drive but no root ignores `base`: "C:X.TXT" with "APP" current on C
        // becomes "C:\APP\X.TXT".
        base_dir = std::string(1, letter) + ":\\" + cwd;
        rest.remove_prefix(2);
    }
    std::string work;
    if (!complete_relative(rest, base_dir, work))
        script::fatal_error(run, "make_rel_abs: Illegal path specified (> 2 periods!)\nFilename: %s", path.c_str());
    copy_text(path, work, size);
    // The length after any cut to size - 1 characters.
    return int(path.size());
}

}  // namespace kaplore::install
