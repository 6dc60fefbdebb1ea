// DOS programs run in a DOS emulator: the configuration and batch file it is given, the options
// that choose it, and small DOS programs of our own run through it headless on folder and
// image drives (skipped, naming the package, where dosbox or nasm is missing).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "dos/emulator.hpp"
#include "host/config.hpp"
#include "support/image_fixture.hpp"
#include "support/demo.hpp"
#include "support/text.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using images::have_tool;
using images::sh;
using images::slurp;
using images::spit;
using testing::contains;
using testing::shell_quoted;

// Checks the emulator support at three levels: the texts built from an EmulatorJob, the
// command-line options, and whole runs of the built installer with real DOS programs. The job made
// here is the common input of the configuration and batch file tests, which change its fields to
// suit. The run tests share a fixture that lays out C: as a folder or an image and starts the
// installer as a child process; the script's result comes back as an exit code, and the log and
// the files on C: are read afterwards. The last two tests start the emulator themselves, from the
// configuration the installer wrote.
dos::EmulatorJob folder_job() {
    dos::EmulatorJob job;
    job.mounts = {{'A', dos::EmulatorMount::Kind::cdrom_folder, "/dist/disk 1"},
                  {'C', dos::EmulatorMount::Kind::hdd_image, "/scratch/C.IMG"}};
    job.scratch = {'Y', dos::EmulatorMount::Kind::folder, "/scratch/drive"};
    job.environment = {{"PATH", "C:\\DOS"}, {"PCT", "50%"}, {"ODD", "a>b"}};
    job.directory = "\\APP";
    job.other_directories = {{'A', "\\SETUP"}};
    return job;
}

TEST(EmulatorTexts, ConfigurationMountsTheDrivesThenCallsTheBatchFile) {
    auto job = folder_job();
    job.memsize_mb = 5;
    job.machine = "ega";
    std::string conf = dos::emulator_conf(job);
    EXPECT_TRUE(contains(conf, "[dosbox]\nmemsize=5\nmachine=ega\n")) << conf;
    // The order is part of the check: the job's drives as listed, then the scratch drive, and last
    // the batch file, which lies on the scratch drive and can be called only once that is mounted.
    // A plain folder gets no type option.
    EXPECT_TRUE(contains(conf, "[autoexec]\nmount A \"/dist/disk 1\" -t cdrom\nimgmount C \"/scratch/C.IMG\" -t hdd\n"
                               "mount Y \"/scratch/drive\"\nY:\\RUN.BAT\n"))
        << conf;
    EXPECT_EQ(dos::mount_line({'B', dos::EmulatorMount::Kind::floppy_image, "/x/B.IMG"}),
              "imgmount B \"/x/B.IMG\" -t floppy");
    EXPECT_EQ(dos::mount_line({'A', dos::EmulatorMount::Kind::floppy_folder, "/d"}), "mount A \"/d\" -t floppy");
}

TEST(EmulatorTexts, BatchFileSetsTheMachineAndTakesTheExitCode) {
    auto job = folder_job();
    job.command = "SETUP /Q 100%\r\nMOUNT E /";  // DOS ends a command line at its CR
    job.capture_output = true;
    std::string batch = dos::emulator_batch(job);
    EXPECT_TRUE(contains(batch, "SET PATH=C:\\DOS\r\n")) << batch;
    // In a batch file a single percent sign can begin a variable, so each one is doubled, here and
    // in the command line below.
    EXPECT_TRUE(contains(batch, "SET PCT=50%%\r\n")) << batch;
    EXPECT_FALSE(contains(batch, "ODD")) << "a value the interpreter would redirect is not set";
    EXPECT_TRUE(contains(batch, "SET BLASTER=\r\n")) << "the emulator's own variable goes";
    // The other drive's directory is set by a path that names the drive, which leaves the current
    // drive alone. Only then come C: and its own directory, so the program starts in \APP.
    EXPECT_TRUE(contains(batch, "CD A:\\SETUP\r\nC:\r\nCD \\APP\r\nSETUP /Q 100%% >Y:\\OUTPUT.TXT\r\n")) << batch;
    // The text after the CR in the job's command must be dropped, or it would become a batch line
    // of its own and run.
    EXPECT_FALSE(contains(batch, "MOUNT"));
    // IF ERRORLEVEL holds for the given code and all above it, so an exact match takes a pair: for
    // 3, at least 3 and not at least 4. 255 is the highest code and needs no upper bound.
    EXPECT_TRUE(contains(batch, "IF ERRORLEVEL 3 IF NOT ERRORLEVEL 4 ECHO 3 >>Y:\\RESULT.TXT\r\n"));
    EXPECT_TRUE(contains(batch, "IF ERRORLEVEL 255 ECHO 255 >>Y:\\RESULT.TXT\r\nEXIT\r\n"));

    job.command = "TYPE README >PRN";  // its own redirection: no capture added
    EXPECT_TRUE(contains(dos::emulator_batch(job), "\r\nTYPE README >PRN\r\n"));
}

TEST(EmulatorTexts, WhatTheEmulatorCannotBeGivenOrAskedFor) {
    // A non-empty answer refuses the path. The mount line puts the path between double quotes, so
    // a quote would end it early and a line break would begin another command. Blanks and letters
    // outside ASCII, as in the path after the loop, are accepted.
    for (const char* path : {"relative/dir", "/a\"b", "/a%b", "/a>b", "/a|b", "/a\nb"})
        EXPECT_NE(dos::unmountable(path), "") << path;
    EXPECT_EQ(dos::unmountable("/home/me/games dir/ü"), "");

    // The word has to be found in either case, behind a drive path, with an extension or a bare
    // dot, and after CALL, a pipe or an IF condition.
    for (const char* command : {"mount e /", "Z:\\MOUNT.COM E /", "imgmount d x.img", "CALL BOOT.COM a.img", "mount. e /",
                                "echo x|config -writeconf x", "IF EXIST X MOUNT E /"})
        EXPECT_NE(dos::host_reaching_word(command), "") << command;
    // Only a whole command word counts: MOUNTAIN merely begins like MOUNT, and CONFIG.SYS is an
    // argument of EDIT.
    for (const char* command : {"SETUP /Q", "MOUNTAIN.EXE", "C:\\GAME\\INSTALL.BAT", "EDIT C:\\CONFIG.SYS"})
        EXPECT_EQ(dos::host_reaching_word(command), "") << command;

    // The batch file's ECHO 3 >> also writes the blank before the redirection, so the number is
    // followed by a blank and a line end. Text without a number gives -1, which cannot be mistaken
    // for an exit code, as those run from 0 to 255.
    EXPECT_EQ(dos::emulator_result("3 \r\n"), 3);
    EXPECT_EQ(dos::emulator_result("255 \r\n"), 255);
    EXPECT_EQ(dos::emulator_result(""), -1);
    EXPECT_EQ(dos::emulator_result("x"), -1);
    EXPECT_EQ(dos::emulator_memsize(4096), 5u);
    EXPECT_EQ(dos::emulator_machine(dos::Adapter::mda), "hercules");
}

// Returns the message of the OptionError, or an empty string when the options parse, so a test
// that expects a message fails if nothing was refused. The argv pointers refer to the strings in
// args, so the program name has to be inserted before they are taken.
std::string option_error(std::vector<std::string> args) {
    args.insert(args.begin(), "kaplore");
    std::vector<const char*> argv;
    for (auto& arg : args) argv.push_back(arg.c_str());
    try {
        host::parse_command_line(int(argv.size()), argv.data());
    } catch (const host::OptionError& error) {
        return error.what();
    }
    return {};
}

TEST(EmulatorOptions, PolicyBinaryAndTimeLimit) {
    // The parser accepts /bin/true as the emulator, so these checks need no dosbox on the machine;
    // a path that does not exist is refused further down.
    std::vector<std::string> args{"kaplore", "--dos-programs", "dosbox", "--dosbox", "/bin/true",
                                  "--dos-program-time-limit", "2.5", "--headless"};
    std::vector<const char*> argv;
    for (auto& arg : args) argv.push_back(arg.c_str());
    auto options = host::parse_command_line(int(argv.size()), argv.data());
    EXPECT_EQ(options.machine.programs, dos::ProgramPolicy::dosbox);
    EXPECT_EQ(options.machine.emulator.binary, "/bin/true");
    EXPECT_EQ(options.machine.emulator.time_limit, 2.5);
    EXPECT_FALSE(options.machine.emulator.windowed);

    EXPECT_TRUE(contains(option_error({"--dos-programs", "dosbox", "--dosbox", "/no/such/dosbox"}),
                         "Debian package dosbox"));
    // A listing runs no programs, so a policy that would run them is reported as a contradiction
    // and not silently ignored. The message names the policy that was given.
    EXPECT_EQ(option_error({"--dos-programs", "dosbox", "--dosbox", "/bin/true", "--list"}),
              "--list: runs no DOS programs; --dos-programs dosbox cannot be given with it");
    EXPECT_EQ(option_error({"--dos-programs", "host", "--list"}),
              "--list: runs no host programs; --dos-programs host cannot be given with it");
    EXPECT_TRUE(contains(option_error({"--dos-programs", "emulate"}), "expected refuse, host or dosbox"));
    EXPECT_TRUE(contains(option_error({"--dosbox", "/bin/true"}), "only with --dos-programs dosbox"));
    EXPECT_TRUE(contains(option_error({"--dos-programs", "dosbox", "--dosbox", "/bin/true",
                                       "--dos-program-time-limit", "0"}),
                         "greater than 0"));
    EXPECT_TRUE(contains(option_error({"--allow-exec", "--dos-programs", "dosbox"}), "cannot be given together"));
}

// The built installer run headless and unattended on C: (a folder or an image holding the
// script and the programs), its programs in the emulator.
class EmulatorRun : public images::ImageTest {
protected:
    // GTEST_SKIP leaves SetUp at once and keeps the test body from running, so a body that does
    // run has the installer, dosbox, the assembled programs and the folder c. EXIT3.COM stands for
    // all the programs that nasm assembles.
    void SetUp() override {
        ImageTest::SetUp();
        kaplore_ = testing::built_kaplore();
        if (kaplore_.empty()) GTEST_SKIP() << "run under ctest with kaplib built";
        if (!have_tool("dosbox")) GTEST_SKIP() << "dosbox is missing (Debian package dosbox)";
        if (!fs::exists(program("EXIT3"))) GTEST_SKIP() << "nasm is missing (Debian package nasm)";
        fs::create_directories(at("c"));
    }

    static fs::path program(const std::string& name) { return fs::path(KAPLORE_DOS_PROGRAMS) / (name + ".COM"); }

    // Puts a fixed head before the body. It declares @NUM and @LEN, the only variables the bodies
    // in these tests use; a body that needs another has to have it added here.
    static std::string script(const std::string& body) {
        return "@DEFINEPROJECT\n@NAME = \"Emu\"\n@VERSION = \"1\"\n@OUTDRIVE = C\n@SUBDIR = \"APP\"\n@ENDPROJECT\n"
               "@DEFINEVARS\n@INTEGER @NUM\n@INTEGER @LEN\n@ENDVARS\n" +
               body + "\n";
    }

    // C: as a folder holding the script and the programs.
    void folder_c(const std::string& body, const std::vector<std::string>& programs) {
        spit(at("c/KAPLORE.DAT"), script(body));
        // Overwriting lets a test lay out C: a second time, as the first one does when it goes
        // from the folder to the image.
        for (const auto& name : programs) fs::copy_file(program(name), at("c") / (name + ".COM"), fs::copy_options::overwrite_existing);
    }

    // C: as an unpartitioned FAT16 image holding the same.
    void image_c(const std::string& body, const std::vector<std::string>& programs) {
        // The folder is only the source for the image. Whatever a test put there earlier, such as
        // DATA.TXT, is copied along, and the folder is removed at the end so that results can be
        // found only in the image.
        folder_c(body, programs);
        // mkfs.fat counts in blocks of 1024 bytes, so 16384 makes an image of 16 MiB.
        ASSERT_TRUE(sh("mkfs.fat -C -F 16 " + shell_quoted(at("c.img").string()) + " 16384"));
        for (auto& entry : fs::directory_iterator(at("c")))
            ASSERT_TRUE(sh("mcopy -i " + shell_quoted(at("c.img").string()) + " " +
                           shell_quoted(entry.path().string()) + " ::"));
        fs::remove_all(at("c"));
    }

    // The installer's own exit code (what the script's @RETURNVALUE and @EXECUTE make it): an
    // unattended run that completed exits 0 and gives it in its log's last line; else the
    // process exit code.
    int run(const std::string& c_drive, const std::string& options = "") {
        // The shell first changes to the test's directory, so callers can name the drive as c or
        // image:c.img, and the log and both output files land where at() finds them.
        std::string command = "cd " + shell_quoted(dir.path().string()) + " && " + shell_quoted(kaplore_) +
                              " --drive C=" + c_drive + " --program 'C:\\KAPLORE.EXE' --dos-programs dosbox" +
                              " --unattended --headless --log log.txt " + options + " >out.txt 2>err.txt </dev/null";
        int status = std::system(command.c_str());
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // A failed or stopped run is told by its process code, without a look at the log: the time
        // limit test gets its 126 this way. A child that did not exit normally gives -1.
        if (code != 0) return code;
        std::string text = log();
        auto at_code = text.rfind(", DOS exit code ");
        // The 16 is the length of the phrase searched for, so atoi starts at the digits. A run
        // that exited 0 but logged no such phrase gives -1, which no test here expects.
        return at_code == std::string::npos ? -1 : std::atoi(text.c_str() + at_code + 16);
    }

    std::string log() const { return slurp(at("log.txt")); }

    std::string kaplore_;
};

TEST_F(EmulatorRun, SpawnedProgramsExitCodeAndFileOnAFolderAndAnImage) {
    const std::string body = "@NUM = @SPAWN(\"EXIT3\")\n@IF (@NUM == 3)\n@RETURNVALUE(33)\n@ENDIF";
    folder_c(body, {"EXIT3"});
    // The program returns 3 and the script turns that into 33, so 33 shows that the code went all
    // the way through the script.
    ASSERT_EQ(run("c"), 33) << slurp(at("err.txt")) << log();
    EXPECT_EQ(slurp(at("c/EXIT3.TXT")), "written by EXIT3\r\n");
    EXPECT_TRUE(contains(log(), "emulator: output: EXIT3 wrote EXIT3.TXT")) << log();
    EXPECT_TRUE(contains(log(), "emulator: exit code 3")) << log();

    // image_c copies the whole folder, so a file left from the first run would pass for one
    // written inside the image.
    fs::remove(at("c/EXIT3.TXT"));
    image_c(body, {"EXIT3"});
    ASSERT_EQ(run("image:c.img"), 33) << slurp(at("err.txt")) << log();
    EXPECT_EQ(mtype(at("c.img"), "EXIT3.TXT"), "written by EXIT3\r\n");
    auto report = fsck(at("c.img"));
    EXPECT_TRUE(fsck_clean(report)) << report;
}

TEST_F(EmulatorRun, SystemSeesTheInstallersEnvironmentAndArguments) {
    folder_c("@SETENV(\"FOO\", \"bar\")\n@NUM = @SYSTEM(\"ENVARGS one two\")\n"
             "@LEN = @SPAWN(\"NOSUCH\")\n@RETURNVALUE(@NUM + 10 - @LEN)",
             {"ENVARGS"});
    // The sum is 0 + 10 - (-1) = 11. If ENVARGS had not been found either, it would be -1 + 10 + 1
    // = 10.
    ASSERT_EQ(run("c"), 11) << slurp(at("err.txt")) << log();  // 0, and -1 for a program DOS cannot find
    std::string text = slurp(at("c/ENVARGS.TXT"));
    // ARGS begins with a blank because DOS hands a program its command tail with the blank that
    // follows the name.
    for (const char* line : {"FOO=bar\r\n", "PATH=C:\\DOS\r\n", "COMSPEC=C:\\COMMAND.COM\r\n",
                             "PROGRAM=C:\\ENVARGS.COM\r\n", "ARGS= one two\r\n"})
        EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
    EXPECT_FALSE(contains(text, "BLASTER")) << text;
}

TEST_F(EmulatorRun, TheInstallerReadsWhatTheProgramChangedOnTheImage) {
    spit(at("c/DATA.TXT"), "old\r\n");
    image_c("@LEN = @FILESIZE(\"DATA.TXT\")\n@NUM = @SPAWN(\"CHANGE\")\n@NUM = @FILESIZE(\"DATA.TXT\")\n"
            "@RETURNVALUE(@NUM * 2 + @LEN)",
            {"CHANGE"});
    // The old text has 5 bytes and the new one 29, each with its CR and LF, which makes 63. The
    // size is asked before and after the program runs, so an installer that kept its first answer
    // would give 5 * 2 + 5 = 15.
    ASSERT_EQ(run("image:c.img"), 29 * 2 + 5) << slurp(at("err.txt")) << log();
    // (The emulator's own FAT driver leaves the replaced file's cluster allocated.)
    EXPECT_EQ(mtype(at("c.img"), "DATA.TXT"), "changed inside the emulator\r\n");
}

TEST_F(EmulatorRun, AProgramWaitingForAKeyIsEndedAtTheTimeLimit) {
    folder_c("@NUM = @SPAWN(\"WAITKEY\")\n@LEN = @SPAWN(\"EXIT3\")\n@RETURNVALUE(@LEN * 10 + @NUM)",
             {"WAITKEY", "EXIT3"});
    // The program that was ended gives the script -1 and EXIT3 then gives 3, so 3 * 10 - 1 = 29
    // shows both the time limit and that the script continued.
    ASSERT_EQ(run("c", "--dos-program-time-limit 1"), 29) << slurp(at("err.txt")) << log();
    EXPECT_TRUE(contains(log(), "emulator: the time limit of 1 seconds ran out; the emulator was ended")) << log();
    EXPECT_TRUE(fs::exists(at("c/EXIT3.TXT"))) << "the run went on";

    // The run's own time limit ends the emulator with the run, long before the program's.
    fs::remove(at("c/EXIT3.TXT"));
    // Now the run's limit is the shorter one and expires while WAITKEY waits. The script never
    // reaches EXIT3, and since its file was removed above, the file's absence proves it.
    ASSERT_EQ(run("c", "--time-limit 1 --dos-program-time-limit 100"), 126) << slurp(at("err.txt")) << log();
    EXPECT_TRUE(contains(log(), "emulator: the run is being stopped; the emulator was ended")) << log();
    EXPECT_FALSE(fs::exists(at("c/EXIT3.TXT")));
}

TEST_F(EmulatorRun, ExecuteInTheFinishBlockRunsTheProgramAndEnds) {
    folder_c("@FINISH\nbefore\n@EXECUTE(\"EXIT3\")\n@RETURNVALUE(9)\nafter\n@ENDFINISH", {"EXIT3"});
    // 3 is the program's own code. Had the block continued after @EXECUTE, the result would be 9.
    ASSERT_EQ(run("c"), 3) << slurp(at("err.txt")) << log();
    EXPECT_TRUE(fs::exists(at("c/EXIT3.TXT")));
    EXPECT_FALSE(contains(slurp(at("out.txt")), "after"));

    fs::remove(at("c/EXIT3.COM"));  // a program DOS cannot find: a key, and the block goes on
    ASSERT_EQ(run("c", "--keys ENTER"), 9) << slurp(at("err.txt")) << log();
}

TEST_F(EmulatorRun, ScriptTextCannotMountHostFoldersNorRedirectASpawnedProgram) {
    folder_c("@NUM = @SYSTEM(\"MOUNT E /\")\n@LEN = @SPAWN(\"EXIT3 >OUT.TXT\")\n@RETURNVALUE(@NUM + @LEN + 10)",
             {"EXIT3"});
    // Each refused call gives -1, so the sum is -1 - 1 + 10 = 8. The log lines then tell the two
    // reasons apart.
    ASSERT_EQ(run("c"), 8) << slurp(at("err.txt")) << log();
    EXPECT_TRUE(contains(log(), "MOUNT would reach host files")) << log();
    EXPECT_TRUE(contains(log(), "the emulator's interpreter would redirect")) << log();
    EXPECT_FALSE(fs::exists(at("c/OUT.TXT")));
}

// The demo installed with --write-dosbox-conf; the emulator started with the written file finds
// a program in the installation directory through the installed PATH.
TEST_F(EmulatorRun, TheWrittenConfigurationStartsInTheInstalledProduct) {
    ASSERT_TRUE(testing::make_demo_disks(at("disks")));
    fs::create_directories(at("old"));
    fs::create_directories(at("q"));
    // The input has settings that must survive, a mount of C that gives way to the run's own C:,
    // and a mount of Q, a letter the run does not use, which is kept.
    spit(at("in.conf"), "[sdl]\nfullscreen=false\n[dosbox]\nmemsize=2\ncaptures=capture\n[autoexec]\n"
                        "mount c old\nmount q q\n");
    std::string command = "cd " + shell_quoted(dir.path().string()) + " && " + shell_quoted(kaplore_) +
                          " --drive A=floppy:disks/DISK1,disks/DISK2,disks/DISK3 --drive C=c" +
                          " --keys @" + shell_quoted(KAPLORE_SOURCE_DIR "/examples/demo/demo.keys") +
                          " --dosbox-conf in.conf --write-dosbox-conf out.conf >out.txt 2>err.txt </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << slurp(at("err.txt"));
    std::string conf = slurp(at("out.conf"));
    for (const char* kept : {"[sdl]\nfullscreen=false\n", "captures=capture\n"})
        EXPECT_TRUE(contains(conf, kept)) << kept << "\n" << conf;
    // The input names no machine, so that setting is added to the section it already has, and its
    // memsize stays.
    EXPECT_TRUE(contains(conf, "memsize=2\ncaptures=capture\nmachine=svga_s3\n")) << conf;
    EXPECT_FALSE(contains(conf, "mount c old")) << conf;
    // Relative folders are written as absolute paths, so the file does not depend on the directory
    // the emulator is started from.
    EXPECT_TRUE(contains(conf, "mount Q \"" + at("q").string() + "\"\n")) << conf;
    EXPECT_TRUE(contains(conf, "mount C \"" + at("c").string() + "\"\n")) << conf;
    // Of the three disks given for A:, the first is the one mounted.
    EXPECT_TRUE(contains(conf, "mount A \"" + at("disks/DISK1").string() + "\" -t floppy\n")) << conf;
    EXPECT_TRUE(contains(conf, "PATH=C:\\KDEMO\nPATH %PATH%;Z:\\\nC:\ncd \\KDEMO\n")) << conf;

    fs::copy_file(program("ENVARGS"), at("c/KDEMO/ENVARGS.COM"));
    // Going back to the root means that ENVARGS can be found only through PATH, and its own
    // PROGRAM line tells where it was found. The dummy SDL drivers need neither display nor sound
    // card, and timeout makes a hanging emulator fail the test.
    std::string dosbox = "cd " + shell_quoted(dir.path().string()) +
                         " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf out.conf" +
                         " -c 'cd \\' -c ENVARGS -c exit >dosbox.txt 2>&1 </dev/null";
    ASSERT_TRUE(sh(dosbox)) << slurp(at("dosbox.txt"));
    std::string text = slurp(at("c/ENVARGS.TXT"));
    EXPECT_TRUE(contains(text, "PROGRAM=C:\\KDEMO\\ENVARGS.COM\r\n")) << text;
}

// The same for a partitioned hard-disk image: the written line tells the emulator its geometry.
TEST_F(EmulatorRun, TheWrittenConfigurationMountsTheInstalledImage) {
    ASSERT_TRUE(testing::make_demo_disks(at("disks")));
    auto hdd = at("hdd.img");
    ASSERT_TRUE(images::make_partitioned(hdd));
    std::string command = "cd " + shell_quoted(dir.path().string()) + " && " + shell_quoted(kaplore_) +
                          " --drive A=floppy:disks/DISK1,disks/DISK2,disks/DISK3 --drive C=image:hdd.img" +
                          " --keys @" + shell_quoted(KAPLORE_SOURCE_DIR "/examples/demo/demo.keys") +
                          " --write-dosbox-conf out.conf >out.txt 2>err.txt </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << slurp(at("err.txt"));
    std::string conf = slurp(at("out.conf"));
    // The numbers are bytes per sector, sectors per track, heads and cylinders: 512 * 63 * 16 * 69
    // = 35610624 bytes.
    EXPECT_TRUE(contains(conf, "imgmount C \"" + hdd.string() + "\" -t hdd -size 512,63,16,69\n")) << conf;

    // The part after @@ is a byte offset for mtools: the partition begins 1 MiB into the image,
    // past the partition table.
    ASSERT_TRUE(sh("mcopy -i " + shell_quoted(hdd.string() + "@@1048576") + " " +
                   shell_quoted(program("ENVARGS").string()) + " ::KDEMO/ENVARGS.COM"));
    // ENVARGS writes its file inside the image. This folder is mounted as D: and the file copied
    // to it, so the test can read it directly.
    fs::create_directories(at("out"));
    std::string dosbox = "cd " + shell_quoted(dir.path().string()) +
                         " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf out.conf" +
                         " -c " + shell_quoted("mount d " + at("out").string()) +
                         " -c 'cd \\' -c ENVARGS -c 'copy ENVARGS.TXT D:\\' -c exit >dosbox.txt 2>&1 </dev/null";
    ASSERT_TRUE(sh(dosbox)) << slurp(at("dosbox.txt"));
    std::string text = slurp(at("out/ENVARGS.TXT"));
    EXPECT_TRUE(contains(text, "PROGRAM=C:\\KDEMO\\ENVARGS.COM\r\n")) << text << conf << slurp(at("dosbox.txt"));
}

}  // namespace
}  // namespace kaplore
