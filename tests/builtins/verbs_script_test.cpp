// File verbs and file built-ins run from scripts on mapped drives, checked on the host tree.
#include <gtest/gtest.h>

#include <fstream>

#include "builtins/builtins_calc.hpp"
#include "dos/machine.hpp"
#include "script_support.hpp"

using kaplore::testing::ScriptRun;
using kaplore::testing::with_project;
namespace fs = std::filesystem;

namespace {

// C: as in every test machine, D: a second hard disk.
void with_d(kaplore::dos::MachineConfig& config, const kaplore::testing::TempDir& dir) {
    // Drives are indexed with A: as 0, so slot 3 is D:. Its root is the host folder "d" under the
    // test's temporary directory.
    config.drives[3].kind = kaplore::dos::DriveKind::hard;
    config.drives[3].root = dir.subdir("d").string();
}

// Host-side view of the folders behind C: and D:. It only works out paths from the machine's
// temporary directory, so the ScriptRun has to exist first, and files have to be put in place
// before compile() runs the script. The folder d is a DOS drive only when with_d was passed to the
// run.
struct Tree {
    explicit Tree(const ScriptRun& sr) : c(sr.machine.dir.path() / "c"), d(sr.machine.dir.path() / "d") {}
    // Missing parent folders are made on the way, and binary mode keeps CR LF and Ctrl-Z bytes
    // exactly as the test spells them.
    void put(const fs::path& file, const std::string& bytes) const {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, so comparing with non-empty text also proves that
    // the file exists.
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path c, d;
};

// About 400 days back: a copy stamped with the present moment would miss the two-second tolerance
// by far.
fs::file_time_type a_past_time() { return fs::file_time_type::clock::now() - std::chrono::hours(24 * 400); }

}  // namespace

TEST(CopyVerb, IntoADirectoryUnderOwnNamesKeepingTheDate) {
    // The script says d:\data while the host folder is DATA, so the name lookup has to ignore case
    // for this to work.
    ScriptRun sr(with_project("@COPY(\"d:\\\\data\\\\*.dat\", \"C:\\\\APP\")"), "ESC", with_d);
    Tree t(sr);
    t.put(t.d / "DATA" / "ONE.DAT", "one");
    t.put(t.d / "DATA" / "TWO.DAT", "two!");
    t.put(t.d / "DATA" / "SKIP.TXT", "no");
    fs::create_directories(t.c / "APP");
    auto when = a_past_time();
    fs::last_write_time(t.d / "DATA" / "ONE.DAT", when);
    // The tests here take -1 as the result of a run that went through; the report is printed when
    // it is something else.
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_EQ(Tree::read(t.c / "APP" / "ONE.DAT"), "one");
    EXPECT_EQ(Tree::read(t.c / "APP" / "TWO.DAT"), "two!");
    EXPECT_FALSE(fs::exists(t.c / "APP" / "SKIP.TXT"));
    auto kept = fs::last_write_time(t.c / "APP" / "ONE.DAT");
    // DOS file times have two-second steps, so a kept date may differ from the host's finer one by
    // that much.
    EXPECT_LE(std::chrono::abs(kept - when), std::chrono::seconds(2));
}

TEST(CopyVerb, WildcardTargetAndSingleFileTarget) {
    // Four target forms: "*.TXT" takes the base name from README, the blanks after NOTES.DOC are
    // dropped, a source pattern without a match is no error, and a trailing backslash names a
    // directory to copy into.
    ScriptRun sr(with_project("@COPY(\"D:\\\\README\", \"C:\\\\APP\\\\*.TXT\")\n"
                              "@COPY(\"D:\\\\README\", \"C:\\\\APP\\\\NOTES.DOC  \")\n"
                              "@COPY(\"D:\\\\NOTHING*.*\", \"C:\\\\APP\")\n"
                              "@COPY(\"D:\\\\README\", \"C:\\\\APP\\\\SUB\\\\\")"),
                 "ESC", with_d);
    Tree t(sr);
    t.put(t.d / "README", "read me");
    fs::create_directories(t.c / "APP" / "SUB");
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_EQ(Tree::read(t.c / "APP" / "README.TXT"), "read me");
    EXPECT_EQ(Tree::read(t.c / "APP" / "SUB" / "README"), "read me");
    EXPECT_EQ(Tree::read(t.c / "APP" / "NOTES.DOC"), "read me");
    // The three entries are README.TXT, NOTES.DOC and SUB. A name made with its trailing blanks,
    // or something left by the copy without a match, would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.c / "APP"), fs::directory_iterator()), 3);
}

TEST(FileVerbs, RenameChmodDelete) {
    // The order of the statements matters: @CHMOD clears read-only on the whole folder, so
    // @FILEATTR has to come after it for KEEP.TXT to end up read-only, and the rename comes first
    // so that A.BAK is among the files changed.
    ScriptRun sr(
        with_project("@RENAME(\"C:\\\\APP\\\\*.OLD\", \"*.BAK\")\n"
                     "@CHMOD(\"C:\\\\APP\\\\*.*\", \"R-A+\")\n"
                     "@FILEATTR(\"C:\\\\APP\\\\KEEP.TXT\", \"R+\")\n"
                     "@DELETE(\"C:\\\\APP\\\\*.TMP\")"));
    Tree t(sr);
    t.put(t.c / "APP" / "A.OLD", "a");
    t.put(t.c / "APP" / "B.OLD", "b-old");
    t.put(t.c / "APP" / "B.BAK", "b-bak");
    t.put(t.c / "APP" / "KEEP.TXT", "k");
    t.put(t.c / "APP" / "X.TMP", "x");
    // Without owner write permission the file is read-only to DOS. The rename has to succeed all
    // the same, and R- then has a bit to clear.
    fs::permissions(t.c / "APP" / "A.OLD", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_EQ(Tree::read(t.c / "APP" / "A.BAK"), "a");
    EXPECT_EQ(Tree::read(t.c / "APP" / "B.OLD"), "b-old");  // B.BAK was there already
    EXPECT_EQ(Tree::read(t.c / "APP" / "B.BAK"), "b-bak");
    EXPECT_FALSE(fs::exists(t.c / "APP" / "X.TMP"));

    auto& machine = *sr.machine.machine;
    uint8_t attributes = 0;
    ASSERT_EQ(machine.get_attributes("C:\\APP\\A.BAK", attributes), 0);
    // The mask looks at two bits at once: the result equals archive alone only if A+ set its bit
    // and R- cleared the other.
    EXPECT_EQ(attributes & (kaplore::dos::attr::read_only | kaplore::dos::attr::archive), kaplore::dos::attr::archive);
    EXPECT_NE(fs::status(t.c / "APP" / "A.BAK").permissions() & fs::perms::owner_write, fs::perms::none);
    ASSERT_EQ(machine.get_attributes("C:\\APP\\KEEP.TXT", attributes), 0);
    EXPECT_NE(attributes & kaplore::dos::attr::read_only, 0);
}

TEST(FileVerbs, MkdirMakesEveryLevelAndRestoresTheCurrentPlace) {
    // C: gets OLD as its current directory while D: is the current drive. APP does not exist yet,
    // so the first @MKDIR has two levels to make and must leave both settings as they were.
    ScriptRun sr(
        with_project("@CHDRIVE D\n@CHDIR(\"C:\\\\OLD\")\n@MKDIR(\"C:\\\\APP\\\\BIN\\\\\")\n@MKDIR(\"REL\\\\SUB\")\n"
                     "@RMDIR(\"C:\\\\GONE\\\\\")\n@GETSTRING @TXT\n[@GETCWD('C')] [@GETCWD]\n@ENDSTRING"),
        "ENTER ESC", with_d);
    Tree t(sr);
    fs::create_directories(t.c / "OLD");
    fs::create_directories(t.c / "GONE");
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_TRUE(fs::is_directory(t.c / "APP" / "BIN"));
    EXPECT_TRUE(fs::is_directory(t.d / "REL" / "SUB"));  // relative to D:'s current directory
    EXPECT_FALSE(fs::exists(t.c / "GONE"));
    auto& machine = *sr.machine.machine;
    // current_drive() counts A: as 0, so 3 is D:.
    EXPECT_EQ(machine.current_drive(), 3);
    std::string cwd;
    // get_cwd() counts A: as 1, so the same number 3 means C: here. The path comes back without
    // drive letter or leading backslash.
    machine.get_cwd(3, cwd);
    EXPECT_EQ(cwd, "OLD");
    EXPECT_NE(sr.transcript().find("[C:\\OLD] [D:\\]"), std::string::npos) << sr.transcript();
}

TEST(FileVerbs, ErrorsOfTheVerbs) {
    // Pairs a statement with a piece of the message it must produce. '5' is no drive letter at
    // all, while 'Q' is a letter without a drive behind it; the two get different messages.
    struct Case {
        const char *statement, *report;
    } cases[] = {
        {"@RENAME(\"C:\\\\*.TXT\", \"D:X.TXT\")", "Drive specified in second argument to @Rename()"},
        {"@CHDIR C:", "a directory"},
        {"@CHDRIVE 5", "a drive letter"},
        {"@DISPLAY\n@GETCWD('5')\n@ENDDISPLAY", "Drive specified in @GetCwd() is not a valid drive"},
        {"@DISPLAY\n@GETCWD('Q')\n@ENDDISPLAY", "Drive specified in @GetCwd() is not available"},
    };
    for (const Case& c : cases) {
        // A new run for each case keeps the messages of one statement out of the report searched
        // for the next.
        ScriptRun sr(with_project(c.statement));
        sr.compile();
        EXPECT_NE(sr.report().find(c.report), std::string::npos) << c.statement << "\n" << sr.report();
    }
}

TEST(FileBuiltins, ExistenceSizeDateAndDrives) {
    // Several answers are packed into one integer as decimal digits, so one comparison checks them
    // together and a wrong digit shows which call failed.
    ScriptRun sr(
        with_project(
            "@DEFINEVARS\n@INTEGER @R1\n@INTEGER @R2\n@INTEGER @R3\n@INTEGER @R4\n@INTEGER @R5\n@INTEGER @R6\n"
            "@INTEGER @R7\n@INTEGER @R8\n@INTEGER @R9\n@DRIVE @DV = D\n@ENDVARS\n"
            "@R1 = (@EXISTS(\"D:\\\\*.BAT\") * 100 + @EXISTS \"D:\\\\*.COM\" * 10 + @DIREXISTS(\"D:\\\\A.BAT\"))\n"
            "@R2 = (@FILESIZE(\"D:\\\\NONE\") * 100 + @FILESIZE(\"D:\\\\EMPTY.TXT\"))\n"
            "@R3 = @FILEDATE(\"D:\\\\A.BAT\")\n@R4 = @FILEDATE(\"D:\\\\EMPTY.TXT\", @R3)\n"
            "@R5 = ((@DISKFREE D == @DISKFREE(D)) + (@DISKFREE @DV == @DISKFREE(d)) * 10)\n"
            "@R6 = (@DRIVESIZE('Q') * 10 + @DRIVEEXISTS('Q'))\n"
            "@R7 = (@DRIVEEXISTS(@OUTDRIVE) + @DRIVEREMOTE('C') * 10 + @REMOVABLE * 100)\n"
            "@R8 = @CRCFILE(\"d:\\\\a.bat\")\n@R9 = @DIREXISTS(\"D:\\\\SUB\")"),
        "ESC", with_d);
    Tree t(sr);
    t.put(t.d / "A.BAT", "123456789");
    t.put(t.d / "EMPTY.TXT", "");
    fs::create_directories(t.d / "SUB");
    // EMPTY.TXT keeps its fresh date, so the two files agree later only if @FILEDATE with a second
    // argument really set it.
    fs::last_write_time(t.d / "A.BAT", a_past_time());
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    auto value = [&](const char* name) { return sr.var(name)->int_value; };
    // 1 * 100 for the *.BAT match, 0 * 10 for *.COM, and 0 because A.BAT is a file and not a
    // directory.
    EXPECT_EQ(value("@R1"), 100);
    // A missing file has size -1 and an empty one 0: -1 * 100 + 0.
    EXPECT_EQ(value("@R2"), -100);
    EXPECT_GT(value("@R3"), kaplore::builtins::calc::str_to_date("80/01/01"));
    EXPECT_EQ(value("@R4"), value("@R3"));
    EXPECT_LE(std::chrono::abs(fs::last_write_time(t.d / "EMPTY.TXT") - fs::last_write_time(t.d / "A.BAT")),
              std::chrono::seconds(2));
    // Both comparisons hold, 1 + 1 * 10: the forms with and without parentheses agree, as do a
    // drive variable and a lower-case letter.
    EXPECT_EQ(value("@R5"), 11);
    // An absent drive gives size -1 and existence 0, so -1 * 10 + 0, and neither call stops the
    // run.
    EXPECT_EQ(value("@R6"), -10);
    // The output drive exists; the remote and removable digits are both 0.
    EXPECT_EQ(value("@R7"), 1);
    EXPECT_EQ(value("@R8"), 0x29B1);  // CRC-16/CCITT-FALSE of "123456789"
    EXPECT_EQ(value("@R9"), 1);
}

TEST(WriteBuiltin, AppendsAfterRemovingTheCtrlZ) {
    // The second @WRITE names no file and goes on with the one before it. Without a mode, text is
    // appended and \n becomes CR LF; "WB" writes the bytes as given.
    ScriptRun sr(
        with_project("@WRITE(\"C:\\\\LOG.TXT\", , \"one\\n\")\n@WRITE(, , \"two\\n\")\n"
                     "@WRITE(\"C:\\\\RAW.BIN\", \"WB\", \"x\\ny\")"));
    Tree t(sr);
    // Five letters, CR, LF and Ctrl-Z make the 8 bytes. Ctrl-Z marks the end of a DOS text, so
    // lines appended behind it would be cut off for programs that stop there.
    t.put(t.c / "LOG.TXT", std::string("start\r\n\x1A", 8));
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_EQ(Tree::read(t.c / "LOG.TXT"), "start\r\none\r\ntwo\r\n");
    EXPECT_EQ(Tree::read(t.c / "RAW.BIN"), "x\ny");

    // A separate run, so there is no earlier @WRITE whose file name could be used.
    ScriptRun none(with_project("@WRITE(, , \"text\")"));
    none.compile();
    EXPECT_NE(none.report().find("No filename specified for @Write() command"), std::string::npos);
    ScriptRun no_text(with_project("@WRITE(\"C:\\\\A.TXT\")"));
    no_text.compile();
    EXPECT_NE(no_text.report().find("Did not specifiy third parameter to @Write()"), std::string::npos);
}

// @WRITE builds the new file beside the old one: a killed run's temporary is swept, an entry
// planted at a temporary name is stepped over, and nothing but the file is left.
TEST(WriteBuiltin, WritesBesideTheFileAndLeavesNoTemporary) {
    ScriptRun sr(with_project("@WRITE(\"C:\\\\LOG.TXT\", , \"two\\n\")\n@WRITE(\"C:\\\\NEW.TXT\", \"W\", \"n\")"));
    Tree t(sr);
    t.put(t.c / "LOG.TXT", std::string("one\r\n\x1A", 6));
    t.put(t.c / "~KAP0000.TMP", "left by a killed run");
    fs::create_directories(t.c / "~KAP0001.TMP");
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_EQ(Tree::read(t.c / "LOG.TXT"), "one\r\ntwo\r\n");
    EXPECT_EQ(Tree::read(t.c / "NEW.TXT"), "n");
    EXPECT_FALSE(fs::exists(t.c / "~KAP0000.TMP"));
    EXPECT_TRUE(fs::is_directory(t.c / "~KAP0001.TMP"));
    // A temporary may get another number than the two planted, so the check covers names starting
    // with '~' and excepts just the planted directory.
    for (auto& entry : fs::directory_iterator(t.c))
        EXPECT_TRUE(entry.path().filename() == "~KAP0001.TMP" || entry.path().filename().string()[0] != '~')
            << entry.path();
}

TEST(FileBuiltins, RemovableDrives) {
    auto with_floppy = [](kaplore::dos::MachineConfig& config, const kaplore::testing::TempDir& dir) {
        config.drives[0].kind = kaplore::dos::DriveKind::floppy;
        config.drives[0].media = {dir.subdir("disk1").string()};
        config.drives[0].inserted = 0;
    };
    ScriptRun sr(with_project("@NUM = (@REMOVABLE(A) * 10 + @REMOVABLE)"), "ESC", with_floppy);
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    // 1 * 10 for the floppy A: plus 0 for the form without a drive.
    EXPECT_EQ(sr.var("@NUM")->int_value, 10);

    // Unlike @DRIVEEXISTS('Q'), which answers 0, @REMOVABLE reports an absent drive as an error.
    ScriptRun absent(with_project("@NUM = @REMOVABLE(Q)"));
    absent.compile();
    EXPECT_NE(absent.report().find("Reference to unavailable drive Q: by @Removable"), std::string::npos)
        << absent.report();
}
