// What the AUTOEXEC.BAT and CONFIG.SYS editors share: choosing where the result goes (the real
// file after a backup, a prototype file, or only the screen), reading the old file line by
// line through the script reader, writing the new one, and the closing report.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "script/keywords.hpp"

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct ScriptContext;
}

namespace kaplore::sysfiles {

struct SystemFileNames {
    const char* name;       // "AUTOEXEC.BAT"
    const char* backup;     // "AUTOEXEC.BAK"
    const char* prototype;  // "AUTOEXEC.NEW"
};

inline constexpr SystemFileNames autoexec_names{"AUTOEXEC.BAT", "AUTOEXEC.BAK", "AUTOEXEC.NEW"};
inline constexpr SystemFileNames config_names{"CONFIG.SYS", "CONFIG.BAK", "CONFIG.NEW"};

// The editor's state for one file.
struct SystemFile {
    int old_handle = -1;                   // the file read, or -1
    int new_handle = -1;                   // the file written, or -1
    char drive = 0;                        // the drive written to
    const char* change_verb = "has been";  // "should be" when only listed
    std::string prototype_path;            // the prototype file created (mode @DISKPROTO)
    bool created = false;                  // mode @OVERWRITE: there was no file before
    std::string written_path;              // the file new_handle writes
    std::string backup_path;               // where the original went, when it was renamed
    std::string staged_path;               // the temporary new_handle writes until the file is complete
    bool additions_only = false;           // the new file was made to hold only the additions
    bool changed = false;
    bool at_end = false;  // the old file is read to its end
};

// The letter of the drive the machine boots from (@BOOTDRIVE).
char boot_drive_letter(run::Run& run, script::ScriptContext& ctx);

// Whether a change is reported as it is made: always when only listing, else in mode
// @OVERWRITE with the record's report flag.
bool reports_changes(script::Token mode, uint8_t flags);

// Decides where the result goes for `names` on `drive` and opens the files; `mode` may be
// lowered (@ASKOVERWRITE is resolved; a failure moves @OVERWRITE -> @DISKPROTO -> @SCREENPROTO).
void prepare_system_file(run::Run& run, script::ScriptContext& ctx, script::Token& mode, char drive,
                         const SystemFileNames& names, SystemFile& file);

// 1 when the boot drive's files can be edited, 0 when prototype files are written instead.
// Decided once per run (the boot floppy question is asked at most once).
int boot_files_reachable(run::Run& run, script::ScriptContext& ctx);

// The closing message: nothing changed, the file edited, the prototype written, or (only
// listing) the Esc-or-continue prompt.
void report_system_file(run::Run& run, script::ScriptContext& ctx, const SystemFile& file, script::Token mode,
                        const SystemFileNames& names);

// The next line of the old file without its line end: up to a line feed, a Ctrl-Z or the end
// of the file; carriage returns are dropped. False when nothing is left. `blank_line` is set
// for a line ended by a line feed that holds nothing but blanks and tabs.
bool read_system_line(run::Run& run, SystemFile& file, std::string& line, bool& blank_line);

// Writes the line and "\r\n" to the new file, if there is one.
void write_system_line(run::Run& run, const SystemFile& file, std::string_view line);

// Closes both files; `context` names them in a failure report. A file made to hold only the
// additions is removed again when there were none.
void close_system_file(run::Run& run, SystemFile& file, std::string_view context);

// When the run ends in the middle of a merge (Esc at a message, a full disk): closes the files
// without questions, removes the half-written file and gives the original back its name.
void abandon_system_file(run::Run& run, SystemFile& file);

// Runs `merge`; should the run end inside it, abandon_system_file puts the files back.
template <class Merge>
void guarded_merge(run::Run& run, SystemFile& file, Merge&& merge) {
    try {
        merge();
    } catch (...) {
        abandon_system_file(run, file);
        throw;
    }
}

// Line helpers shared by the editors.
std::string upper_copy(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
void trim_trailing_blanks(std::string& text);
// Removes one trailing blank or tab.
void drop_one_trailing_blank(std::string& text);
inline bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

}  // namespace kaplore::sysfiles
