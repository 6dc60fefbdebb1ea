// Emulator configurations: mounts, memsize and machine mapped onto the MachineConfig the command
// line gives, every line without an equivalent refused by name, and the demo installed through
// a configuration landing in the folder it mounts as C:.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "host/config.hpp"
#include "host/dosbox_conf.hpp"
#include "support/image_fixture.hpp"
#include "support/demo.hpp"

namespace kaplore::host {
namespace {

namespace fs = std::filesystem;
using images::have_tool;
using images::sh;
using images::slurp;
using images::spit;
using testing::shell_quoted;

// Both tools are needed: mformat creates an image and mcopy fills it.
bool have_mtools() { return have_tool("mformat") && have_tool("mcopy"); }

// A 1.44 MB image made by mtools, holding the files of `folder` when one is given.
void make_image(const fs::path& image, const std::string& label, const fs::path& folder = {}) {
    // The ASSERTs leave only this function, so after a failure the caller goes on without a usable
    // image. -C creates the file, -f 1440 sets the size in KB, and :: is the root directory inside
    // the image.
    ASSERT_TRUE(
        sh("MTOOLS_SKIP_CHECK=1 mformat -C -f 1440 -v " + label + " -i " + shell_quoted(image.string()) + " ::"));
    if (!folder.empty())
        ASSERT_TRUE(sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + shell_quoted(image.string()) + " " +
                       shell_quoted(folder.string()) + "/* ::"));
}

// Runs the test body with the current directory at `dir`, as the emulator's paths are read.
class InDirectory {
public:
    // before_ is initialised before the body changes directory, so it holds the old path. The
    // current directory belongs to the whole process, which is why the destructor must restore it
    // even when an ASSERT leaves the test early.
    explicit InDirectory(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
    ~InDirectory() { fs::current_path(before_); }

private:
    fs::path before_;
};

// Goes through the real command line parser and keeps only the machine. The name is inserted
// first, because argv takes pointers into the strings of args and a later insert could move them.
dos::MachineConfig parse(std::vector<std::string> args) {
    args.insert(args.begin(), "kaplore");
    std::vector<const char*> argv;
    for (auto& arg : args) argv.push_back(arg.c_str());
    return parse_command_line(int(argv.size()), argv.data()).machine;
}

// What refusing `text` says; empty when it maps.
std::string refusal(const std::string& text, const fs::path& base) {
    // Only OptionError counts as a refusal; another exception gets out and fails the test.
    try {
        read_dosbox_conf_text(text, "dosbox.conf", base);
    } catch (const OptionError& error) {
        return error.what();
    }
    return {};
}

// Gives each test a fresh folder with three labelled 1.44 MB images and a folder with a space in
// its name, which shows whether quoted paths are read as one word.
class DosboxConf : public ::testing::Test {
protected:
    // A skip in SetUp also skips the test body, so the tests can rely on both tools being there.
    void SetUp() override {
        if (!have_mtools()) GTEST_SKIP() << "mformat or mcopy is missing (Debian package mtools)";
        fs::create_directories(dir.path() / "games dir");
        for (int n = 1; n <= 3; ++n) make_image(at("d" + std::to_string(n) + ".img"), "DISK" + std::to_string(n));
    }
    fs::path at(const std::string& name) const { return dir.path() / name; }

    testing::TempDir dir;
    static constexpr const char* setup_lines =
        "[sdl]\nfullscreen=false\n[dosbox]\nmachine=svga_s3\nmemsize = 16\n"
        "[autoexec]\n# the game's folder\n@echo off\nmount c \"games dir\"\nimgmount a d1.img d2.img d3.img -t floppy\n"
        "c:\ncd \\games\n";
};

TEST_F(DosboxConf, MountsMemsizeAndMachineMapOntoTheMachine) {
    spit(at("dosbox.conf"), setup_lines);
    InDirectory here(dir.path());
    auto config = parse({"--dosbox-conf", "dosbox.conf", "--headless"});
    const auto& c = config.drives[2];
    EXPECT_EQ(c.kind, dos::DriveKind::hard);
    EXPECT_EQ(c.root, (dir.path() / "games dir").string());
    const auto& a = config.drives[0];
    EXPECT_EQ(a.kind, dos::DriveKind::floppy);
    // The images keep the order of the imgmount line, and the first one is in the drive at the
    // start.
    EXPECT_EQ(a.media, (std::vector<std::string>{at("d1.img").string(), at("d2.img").string(), at("d3.img").string()}));
    EXPECT_EQ(a.inserted, 0);
    EXPECT_TRUE(a.images_writable);
    // Extended memory leaves out the first megabyte, so 16 MB gives 15 * 1024 = 15360 KB, both as
    // probed and as kept in CMOS.
    EXPECT_EQ(config.probes.extended_kb, 15 * 1024);
    EXPECT_EQ(config.probes.cmos_extended_kb, 15 * 1024);
    EXPECT_EQ(config.video.adapter, dos::Adapter::vga);
    for (int drive = 0; drive < 26; ++drive)
        if (drive != 0 && drive != 2) EXPECT_EQ(config.drives[drive].kind, dos::DriveKind::none) << char('A' + drive);
    // The program path is not in the configuration. It takes the same default on A: as a floppy
    // given with --drive.
    EXPECT_EQ(config.program, "A:\\KAPLORE.EXE");
}

TEST_F(DosboxConf, EveryLineWithoutAnEquivalentIsNamedInOneLine) {
    std::string text = std::string(setup_lines) + "mount d /x -t iso\nimgmount e game.iso\n";
    std::string message = refusal(text, dir.path());
    EXPECT_NE(message.find("dosbox.conf: line 13 \"mount d /x -t iso\": -t iso cannot be mapped"), std::string::npos)
        << message;
    EXPECT_NE(message.find("line 14 \"imgmount e game.iso\": a CD-ROM image"), std::string::npos) << message;
    // Both refused lines must share one message, since the command line prints an error as a
    // single line.
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_EQ(message.find("line 9"), std::string::npos) << "a mapped line was named: " << message;
}

TEST_F(DosboxConf, RefusedLines) {
    fs::create_directories(at("x"));
    struct Case {
        // says is the text right after the quoted line; whatever follows it in the message is not
        // compared.
        const char* line;
        const char* says;
    };
    for (const auto& bad : std::vector<Case>{
             {"mount e x -t overlay", "-t overlay cannot be mapped"},
             {"mount e x -zzz", "the option -zzz cannot be mapped"},
             {"mount e x -freesize lots", "-freesize takes a whole number, not 'lots'"},
             {"mount e x -size 512,1,2", "-size takes BYTES,SECTORS,CLUSTERS,FREE, not '512,1,2'"},
             {"mount e", "a mount names one drive letter and one folder"},
             {"mount e no-such-dir", "the folder 'no-such-dir' does not exist"},
             {"mount ee x", "'ee' is not a drive letter"},
             {"imgmount d cd.img -t iso", "a CD-ROM image"},
             {"imgmount d cd.cue", "a CD-ROM image"},
             {"imgmount 2 d1.img -t hdd", "a BIOS disk number"},
             {"imgmount c d1.img -t hdd -fs none", "-fs none cannot be mapped"},
             {"imgmount c d1.img d2.img", "a hard disk is one image"},
             {"imgmount a missing.img -t floppy", "'missing.img' is not a directory or disk image"},
             {"imgmount a d1.img -t floppy -t", "-t needs a value"},
         }) {
        std::string message = refusal(std::string("[autoexec]\n") + bad.line + "\n", dir.path());
        EXPECT_NE(message.find(std::string("line 2 \"") + bad.line + "\": " + bad.says), std::string::npos)
            << bad.line << ": " << message;
    }
    // Here the check is just that the message repeats the setting, so the user can find it in the
    // file. A memsize of 0 is refused like a word.
    for (const char* setting : {"memsize=lots", "memsize=0", "machine=amstrad"})
        EXPECT_NE(refusal(std::string("[dosbox]\n") + setting + "\n", dir.path()).find(setting), std::string::npos)
            << setting;
}

// Forms of a command that must be read alike: leading spaces, upper case, a colon after the
// letter, and @ signs in front. Lines that must do nothing are a rem, a bare mount and a mount
// outside [autoexec].
TEST_F(DosboxConf, CommandForms) {
    fs::create_directories(at("cd"));
    fs::create_directories(at("fl"));
    std::string text =
        "[autoexec]\n  MOUNT D: cd -t CDROM -label games\n@@mount b fl -t floppy -ro\n"
        "mount e fl\nmount -u e\nrem mount f nowhere\nmount\nimgmount c d3.img -size 512,18,2,80 -ro\n"
        "[serial]\nmount g nowhere\n";
    auto setup = read_dosbox_conf_text(text, "dosbox.conf", dir.path());
    ASSERT_TRUE(setup.drives[3]);
    // A folder mounted as a CD-ROM becomes a network drive and is write-protected without -ro. Its
    // label is turned into upper case.
    EXPECT_EQ(setup.drives[3]->kind, dos::DriveKind::network);
    EXPECT_TRUE(setup.drives[3]->write_protected);
    EXPECT_EQ(setup.drives[3]->volume_label, "GAMES");
    ASSERT_TRUE(setup.drives[1]);
    EXPECT_EQ(setup.drives[1]->media, std::vector<std::string>{at("fl").string()});
    EXPECT_TRUE(setup.drives[1]->write_protected);
    ASSERT_TRUE(setup.drives[4]);
    // mount -u leaves an entry of kind none, which differs from no entry at all: E: was named and
    // then unmounted, while F: and G: below were never mounted.
    EXPECT_EQ(setup.drives[4]->kind, dos::DriveKind::none);
    ASSERT_TRUE(setup.drives[2]);
    // For a hard disk image the root is the image file itself, where a mounted folder would have
    // the folder.
    EXPECT_EQ(setup.drives[2]->root, at("d3.img").string());
    EXPECT_TRUE(setup.drives[2]->write_protected);
    EXPECT_FALSE(setup.drives[5]);
    EXPECT_FALSE(setup.drives[6]);
    // Settings that the text does not give stay empty instead of taking a default here.
    EXPECT_FALSE(setup.extended_kb);
    EXPECT_FALSE(setup.adapter);
}

// Options users write in their configurations: the free and total space the emulator reports
// become the drive's, and those that change nothing the installer sees are passed over.
TEST_F(DosboxConf, SpaceOptionsAndHarmlessOnesAsUsersWriteThem) {
    fs::create_directories(at("x"));
    auto setup = read_dosbox_conf_text(
        "[autoexec]\nmount c x -freesize 1000\nmount a x -t floppy -freesize 720\n"
        "mount d x -size 512,127,16513,4000 -nocachedir\nmount e x -t cdrom -usecd 0 -ioctl\n",
        "dosbox.conf", dir.path());
    ASSERT_TRUE(setup.drives[2] && setup.drives[0] && setup.drives[3] && setup.drives[4]);
    // -freesize counts megabytes for a hard drive and kilobytes for a floppy: 1000 is shifted by
    // 20 bits and 720 by 10.
    EXPECT_EQ(setup.drives[2]->free_bytes, 1000ull << 20);
    EXPECT_EQ(setup.drives[0]->free_bytes, 720ull << 10);
    // -size gives bytes per sector, sectors per cluster, all clusters and free clusters. The total
    // is 512 * 127 * 16513 = 1073741312 bytes and the free space 260096000. The ull suffix makes
    // the product 64 bits wide.
    EXPECT_EQ(setup.drives[3]->total_bytes, 512ull * 127 * 16513);
    EXPECT_EQ(setup.drives[3]->free_bytes, 512ull * 127 * 4000);
    EXPECT_EQ(setup.drives[4]->kind, dos::DriveKind::network);
}

// A file that is no configuration, or one that mounts nothing, would only lead to "could not
// find the software": it is refused at start.
TEST_F(DosboxConf, AConfigurationThatMountsNothingIsRefused) {
    // The first text has a mount line but no section, so it fails as not being a configuration.
    // The other two are configurations, one with an [autoexec] that mounts nothing and one without
    // any.
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"just some notes\nmount c here\n", "is not an emulator configuration: it has no [section] line"},
        {"[sdl]\nfullscreen=true\n[autoexec]\necho hello\n", "mounts no drive: its [autoexec] has no mount"},
        {"[dosbox]\nmemsize=16\n", "mounts no drive"},
    };
    // some.conf is given as a relative name, so the current directory must be the folder it is
    // written to.
    InDirectory here(dir.path());
    for (const auto& c : cases) {
        spit(at("some.conf"), c.text);
        try {
            parse({"--dosbox-conf", "some.conf", "--headless"});
            // Reached only when the parser accepted the text, which has to count as a failure.
            ADD_FAILURE() << c.text;
        } catch (const OptionError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
            // The message must start with the option and the file name, so the user knows which
            // argument is meant.
            EXPECT_EQ(std::string(error.what()).rfind("--dosbox-conf: some.conf ", 0), 0u) << error.what();
        }
    }
}

TEST_F(DosboxConf, MemsizeAndMachineTables) {
    // The value is (MB - 1) * 1024 KB with a ceiling of 65535: 64 gives 64512, while 256 would
    // give 261120 and is cut. The odd capitals in the section name and the comment after the
    // number must make no difference.
    for (auto [memsize, kb] :
         std::vector<std::pair<const char*, int>>{{"1", 0}, {"16", 15360}, {"64", 64512}, {"256", 65535}})
        EXPECT_EQ(*read_dosbox_conf_text(std::string("[DOSBox]\nmemsize=") + memsize + " # MB\n", "f", dir.path())
                       .extended_kb,
                  kb)
            << memsize;
    // SVGA and VESA machines count as VGA, and Tandy and PCjr as CGA. Capitals in the name do not
    // matter.
    for (auto [machine, adapter] : std::vector<std::pair<const char*, dos::Adapter>>{{"vga", dos::Adapter::vga},
                                                                                     {"vgaonly", dos::Adapter::vga},
                                                                                     {"svga_et4000", dos::Adapter::vga},
                                                                                     {"vesa_nolfb", dos::Adapter::vga},
                                                                                     {"ega", dos::Adapter::ega},
                                                                                     {"cga", dos::Adapter::cga},
                                                                                     {"tandy", dos::Adapter::cga},
                                                                                     {"pcjr", dos::Adapter::cga},
                                                                                     {"Hercules", dos::Adapter::mda}})
        EXPECT_EQ(*read_dosbox_conf_text(std::string("[dosbox]\nmachine=") + machine + "\n", "f", dir.path()).adapter,
                  adapter)
            << machine;
    dos::MachineConfig config;
    // Applying the setup does more than set the adapter: a Hercules machine also gets a mono
    // monitor and starts in video mode 7, the monochrome text mode.
    apply_emulator_setup(read_dosbox_conf_text("[dosbox]\nmachine=hercules\n", "f", dir.path()), config);
    EXPECT_EQ(config.video.monitor, dos::Monitor::mono);
    EXPECT_EQ(config.video.start_mode, 7);
}

TEST_F(DosboxConf, DriveOptionsOverrideTheConfiguration) {
    spit(at("dosbox.conf"), setup_lines);
    auto other = dir.subdir("other").string();
    InDirectory here(dir.path());
    auto config = parse({"--dosbox-conf", "dosbox.conf", "--drive", "C=" + other, "--headless"});
    // --drive replaces C: alone; A: keeps the three images of the configuration.
    EXPECT_EQ(config.drives[2].root, other);
    EXPECT_EQ(config.drives[0].media.size(), 3u);
    try {
        // A missing file is reported by the name given on the command line, and the whole text is
        // compared.
        parse({"--dosbox-conf", "missing.conf"});
        ADD_FAILURE() << "a missing configuration was read";
    } catch (const OptionError& error) {
        EXPECT_STREQ(error.what(), "--dosbox-conf: cannot read 'missing.conf'");
    }
}

// A drive that is a later partition of an image is not mounted: the emulator would show the
// first partition's files under its letter.
TEST_F(DosboxConf, ALaterPartitionOfAnImageIsNamedNotMounted) {
    auto image = at("two.img");
    spit(image, std::string(512, '\0'));
    dos::MachineConfig config;
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = image.string();
    // The partition number is set by hand, since the image is just one empty sector without a
    // partition table.
    config.drives[2].partition = 2;
    std::string conf = installed_dosbox_conf(config, "", "C:\\APP", "");
    // The mount command is still written, but behind a # and after the reason, so the user sees
    // what was left out.
    EXPECT_NE(conf.find("# drive C: DOSBox 0.74 mounts only a hard-disk image's first partition, this drive is its FAT "
                        "partition 2\n# imgmount C"),
              std::string::npos)
        << conf;
    // The line break in the search text ties it to the start of a line, so the commented-out
    // command does not match.
    EXPECT_EQ(conf.find("\nimgmount C"), std::string::npos) << conf;
}

// The demo's disks as images in an emulator's configuration: the install lands in the folder it
// mounts as C:, file for file what the same keys install from the disk folders.
TEST_F(DosboxConf, TheDemoInstallsIntoTheMountedFolder) {
    std::string kaplore = testing::built_kaplore();
    // Nothing can be installed without the built binary, so this is a skip and not a failure.
    if (kaplore.empty()) GTEST_SKIP() << "run under ctest with kaplib built";
    ASSERT_TRUE(testing::make_demo_disks(at("disks")));
    // Replaces the empty images from SetUp with ones that hold the demo's files under the same
    // names, so setup_lines fits unchanged.
    for (int n = 1; n <= 3; ++n)
        make_image(at("d" + std::to_string(n) + ".img"), "DISK" + std::to_string(n),
                   at("disks/DISK" + std::to_string(n)));
    // Both installs get the same key script, so a difference between the results can come only
    // from how the drives were given.
    std::string keys = " --keys @" + shell_quoted(KAPLORE_SOURCE_DIR "/examples/demo/demo.keys");
    // Runs in the test's folder, where the relative paths resolve. Each run overwrites out.txt and
    // err.txt, so the messages must be read before the next one.
    auto run = [&](const std::string& options) {
        std::string command = "cd " + shell_quoted(dir.path().string()) + " && " + shell_quoted(kaplore) + " " +
                              options + keys + " >out.txt 2>err.txt </dev/null";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The order of a directory walk is not specified, so the relative paths are sorted before two
    // trees are compared.
    auto tree = [](const fs::path& root) {
        std::vector<std::string> files;
        for (auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
        std::sort(files.begin(), files.end());
        return files;
    };
    fs::create_directories(at("reference"));
    ASSERT_EQ(run("--drive A=floppy:disks/DISK1,disks/DISK2,disks/DISK3 --drive C=reference"), 0)
        << slurp(at("err.txt"));

    // The images are mounted writable, so the first one is read before the install and compared
    // again afterwards.
    std::string before = slurp(at("d1.img"));
    spit(at("dosbox.conf"), setup_lines);
    ASSERT_EQ(run("--dosbox-conf dosbox.conf"), 0) << slurp(at("err.txt"));
    auto installed = tree(at("games dir"));
    // The lists of names must agree before the contents are compared, since the loop opens each
    // path in both trees. The check after it is needed because two empty trees would be equal too.
    ASSERT_EQ(installed, tree(at("reference")));
    ASSERT_FALSE(installed.empty());
    for (auto& path : installed) EXPECT_EQ(slurp(at("games dir") / path), slurp(at("reference") / path)) << path;
    EXPECT_EQ(slurp(at("d1.img")), before) << "the distribution image was written";

    // A line without an equivalent: exit 2, one line naming it, and the folder untouched.
    fs::remove_all(at("games dir"));
    // The folder is emptied first, so a single file found after the refused run would show that it
    // had started to install.
    fs::create_directories(at("games dir"));
    spit(at("bad.conf"), std::string(setup_lines) + "mount d /x -t iso\n");
    EXPECT_EQ(run("--dosbox-conf bad.conf"), 2);
    std::string err = slurp(at("err.txt"));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("\"mount d /x -t iso\""), std::string::npos) << err;
    EXPECT_TRUE(fs::is_empty(at("games dir")));
}

// A configuration as users write it (a home folder with -freesize) installs, and the emulator
// started with the same configuration sees the installed files.
TEST_F(DosboxConf, AUsersConfigurationInstallsAndTheEmulatorSeesTheFiles) {
    std::string kaplore = testing::built_kaplore();
    if (kaplore.empty()) GTEST_SKIP() << "run under ctest with kaplib built";
    if (!have_tool("dosbox")) GTEST_SKIP() << "dosbox is missing (Debian package dosbox)";
    ASSERT_TRUE(testing::make_demo_disks(at("disks")));
    // Stands in for the user's home folder: HOME points to it below, so ~/dos leads here and not
    // into the real home.
    fs::create_directories(at("home/dos"));
    spit(at("dosbox.conf"), "[sdl]\noutput=surface\n[autoexec]\nmount c ~/dos -freesize 1000\n"
                            "mount a disks/DISK1 -t floppy\nc:\n");
    // An assignment in front of a command applies to that command alone, so both runs get this
    // HOME and the test's own environment stays as it was.
    std::string env = "cd " + shell_quoted(dir.path().string()) + " && HOME=" + shell_quoted(at("home").string());
    // The configuration mounts just the first disk, so --drive supplies the three folders for A:,
    // while C: still comes from the configuration.
    std::string install = env + " " + shell_quoted(kaplore) +
                          " --dosbox-conf dosbox.conf --drive A=floppy:disks/DISK1,disks/DISK2,disks/DISK3"
                          " --unattended --yes >out.txt 2>err.txt </dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << slurp(at("err.txt"));
    ASSERT_TRUE(fs::exists(at("home/dos/KDEMO/GUIDE.TXT")));
    // The dummy SDL drivers let the emulator run without screen or sound, and the timeout ends it
    // after 60 seconds if it hangs. The listing is written to C:, so it lands in the mounted
    // folder where the test can read it.
    std::string emulator = env + " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf dosbox.conf" +
                           " -c 'dir c:\\kdemo > c:\\seen.txt' -c exit >dosbox.txt 2>&1 </dev/null";
    ASSERT_TRUE(sh(emulator)) << slurp(at("dosbox.txt"));
    // The redirection names seen.txt, but DOS file names are upper case, and so is the file the
    // emulator creates on the host.
    std::string seen = slurp(at("home/dos/SEEN.TXT"));
    // DIR pads the name to eight columns and shows the extension apart: GUIDE, three spaces of
    // padding, one separator, then TXT.
    EXPECT_NE(seen.find("GUIDE    TXT"), std::string::npos) << seen;
}

}  // namespace
}  // namespace kaplore::host
