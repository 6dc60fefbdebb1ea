// The AUTOEXEC.BAT editor in place (@OVERWRITE): before and after texts of the file.
#include <gtest/gtest.h>

#include "sysfiles_run.hpp"

namespace kaplore {
namespace {

using testing::SysfilesRun;

// Wraps directive lines in an @OVERWRITE block. The line break before @ENDAUTOEXEC comes from
// here, so the directives need none at their end.
std::string overwrite_block(const std::string& directives) {
    return "@SETAUTOEXEC\n@OVERWRITE\n" + directives + "\n@ENDAUTOEXEC\n";
}

struct MergeCase {
    const char* what;
    const char* before;
    const char* directives;  // script lines inside the block (script escapes: \\ is one backslash)
    const char* after;
};

// gtest finds this overload by argument-dependent lookup and prints the row's description on a
// failure instead of the raw bytes of four pointers.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.what; }

class AutoexecMerge : public ::testing::TestWithParam<MergeCase> {};

// Runs the row's block and compares both resulting files in full, line ends included. The backup
// is expected for each row, also for those whose text does not change.
TEST_P(AutoexecMerge, EditsTheFileAndKeepsTheOriginalAsBackup) {
    const MergeCase& c = GetParam();
    SysfilesRun r;
    r.put("AUTOEXEC.BAT", c.before);
    EXPECT_EQ(r.run(overwrite_block(c.directives)), 0) << r.transcript();
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), c.after);
    EXPECT_EQ(r.get("AUTOEXEC.BAK"), c.before);
}

// Most directives are raw strings, so C:\\APP reaches the script with both backslashes and is read
// there as C:\APP; rows needing a line break use ordinary strings with four backslashes. Nodes are
// compared as whole entries, ignoring case: C:\APP\BIN does not count as C:\APP, and \APP is no
// entry of PATH=C:\APP. The character after \x1A must not be a hex digit, or C++ would take it
// into the escape; the g of garbage ends it.
const MergeCase merge_cases[] = {
    {"a node is appended to the PATH line", "PATH C:\\DOS\r\n", R"(@PATH = "C:\\APP")", "PATH C:\\DOS;C:\\APP\r\n"},
    {"a node present in any letter case is not added", "PATH=C:\\APP;C:\\DOS\r\n", R"(@PATH = "c:\\app")",
     "PATH=C:\\APP;C:\\DOS\r\n"},
    {"a longer entry does not hold the node", "PATH=C:\\APP\\BIN\r\n", R"(@PATH "C:\\APP")",
     "PATH=C:\\APP\\BIN;C:\\APP\r\n"},
    {"a node must start an entry to count as present", "PATH=C:\\APP\r\n", R"(@PATH "\\APP")",
     "PATH=C:\\APP;\\APP\r\n"},
    {"a node given twice is added once", "PATH C:\\DOS\r\n", R"(@PATH = "C:\\APP;c:\\app")",
     "PATH C:\\DOS;C:\\APP\r\n"},
    {"the line is upper-cased, the new node keeps its case", "path c:\\dos\r\n", R"(@PATH = "C:\\App")",
     "PATH C:\\DOS;C:\\App\r\n"},
    {"a bare PATH gets a blank before the nodes", "PATH\r\n", R"(@PATH = "C:\\APP;C:\\BIN")",
     "PATH C:\\APP;C:\\BIN\r\n"},
    {"a PATH line ending in ';' gets no second one", "PATH=C:\\DOS;\r\n", R"(@PATH = "C:\\APP")",
     "PATH=C:\\DOS;C:\\APP\r\n"},
    {"SET PATH= is the PATH statement", "SET PATH=C:\\DOS\r\n", R"(@PATH = "C:\\APP")", "SET PATH=C:\\DOS;C:\\APP\r\n"},
    {"a bare SET PATH gets '='", "SET PATH\r\n", R"(@PATH = "C:\\APP")", "SET PATH=C:\\APP\r\n"},
    {"@PATH is no PATH statement: a new line is appended", "@PATH C:\\DOS\r\n", R"(@PATH = "C:\\APP")",
     "@PATH C:\\DOS\r\nPATH=C:\\APP\r\n"},
    {"SET PATHEXT is no PATH statement", "SET PATHEXT=X\r\n", R"(@PATH = "C:\\APP")",
     "SET PATHEXT=X\r\nPATH=C:\\APP\r\n"},
    {"a command whose name begins with PATH is no PATH statement", "PATHFIX /Q\r\n", R"(@PATH = "C:\\APP")",
     "PATHFIX /Q\r\nPATH=C:\\APP\r\n"},
    {"only the first PATH statement is merged", "PATH C:\\DOS\r\nPATH C:\\X\r\n", R"(@PATH = "C:\\APP")",
     "PATH C:\\DOS;C:\\APP\r\nPATH C:\\X\r\n"},
    {"a new PATH line is upper case and has each node once", "ECHO OFF\r\n", R"(@PATH = "c:\\app; C:\\APP;c:\\bin")",
     "ECHO OFF\r\nPATH=C:\\APP;C:\\BIN\r\n"},
    {"@SETREPLACE normalises the spacing", "set temp = c:\\tmp\r\n", R"(@SETREPLACE("TEMP", "C:\\TEMP"))",
     "set temp=C:\\TEMP\r\n"},
    {"@SETREPLACE with the same value keeps it", "SET TEMP=c:\\temp\r\n", R"(@SETREPLACE("temp", "C:\\TEMP"))",
     "SET TEMP=c:\\temp\r\n"},
    {"@SETREPLACE keeps the line's '@'", "@SET TEMP=C:\\OLD\r\n", R"(@SETREPLACE("TEMP", "C:\\NEW"))",
     "@SET TEMP=C:\\NEW\r\n"},
    {"@SETAPPEND adds the missing node at the end", "SET LIB=C:\\C\\LIB\r\n", R"(@SETAPPEND("LIB", "C:\\APP\\LIB"))",
     "SET LIB=C:\\C\\LIB;C:\\APP\\LIB\r\n"},
    {"@SETAPPEND of a present node changes nothing", "SET LIB=C:\\C\\LIB;C:\\APP\\LIB\r\n",
     R"(@SETAPPEND("LIB", "c:\\app\\lib"))", "SET LIB=C:\\C\\LIB;C:\\APP\\LIB\r\n"},
    {"@SETPREPEND puts the nodes in front", "SET INCLUDE=C:\\X\r\n", R"(@SETPREPEND("INCLUDE", "C:\\A;C:\\B"))",
     "SET INCLUDE=C:\\A;C:\\B;C:\\X\r\n"},
    {"the old value keeps what is no file name character", "SET OPT=C:\\MY DIR;X\r\n", R"(@SETAPPEND("OPT", "C:\\Z"))",
     "SET OPT=C:\\MY DIR;X;C:\\Z\r\n"},
    {"a SET line whose first word PATH is no PATH statement is still merged", "SET PATHEXT=.COM\r\n",
     R"(@SETREPLACE("PATHEXT", ".EXE"))", "SET PATHEXT=.EXE\r\n"},
    {"an append of nothing to an unset variable adds no line", "ECHO OFF\r\n", R"(@SETAPPEND("LIB", " ; "))",
     "ECHO OFF\r\n"},
    {"a SET for another variable is copied", "SET TEMPO=1\r\n", R"(@SETREPLACE("TEMP", "C:\\T"))",
     "SET TEMPO=1\r\nSET TEMP=C:\\T\r\n"},
    {"unset variables are added in script order", "ECHO OFF\r\n",
     "@SETREPLACE(\"B\", \"2\")\n@SETAPPEND(\"A\", \"C:\\\\X;C:\\\\Y\")",
     "ECHO OFF\r\nSET B=2\r\nSET A=C:\\X;C:\\Y\r\n"},
    {"a verbatim line present as 'echo off' is not added", "echo off\r\n", R"(@VERBATIM "\@ECHO OFF")", "echo off\r\n"},
    {"a missing verbatim line is appended", "ECHO OFF\r\n", R"(@VERBATIM "C:\\APP\\START.EXE /Q")",
     "ECHO OFF\r\nC:\\APP\\START.EXE /Q\r\n"},
    {"additions come in the order PATH, SET, verbatim", "ECHO OFF\r\n",
     "@VERBATIM \"LOADHIGH APP\"\n@SETREPLACE(\"T\", \"1\")\n@PATH = \"C:\\\\APP\"",
     "ECHO OFF\r\nPATH=C:\\APP\r\nSET T=1\r\nLOADHIGH APP\r\n"},
    {"bare line feeds become CR/LF, blank lines stay", "ECHO OFF\n\n   \nPATH C:\\DOS\n", R"(@PATH "C:\\APP")",
     "ECHO OFF\r\n\r\n   \r\nPATH C:\\DOS;C:\\APP\r\n"},
    {"a last line without line end is merged", "PATH C:\\DOS", R"(@PATH "C:\\APP")", "PATH C:\\DOS;C:\\APP\r\n"},
    {"the file ends at Ctrl-Z", "ECHO OFF\r\nPATH C:\\DOS\r\n\x1Agarbage\r\n", R"(@PATH "C:\\APP")",
     "ECHO OFF\r\nPATH C:\\DOS;C:\\APP\r\n"},
    {"one trailing blank is dropped from a copied line", "ECHO OFF  \r\n", R"(@VERBATIM "X")", "ECHO OFF \r\nX\r\n"},
};

// gtest accepts only letters, digits and underscores in these names, so the suffix is the row's
// index and not its description. A row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, AutoexecMerge, ::testing::ValuesIn(merge_cases),
                         [](const ::testing::TestParamInfo<MergeCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

// A node that would make the PATH line too long is reported and left out, while the other
// directives of the block still take effect.
TEST(AutoexecEditor, APathStatementThatWouldPassTheCommandLineLimitIsRefusedAndTheRestGoesOn) {
    SysfilesRun r;
    // This line has 8 + 110 = 118 characters, within the limit of 127. Adding ;C:\APPLICATION\BIN
    // would take 19 more and give 137.
    std::string long_path = "PATH=C:\\" + std::string(110, 'D');
    r.put("AUTOEXEC.BAT", long_path + "\r\n");
    ASSERT_EQ(r.run(overwrite_block(R"(@PATH "C:\\APPLICATION\\BIN"
@SETREPLACE("T", "1"))")),
              0);
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), long_path + "\r\nSET T=1\r\n");
    EXPECT_TRUE(r.shown("The directory \"C:\\APPLICATION\\BIN\" for the PATH statement"));
    EXPECT_TRUE(r.shown("more than 127 characters, the command line limit."));
}

// ESC during the merge must undo it: the file has its old content again and no backup is left
// beside it.
TEST(AutoexecEditor, EscInTheMiddleOfTheMergeGivesTheOriginalFileBack) {
    SysfilesRun r("ESC ENTER");
    // The PATH line already has 8 + 120 = 128 characters, so adding ;C:\APP passes the limit, and
    // this comes up while the REM line behind it is still to be copied.
    std::string before = "ECHO OFF\r\nPATH=C:\\" + std::string(120, 'D') + "\r\nREM the rest\r\n";
    r.put("AUTOEXEC.BAT", before);
    r.run(overwrite_block(R"(@PATH "C:\\APP")"));
    EXPECT_TRUE(r.shown("Execution terminated."));
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), before);
    EXPECT_FALSE(r.exists("AUTOEXEC.BAK"));
}

// Index 2 is drive C:, counted from A: at 0. The unused parameter is there to fit the signature of
// the setup function that SysfilesRun takes.
void full_disk_after_20_bytes(dos::MachineConfig& config, const testing::TempDir&) { config.drives[2].free_bytes = 20; }

TEST(AutoexecEditor, AFullDiskWhileWritingGivesTheOriginalFileBack) {
    SysfilesRun r("ESC ENTER ESC ENTER", full_disk_after_20_bytes);
    // The first line takes 10 bytes and the second 47, so a copy outgrows the 20 free bytes with
    // the REM line, before PATH is reached.
    std::string before = "ECHO OFF\r\nREM a line long enough to pass the free space\r\nPATH C:\\DOS\r\n";
    r.put("AUTOEXEC.BAT", before);
    r.run(overwrite_block(R"(@PATH "C:\\APP")"));
    EXPECT_TRUE(r.shown("Drive C: only has")) << r.transcript();
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), before);
}

// Feeding the first run's output back as input shows that each directive recognises its own
// earlier work: the path node, the LIB node, the TEMP value and the verbatim line are all found
// present.
TEST(AutoexecEditor, ASecondRunOfTheSameScriptChangesNothing) {
    const std::string block = overwrite_block(R"(@PATH "C:\\APP"
@SETAPPEND("LIB", "C:\\APP\\LIB")
@SETREPLACE("TEMP", "C:\\TEMP")
@VERBATIM "\@ECHO OFF")");
    // LIB stands before PATH here although the script names PATH first: existing lines are changed
    // where they stand, while TEMP and the verbatim line are added at the end.
    const std::string before = "SET LIB=C:\\C\\LIB\r\nPATH C:\\DOS\r\n";
    std::string first;
    {
        // The scope ends the first run before the second one starts; the file text kept in first
        // is what is handed on.
        SysfilesRun r;
        r.put("AUTOEXEC.BAT", before);
        ASSERT_EQ(r.run(block), 0);
        first = r.get("AUTOEXEC.BAT");
        EXPECT_EQ(first,
                  "SET LIB=C:\\C\\LIB;C:\\APP\\LIB\r\nPATH C:\\DOS;C:\\APP\r\nSET TEMP=C:\\TEMP\r\n@ECHO OFF\r\n");
        EXPECT_TRUE(r.shown("The node \"C:\\APP\" has been added to the existing PATH command"));
        EXPECT_TRUE(r.shown("The AUTOEXEC.BAT file on drive C: has been created/modified."));
        EXPECT_TRUE(r.shown("The original AUTOEXEC.BAT file has been renamed to AUTOEXEC.BAK"));
    }
    SysfilesRun again;
    again.put("AUTOEXEC.BAT", first);
    ASSERT_EQ(again.run(block), 0);
    EXPECT_EQ(again.get("AUTOEXEC.BAT"), first);
    EXPECT_TRUE(again.shown("No changes need to be made to AUTOEXEC.BAT."));
}

// With no file to keep there is nothing to rename, so neither a backup nor the message about one
// may appear.
TEST(AutoexecEditor, WithoutAFileTheFileIsCreatedHoldingOnlyTheAdditions) {
    SysfilesRun r;
    ASSERT_EQ(r.run(overwrite_block(R"(@PATH "C:\\APP"
@VERBATIM "APP /INIT")")),
              0);
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), "PATH=C:\\APP\r\nAPP /INIT\r\n");
    EXPECT_FALSE(r.exists("AUTOEXEC.BAK"));
    EXPECT_TRUE(r.shown("File AUTOEXEC.BAT will be created on drive C:"));
    EXPECT_TRUE(r.shown("The AUTOEXEC.BAT file on drive C: has been created/modified."));
    EXPECT_FALSE(r.shown("has been renamed to"));
}

// The value ";" holds no node, so there is no line to add, and no empty AUTOEXEC.BAT may remain
// from the attempt.
TEST(AutoexecEditor, AFileMadeForAdditionsIsNotLeftEmpty) {
    SysfilesRun r;
    ASSERT_EQ(r.run(overwrite_block(R"(@SETAPPEND("LIB", ";"))")), 0);
    EXPECT_FALSE(r.exists("AUTOEXEC.BAT"));
    EXPECT_TRUE(r.shown("No changes need to be made to AUTOEXEC.BAT."));
}

// An earlier backup must not block the rename. Its content is lost, and the new one holds the file
// as it was before this run.
TEST(AutoexecEditor, AnOldBackupIsReplacedByTheFileAsItWas) {
    SysfilesRun r;
    r.put("AUTOEXEC.BAK", "OLD BACKUP\r\n");
    r.put("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    ASSERT_EQ(r.run(overwrite_block(R"(@PATH "C:\\APP")")), 0);
    EXPECT_EQ(r.get("AUTOEXEC.BAK"), "PATH C:\\DOS\r\n");
}

// Both runs make the same edit; @TERSE silences the report of it, not the edit.
TEST(AutoexecEditor, ChangesAreReportedUnlessTerse) {
    SysfilesRun loud;
    loud.put("AUTOEXEC.BAT", "SET TEMP=C:\\OLD\r\n");
    ASSERT_EQ(loud.run(overwrite_block(R"(@SETREPLACE("TEMP", "C:\\NEW"))")), 0);
    EXPECT_TRUE(loud.shown("The variable \"TEMP\" has been changed to equal \"C:\\NEW\""));

    SysfilesRun quiet;
    quiet.put("AUTOEXEC.BAT", "SET TEMP=C:\\OLD\r\n");
    ASSERT_EQ(quiet.run(overwrite_block("@TERSE\n"
                                        R"(@SETREPLACE("TEMP", "C:\\NEW"))")),
              0);
    EXPECT_EQ(quiet.get("AUTOEXEC.BAT"), "SET TEMP=C:\\NEW\r\n");
    EXPECT_FALSE(quiet.shown("The variable \"TEMP\""));
}

// The 60 REM lines come to 2,990 bytes and the ECHO line to 305 characters. Both must be copied
// whole, and the script must still be readable afterwards for its @FINISH block.
TEST(AutoexecEditor, LongFilesAndLongLinesPassWholeAndTheFinishBlockStillReadsTheScript) {
    SysfilesRun r;
    std::string before;
    for (int i = 0; i < 60; ++i)
        before += "REM line " + std::to_string(i) + " of a file longer than one read block\r\n";
    std::string long_line = "ECHO " + std::string(300, 'x');
    before += long_line + "\r\nPATH C:\\DOS\r\n";
    r.put("AUTOEXEC.BAT", before);
    ASSERT_EQ(r.run(overwrite_block(R"(@PATH "C:\\APP")") + "@FINISH\nAll done.@PAUSE\n@ENDFINISH\n"), 0)
        << r.transcript();
    // PATH is the last line, so the expected text is the input with the node put in before the
    // final CR/LF.
    std::string after = before.substr(0, before.size() - 2) + ";C:\\APP\r\n";
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), after);
    EXPECT_TRUE(r.shown("All done."));
}

// @OVERWRITE alone is no reason to touch a file: AUTOEXEC.BAT gets no backup, and the absent
// CONFIG.SYS is not created. The key list is empty, so the run is expected to need no answer.
TEST(AutoexecEditor, ABlockWithoutDirectivesLeavesTheFilesAlone) {
    SysfilesRun r("");
    r.put("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    EXPECT_EQ(r.run("@SETAUTOEXEC\n@TERSE\n@OVERWRITE\n@ENDAUTOEXEC\n@SETCONFIG\n@OVERWRITE\n@ENDCONFIG\n"), 0);
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), "PATH C:\\DOS\r\n");
    EXPECT_FALSE(r.exists("AUTOEXEC.BAK"));
    EXPECT_FALSE(r.exists("CONFIG.SYS"));
}

}  // namespace
}  // namespace kaplore
