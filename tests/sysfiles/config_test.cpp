// The CONFIG.SYS editor in place (@OVERWRITE): before and after texts of the file.
#include <gtest/gtest.h>

#include "sysfiles_run.hpp"

namespace kaplore {
namespace {

using testing::SysfilesRun;

// The line break before @ENDCONFIG is added here, so directives are passed without one.
std::string config_block(const std::string& directives) {
    return "@SETCONFIG\n@OVERWRITE\n" + directives + "\n@ENDCONFIG\n";
}

struct ConfigCase {
    const char* what;
    const char* before;
    const char* directives;
    const char* after;
};

// Makes gtest show the description of a failing row instead of its pointers.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.what; }

class ConfigMerge : public ::testing::TestWithParam<ConfigCase> {};

// The backup is compared for each row, including those where the merge changes nothing.
TEST_P(ConfigMerge, EditsTheFileAndKeepsTheOriginalAsBackup) {
    const ConfigCase& c = GetParam();
    SysfilesRun r;
    r.put("CONFIG.SYS", c.before);
    EXPECT_EQ(r.run(config_block(c.directives)), 0) << r.transcript();
    EXPECT_EQ(r.get("CONFIG.SYS"), c.after);
    EXPECT_EQ(r.get("CONFIG.BAK"), c.before);
}

// Figures are raised but not lowered: 20 becomes 30, 40 stays, and BUFFERS=10,4 with 20 requested
// becomes 20,4. Drive letters follow the same rule. Drivers are matched by file name without
// directory or parameters, so C:\DOS\ANSI.SYS conflicts with C:\APP\ANSI.SYS /X: the old line is
// disabled where it stands and the new one goes to the end. Missing lines are added in a fixed
// order, not in script order.
const ConfigCase config_cases[] = {
    {"FILES is raised", "FILES=20\r\n", "@FILES = 30", "FILES=30\r\n"},
    {"FILES is never lowered", "FILES=40\r\n", "@FILES = 30", "FILES=40\r\n"},
    {"FILES equal to the request stays as written", "files = 30\r\n", "@FILES = 30", "files = 30\r\n"},
    {"BUFFERS is raised and keeps its second figure", "BUFFERS=10,4\r\n", "@BUFFERS = 20", "BUFFERS=20,4\r\n"},
    {"a BUFFERS value that is no number is replaced", "BUFFERS=lots\r\n", "@BUFFERS = 20", "BUFFERS=20\r\n"},
    {"LASTDRIVE=Z stays with E requested", "LASTDRIVE=Z\r\n", "@LASTDRIVE = E", "LASTDRIVE=Z\r\n"},
    {"LASTDRIVE=D becomes E", "lastdrive d\r\n", "@LASTDRIVE = e", "LASTDRIVE=E\r\n"},
    {"missing lines come after the file: DEVICE, FILES, LASTDRIVE, BUFFERS", "BREAK=ON\r\n",
     "@BUFFERS = 15\n@LASTDRIVE = F\n@FILES = 25\n@DEVICE = \"C:\\\\APP\\\\APP.SYS\"",
     "BREAK=ON\r\nDEVICE=C:\\APP\\APP.SYS\r\nFILES=25\r\nLASTDRIVE=F\r\nBUFFERS=15\r\n"},
    {"an entry for the same driver is disabled with REM", "DEVICE=C:\\DOS\\ANSI.SYS\r\nFILES=30\r\n",
     R"(@DEVICE = "C:\\APP\\ANSI.SYS /X")",
     "REM DEVICE=C:\\DOS\\ANSI.SYS\r\nFILES=30\r\nDEVICE=C:\\APP\\ANSI.SYS /X\r\n"},
    {"DEVICEHIGH counts as an entry for the driver", "DEVICEHIGH=C:\\DOS\\ANSI.SYS\r\n",
     R"(@DEVICE = "C:\\APP\\ANSI.SYS")", "REM DEVICEHIGH=C:\\DOS\\ANSI.SYS\r\nDEVICE=C:\\APP\\ANSI.SYS\r\n"},
    {"a line for another driver is copied", "DEVICE=C:\\DOS\\HIMEM.SYS\r\n", R"(@DEVICE = "C:\\APP\\ANSI.SYS")",
     "DEVICE=C:\\DOS\\HIMEM.SYS\r\nDEVICE=C:\\APP\\ANSI.SYS\r\n"},
    {"a line that already reads as requested stays and is not added again",
     "device=c:\\app\\ansi.sys /x\r\nFILES=30\r\n", R"(@DEVICE = "C:\\APP\\ANSI.SYS /X")",
     "device=c:\\app\\ansi.sys /x\r\nFILES=30\r\n"},
    {"CR/LF endings, blank lines and a Ctrl-Z end", "FILES=8\n\nBREAK=ON\r\n\x1A", "@FILES = 20",
     "FILES=20\r\n\r\nBREAK=ON\r\n"},
};

// Indices give valid gtest names; the descriptions, with their blanks and punctuation, would not.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigMerge, ::testing::ValuesIn(config_cases),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

// Makes the machine report DOS 3.30; the minor version is given as 30, not 3.
void dos_330(dos::MachineConfig& config, const testing::TempDir&) {
    config.probes.dos_major = 3;
    config.probes.dos_minor = 30;
}

// The same input on the default machine gets a REM in front of the old line, as the table above
// expects. Here the line has to vanish instead, while FILES stays.
TEST(ConfigEditor, BeforeDos4AnEntryForTheSameDriverIsDropped) {
    SysfilesRun r("ENTER ENTER ENTER", dos_330);
    r.put("CONFIG.SYS", "DEVICE=C:\\DOS\\ANSI.SYS\r\nFILES=30\r\n");
    ASSERT_EQ(r.run(config_block(R"(@DEVICE = "C:\\APP\\ANSI.SYS /X")")), 0) << r.transcript();
    EXPECT_EQ(r.get("CONFIG.SYS"), "FILES=30\r\nDEVICE=C:\\APP\\ANSI.SYS /X\r\n");
}

// All three existing values start below the request, so each message names the old and the new
// one. The driver has no entry yet and is reported as an added line.
TEST(ConfigEditor, ChangesAreReported) {
    SysfilesRun r;
    r.put("CONFIG.SYS", "FILES=20\r\nBUFFERS=5\r\nLASTDRIVE=D\r\n");
    ASSERT_EQ(r.run(config_block("@FILES = 30\n@BUFFERS = 10\n@LASTDRIVE = E\n@DEVICE = \"X.SYS\"")), 0);
    EXPECT_TRUE(r.shown("The FILES= size has been increased from 20 to 30"));
    EXPECT_TRUE(r.shown("The BUFFERS= size has been increased from 5 to 10"));
    EXPECT_TRUE(r.shown("The LASTDRIVE= letter has been increased from D to E"));
    EXPECT_TRUE(r.shown("The line \"DEVICE=X.SYS\" has been added."));
    EXPECT_TRUE(r.shown("The CONFIG.SYS file on drive C: has been created/modified."));
}

// Each block works on its own file within the same run, so the second edit must come out as it
// would alone, with its own backup.
TEST(ConfigEditor, BothFilesAreEditedInOneRun) {
    SysfilesRun r;
    r.put("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    r.put("CONFIG.SYS", "FILES=20\r\n");
    ASSERT_EQ(r.run("@SETAUTOEXEC\n@OVERWRITE\n@PATH \"C:\\\\APP\"\n@ENDAUTOEXEC\n" + config_block("@FILES = 30")), 0);
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), "PATH C:\\DOS;C:\\APP\r\n");
    EXPECT_EQ(r.get("CONFIG.SYS"), "FILES=30\r\n");
    EXPECT_EQ(r.get("CONFIG.BAK"), "FILES=20\r\n");
}

}  // namespace
}  // namespace kaplore
