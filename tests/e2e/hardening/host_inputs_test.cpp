// Hostile host inputs: paths holding a NUL, configurations that are devices, FIFOs or far too
// large, TOML nested deeper than any real file, and images and archives whose contents claim
// gigabytes. Each is refused with one line before anything is written, or read in bounded
// memory. The programs run as child processes, so that their peak memory can be measured.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "dos/volume.hpp"
#include "host/bounded_input.hpp"
#include "host/config.hpp"
#include "support/demo.hpp"
#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::shell_quoted;
using testing::TempDir;

#ifdef KAPLORE_SANITIZED
constexpr long memory_bound_kb = 4 * 50 * 1024;  // the sanitizers' shadow memory comes on top
#else
constexpr long memory_bound_kb = 50 * 1024;
#endif

struct Ran {
    int code = -1;
    std::string out, err;
    long peak_kb = 0;  // the child's maximum resident set size
    int lines() const { return int(std::count(err.begin(), err.end(), '\n')); }
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `command` with /bin/sh in `dir` (standard input /dev/null), keeping its standard error.
Ran run_in(const fs::path& dir, const std::string& command) {
    std::string full = "cd " + shell_quoted(dir.string()) + " && exec " + command + " </dev/null >out.txt 2>err.txt";
    pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", full.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    Ran ran;
    ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.out = slurp(dir / "out.txt");
    ran.err = slurp(dir / "err.txt");
    ran.peak_kb = usage.ru_maxrss;
    fs::remove(dir / "out.txt");
    fs::remove(dir / "err.txt");
    return ran;
}

std::string kaplib() { return KAPLORE_BINARY_DIR "/kaplib"; }

// Every file and folder under `root` with what each holds.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
        auto name = fs::relative(entry.path(), root).generic_string();
        tree[name] = entry.is_regular_file() ? slurp(entry.path()) : std::string("<dir>");
    }
    return tree;
}

// The names whose contents differ between two snapshots, or that only one has.
std::vector<std::string> changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::vector<std::string> names;
    for (const auto& [name, contents] : after)
        if (auto it = before.find(name); it == before.end() || it->second != contents) names.push_back(name);
    for (const auto& [name, contents] : before)
        if (!after.count(name)) names.push_back(name + " (gone)");
    return names;
}

void spit(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

const std::string nul("\0", 1);

// A path with a NUL in it, from each kind of file that names host paths: refused with one line
// naming the file and the line, and nothing anywhere changes (the text past the NUL points
// out of the folder the drive maps).
TEST(HostInputs, PathsHoldingANulAreRefusedWithOneLineAndWriteNothing) {
    std::string kaplore = testing::built_kaplore();
    if (kaplore.empty()) GTEST_SKIP() << "run under ctest with kaplib built";
    TempDir dir;
    fs::path work = dir.subdir("work");
    ASSERT_TRUE(testing::make_demo_disks(work / "disks"));
    fs::create_directories(work / "games");
    fs::create_directories(dir.path() / "outside");
    struct Case {
        const char* file;
        std::string text;
        const char* option;
        const char* names;  // where the line says the NUL is
    } cases[] = {
        {"mount.conf", "[autoexec]\nmount c \"games" + nul + "/../../outside\"\n", "--dosbox-conf",
         "mount.conf: line 2 \"mount c \"games\\0/../../outside\"\""},
        {"image.conf", "[autoexec]\nimgmount c \"hd.img" + nul + "/../../outside/VICTIM.IMG\"\n", "--dosbox-conf",
         "image.conf: line 2"},
        {"floppy.conf", "[autoexec]\nimgmount b disks/DISK1 \"games" + nul + "/../../outside\" -t floppy\n",
         "--dosbox-conf", "floppy.conf: line 2"},
        {"root.toml", "[drives.C]\nkind = \"hard\"\nroot = \"games\\u0000/../../outside\"\n", "--machine",
         "root.toml:3: drives.C.root"},
        {"image.toml", "[drives.C]\nkind = \"hard\"\nimage = \"hd.img\\u0000/../../outside/VICTIM.IMG\"\n", "--machine",
         "image.toml:3: drives.C.image"},
        {"media.toml",
         "[drives.B]\nkind = \"floppy\"\nmedia = [\n  \"disks/DISK1\",\n  \"games\\u0000/../../outside\",\n]\n",
         "--machine", "media.toml:5: drives.B.media[1]"},
        {"program.toml", "cwd = \"C:\\\\\"\nprogram = \"C:\\\\KAP\\u0000/../../../outside/KAPLORE.EXE\"\n", "--machine",
         "program.toml:2: program"},
    };
    std::string keys = " --keys @" + shell_quoted(KAPLORE_SOURCE_DIR "/examples/demo/demo.keys");
    for (const auto& c : cases) {
        spit(work / c.file, c.text);
        auto before = snapshot(dir.path());
        Ran ran = run_in(work, shell_quoted(kaplore) + " " + c.option + " " + c.file +
                                   " --drive A=floppy:disks/DISK1,disks/DISK2,disks/DISK3" + keys);
        EXPECT_EQ(ran.code, 2) << c.file << ": " << ran.err;
        EXPECT_EQ(ran.lines(), 1) << c.file << ": " << ran.err;
        EXPECT_TRUE(contains(ran.err, c.names)) << c.file << ": " << ran.err;
        EXPECT_TRUE(contains(ran.err, "NUL")) << c.file << ": " << ran.err;
        EXPECT_EQ(changes(before, snapshot(dir.path())), std::vector<std::string>{}) << c.file;
    }

    // --drive values cannot hold a NUL on a command line, but one built in memory is refused too.
    fs::path cwd = fs::current_path();
    fs::current_path(work);
    for (const std::string& value :
         std::vector<std::string>{"C=games" + nul + "/../../outside", "A=floppy:disks/DISK1,games" + nul + "/..",
                                  "C=image:hd.img" + nul + "/../x.img", "N=net:games" + nul + "/.."}) {
        dos::MachineConfig config;
        try {
            host::apply_drive_option(value, config);
            ADD_FAILURE() << "taken: " << value;
        } catch (const host::OptionError& error) {
            std::string text = error.what();
            EXPECT_TRUE(contains(text, "NUL")) << text;
            EXPECT_EQ(text.find('\0'), std::string::npos) << "the message holds the NUL itself";
        }
    }
    fs::current_path(cwd);
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Keys of 30,000 parts overflowed the TOML parser's stack; nesting as deep is refused as well.
TEST(HostInputs, DeepTomlGivesOneLineAndExitCode2) {
    std::string kaplore = testing::built_kaplore();
    if (kaplore.empty()) GTEST_SKIP() << "run under ctest with kaplib built";
    TempDir dir;
    const int deep = 30000;
    struct Case {
        const char* what;
        std::string text;
        const char* problem;
    } cases[] = {
        {"dotted key", "# deep\n" + repeat("a.", deep) + "a = 1\n", "deep.toml:2: a key has more than 64 dotted parts"},
        {"table header", "[" + repeat("a.", deep) + "a]\n", "deep.toml:1: a key has more than 64 dotted parts"},
        {"quoted parts", repeat("\"a\" . ", deep) + "a = 1\n", "deep.toml:1: a key has more than 64 dotted parts"},
        {"arrays", "a = " + repeat("[", deep) + repeat("]", deep) + "\n", "deep.toml:1: values nest more than 64 deep"},
        {"inline tables", "a = " + repeat("{b = ", deep) + "1" + repeat("}", deep) + "\n",
         "deep.toml:1: values nest more than 64 deep"},
    };
    for (const auto& c : cases) {
        spit(dir.path() / "deep.toml", c.text);
        Ran ran = run_in(dir.path(), shell_quoted(kaplore) + " --machine deep.toml --headless");
        EXPECT_EQ(ran.code, 2) << c.what << ": " << ran.err;
        EXPECT_EQ(ran.err, "kaplore: " + std::string(c.problem) + "\n") << c.what;
    }
}

// What the depth check passes over: dots and brackets inside strings and comments, and a
// real file's keys and values.
TEST(HostInputs, TheDepthCheckCountsOnlyKeysAndNesting) {
    const std::string dots = repeat(".[{", 200);
    for (const std::string& text : std::vector<std::string>{
             "a = \"" + dots + "\"\n",
             "a = '" + dots + "'\n",
             "a = \"\"\"\n" + dots + "\n\\\"\"\" \n" + dots + "\"\"\"\n",
             "a = '''\n" + dots + "\n'''\n",
             "# " + dots + "\n",
             "\"" + dots + "\" = 1\n",
             std::string(
                 "[drives.C]\nroot = \"c\"\n[probes]\ncpu = 486\nx = [1.5, 2.5, [3.5]]\nd = 1979-05-27T07:32:00.999\n"),
             repeat("a.", 63) + "a = 1\n" + repeat("b.", 63) + "b = 2\n",
             "a = " + repeat("[", 64) + repeat("]", 64) + "\n",
         })
        EXPECT_NO_THROW(host::check_toml_depth(text, "t.toml")) << text;
    try {
        host::check_toml_depth("a = \"x\"\nb = '''\n\n'''\n" + repeat("a.", 64) + "a = 1\n", "t.toml");
        ADD_FAILURE() << "a key of 65 parts passed";
    } catch (const host::OptionError& error) {
        EXPECT_STREQ(error.what(), "t.toml:5: a key has more than 64 dotted parts");
    }
}

// A device, a FIFO and a file of 10 MB where a profile, a configuration or a key file is
// expected: each refused with one line before it is read (a FIFO would hang a plain open,
// /dev/zero would fill memory).
TEST(HostInputs, DevicesFifosAndHugeFilesAreRefusedBeforeTheyAreRead) {
    std::string kaplore = testing::built_kaplore();
    if (kaplore.empty()) GTEST_SKIP() << "run under ctest with kaplib built";
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    spit(dir.path() / "huge.conf", "");
    fs::resize_file(dir.path() / "huge.conf", 10 << 20);
    struct Source {
        const char* path;
        const char* problem;
    } sources[] = {
        {"/dev/zero", "'/dev/zero' is not a regular file"},
        {"fifo", "'fifo' is not a regular file"},
        {"huge.conf", "'huge.conf' is larger than 4 MB, the most it may be"},
    };
    for (std::string option : {"--machine ", "--dosbox-conf ", "--headless --keys @"})
        for (const auto& source : sources) {
            Ran ran = run_in(dir.path(), shell_quoted(kaplore) + " --drive C=. " + option + source.path);
            std::string what = option + source.path;
            EXPECT_EQ(ran.code, 2) << what << ": " << ran.err;
            EXPECT_EQ(ran.lines(), 1) << what << ": " << ran.err;
            EXPECT_TRUE(contains(ran.err, source.problem)) << what << ": " << ran.err;
            EXPECT_LT(ran.peak_kb, memory_bound_kb) << what;
        }
}

// --- FAT16 images of about 4 GB, sparse: only what is written takes room on the host ---

constexpr uint32_t sectors_per_cluster = 128;  // 64 KB clusters
constexpr uint32_t clusters = 65524;           // the most FAT16 counts
constexpr uint32_t fat_sectors = 256;
constexpr uint32_t root_entries = 512;
constexpr uint32_t first_data_sector = 1 + 2 * fat_sectors + root_entries * 32 / 512;
constexpr uint32_t total_sectors = first_data_sector + clusters * sectors_per_cluster;
constexpr uint64_t cluster_bytes = uint64_t(sectors_per_cluster) * 512;

void put16(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
    put16(at, v);
    put16(at + 2, v >> 16);
}

class SparseFat16 {
public:
    explicit SparseFat16(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::ftruncate(fd_, off_t(uint64_t(total_sectors) * 512)), 0);
        uint8_t boot[512] = {0xEB, 0x3C, 0x90, 'K', 'A', 'P', 'T', 'E', 'S', 'T', ' '};
        put16(boot + 11, 512);
        boot[13] = sectors_per_cluster;
        put16(boot + 14, 1);
        boot[16] = 2;
        put16(boot + 17, root_entries);
        boot[21] = 0xF8;
        put16(boot + 22, fat_sectors);
        put16(boot + 24, 63);
        put16(boot + 26, 255);
        put32(boot + 32, total_sectors);
        boot[38] = 0x29;
        std::memcpy(boot + 43, "BIG        FAT16   ", 19);
        boot[510] = 0x55;
        boot[511] = 0xAA;
        write(0, boot, sizeof boot);
        fat_.assign(std::size_t(fat_sectors) * 512, 0);
        put16(&fat_[0], 0xFFF8);
        put16(&fat_[2], 0xFFFF);
    }
    ~SparseFat16() {
        for (uint32_t copy = 0; copy < 2; ++copy) write((1 + copy * fat_sectors) * 512ull, fat_.data(), fat_.size());
        ::close(fd_);
    }
    // A root entry for a chain of `count` clusters from `first`; `bytes` its contents at the start.
    void add(const char* name83, uint8_t attributes, uint32_t first, uint32_t count, uint32_t size,
             const std::string& bytes = {}) {
        for (uint32_t c = first; c < first + count; ++c) put16(&fat_[c * 2], c + 1 == first + count ? 0xFFFF : c + 1);
        uint8_t entry[32] = {};
        std::memcpy(entry, name83, 11);
        entry[11] = attributes;
        put16(entry + 26, first);
        put32(entry + 28, size);
        write((1 + 2 * fat_sectors) * 512ull + 32 * entries_++, entry, sizeof entry);
        if (!bytes.empty()) write(first_data_sector * 512ull + (first - 2) * cluster_bytes, bytes.data(), bytes.size());
    }

private:
    void write(uint64_t offset, const void* data, std::size_t count) {
        EXPECT_EQ(::pwrite(fd_, data, count, off_t(offset)), ssize_t(count));
    }
    int fd_;
    std::vector<uint8_t> fat_;
    uint32_t entries_ = 0;
};

// A small library to list, made by this build's kaplib.
std::string small_library(const fs::path& dir) {
    spit(dir / "README.TXT", "read me first\n");
    EXPECT_EQ(run_in(dir, shell_quoted(kaplib()) + " pack SMALL.LIB README.TXT").code, 0);
    return slurp(dir / "SMALL.LIB");
}

// A root file of 3.9 GB beside a library, and a directory whose chain spans the volume: a
// listing reads the library's headers and neither the file's data nor the whole directory.
TEST(HostInputs, SparseFourGigabyteImagesListInBoundedMemory) {
    if (!fs::exists(kaplib())) GTEST_SKIP() << "no kaplib in this build";
    TempDir dir;
    std::string library = small_library(dir.path());
    auto library_clusters = uint32_t((library.size() + cluster_bytes - 1) / cluster_bytes);
    const uint32_t big_clusters = 59510;  // 3.9 GB
    {
        SparseFat16 image(dir.path() / "bigfile.img");
        image.add("BIG     DAT", 0x20, 2, big_clusters, 3'900'000'000u);
        image.add("FILES   LIB", 0x20, 2 + big_clusters, library_clusters, uint32_t(library.size()), library);
    }
    {
        SparseFat16 image(dir.path() / "bigdir.img");
        image.add("FILES   LIB", 0x20, 2, library_clusters, uint32_t(library.size()), library);
        uint32_t first = 2 + library_clusters;
        image.add("HUGE       ", 0x10, first, clusters + 2 - first, 0);
    }
    for (const char* image : {"bigfile.img", "bigdir.img"}) {
        ASSERT_GT(fs::file_size(dir.path() / image), 4'000'000'000u);
        Ran ran = run_in(dir.path(), shell_quoted(kaplib()) + " list " + image);
        EXPECT_EQ(ran.code, 0) << image << ": " << ran.err;
        EXPECT_TRUE(contains(ran.out, "README.TXT")) << image << ": " << ran.out;
        EXPECT_LT(ran.peak_kb, memory_bound_kb) << image;
    }
    // A directory longer than FAT allows is damage: the volume takes no writes.
    std::string problem;
    auto volume = dos::mount_medium((dir.path() / "bigdir.img").string(), "", true, problem);
    ASSERT_TRUE(volume) << problem;
    std::unique_ptr<dos::VolumeFile> file;
    EXPECT_NE(volume->create({"HUGE"}, "NEW.TXT", 0, true, file), 0);
    EXPECT_NE(volume->create({}, "NEW.TXT", 0, true, file), 0);
    auto sound = dos::mount_medium((dir.path() / "bigfile.img").string(), "", true, problem);
    ASSERT_TRUE(sound) << problem;
    EXPECT_EQ(sound->create({}, "NEW.TXT", 0, true, file), 0) << "the other image is sound and takes writes";
    if (file) file->close();

    // The installer mounts the same images (as a hard disk, writing nothing) within the bound too.
    std::string kaplore = testing::built_kaplore();
    if (kaplore.empty()) return;
    for (const char* image : {"bigfile.img", "bigdir.img"}) {
        Ran ran = run_in(dir.path(), shell_quoted(kaplore) + " --drive C=image:" + image + " --list");
        EXPECT_GE(ran.code, 0) << image << ": ended by a signal";
        EXPECT_LT(ran.peak_kb, memory_bound_kb) << image << ": " << ran.err;
    }
}

// A small compressed file that inflates to 100 MB (of "y" lines: zeros would read as an empty tar), as a floppy's medium: refused once it
// grows past the largest floppy image (2.88 MB), in bounded memory, by both programs.
TEST(HostInputs, AnArchiveBombStopsAtTheLargestFloppyImage) {
    std::string kaplore = testing::built_kaplore();
    if (kaplore.empty()) GTEST_SKIP() << "run under ctest with kaplib built";
    TempDir dir;
    ASSERT_EQ(run_in(dir.path(), "sh -c 'yes | head -c 100000000 | gzip -9 > bomb.img.gz'").code, 0);
    ASSERT_LT(fs::file_size(dir.path() / "bomb.img.gz"), 1'000'000u);
    fs::create_directories(dir.path() / "c");
    Ran ran = run_in(dir.path(), shell_quoted(kaplore) + " --drive A=floppy:bomb.img.gz --drive C=c --headless");
    EXPECT_EQ(ran.code, 2) << ran.err;
    EXPECT_EQ(ran.lines(), 1) << ran.err;
    EXPECT_TRUE(contains(ran.err, "is larger than 2949120 bytes")) << ran.err;
    EXPECT_LT(ran.peak_kb, memory_bound_kb);

    Ran listed = run_in(dir.path(), shell_quoted(kaplib()) + " list bomb.img.gz");
    EXPECT_EQ(listed.code, 2) << listed.err;  // a medium refused, as the installer refuses it
    EXPECT_TRUE(contains(listed.err, "is larger than 2949120 bytes")) << listed.err;
    EXPECT_LT(listed.peak_kb, memory_bound_kb);
}

}  // namespace
}  // namespace kaplore
