#include "builtins/builtins.hpp"

#include <string>

#include "builtins/builtins_functions.hpp"
#include "builtins/probes.hpp"
#include "dos/machine.hpp"
#include "install/drive_table.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"
#include "ui/ui.hpp"
#include "vars/state.hpp"

namespace kaplore::builtins {

using namespace kaplore::vars;  // the variable table and its records, on the floors below

namespace {

// Decides how an entry is created: the first three kinds become plain variables that differ only
// in their flags, while function and action entries go through insert_builtin and get a handler.
enum class Access : uint8_t { writable, constant, probe, function, action };

// One row of the creation list. The type also decides the starting value: rows of type_integer get
// theirs from integer_value, and the few others that need one are filled by name in
// register_builtins.
struct Entry {
    const char* name;
    int16_t type;
    Access access;
};

// The order of creation, which scripts and the other parts of the installer rely on.
constexpr Entry entries[] = {
    {"@COMTOTAL", type_integer, Access::probe},
    {"@LPTTOTAL", type_integer, Access::probe},
    {"@COM", type_integer, Access::function},
    {"@LPT", type_integer, Access::function},
    {"@OUTDRIVE", type_drive, Access::writable},
    {"@INDRIVE", type_drive, Access::writable},
    {"@NAME", type_qstring, Access::writable},
    {"@VERSION", type_qstring, Access::writable},
    {"@SUBDIR", type_dir, Access::writable},
    {"@STARTUPDRIVE", type_drive, Access::probe},
    {"@STARTUPDIR", type_dir, Access::probe},
    {"@IMMEDIATE", type_integer, Access::writable},
    {"@FORMATALLOWED", type_integer, Access::constant},
    {"@INDISKBELL", type_integer, Access::writable},
    {"@OUTDISKBELL", type_integer, Access::writable},
    {"@TRUE", type_integer, Access::constant},
    {"@FALSE", type_integer, Access::constant},
    {"@BOOTDRIVE", type_drive, Access::function},
    {"@EXTAVAIL", type_integer, Access::probe},
    {"@EXTTOTAL", type_integer, Access::probe},
    {"@RAMTOTAL", type_integer, Access::probe},
    {"@RAMAVAIL", type_integer, Access::probe},
    {"@NDP", type_integer, Access::probe},
    {"@KEYBOARD", type_integer, Access::probe},
    {"@ANSISYS", type_integer, Access::probe},
    {"@CRCFILE", type_integer, Access::function},
    {"@WRITE", type_action, Access::action},
    {"@MCBSIGNATURE", type_integer, Access::function},
    {"@OSMAJOR", type_integer, Access::probe},
    {"@OSMINOR", type_integer, Access::probe},
    {"@REMOVABLE", type_integer, Access::function},
    {"@EXISTS", type_integer, Access::function},
    {"@DIREXISTS", type_integer, Access::function},
    {"@NETBIOS", type_integer, Access::probe},
    {"@DISKSIZE", type_integer, Access::function},
    {"@DISKFREE", type_integer, Access::function},
    {"@MACHINEID", type_integer, Access::probe},
    {"@CPU", type_integer, Access::probe},
    {"@EMMMAJOR", type_integer, Access::probe},
    {"@EMMMINOR", type_integer, Access::probe},
    {"@EMMAVAIL", type_integer, Access::probe},
    {"@EMMTOTAL", type_integer, Access::probe},
    {"@VIDEOMODE", type_integer, Access::probe},
    {"@VIDEORAM", type_integer, Access::probe},
    {"@VIDEOGRAPH", type_integer, Access::probe},
    {"@VIDEOMONITOR", type_integer, Access::probe},
    {"@VIDEOCARD", type_integer, Access::probe},
    {"@SYSTEM", type_integer, Access::function},
    {"@SPAWN", type_integer, Access::function},
    {"@DRIVEEXISTS", type_integer, Access::function},
    {"@DRIVESIZE", type_integer, Access::function},
    {"@DRIVEFREE", type_integer, Access::function},
    {"@DRIVEREMOTE", type_integer, Access::function},
    {"@EXIT", type_action, Access::action},
    {"@LOCALWINDOW", type_action, Access::action},
    {"REQUIRES_HARDDISK", type_integer, Access::writable},
    {"@FLUSHOPTIONS", type_action, Access::action},
    {"@SETOPTION", type_action, Access::action},
    {"@CLEAROPTION", type_action, Access::action},
    {"@FLUSHGROUPS", type_action, Access::action},
    {"@SETGROUP", type_action, Access::action},
    {"@CLEARGROUP", type_action, Access::action},
    {"@REBOOT", type_action, Access::action},
    {"@ASSUMEHARDDISK", type_integer, Access::writable},
    {"@EVAL", type_integer, Access::function},
    {"@MOVE", type_action, Access::action},
    {"@MOVECSTR", type_action, Access::action},
    {"@MOVECCSTR", type_action, Access::action},
    {"@RETURNVALUE", type_action, Access::action},
    {"@SCRIPTLINE", type_integer, Access::function},
    {"@SCRIPTFILE", type_qstring, Access::constant},
    {"@MIN", type_integer, Access::function},
    {"@MAX", type_integer, Access::function},
    {"@STRLEN", type_integer, Access::function},
    {"@FLUSHKEYBOARD", type_action, Access::action},
    {"@FILESIZE", type_integer, Access::function},
    {"@FILEDATE", type_integer, Access::function},
    {"@SYSTEMDATE", type_integer, Access::function},
    {"@STRTODATE", type_integer, Access::function},
    {"@DATETOSTR", type_qstring, Access::function},
    {"SIMULATE", type_integer, Access::writable},
    {"@STACKER", type_integer, Access::constant},
    {"@STACKERDRIVE", type_integer, Access::function},
    {"@SETENV", type_action, Access::action},
    {"@GETENV", type_qstring, Access::function},
    {"@STRHEAD", type_qstring, Access::function},
    {"@STRTAIL", type_qstring, Access::function},
    {"@STRMID", type_qstring, Access::function},
    {"@STRDEL", type_qstring, Access::function},
    {"@STRINDEX", type_byte, Access::function},
    {"@STRFIND", type_integer, Access::function},
    {"@STRRFIND", type_integer, Access::function},
    {"@STRTOKEN", type_qstring, Access::function},
    {"@STRTOINT", type_integer, Access::function},
    {"@COMPLETIONBAR", type_integer, Access::writable},
    {"COMPLETIONTAG", type_integer, Access::writable},
};

// Turns the access kind into the flag bits given to insert_var. A writable variable has no bits
// set. The default branch covers function and action, which register_builtins sends to
// insert_builtin instead.
uint8_t flags_of(Access access) {
    switch (access) {
    case Access::constant: return var_flags::constant;
    case Access::probe: return var_flags::probe;
    case Access::writable: return 0;
    default: return var_flags::builtin;
    }
}

// @BOOTDRIVE: computed at its first lookup, then fixed.
void f_bootdrive(script::Cursor& at, Variable& self) {
    char letter;
    // From major version 4 the machine is asked directly. Below that the letter is inferred from
    // the environment.
    if (at.run.vars->dos_major >= 4) {
        letter = at.run.machine.boot_drive();
    } else {
        // Only a value with a colon in second place names a drive, so "c:\command.com" gives C.
        // Without one the current output drive is used, or 0 when the context has no such variable
        // yet.
        auto comspec = at.run.machine.getenv("COMSPEC");
        if (comspec && comspec->size() >= 2 && (*comspec)[1] == ':')
            letter = char(script::to_upper((unsigned char)(*comspec)[0]));
        else
            letter = char(at.ctx.outdrive_var ? at.ctx.outdrive_var->byte_value : 0);
    }
    self.byte_value = uint8_t(letter);
    // Clearing the flag keeps the letter fixed, so a later change of COMSPEC or of the output
    // drive does not alter it.
    self.flags &= uint8_t(~var_flags::has_refresh);
}

struct StartupPlace {
    char drive;
    std::string dir;  // without the drive, ending in a backslash
};

// Builds one path from drive and directory, then splits it again. Drive 2 with directory "WORK"
// gives "C:\WORK\", returned as 'C' and "\WORK\"; an empty directory, the root, gives just "\".
StartupPlace startup_place(run::Run& run) {
    std::string dir;
    int drive = run.machine.current_drive();
    // Drive numbers run from 0 for A to 25 for Z; anything else, or a failed directory query, ends
    // in a fatal error, because the letter below is computed straight from the number.
    if (drive < 0 || drive > 25 || run.machine.get_cwd(0, dir) != 0)
        script::fatal_error(run, "Could not detect startup drive and directory");
    std::string path = std::string(1, char('A' + drive)) + ":\\" + dir;
    // The cut comes before the backslash is added, so even a shortened path ends in one and the
    // result has at most 201 characters.
    if (path.size() > 200) path.resize(200);
    if (path.back() != '\\') path.push_back('\\');
    return {path[0], path.substr(2)};
}

// Counts the non-zero entries wherever they stand, so a gap does not end the count: {0x3F8, 0,
// 0x3E8, 0} gives 2.
int32_t count_ports(const std::array<uint16_t, 4>& table) {
    int32_t n = 0;
    for (uint16_t port : table) n += port != 0;
    return n;
}

// Starting value of an integer entry, chosen by its exact name. It needs the port tables and DOS
// version that prepare stores in run.vars, and run.ui must already be set because it is
// dereferenced on every call.
int32_t integer_value(run::Run& run, const char* name) {
    const auto& p = run.machine.probes();
    auto& ui = *run.ui;
    auto ems = run.machine.ems();
    std::string n = name;
    if (n == "@COMTOTAL") return count_ports(run.vars->com_ports);
    if (n == "@LPTTOTAL") return count_ports(run.vars->lpt_ports);
    if (n == "@TRUE") return 1;
    // The memory sizes kept in kilobytes are handed to scripts in bytes: 3072 becomes 3145728. The
    // video memory below stays in kilobytes.
    if (n == "@EXTAVAIL") return int32_t(p.extended_kb) * 1024;
    if (n == "@EXTTOTAL") return int32_t(p.cmos_extended_kb) * 1024;
    if (n == "@RAMTOTAL") return int32_t(p.conventional_kb) * 1024;
    if (n == "@RAMAVAIL") return probe_ram_available(run);
    if (n == "@NDP") return p.coprocessor ? 1 : 0;
    if (n == "@KEYBOARD") return probe_enhanced_keyboard(run);
    if (n == "@ANSISYS") return probe_ansi_driver(run);
    if (n == "@OSMAJOR") return run.vars->dos_major;
    if (n == "@OSMINOR") return run.vars->dos_minor;
    if (n == "@NETBIOS") return probe_network_drives(run);
    if (n == "@MACHINEID") return p.model_byte;
    if (n == "@CPU") return probe_cpu(run);
    if (n == "@EMMMAJOR") return ems ? ems->major : 0;
    if (n == "@EMMMINOR") return ems ? ems->minor : 0;
    // An expanded memory page is 16384 bytes, so 64 free pages give 1048576. Sizes are reported
    // only from driver major version 3 on; an older driver still shows its version but has sizes
    // of 0.
    if (n == "@EMMAVAIL") return ems && ems->major >= 3 ? int32_t(ems->free_pages) * 16384 : 0;
    if (n == "@EMMTOTAL") return ems && ems->major >= 3 ? int32_t(ems->total_pages) * 16384 : 0;
    if (n == "@VIDEOMODE") return ui.screen().current_mode();
    if (n == "@VIDEORAM") return ui.screen().video_memory_kb();
    if (n == "@VIDEOGRAPH") return ui.screen().graphics_mode();
    if (n == "@VIDEOMONITOR") return ui.screen().monitor();
    if (n == "@VIDEOCARD") return ui.screen().adapter();
    if (n == "@STACKER") return run.machine.stacker_version();
    if (n == "@COMPLETIONBAR") return 1;
    // Names not listed above start at 0. That covers @FALSE, the switches that begin switched off
    // and every integer function, whose value is set when its handler runs.
    return 0;
}

// Must run before the first variable is inserted, since replacing the context with a fresh one
// discards whatever table and cached pointers it held.
void prepare(run::Run& run, script::ScriptContext& ctx) {
    run.vars->dos_major = run.machine.dos_major();
    run.vars->dos_minor = run.machine.dos_minor();
    run.reader->startup_reset();
    run.tokens->clear_pushed_token();
    ctx = script::ScriptContext{};
    run.tokens->reset_substitution_area();
    run.drive_table->init_drive_table();
    // Copied here because integer_value counts the ports from run.vars and not from the probes.
    run.vars->com_ports = run.machine.probes().com_ports;
    run.vars->lpt_ports = run.machine.probes().lpt_ports;
}

}  // namespace

void register_builtins(run::Run& run, script::ScriptContext& ctx) {
    prepare(run, ctx);
    // Taken before the loop, so an undetectable startup directory is reported before any variable
    // has been created.
    StartupPlace place = startup_place(run);
    for (const Entry& e : entries) {
        Variable* var;
        // The entry is created now, with a handler that stands for "not available", so that it
        // keeps its place in the list order even though its real body arrives later.
        if (e.access == Access::function || e.access == Access::action)
            var = insert_builtin(run, ctx, e.name, e.type, script::builtin_not_available);
        else
            var = insert_var(run, ctx.table, e.name, e.type, flags_of(e.access));
        std::string name = e.name;
        if (e.type == type_integer) var->int_value = integer_value(run, e.name);
        if (name == "@STARTUPDRIVE") var->byte_value = uint8_t(place.drive);
        if (name == "@STARTUPDIR") set_text(run, *var, place.dir.c_str());
        if (name == "@BOOTDRIVE") var->refresh = f_bootdrive;
    }
    // These lookups must follow the loop that creates the names. Code such as f_bootdrive then
    // reaches the output drive through the context without searching by name.
    ctx.name_var = find_variable(ctx.table, "@NAME");
    ctx.version_var = find_variable(ctx.table, "@VERSION");
    ctx.indrive_var = find_variable(ctx.table, "@INDRIVE");
    ctx.outdrive_var = find_variable(ctx.table, "@OUTDRIVE");
    ctx.subdir_var = find_variable(ctx.table, "@SUBDIR");
    // The bodies of the functions and actions take their places in the entries made above.
    register_function_builtins(run, ctx);
}

}  // namespace kaplore::builtins
