// The demo distribution installed from floppy images, plain and zipped, onto a directory and
// onto hard-disk images; and a run killed halfway that must leave its image untouched.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "support/image_fixture.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace kaplore::images {
namespace {

const fs::path demo_source = KAPLORE_SOURCE_DIR "/examples/demo";
const fs::path demo_disk_script = KAPLORE_SOURCE_DIR "/scripts/demo-disks.sh";
const fs::path demo_key_file = demo_source / "demo.keys";

// Every regular file below `root`, as '/'-separated paths relative to it.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> files;
    for (auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

// Each test installs the demo from its folders onto a folder first: what the same keys install
// from images, or onto an image, must be that tree byte for byte.
class DemoFromImages : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        kaplore_ = std::getenv("KAPLORE_BIN") ? std::getenv("KAPLORE_BIN") : "";
        if (kaplore_.empty() || !fs::exists(KAPLORE_BINARY_DIR "/kaplib"))
            GTEST_SKIP() << "run under ctest with kaplib built";
        make_disks();
        for (int n = 1; fs::exists(at("disks/DISK" + std::to_string(n))); ++n) disks_ = n;
        ASSERT_GE(disks_, 2) << "the demo no longer spans several disks";
        std::string err;
        fs::create_directories(at("reference"));
        ASSERT_EQ(install("--drive A=floppy:" + shell_quoted(media([&](int n) { return folder(n).string(); })) +
                              " --drive C=" + shell_quoted(at("reference").string()),
                          err),
                  0)
            << err;
        reference_ = tree(at("reference"));
        ASSERT_FALSE(reference_.empty());
    }

    // The demo's distribution disks, as folders: by the demo's own disk script where the tree
    // has one, else by kaplib from the demo's files.
    void make_disks() {
        std::string kaplib = shell_quoted(KAPLORE_BINARY_DIR "/kaplib");
        if (fs::exists(demo_disk_script)) {
            ASSERT_TRUE(sh("bash " + shell_quoted(demo_disk_script.string()) + " " + kaplib + " " +
                           shell_quoted(at("disks").string())));
            return;
        }
        std::string files;
        for (auto* name : {"README.TXT", "LICENSE.TXT", "DEMO.BAT", "GUIDE.TXT"})
            files += " " + shell_quoted((demo_source / "files" / name).string());
        ASSERT_TRUE(sh(kaplib + " disks --out " + shell_quoted(at("disks").string()) +
                       " --capacity 12288 --reserve-first 2048 --product 'KAPLORE Demo' --version 1.0" + files));
        fs::copy_file(demo_source / "KAPLORE.DAT", at("disks/DISK1/KAPLORE.DAT"));
    }

    // The keys that answer every question of the demo.
    static std::string keys() {
        if (fs::exists(demo_key_file)) return "@" + demo_key_file.string();
        return "ENTER ENTER ENTER ENTER CTRL-F4 ENTER CTRL-F4 Y ENTER ENTER ENTER";
    }

    fs::path folder(int n) const { return at("disks/DISK" + std::to_string(n)); }

    // The media list of the demo's disks, each named by `medium(n)`.
    template <class Name>
    std::string media(Name medium) const {
        std::string list;
        for (int n = 1; n <= disks_; ++n) list += (list.empty() ? "" : ",") + medium(n);
        return list;
    }

    // Disk N of the set as a 1.44 MB image, made by mtools.
    fs::path disk_image(int n) {
        fs::path image = at("DISK" + std::to_string(n) + ".IMG");
        EXPECT_TRUE(
            sh("mformat -C -f 1440 -v DISK" + std::to_string(n) + " -i " + shell_quoted(image.string()) + " ::"));
        EXPECT_TRUE(sh("mcopy -i " + shell_quoted(image.string()) + " " + shell_quoted(folder(n).string()) + "/* ::"));
        return image;
    }

    fs::path partitioned_disk() {
        auto hdd = at("hdd.img");
        EXPECT_TRUE(make_partitioned(hdd));
        return hdd;
    }

    // The set's disk images in one zip, set.zip, stored in disk order or the reverse.
    void zipped_set(bool reversed) {
        std::string names;
        for (int i = 1; i <= disks_; ++i) names += " " + disk_image(reversed ? disks_ + 1 - i : i).filename().string();
        EXPECT_TRUE(sh("cd " + shell_quoted(dir.path().string()) + " && bsdtar -a -cf set.zip" + names));
    }

    // Runs the installer headless, answered by the demo's keys unless `answers` names other
    // options; the exit status, with the error output on failure.
    int install(const std::string& drives, std::string& err, const std::string& answers = "") {
        std::string how = answers.empty() ? "--keys " + shell_quoted(keys()) : answers;
        std::string run = shell_quoted(kaplore_) + " " + drives + " --program 'A:\\KAPLORE.EXE' " + how +
                          " --screens " + shell_quoted(at("screens.txt").string()) + " 2>" +
                          shell_quoted(at("err.txt").string());
        int status = std::system(run.c_str());
        err = slurp(at("err.txt")) + slurp(at("screens.txt"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void expect_installed_in_image(const fs::path& image, uint64_t offset = 0) {
        for (auto& path : reference_) EXPECT_EQ(mtype(image, path, offset), slurp(at("reference") / path)) << path;
        auto report = fsck(image, offset);
        EXPECT_TRUE(fsck_clean(report)) << report;
    }

    std::string kaplore_;
    int disks_ = 0;
    std::vector<std::string> reference_;
};

TEST_F(DemoFromImages, PlainImagesOntoADirectory) {
    REQUIRE_IMAGE_TOOLS();
    std::string list = media([&](int n) { return disk_image(n).string(); });
    std::string before = slurp(at("DISK1.IMG")), err;
    fs::create_directories(at("c"));
    ASSERT_EQ(install("--drive A=floppy:" + shell_quoted(list) + " --drive C=" + shell_quoted(at("c").string()), err),
              0)
        << err;
    ASSERT_EQ(tree(at("c")), reference_);
    for (auto& path : reference_) EXPECT_EQ(slurp(at("c") / path), slurp(at("reference") / path)) << path;
    EXPECT_EQ(slurp(at("DISK1.IMG")), before) << "a distribution image was changed";
}

TEST_F(DemoFromImages, AZippedSetOntoAHardDiskImage) {
    REQUIRE_IMAGE_TOOLS();
    if (!have_tool("bsdtar")) GTEST_SKIP() << "bsdtar is missing (Debian package libarchive-tools)";
    // Stored in the zip in reverse order: the drive takes them in name order all the same.
    zipped_set(/*reversed=*/true);
    auto hdd = at("hdd.img");
    ASSERT_TRUE(sh("mkfs.fat -C -F 16 " + shell_quoted(hdd.string()) + " 32768"));
    std::string err;
    ASSERT_EQ(install("--drive A=floppy:" + shell_quoted(at("set.zip").string()) +
                          " --drive C=image:" + shell_quoted(hdd.string()),
                      err),
              0)
        << err;
    expect_installed_in_image(hdd);
}

TEST_F(DemoFromImages, OneZipPerDiskOntoAPartitionedDisk) {
    REQUIRE_IMAGE_TOOLS();
    if (!have_tool("bsdtar")) GTEST_SKIP() << "bsdtar is missing (Debian package libarchive-tools)";
    for (int n = 1; n <= disks_; ++n) {
        disk_image(n);
        std::string name = "DISK" + std::to_string(n);
        ASSERT_TRUE(sh("cd " + shell_quoted(dir.path().string()) + " && bsdtar --format zip -cf " + name + ".IMZ " +
                       name + ".IMG"));
    }
    ASSERT_TRUE(sh("gzip -k " + shell_quoted(at("DISK2.IMG").string())));
    auto hdd = partitioned_disk();
    std::string err;
    // Disk 2 as a gzipped image, the others zipped one per disk.
    std::string list = media(
        [&](int n) { return n == 2 ? at("DISK2.IMG.gz").string() : at("DISK" + std::to_string(n) + ".IMZ").string(); });
    ASSERT_EQ(install("--drive A=floppy:" + shell_quoted(list) + " --drive C=image:" + shell_quoted(hdd.string()), err),
              0)
        << err;
    expect_installed_in_image(hdd, 2048 * 512);
}

// FAT32 hard disks made by dosfstools, as emulators of later DOS versions keep them: whole
// with 4 KB clusters, behind a partition table with 32 KB clusters, and the second partition
// of a disk of two named with @2 (the first left as it was).
TEST_F(DemoFromImages, OntoFat32HardDisks) {
    REQUIRE_IMAGE_TOOLS();
    struct Case {
        const char* name;
        int cluster_kb;  // 0: the disk of two partitions
        bool partitioned;
    };
    for (auto c : {Case{"whole, 4 KB clusters", 4, false}, Case{"partitioned, 32 KB clusters", 32, true},
                   Case{"second of two partitions", 0, true}}) {
        SCOPED_TRACE(c.name);
        auto hdd = at("fat32.img");
        fs::remove(hdd);
        ASSERT_TRUE(c.cluster_kb ? make_fat32(hdd, c.cluster_kb, c.partitioned) : make_two_partitions(hdd));
        uint64_t offset = !c.partitioned ? 0 : c.cluster_kb ? partition_start * 512 : uint64_t(second_partition) * 512;
        std::string first = c.cluster_kb ? "" : slurp_part(hdd, 0, uint64_t(second_partition) * 512);
        std::string err;
        ASSERT_EQ(install("--drive A=floppy:" + shell_quoted(media([&](int n) { return folder(n).string(); })) +
                              " --drive C=image:" + shell_quoted(hdd.string() + (c.cluster_kb ? "" : "@2")),
                          err),
                  0)
            << err;
        expect_installed_in_image(hdd, offset);
        if (!c.cluster_kb) {
            EXPECT_TRUE(slurp_part(hdd, 0, first.size()) == first) << "the first partition changed";
        }
    }
}

// A DOS emulator as a peer: DOSBox mounts the written partitioned disk and lists and types
// the installed files into a host folder.
TEST_F(DemoFromImages, DosboxReadsTheInstalledHardDisk) {
    REQUIRE_IMAGE_TOOLS();
    if (!have_tool("dosbox")) GTEST_SKIP() << "dosbox is missing (Debian package dosbox)";
    if (!have_tool("bsdtar")) GTEST_SKIP() << "bsdtar is missing (Debian package libarchive-tools)";
    zipped_set(/*reversed=*/false);
    auto hdd = partitioned_disk();
    std::string err;
    // No keys: every disk is found by its label in the zipped set, and every question takes
    // its default; the files checked below are the same for the demo's keys and its defaults.
    ASSERT_EQ(install("--drive A=floppy:" + shell_quoted(at("set.zip").string()) +
                          " --drive C=image:" + shell_quoted(hdd.string()),
                      err, "--auto-insert --unattended --yes"),
              0)
        << err;

    fs::create_directories(at("home"));
    fs::create_directories(at("out"));
    // 69 cylinders of 16 heads and 63 sectors hold the 34 MB disk.
    std::string run = "cd " + shell_quoted(dir.path().string()) + " && HOME=" + shell_quoted(at("home").string()) +
                      " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox" + " -c " +
                      shell_quoted("imgmount c " + hdd.string() + " -t hdd -size 512,63,16,69") + " -c " +
                      shell_quoted("mount d " + at("out").string()) +
                      " -c 'dir c:\\kdemo > d:\\dir.txt' -c 'type c:\\kdemo\\license.txt > d:\\license.txt'" +
                      " -c 'type c:\\autoexec.bat > d:\\auto.txt' -c exit";
    ASSERT_TRUE(sh(run));
    std::string listing = slurp(at("out/DIR.TXT"));
    for (auto& path : reference_) {  // the files directly in C:\KDEMO
        if (path.rfind("KDEMO/", 0) != 0 || path.find('/', 6) != std::string::npos) continue;
        std::string name = fs::path(path).filename().string(), base = name.substr(0, name.find('.'));
        EXPECT_NE(listing.find(base), std::string::npos) << path << "\n" << listing;
    }
    EXPECT_EQ(slurp(at("out/LICENSE.TXT")), slurp(at("reference/KDEMO/LICENSE.TXT")));
    EXPECT_EQ(slurp(at("out/AUTO.TXT")), slurp(at("reference/AUTOEXEC.BAT")));
    // DOSBox lists a file by its creation date: the installer writes it as the file's date.
    EXPECT_EQ(listing.find("00-00-1980"), std::string::npos) << listing;
    std::string mtools = testing::run_output("mdir -i " + shell_quoted(hdd.string() + "@@1M") + " ::KDEMO/LICENSE.TXT");
    // The file's date as mtools shows it, YYYY-MM-DD (not the volume's serial number, which
    // may start with "20" too).
    std::smatch date;
    ASSERT_TRUE(std::regex_search(mtools, date, std::regex(R"( (\d{4})-(\d{2})-(\d{2}) )"))) << mtools;
    EXPECT_TRUE(testing::contains(listing, date[3].str() + "-" + date[2].str() + "-" + date[1].str()))
        << listing << "\n" << mtools;
}

// Whether `pid` holds an unnamed file (a journal before it is sealed) under `folder`.
bool holds_unnamed_file(pid_t pid, const fs::path& folder) {
    std::error_code ec;
    for (auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        auto target = fs::read_symlink(fd.path(), ec).string();
        if (target.rfind(folder.string(), 0) == 0 && target.find("(deleted)") != std::string::npos) return true;
    }
    return false;
}

// The installer is watched from the moment it starts; once it holds its journal (an unnamed
// file beside the image: it has written files, not yet put them in place) it is stopped and
// killed. Should it have got past that point before it stopped (a loaded machine), or ended
// between two looks, the attempt proves nothing and is made again.
TEST_F(DemoFromImages, SigkillHalfwayLeavesTheImageAsItWas) {
    REQUIRE_IMAGE_TOOLS();
    auto hdd = at("hdd.img");
    std::string journal = hdd.string() + ".kaplore-journal";
    ASSERT_TRUE(sh("mkfs.fat -C -F 16 " + shell_quoted(hdd.string()) + " 32768"));
    std::string before = slurp(hdd);

    bool killed_halfway = false;
    for (int attempt = 0; attempt < 10 && !killed_halfway; ++attempt) {
        spit(hdd, before);
        fs::remove(journal);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string drive_a = "A=floppy:" + media([&](int n) { return folder(n).string(); });
            std::string drive_c = "C=image:" + hdd.string(), screens = at("screens.txt").string();
            ::execl(kaplore_.c_str(), kaplore_.c_str(), "--drive", drive_a.c_str(), "--drive", drive_c.c_str(),
                    "--program", "A:\\KAPLORE.EXE", "--keys", keys().c_str(), "--screens", screens.c_str(),
                    (char*)nullptr);
            ::_exit(127);
        }
        int status = 0;
        bool ended = false;
        while (!ended && !holds_unnamed_file(child, dir.path())) ended = ::waitpid(child, &status, WNOHANG) == child;
        if (ended) continue;
        ::kill(child, SIGSTOP);
        ::waitpid(child, &status, WUNTRACED);  // stopped for certain before it is looked at again
        if (!WIFSTOPPED(status)) continue;     // it ended first
        bool halfway = holds_unnamed_file(child, dir.path()) && !fs::exists(journal);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        killed_halfway = halfway && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!killed_halfway) continue;
        EXPECT_EQ(slurp(hdd), before);
        for (auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".kaplore-"), std::string::npos)
                << "a copy was left behind";
    }
    EXPECT_TRUE(killed_halfway) << "the installer was never stopped while it held its journal";
}

}  // namespace
}  // namespace kaplore::images
