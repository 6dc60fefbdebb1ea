// DOS path resolution: case, separators, relative paths, `..`, confinement to the drive root.
#include "dos_fixture.hpp"

namespace kaplore::dos::testing {
namespace {

// Drives the DOS machine with awkward path spellings and checks the answer from both sides: the
// error or name a call returns, and what then stands in the host tree. Host files are laid out
// under the folder that serves as C:, beside it for what must stay out of reach, and m() makes the
// DOS calls on them. Current directories carry over from call to call within a test, so the order
// of the chdir calls matters to the relative names after them.
class Paths : public DosTest {};

TEST_F(Paths, ResolvesCaseInsensitivelyAndNormalises) {
    put("c/Games/readme.txt", "hello");
    put("c/Games/Sub/a.dat", "a");
    struct Case {
        const char* dos;
        const char* truename;
    } cases[] = {
        {"c:\\games\\README.TXT", "C:\\GAMES\\README.TXT"},
        {"C:/GAMES/readme.txt", "C:\\GAMES\\README.TXT"},
        {"\\GAMES\\SUB\\..\\README.TXT", "C:\\GAMES\\README.TXT"},
        {"C:\\GAMES\\.\\SUB\\.\\A.DAT", "C:\\GAMES\\SUB\\A.DAT"},
        {"C:\\..\\..\\GAMES\\README.TXT", "C:\\GAMES\\README.TXT"},
        {"C:README.", "C:\\README"},
        {"C:\\", "C:\\"},
    };
    // A ".." at the root has nothing to drop, so C:\..\..\GAMES\README.TXT comes out as
    // C:\GAMES\README.TXT. C:README. is relative to C:'s current directory, here the root, and
    // loses the dot of its empty extension.
    for (auto& c : cases) {
        std::string full;
        EXPECT_EQ(m().truename(c.dos, full), ok) << c.dos;
        EXPECT_EQ(full, c.truename) << c.dos;
    }
    std::string text;
    EXPECT_EQ(read_file("c:\\games\\README.TXT", text), ok);
    EXPECT_EQ(text, "hello");
}

TEST_F(Paths, RelativePathsFollowEachDrivesDirectory) {
    put("c/GAMES/SUB/A.DAT", "a");
    fs::create_directories(host("d/TOOLS"));
    put("d/TOOLS/T.EXE", "t");
    config.drives[3].kind = DriveKind::hard;
    config.drives[3].root = host("d").string();
    ASSERT_EQ(m().chdir("\\GAMES\\SUB"), ok);
    // Changing D:'s directory does not make D: current, so get_cwd(0), the current drive, still
    // answers for C:.
    ASSERT_EQ(m().chdir("D:\\TOOLS"), ok);
    std::string dir;
    EXPECT_EQ(m().get_cwd(0, dir), ok);
    EXPECT_EQ(dir, "GAMES\\SUB");
    EXPECT_EQ(m().get_cwd(4, dir), ok);
    EXPECT_EQ(dir, "TOOLS");
    std::string full;
    EXPECT_EQ(m().truename("D:T.EXE", full), ok);
    EXPECT_EQ(full, "D:\\TOOLS\\T.EXE");
    // Neither X nor its full path exists on the host: truename works on the spelling, going up one
    // level from GAMES\SUB.
    EXPECT_EQ(m().truename("..\\X", full), ok);
    EXPECT_EQ(full, "C:\\GAMES\\X");
    std::string text;
    EXPECT_EQ(read_file("A.DAT", text), ok);
    m().set_current_drive(3);
    EXPECT_EQ(read_file("T.EXE", text), ok);
    // get_cwd counts from 1 for A:, with 0 for the current drive, so 27 is one past Z:. The drive
    // table and set_current_drive count from 0, which is why D: is 4 in one and 3 in the others.
    EXPECT_EQ(m().get_cwd(27, dir), err_invalid_drive);
}

TEST_F(Paths, NeverLeavesTheRoot) {
    put("outside.txt", "secret");  // beside C:'s root, not inside it
    std::string text;
    for (auto* hostile : {"C:\\..\\OUTSIDE.TXT", "..\\..\\..\\OUTSIDE.TXT", "C:/../OUTSIDE.TXT"})
        EXPECT_EQ(read_file(hostile, text), err_file_not_found) << hostile;
    // An absolute host path inside a DOS name stays below the root.
    auto absolute = host("outside.txt").string();
    // Only failure is asked for here, not a particular error code.
    EXPECT_NE(read_file("C:" + absolute, text), ok);
    EXPECT_EQ(write_file("C:\\..\\..\\NEW.TXT", "x"), ok);
    EXPECT_TRUE(fs::exists(host("c/NEW.TXT")));
    EXPECT_FALSE(fs::exists(host("NEW.TXT")));
    auto where = m().host_path("C:\\..\\..\\ETC\\PASSWD");
    ASSERT_TRUE(where);
    EXPECT_EQ(*where, host("c/ETC/PASSWD"));
    fs::create_directories(host("c/lower"));
    // The part that exists keeps the host's spelling, "lower", and the missing rest keeps the DOS
    // one.
    EXPECT_EQ(m().host_path("C:\\LOWER\\NEW\\F.TXT"), host("c/lower/NEW/F.TXT"));
}

TEST_F(Paths, SymlinksOutOfTheRootAreInvisible) {
    put("secret/KEY.TXT", "secret");
    fs::create_directories(host("c/REAL"));
    put("c/REAL/IN.TXT", "inside");
    fs::create_directory_symlink(host("secret"), host("c/LINKDIR"));
    fs::create_symlink(host("secret/KEY.TXT"), host("c/KEY.TXT"));
    // The target is missing on purpose: a plain host open that creates would follow the link and
    // make the file outside the root.
    fs::create_symlink(host("secret/NEWFILE"), host("c/DANGLE"));
    fs::create_directory_symlink(host("c/REAL"), host("c/INLINK"));
    std::string text;
    EXPECT_EQ(read_file("C:\\KEY.TXT", text), err_file_not_found);
    // A hidden link as the last part is a missing file, but as a directory on the way it is a
    // missing path.
    EXPECT_EQ(read_file("C:\\LINKDIR\\KEY.TXT", text), err_path_not_found);
    EXPECT_EQ(m().chdir("C:\\LINKDIR"), err_path_not_found);
    // Creating through a link that points outside must not create the target.
    EXPECT_NE(write_file("C:\\DANGLE", "x"), ok);
    EXPECT_FALSE(fs::exists(host("secret/NEWFILE")));
    EXPECT_NE(write_file("C:\\KEY.TXT", "overwritten"), ok);
    EXPECT_EQ(slurp("secret/KEY.TXT"), "secret");
    // Links that stay inside work.
    EXPECT_EQ(read_file("C:\\INLINK\\IN.TXT", text), ok);
    EXPECT_EQ(text, "inside");
    FindData found;
    std::vector<std::string> names;
    for (auto e = m().find_first("C:\\*.*", attr::directory, found); e == ok; e = m().find_next(found))
        names.push_back(found.name);
    // The three links that lead outside are left out, and the order of the names is compared too.
    EXPECT_EQ(names, (std::vector<std::string>{"INLINK", "REAL"}));
}

TEST_F(Paths, LongAndOddHostNamesAreInvisible) {
    put("c/Long File Name.text", "x");
    put("c/longfilename.txt", "x");
    put("c/readme.txt", "lower");
    put("c/README.TXT", "upper");
    put("c/\xe6\x97\xa5\xe6\x9c\xac.txt", "x");  // letters code page 437 lacks
    FindData found;
    std::vector<std::string> names;
    for (auto e = m().find_first("C:\\*.*", 0, found); e == ok; e = m().find_next(found)) names.push_back(found.name);
    // Long host names are hidden, not shortened. The cut to 8.3 applies to names a program passes
    // in, as LongNamesAreCutTo83 shows.
    EXPECT_EQ(names, std::vector<std::string>{"README.TXT"});
    std::string text;
    EXPECT_EQ(read_file("readme.txt", text), ok);
    EXPECT_EQ(text, "upper");  // the upper-case twin wins
}

TEST_F(Paths, CreatedNamesAreUpperCase) {
    ASSERT_EQ(m().mkdir("c:\\newdir"), ok);
    ASSERT_EQ(write_file("c:\\newdir\\file.txt", "x"), ok);
    EXPECT_TRUE(fs::is_directory(host("c/NEWDIR")));
    EXPECT_TRUE(fs::exists(host("c/NEWDIR/FILE.TXT")));
    // A lower-case host directory is reused, not duplicated.
    fs::create_directories(host("c/lower"));
    ASSERT_EQ(write_file("C:\\LOWER\\X.TXT", "x"), ok);
    // Had a second directory LOWER been made, X.TXT would be in there and not here.
    EXPECT_TRUE(fs::exists(host("c/lower/X.TXT")));
}

TEST_F(Paths, LongNamesAreCutTo83) {
    struct Case {
        const char* dos;
        const char* truename;
    } cases[] = {
        {"C:\\LONGFILENAME.TEXT", "C:\\LONGFILE.TEX"},
        {"c:\\longdirectory\\name.text", "C:\\LONGDIRE\\NAME.TEX"},
        {"C:\\LONGDIRECTORY.EXTRA\\", "C:\\LONGDIRE.EXT"},
        {"C:\\NINECHARS.", "C:\\NINECHAR"},
        {"C:\\SHORT.TEXT", "C:\\SHORT.TEX"},
    };
    // Base names are cut to 8 characters and extensions to 3, in directory parts as well:
    // LONGDIRECTORY.EXTRA becomes LONGDIRE.EXT, and its trailing backslash goes.
    for (auto& c : cases) {
        std::string full;
        EXPECT_EQ(m().truename(c.dos, full), ok) << c.dos;
        EXPECT_EQ(full, c.truename) << c.dos;
    }
    // Every call that takes a name reaches the cut one.
    ASSERT_EQ(m().mkdir("C:\\LONGDIRECTORY"), ok);
    EXPECT_TRUE(fs::is_directory(host("c/LONGDIRE")));
    ASSERT_EQ(m().chdir("C:\\LONGDIRECTORY"), ok);
    ASSERT_EQ(write_file("LONGFILENAME.TEXT", "cut"), ok);
    EXPECT_TRUE(fs::exists(host("c/LONGDIRE/LONGFILE.TEX")));
    std::string text;
    // A different long name, but its first eight characters are the same, so it reaches the same
    // file.
    EXPECT_EQ(read_file("C:\\LONGDIRE\\LONGFILENAMES.TEX", text), ok);
    EXPECT_EQ(text, "cut");
    FindData found;
    // The pattern is cut before it is matched: LONGFILEXYZ.* searches for LONGFILE.*.
    ASSERT_EQ(m().find_first("C:\\LONGDIRECTORY\\LONGFILEXYZ.*", 0, found), ok);
    EXPECT_EQ(found.name, "LONGFILE.TEX");
    ASSERT_EQ(m().rename("LONGFILENAME.TEXT", "RENAMEDFILE.TEXT"), ok);
    EXPECT_TRUE(fs::exists(host("c/LONGDIRE/RENAMEDF.TEX")));
    EXPECT_EQ(m().remove("RENAMEDFILE.TEXTS"), ok);
    // DOS does not remove a drive's current directory, so it is left before rmdir.
    ASSERT_EQ(m().chdir("\\"), ok);
    EXPECT_EQ(m().rmdir("LONGDIRECTORY"), ok);
    EXPECT_FALSE(fs::exists(host("c/LONGDIRE")));
}

TEST_F(Paths, InvalidNamesGetTheDosErrors) {
    struct Case {
        const char* path;
        uint16_t open_error;
        uint16_t create_error;
    } cases[] = {
        {"C:\\A.B.C", err_file_not_found, err_file_not_found},
        {"C:\\BAD|NAME", err_file_not_found, err_file_not_found},
        {"C:\\TOOLONGNAME+.TXT", err_file_not_found, err_file_not_found},
        {"C:\\A.TEXT.TXT", err_file_not_found, err_file_not_found},
        {"C:\\TOOLONG|DIR\\A.TXT", err_path_not_found, err_path_not_found},
        {"C:\\WILD*.TXT", err_file_not_found, err_file_not_found},
        {"C:\\NODIR\\A.TXT", err_path_not_found, err_path_not_found},
        {"C:\\A\\\\B", err_path_not_found, err_path_not_found},
        {"C:\\...\\A", err_path_not_found, err_path_not_found},
        {"Q:\\A.TXT", err_path_not_found, err_path_not_found},
        {"", err_path_not_found, err_path_not_found},
    };
    // A bad last part gives file not found; a bad, empty or missing directory before it, an
    // unknown drive or an empty path gives path not found. The + in TOOLONGNAME+ lies beyond the
    // eighth character and still spoils the name, so the cut does not hide it.
    for (auto& c : cases) {
        int h = -1;
        EXPECT_EQ(m().open(c.path, open_mode::read, h), c.open_error) << c.path;
        EXPECT_EQ(m().create(c.path, 0, h), c.create_error) << c.path;
        // Neither failed call may touch the caller's handle.
        EXPECT_EQ(h, -1) << c.path;
        // The extended error is that of the latest call, the create.
        EXPECT_EQ(m().extended_error().code, c.create_error) << c.path;
    }
    std::string full;
    // The same unknown drive that open and create report as a missing path is an invalid drive to
    // truename.
    EXPECT_EQ(m().truename("Q:\\A", full), err_invalid_drive);
}

}  // namespace
}  // namespace kaplore::dos::testing
