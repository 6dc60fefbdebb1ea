// The host binary: option and profile errors (one line on stderr, exit 2, nothing run), the
// DOS command line passed through untouched, and a headless run whose keys run out (125).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "host/config.hpp"
#include "support/machine_fixture.hpp"

namespace {

using kaplore::testing::TempDir;

// What one run of the binary left behind. An exit_code of -1 means that no normal exit was seen,
// which matches none of the codes the tests expect.
struct Result {
    int exit_code = -1;
    std::string out, err;
};

// Single quotes keep the shell from touching anything inside. A quote in the argument closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Reads the file unchanged, in binary. A file that cannot be opened gives an empty string, so a
// missing output file looks like no output.
std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the kaplore binary with stdin from /dev/null (so never a terminal).
Result run_kaplore(const std::vector<std::string>& args, const TempDir& dir) {
    // KAPLORE_BIN picks another binary to test; without it the one in the build directory runs.
    const char* bin = std::getenv("KAPLORE_BIN");
    std::string command = shell_quote(bin ? bin : KAPLORE_BINARY_DIR "/kaplore");
    for (const auto& arg : args) command += " " + shell_quote(arg);
    // Both files are overwritten by the next run in the same folder, so they are read into the
    // Result before returning.
    auto out = dir.path() / "stdout.txt", err = dir.path() / "stderr.txt";
    command += " </dev/null >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    int status = std::system(command.c_str());
    Result result;
    // std::system gives a wait status, not an exit code, and WEXITSTATUS means something only
    // after WIFEXITED says yes.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

// Counts newlines, so a last line without one is not counted. Expecting 1 therefore also checks
// that the message ends its line.
int lines_in(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// Runs the real binary once for each wrong command line in the table and checks exit code, prefix,
// message and silence on stdout.
TEST(CommandLine, BadOptionsGiveOneLineAndExitCode2) {
    TempDir dir;
    auto c = dir.subdir("c").string();
    auto bad_profile = dir.path() / "bad.toml";
    // Valid TOML with a text where the profile reader wants an integer, so the error comes from
    // checking the value and not from the syntax.
    std::ofstream(bad_profile) << "[probes]\ncpu = \"fast\"\n";
    auto keys_file = dir.path() / "keys.txt";
    // The good first key shows that the whole key file is checked, not just its start.
    std::ofstream(keys_file) << "ENTER\nNOSUCHKEY\n";
    std::ofstream(dir.path() / "c" / "x.txt") << "not a folder";
    // A zip of these text files, made by bsdtar (an empty one by hand: bsdtar writes none).
    auto zip_of = [&](std::vector<std::string> files) {
        // The name depends only on whether the list is empty, so calling this twice with the same
        // list gives the same path. The table uses that to put the path into the expected message.
        std::string name = files.empty() ? "empty.zip" : "text.zip";
        auto path = dir.path() / name;
        if (files.empty()) {
            // A zip without entries is just its end record: 4 signature bytes and 18 zero bytes,
            // 22 in all. The temporary stream closes at the end of the statement, so the file is
            // complete before its path is returned.
            std::ofstream(path, std::ios::binary) << std::string("PK\x05\x06", 4) << std::string(18, '\0');
            return path.string();
        }
        std::string list;
        for (const auto& f : files) {
            std::ofstream(dir.path() / f) << "text";
            list += " " + f;
        }
        // Archiving from inside the folder stores bare names, which the expected message lists as
        // A.TXT, B.TXT. The file names go into the command unquoted, so they must be plain shell
        // words.
        std::system(("cd " + shell_quote(dir.path().string()) + " && bsdtar --format zip -cf " + name + list).c_str());
        return path.string();
    };
    // Makes a key of 30001 dotted parts, far beyond the 64 that the expected message allows.
    std::string deep_key = "input";
    for (int i = 0; i < 30000; ++i) deep_key += ".a";
    // Each answers file of the table in a file of its own, the cases being run in turn.
    int answers_files = 0;
    // The table below is built in full before the first case runs. With one shared path, each case
    // would read the text written last; the counter gives every call its own folder.
    auto answers = [&](const std::string& text) {
        auto path = dir.subdir("answers-" + std::to_string(++answers_files)) / "answers.toml";
        std::ofstream(path) << text;
        return path.string();
    };
    // message is a piece of the expected stderr line, not the whole of it, so paths in the
    // temporary folder need not be spelled out where they do not matter.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Cases about later options map a good drive first, so that the option under test is the one
    // thing wrong. The last case has nothing wrong but the missing terminal.
    for (const auto& bad : std::vector<Case>{
             {{"--bogus"}, "unknown option --bogus"},
             {{"--drive", "C"}, "--drive C: expected X=SPEC"},
             {{"--drive", "1=" + c}, "--drive 1="},
             {{"--drive", "C=/no/such/dir"}, "the folder '/no/such/dir' does not exist (make it first, or use --to"},
             {{"--drive", "C=" + c + "/x.txt"}, "is not a directory"},
             {{"--drive", "C=image:/no/such.img"},
              "the image '/no/such.img' does not exist; make an empty one with: kaplib format /no/such.img"},
             {{"--from", "/no/such/set.zip"}, "--from /no/such/set.zip: '/no/such/set.zip' does not exist"},
             {{"--from", c}, "holds no distribution disk"},
             {{"--drive", "A=floppy:" + zip_of({})}, "the archive '" + zip_of({}) + "' is empty"},
             {{"--drive", "A=floppy:" + zip_of({"A.TXT", "B.TXT"})}, "holds no disk image, only 2 files: A.TXT, B.TXT"},
             {{"--drive", "A=floppy:" + c + ",/no/such/dir"}, "'/no/such/dir' is not a directory"},
             {{"--drive", "N=net:"}, "the directory is empty"},
             {{"--machine", (dir.path() / "none.toml").string()}, "--machine: cannot read"},
             {{"--machine", bad_profile.string()}, "probes.cpu: must be an integer"},
             {{"--machine"}, "--machine"},
             {{"--drive", "C=" + c, "--program", "D:\\SETUP.EXE"}, "--program: drive D: is not mapped"},
             {{"--drive", "C=" + c, "--program", "SETUP.EXE"}, "--program: 'SETUP.EXE' is not a full DOS path"},
             {{"--drive", "C=" + c, "--cwd", "Q:\\"}, "--cwd: drive Q: is not mapped"},
             {{"--drive", "C=" + c, "--keys", "ENTER FOO"}, "--keys: bad key 'FOO'"},
             {{"--drive", "C=" + c, "--keys", "@" + keys_file.string()}, "bad key 'NOSUCHKEY'"},
             {{"--drive", "C=" + c, "--keys", "@/no/such/file"}, "the key file: cannot read"},
             {{"--drive", "C=" + c, "--keys", "DISK-C:1"}, "--keys: DISK-C:1: drive C: is not a floppy drive"},
             {{"--drive", "A=floppy:" + c, "--keys", "DISK-A:2"}, "--keys: DISK-A:2: drive A: has 1 medium"},
             {{"--drive", "C=" + c, "--screens", "/no/such/dir/s.txt"},
              "--screens: '/no/such/dir/s.txt': the folder '/no/such/dir' does not exist"},
             // Every file the run writes is checked before the first screen.
             {{"--drive", "C=" + c, "--screenshot", "/no/such/dir/x.png"}, "--screenshot: '/no/such/dir/x.png'"},
             {{"--drive", "C=" + c, "--unattended", "--log", c}, "--log: '" + c + "' is a folder, not a file"},
             {{"--drive", "C=" + c, "--record-answers", "/no/such/dir/a.toml"}, "--record-answers: '/no/such/dir"},
             // Answers files are checked like profiles.
             {{"--drive", "C=" + c, "--unattended", "--answers", c}, "is not a file"},
             {{"--drive", "C=" + c, "--unattended", "--answers", answers("subdir = \"\\\\X\"\n")},
              "answers.toml:1: subdir is not a question an answers file names"},
             {{"--drive", "C=" + c, "--unattended", "--answers", answers("\ndrive = 7\n")},
              "answers.toml:2: drive takes a text, not a number"},
             {{"--drive", "C=" + c, "--unattended", "--answers", answers("drive = \"Q\"\n")},
              "drive names drive Q:, which this machine does not have"},
             {{"--drive", "C=" + c, "--unattended", "--answers", answers("[input]\nNAME = true\n")},
              "input.NAME takes a text, not true/false"},
             {{"--drive", "C=" + c, "--unattended", "--answers", answers(deep_key + " = \"x\"\n")},
              "a key has more than 64 dotted parts"},
             {{"--drive", "C=" + c, "--unattended", "--answers", "/dev/zero"}, "--answers"},
             // The terminal front end refuses to start without a terminal.
             {{"--drive", "C=" + c}, "must be a terminal"},
         }) {
        Result r = run_kaplore(bad.args, dir);
        // Names the case by its first two arguments only, which keeps the 30001-part key out of
        // the label.
        std::string shown = bad.args.front() + (bad.args.size() > 1 ? " " + bad.args[1] : "");
        EXPECT_EQ(r.exit_code, 2) << shown;
        EXPECT_EQ(lines_in(r.err), 1) << shown << ": " << r.err;
        // rfind with start position 0 can match only at the beginning, so this is a starts-with
        // check.
        EXPECT_EQ(r.err.rfind("kaplore: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(bad.message), std::string::npos) << shown << ": " << r.err;
        EXPECT_EQ(r.out, "") << shown;
    }
}

TEST(CommandLine, HelpDocumentsOptionsKeysAndExitCodes) {
    TempDir dir;
    Result r = run_kaplore({"--help"}, dir);
    EXPECT_EQ(r.exit_code, 0);
    // Pieces of the help text, not whole lines, so wording and layout can change around them. The
    // spaces around 2 pick the exit code's own entry rather than some other digit.
    for (const char* text : {"--machine FILE", "--drive X=SPEC", "floppy:DIR[,DIR...]", "net:DIR", "--program PATH",
                             "--cwd PATH", "--keys KEYS", "--keys @FILE", "--screens FILE", "--headless",
                             "--allow-exec", "CTRL-F4", "CTRL-BREAK", "ALT-", "125", "  2 "})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

TEST(CommandLine, TheBannerNeedsNoTerminal) {
    TempDir dir;
    // Both spellings print the banner and exit 0, although stdin is /dev/null and no drive is
    // given.
    for (const char* flag : {"-v", "-V"}) {
        Result r = run_kaplore({flag, "MONO"}, dir);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("KAPLORE Ver 3.20.09"), std::string::npos) << r.out;
    }
}

TEST(CommandLine, DosWordsPassThroughInOrder) {
    // Host options are taken out and the rest keeps its order. The bare -- is dropped too, and
    // what follows it is passed on, so --not-mine is not refused as unknown.
    const char* argv[] = {"kaplore", "-v", "--drive", "C=.", "BW80", "/mono", "--headless", "--", "--not-mine", "-x"};
    auto options = kaplore::host::parse_command_line(10, argv);
    EXPECT_EQ(options.dos_args,
              (std::vector<std::string>{"C:\\KAPLORE.EXE", "-v", "BW80", "/mono", "--not-mine", "-x"}));
    EXPECT_TRUE(options.headless);
    // The command line never names the clock: --headless switches it to virtual, while the profile
    // test below runs without --headless and expects false.
    EXPECT_TRUE(options.machine.virtual_clock);
}

TEST(CommandLine, DrivesProgramAndPolicy) {
    TempDir dir;
    auto d1 = dir.subdir("d1").string(), d2 = dir.subdir("d2").string();
    // These strings own the text that argv points into, so they must live until parsing is done.
    // The lower-case b and its empty list check that letter case does not matter and that a floppy
    // drive may start empty.
    std::string a = "A=floppy:" + d1 + "," + d2, b = "b=floppy:", n = "N=net:" + d1, c = "C=" + d2;
    const char* argv[] = {"kaplore", "--drive", a.c_str(), "--drive",  b.c_str(),      "--drive", n.c_str(),
                          "--drive", c.c_str(), "--cwd",   "c:/games", "--allow-exec", "--keys",  "+ESC"};
    auto options = kaplore::host::parse_command_line(14, argv);
    const auto& drives = options.machine.drives;
    EXPECT_EQ(drives[0].kind, kaplore::dos::DriveKind::floppy);
    EXPECT_EQ(drives[0].media, (std::vector<std::string>{d1, d2}));
    // inserted is an index into media: 0 is the first disk and -1 means no disk in the drive.
    // Drives are indexed from A, so N is 13.
    EXPECT_EQ(drives[0].inserted, 0);
    EXPECT_EQ(drives[1].kind, kaplore::dos::DriveKind::floppy);
    EXPECT_EQ(drives[1].inserted, -1);
    EXPECT_EQ(drives[13].kind, kaplore::dos::DriveKind::network);
    EXPECT_EQ(drives[2].root, d2);
    // No program is given. With a floppy in A: the default path is on A:, although C: is mapped as
    // well; the test above, with C: alone, gets C:.
    EXPECT_EQ(options.machine.program, "A:\\KAPLORE.EXE");
    // The DOS path is normalised: c:/games becomes upper case with a backslash.
    EXPECT_EQ(options.machine.cwd, "C:\\GAMES");
    EXPECT_EQ(options.machine.programs, kaplore::dos::ProgramPolicy::host);
    ASSERT_EQ(options.keys.size(), 1u);
    // The + before ESC marks the key as typed ahead.
    EXPECT_TRUE(options.keys[0].typed_ahead);
    EXPECT_EQ(options.dos_args, std::vector<std::string>{"A:\\KAPLORE.EXE"});
}

TEST(CommandLine, OptionsOverrideTheProfile) {
    TempDir dir;
    auto d1 = dir.subdir("d1").string(), d2 = dir.subdir("d2").string();
    auto profile = dir.path() / "m.toml";
    // The single-quoted TOML string keeps its backslashes as they are. The profile gives C: the
    // root d1, which the command line must replace while the profile's program path stays.
    std::ofstream(profile) << "program = 'C:\\SETUP\\KAPLORE.EXE'\n[drives.C]\nkind = \"hard\"\nroot = \"d1\"\n";
    std::string c = "C=" + d2;
    const char* argv[] = {"kaplore", "--machine", profile.c_str(), "--drive", c.c_str()};
    auto options = kaplore::host::parse_command_line(5, argv);
    EXPECT_EQ(options.machine.drives[2].root, d2);
    EXPECT_EQ(options.machine.program, "C:\\SETUP\\KAPLORE.EXE");
    EXPECT_FALSE(options.headless);
    EXPECT_FALSE(options.machine.virtual_clock);
}

// With no drive given, the current directory becomes the disk in A:, write-protected so that a run
// started without thought cannot change it.
TEST(CommandLine, WithoutDrivesACarriesTheCurrentDirectoryWriteProtected) {
    const char* argv[] = {"kaplore"};
    auto options = kaplore::host::parse_command_line(1, argv);
    const auto& a = options.machine.drives[0];
    EXPECT_EQ(a.kind, kaplore::dos::DriveKind::floppy);
    EXPECT_EQ(a.media, std::vector<std::string>{std::filesystem::current_path().string()});
    EXPECT_TRUE(a.write_protected);
}

// An empty floppy drive A: has no script, so the installer asks for the drive and waits.
TEST(CommandLine, KeysRunningOutEndTheRunWith125AndTheLastScreen) {
    TempDir dir;
    auto screens = dir.path() / "screens.txt";
    // An empty --keys is a script with no keys in it, which differs from leaving the option out:
    // the run starts without a terminal and ends at the first question.
    Result r = run_kaplore({"--drive", "A=floppy:" + dir.subdir("empty").string(), "--drive",
                            "C=" + dir.subdir("c").string(), "--keys", "", "--screens", screens.string()},
                           dir);
    EXPECT_EQ(r.exit_code, 125) << r.err;
    EXPECT_EQ(lines_in(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("keys ran out"), std::string::npos) << r.err;
    std::string transcript = slurp(screens);
    auto last = transcript.rfind("--- screen ");
    ASSERT_NE(last, std::string::npos);
    // Searching from the last heading onwards makes sure that the reason stands with the final
    // screen and not with an earlier one.
    EXPECT_NE(transcript.find("keys ran out", last), std::string::npos);
    EXPECT_EQ(lines_in(transcript.substr(last)), 27);  // the heading, 25 rows and the cursor line
}

}  // namespace
