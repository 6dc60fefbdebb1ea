// Reading the old system file through the script reader and writing the new one.
#include <string>

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "install/fileutil.hpp"
#include "run/run.hpp"
#include "script/reader.hpp"
#include "sysfiles/system_file.hpp"

namespace kaplore::sysfiles {

namespace {
constexpr int ctrl_z = 0x1A;
}

// Without an old file this returns false at once, so a merge into a new file consists of additions
// alone. A last line that lacks its line end is still returned, and the next call then reports the
// end.
bool read_system_line(run::Run& run, SystemFile& file, std::string& line, bool& blank_line) {
    line.clear();
    blank_line = false;
    if (file.old_handle < 0 || file.at_end) return false;
    script::Reader& reader = *run.reader;
    for (;;) {
        int c = reader.raw_getc(file.old_handle);
        if (c == -1 || c == ctrl_z) {
            // Whatever follows a Ctrl-Z is not part of a text file.
            file.at_end = true;
            return !line.empty();
        }
        if (c == '\n') break;
        // Carriage returns are dropped here and write_system_line adds them again, so lines that
        // ended in a bare LF come out with CR LF.
        if (c != '\r') line.push_back(char(c));
    }
    blank_line = line.find_first_not_of(" \t") == std::string::npos;
    return true;
}

void write_system_line(run::Run& run, const SystemFile& file, std::string_view line) {
    // When the changes are only listed there is no new file; the merge runs the same way and its
    // writes end here.
    if (file.new_handle < 0) return;
    std::string bytes(line);
    bytes += "\r\n";
    install::s_write(run, file.drive, bytes.data(), bytes.size(), file.new_handle);
}

// Both handles are closed before any file is removed or renamed.
void close_system_file(run::Run& run, SystemFile& file, std::string_view context) {
    if (file.old_handle >= 0) install::s_close(run, file.old_handle, context);
    if (file.new_handle >= 0) install::s_close(run, file.new_handle, context);
    file.old_handle = file.new_handle = -1;
    // A file meant to hold nothing but additions would be empty without a change, so it is removed
    // again.
    if (!file.changed && file.additions_only) run.machine.remove(file.written_path);
    if (!file.staged_path.empty()) {
        // Complete: the old file becomes the backup, the new one takes its name.
        dos::Machine& m = run.machine;
        // A DOS rename fails when the target name exists, so an earlier backup has to go first.
        if (install::file_exists(run, file.backup_path)) m.remove(file.backup_path);
        if (m.rename(file.written_path, file.backup_path) == dos::ok)
            m.rename(file.staged_path, file.written_path);
        else
            m.remove(file.staged_path);  // the user's file stays as it was
        file.staged_path.clear();
    }
}

// Undoes a merge that didn't finish. A staged merge loses only its temporary file. Otherwise the
// half-written file is removed first, which frees the name for the backup to be renamed back to
// it.
void abandon_system_file(run::Run& run, SystemFile& file) {
    dos::Machine& m = run.machine;
    if (file.old_handle >= 0) m.close(file.old_handle);
    if (file.new_handle >= 0) m.close(file.new_handle);
    file.old_handle = file.new_handle = -1;
    if (!file.staged_path.empty()) {  // the old file was never moved
        m.remove(file.staged_path);
        file.staged_path.clear();
        return;
    }
    if (!file.written_path.empty()) m.remove(file.written_path);
    if (!file.backup_path.empty()) m.rename(file.backup_path, file.written_path);
}

std::string upper_copy(std::string_view text) { return dos::dos_upper(text); }

bool iequals(std::string_view a, std::string_view b) { return dos::dos_iequals(a, b); }

void trim_trailing_blanks(std::string& text) {
    while (!text.empty() && is_blank_or_tab(text.back())) text.pop_back();
}

// Takes off one blank at most: a line ending in two blanks keeps one.
void drop_one_trailing_blank(std::string& text) {
    if (!text.empty() && is_blank_or_tab(text.back())) text.pop_back();
}

}  // namespace kaplore::sysfiles
