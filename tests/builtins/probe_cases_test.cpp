// Start-up probes, @MCBSIGNATURE, a machine without COMSPEC, the allocator's own table and
// @CHDIR to a root: each case a machine profile, a script and what the run must leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dos/machine.hpp"
#include "host/profile.hpp"
#include "script_support.hpp"

using kaplore::testing::ScriptRun;
using kaplore::testing::TempDir;
using kaplore::testing::with_project;
namespace dos = kaplore::dos;

namespace {

using Adjust = void (*)(dos::MachineConfig&, const TempDir&);

// Runs one table of cases, each with its own machine. An adjust function changes the machine's
// configuration, often by loading a short profile text through this helper; a script body then
// runs on that machine, and observed turns what it left into text to compare. Variables, the
// current directory and the error stream thus share one list of expectations.
void profile(dos::MachineConfig& config, const TempDir& dir, const char* text) {
    kaplore::host::load_profile_text(text, "case.toml", dir.path(), config);
}

// "@NAME" for a variable's value, "cwd" for C:'s current directory, "err" for the error stream.
std::string observed(ScriptRun& sr, const std::string& what) {
    // The two plain words are handled before the variable lookup; script variables keep their "@",
    // so the names can't clash.
    if (what == "err") return sr.err.str();
    if (what == "cwd") {
        std::string dir;
        // DOS numbers drives from 1 for A:, so 3 is C:.
        sr.machine.machine->get_cwd(3, dir);
        // The directory comes without its leading backslash, so the root is an empty text and
        // shows as a single backslash.
        return "\\" + dir;
    }
    auto* v = sr.var(what);
    // An unknown name gives a readable text, so the comparison fails with the name in its message
    // and no null record is read.
    if (!v) return "<no " + what + ">";
    if (v->type == kaplore::vars::type_integer) return std::to_string(v->int_value);
    // Byte and drive records both keep their value in byte_value, shown here as one character.
    if (v->type == kaplore::vars::type_byte || v->type == kaplore::vars::type_drive)
        return std::string(1, char(v->byte_value));
    return v->text();
}

struct ProbeCase {
    const char* what;
    // A plain function pointer: lambdas in the table must not capture anything, and get the
    // configuration and temporary directory as arguments.
    Adjust adjust;
    std::string body;
    int code;  // -1: the script ran to its end
    std::vector<std::pair<std::string, std::string>> expect;
};

// MOUSE begins at 256, so offset 258 is two bytes into "MSMOUSE" and matches "MOUSE"; 257 starts
// at "SMOUS", and "MOUSEX" runs past the end. HIMEM gives no offset and is found at 0. The scripts
// weight three answers by 1, 10 and 100, so a result of 1 means the first matched and the others
// did not.
const char* const images = R"(
[[probes.resident_images]]
name = "MOUSE"
offset = 256
bytes = "MSMOUSE"
[[probes.resident_images]]
name = "HIMEM"
bytes = "XMSXXXX0"
[probes]
resident_programs = ["MSCDEX"]
)";

void sub_directories(dos::MachineConfig& config, const TempDir& dir) {
    // The folders are made on the host below "c", which stands for drive C:, so that the starting
    // directory set next really exists.
    std::filesystem::create_directories(dir.path() / "c" / "SUB" / "INNER");
    config.cwd = "C:\\SUB\\INNER";
}

TEST(ProbeCases, Table) {
    const std::vector<ProbeCase> cases = {
        {"EMS 3.2 is BCD: major 3, minor 2",
         [](dos::MachineConfig& c, const TempDir& d) {
             // Major times 100 plus minor puts both parts into one number: 3.2 gives 302.
             profile(c, d, "[probes]\nems_kb = 1024\nems_version = \"3.2\"\n");
         },
         "@NUM = (@EMMMAJOR * 100 + @EMMMINOR)",
         -1,
         {{"@NUM", "302"}}},
        {"EMS 4.0",
         [](dos::MachineConfig& c, const TempDir& d) {
             profile(c, d, "[probes]\nems_kb = 1024\nems_version = \"4.0\"\n");
         },
         "@NUM = (@EMMMAJOR * 100 + @EMMMINOR)",
         -1,
         {{"@NUM", "400"}}},
        {"@MCBSIGNATURE at offset 0: a hit in an image, no match on a resident program's name",
         [](dos::MachineConfig& c, const TempDir& d) { profile(c, d, images); },
         "@NUM = (@MCBSIGNATURE(0, \"XMS\") + @MCBSIGNATURE(0, \"M\") * 10 + @MCBSIGNATURE(0, \"MSCDEX\") * 100)",
         -1,
         {{"@NUM", "1"}}},
        {"@MCBSIGNATURE inside an image: the offset counts from the image's start",
         [](dos::MachineConfig& c, const TempDir& d) { profile(c, d, images); },
         "@NUM = (@MCBSIGNATURE(258, \"MOUSE\") + @MCBSIGNATURE(257, \"MOUSE\") * 10 + @MCBSIGNATURE(258, \"MOUSEX\") "
         "* 100)",
         -1,
         {{"@NUM", "1"}}},
        {"a profile without COMSPEC: @GETENV gives nothing, DOS 3 takes @BOOTDRIVE from @OUTDRIVE",
         [](dos::MachineConfig& c, const TempDir& d) {
             // The profile says D, but the expected answer is C from the project's @OUTDRIVE, so
             // the row shows that boot_drive is not used for DOS 3.3.
             profile(c, d, "[probes]\ndos_version = \"3.3\"\nboot_drive = \"D\"\n[environment]\nCOMSPEC = \"\"\n");
         },
         "@TXT = @GETENV(\"COMSPEC\")\n@DEFINEVARS\n@DRIVE @BOOT = @BOOTDRIVE\n@ENDVARS",
         -1,
         {{"@TXT", ""}, {"@BOOTDRIVE", "C"}}},
        {"with COMSPEC, DOS 3 takes @BOOTDRIVE from its drive",
         [](dos::MachineConfig& c, const TempDir& d) {
             // TOML takes single-quoted text literally, so the backslash in the path needs no
             // escape there.
             profile(c, d, "[probes]\ndos_version = \"3.3\"\n[environment]\nCOMSPEC = 'D:\\COMMAND.COM'\n");
         },
         "@TXT = @GETENV(\"COMSPEC\")\n@DEFINEVARS\n@DRIVE @BOOT = @BOOTDRIVE\n@ENDVARS",
         -1,
         {{"@TXT", "D:\\COMMAND.COM"}, {"@BOOTDRIVE", "D"}}},
        {"a budget too small for the allocator's table",
         [](dos::MachineConfig& c, const TempDir&) { c.memory_budget = 16 * 1024 - 1; },
         "@NUM = 1",
         1,
         {{"err", "\n\nFATAL ERROR:s_calloc:init_blocks\n\n"}}},
        {"@CHDIR to C:\\ from a subdirectory", sub_directories, "@CHDIR \"C:\\\\\"", -1, {{"cwd", "\\"}}},
        {"@CHDIR to \\ from a subdirectory", sub_directories, "@CHDIR \"\\\\\"", -1, {{"cwd", "\\"}}},
        {"@CHDIR drops the trailing backslash of a subdirectory",
         sub_directories,
         "@CHDIR(\"C:\\\\SUB\\\\\")",
         -1,
         {{"cwd", "\\SUB"}}},
    };
    for (const ProbeCase& c : cases) {
        ScriptRun sr(with_project(c.body), "ESC", c.adjust);
        // The error stream is added to the message because a run that fails at start-up, as with
        // the small budget, writes there. The check doesn't stop the case, so its expectations are
        // still compared.
        EXPECT_EQ(sr.compile(), c.code) << c.what << ": " << sr.report() << sr.err.str();
        for (const auto& [what, value] : c.expect) EXPECT_EQ(observed(sr, what), value) << c.what;
    }
}

}  // namespace
