// Path tools: splitting, completing relative paths, wildcard targets, trimming.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "install/paths.hpp"
#include "run/run.hpp"
#include "script/screen_bridge.hpp"
#include "support/machine_fixture.hpp"
#include "ui/ui.hpp"

using namespace kaplore::install;

// Table checks of the DOS path helpers: splitting a path, completing a relative one against a
// base, filling wildcard targets, trimming and bounded copying. These helpers are plain functions
// on strings. Only make_rel_abs needs a run on a temporary machine, because it uses a drive's
// current directory and ends the run with a report when a path is illegal.
TEST(SplitPath, Table) {
    struct Case {
        const char* path;
        const char *drive, *dir, *base, *ext;
    } cases[] = {
        {"C:FOO.BAR", "C", "", "FOO", "BAR"},
        {"\\DIR\\FILE.", "", "\\DIR\\", "FILE", ""},
        {"C:\\A\\B\\README.TXT", "C", "\\A\\B\\", "README", "TXT"},
        {"DIR\\X", "", "\\DIR\\", "X", ""},
        {"A:/SUB/NAME.EXT", "A", "/SUB/", "NAME", "EXT"},
        {"NOEXT", "", "", "NOEXT", ""},
        {"C:\\", "C", "\\", "", ""},
    };
    for (const Case& c : cases) {
        std::string drive, dir, base, ext;
        split_path(c.path, &drive, &dir, &base, &ext);
        EXPECT_EQ(drive, c.drive) << c.path;
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(base, c.base) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
    split_path("C:X.Y", nullptr, nullptr, nullptr, nullptr);  // null outputs are allowed
}

TEST(CompleteRelative, Table) {
    struct Case {
        const char *path, *base, *result;
    } cases[] = {
        {"..\\X", "C:\\A\\B", "C:\\A\\X"},     {"\\X", "C:\\A\\B", "C:\\X"},
        {".\\X", "C:\\A\\B\\", "C:\\A\\B\\X"}, {"..\\..\\..\\X", "C:\\A\\B", "C:\\X"},
        {"..", "C:\\A\\B", "C:\\A\\B\\"},      {"SUB\\F.TXT", "C:/A", "C:\\A\\SUB\\F.TXT"},
    };
    // Surplus ".." steps stop at the root instead of failing, and a path that is only ".." yields
    // a directory with a closing backslash.
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(complete_relative(c.path, c.base, out)) << c.path;
        EXPECT_EQ(out, c.result) << c.path;
    }
    std::string out;
    // A component that starts with a period and is neither "." nor ".." makes the call fail, so
    // .HIDDEN is refused like three periods.
    EXPECT_FALSE(complete_relative("...\\X", "C:\\A", out));
    EXPECT_FALSE(complete_relative(".HIDDEN", "C:\\A", out));
}

TEST(ExpandWild, Table) {
    struct Case {
        const char *pattern, *name, *result;
    } cases[] = {
        {"*.BAK", "README.TXT", "README.BAK"},
        {"A?C.*", "XYZ.DAT", "AYC.DAT"},
        {"C:\\APP\\*.TXT", "README", "C:\\APP\\README.TXT"},
        {"*.*", "A.B", "A.B"},
        {"???X.*", "AB.C", "ABX.C"},
        {"NEW.TXT", "OLD.DAT", "NEW.TXT"},
        {"*.OLD", "C:\\DIR\\FILE.TXT", "FILE.OLD"},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(expand_wild(c.pattern, name), c.result) << c.pattern << " " << c.name;
    }
}

TEST(TextTools, TrimCopyWildcards) {
    EXPECT_EQ(trim_dir("\\"), "\\");
    EXPECT_EQ(trim_dir("C:\\DIR\\"), "C:\\DIR");
    EXPECT_EQ(trim_dir("C:\\DIR"), "C:\\DIR");
    char buffer[4];
    // The size counts the terminating zero: 4 bytes hold ABC, and the result is the 3 characters
    // copied, not the source length.
    EXPECT_EQ(copy_text(buffer, "ABCDEF", sizeof buffer), 3u);
    EXPECT_STREQ(buffer, "ABC");
    EXPECT_EQ(has_wildcards("A*.B"), 1);
    EXPECT_EQ(has_wildcards("A?"), 1);
    EXPECT_EQ(has_wildcards("C:\\A.B"), 0);
}

TEST(MakeRelAbs, AgainstABaseAndADrivesCurrentDirectory) {
    kaplore::testing::TestMachine tm;
    std::ostringstream out, err;
    kaplore::run::Run run(*tm.machine, out, err);
    std::filesystem::create_directories(tm.dir.path() / "c" / "WORK");
    // Only the row C:FILE.TXT depends on this directory; the other relative rows use the base
    // passed in.
    ASSERT_EQ(tm.machine->chdir("C:\\WORK"), 0);
    struct Case {
        const char *path, *result;
    } cases[] = {
        {"..\\X", "C:\\A\\X"},         {"\\X", "C:\\X"}, {"D:\\Y", "D:\\Y"}, {"C:FILE.TXT", "C:\\WORK\\FILE.TXT"},
        {"SUB/F", "C:\\A\\B\\SUB\\F"},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(make_rel_abs(run, path, dos_path_max, "C:\\A\\B"), int(std::strlen(c.result))) << c.path;
        EXPECT_EQ(path, c.result) << c.path;
    }
    std::string shortened = "LONGNAME";
    // The limit of 8 includes the terminating zero, so C:\LONG with its 7 characters is what
    // remains.
    make_rel_abs(run, shortened, 8, "C:\\");
    EXPECT_EQ(shortened, "C:\\LONG");
}

TEST(MakeRelAbs, ThreePeriodsEndTheRun) {
    kaplore::testing::TestMachine tm("ESC");
    std::ostringstream out, err;
    kaplore::run::Run run(*tm.machine, out, err);
    run.ui->init_screen(nullptr);
    std::string path = "...\\X";
    EXPECT_THROW(make_rel_abs(run, path, dos_path_max, "C:\\A\\B"), kaplore::run::RunEnded);
    EXPECT_NE(
        kaplore::script::last_report(run).find("make_rel_abs: Illegal path specified (> 2 periods!)\nFilename: ...\\X"),
        std::string::npos);
}
