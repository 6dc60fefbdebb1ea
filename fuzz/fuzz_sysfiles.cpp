// The AUTOEXEC.BAT and CONFIG.SYS mergers: the input is the user's AUTOEXEC.BAT, then (after a
// NUL byte) CONFIG.SYS, then (after another) the keys; the script asks for every kind of edit.
#include "harness.hpp"

namespace {
const char* const edits = R"(@SETAUTOEXEC
@PATH = "C:\\APP;C:\\APP\\BIN"
@VERBATIM "SETUP /Q"
@SETREPLACE("TEMP", "C:\\TMP")
@SETAPPEND("INCLUDE", "C:\\A;C:\\B")
@SETPREPEND("LIB", "C:\\L")
@ENDAUTOEXEC
@SETCONFIG
@FILES = 30
@BUFFERS = 20
@DEVICE "C:\\APP\\DRIVER.SYS"
@SHELL "C:\\COMMAND.COM /P"
@LASTDRIVE = Z
@STACKS = 9,256
@BREAK @ON
@ENDCONFIG
)";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto [autoexec, rest] = kaplore::fuzz::split_at({reinterpret_cast<const char*>(data), size}, '\0');
    auto [config, keys] = kaplore::fuzz::split_at(rest, '\0');
    kaplore::fuzz::Installation run;
    run.a_files["KAPLORE.DAT"] = std::string(kaplore::fuzz::project_block) + edits;
    run.c_files["AUTOEXEC.BAT"] = std::string(autoexec);
    run.c_files["CONFIG.SYS"] = std::string(config);
    run.keys = keys.empty() ? std::string(6, '\x02') : std::string(keys);
    kaplore::fuzz::run_installer(run);
    return 0;
}
