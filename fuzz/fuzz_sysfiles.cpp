// The AUTOEXEC.BAT and CONFIG.SYS mergers: the input's first byte picks how the changes are
// made (written over the file, asked first, written beside it or shown), then come the user's
// AUTOEXEC.BAT, (after a NUL byte) CONFIG.SYS and (after another) the keys; the script asks
// for every kind of edit the blocks take.
#include <string>

#include "harness.hpp"

namespace {

const char* const autoexec_edits = R"(
@PATH = "C:\\APP;C:\\APP\\BIN"
@VERBATIM "SETUP /Q"
@SETREPLACE("TEMP", "C:\\TMP")
@SETAPPEND("INCLUDE", "C:\\A;C:\\B")
@SETPREPEND("LIB", "C:\\L")
@ENDAUTOEXEC
)";

const char* const config_edits = R"(
@FILES = 30
@BUFFERS = 20
@DEVICE = "C:\\APP\\DRIVER.SYS"
@DEVICE = "C:\\APP\\MOUSE.SYS /Q"
@LASTDRIVE = Z
@ENDCONFIG
)";

const char* const modes[] = {"@OVERWRITE", "@ASKOVERWRITE", "@DISKPROTO", "@SCREENPROTO"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string mode = modes[data[0] % 4];
    auto [autoexec, rest] = kaplore::fuzz::split_at({reinterpret_cast<const char*>(data + 1), size - 1}, '\0');
    auto [config, keys] = kaplore::fuzz::split_at(rest, '\0');
    kaplore::fuzz::Installation run;
    run.a_files["KAPLORE.DAT"] = std::string(kaplore::fuzz::project_block) + "@SETAUTOEXEC\n" + mode + autoexec_edits +
                                 "@SETCONFIG\n" + mode + config_edits;
    run.c_files["AUTOEXEC.BAT"] = std::string(autoexec);
    run.c_files["CONFIG.SYS"] = std::string(config);
    run.keys = keys.empty() ? std::string(6, '\x02') : std::string(keys);
    kaplore::fuzz::run_installer(run);
    return 0;
}
