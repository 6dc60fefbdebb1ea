// The demo's plan: --list --json names, file for file, what --auto-insert --unattended --yes
// then installs; a --list run leaves every drive byte-identical, folders and images alike;
// the text listing shows the system files' changes as a unified diff and nothing of the
// installer's screens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "support/demo.hpp"
#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::shell_quoted;

std::string contents(const fs::path& path) { return testing::read_host(path); }

// Every entry under the roots: kind, size, bytes and modification time, by path.
std::map<std::string, std::string> state(const std::vector<fs::path>& roots) {
    std::map<std::string, std::string> entries;
    for (const auto& root : roots) {
        // A root may also be a single file, such as a disk image, which the directory iterator
        // below could not walk.
        if (fs::is_regular_file(root)) {
            entries[root.string()] =
                contents(root) + "@" + std::to_string(fs::last_write_time(root).time_since_epoch().count());
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            // The time stamp is part of the value, so a file rewritten with the same bytes can
            // still show up as a difference.
            std::string stamp = std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
            entries[entry.path().string()] = (entry.is_regular_file() ? contents(entry.path()) : "<dir>") + "@" + stamp;
        }
    }
    return entries;
}

// Every file under C: by its DOS path, with its size.
std::map<std::string, uintmax_t> dos_sizes(const fs::path& c) {
    std::map<std::string, uintmax_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(c)) {
        if (!entry.is_regular_file()) continue;
        // Builds the spelling the plan uses for its outputs: KDEMO/GUIDE.TXT under the folder
        // becomes C:\KDEMO\GUIDE.TXT, so the two maps can be compared directly.
        std::string path = "C:\\" + fs::relative(entry.path(), c).string();
        for (auto& ch : path)
            if (ch == '/') ch = '\\';
        files[path] = entry.file_size();
    }
    return files;
}

// Builds a new set of demo disks for each test and runs the installer on it as a child process.
// Every run replaces out.txt and err.txt, so the errors of one run must be read before the next.
// Both files lie beside the disks and C: folders, outside what state() compares.
class PlanList : public ::testing::Test {
protected:
    void SetUp() override {
        kaplore_ = testing::built_kaplore();
        if (kaplore_.empty()) GTEST_SKIP() << "run under ctest with kaplib built";
        ASSERT_TRUE(testing::make_demo_disks(disks()));
    }

    fs::path disks() const { return dir.path() / "disks"; }
    // Each path is quoted by itself and the commas stay between the quotes, so the shell passes
    // one argument that lists the disks in order: '…/DISK1','…/DISK2','…/DISK3'.
    std::string folder_media() const {
        std::string media;
        for (const char* disk : {"DISK1", "DISK2", "DISK3"})
            media += (media.empty() ? "" : ",") + shell_quoted((disks() / disk).string());
        return media;
    }

    // Runs the installer with A: holding `media` and C: mapped as `c`; its standard output.
    std::string run(const std::string& media, const std::string& c, const std::string& options, int& code) {
        // `media` and `c` go into the command as they are, so the caller quotes the paths. That
        // leaves room for a prefix, as in image:'…/c.img'. With /dev/null as input, a run can't
        // wait for someone to type.
        fs::path out = dir.path() / "out.txt";
        std::string command = shell_quoted(kaplore_) + " --drive A=floppy:" + media + " --drive C=" + c +
                              " --program 'A:\\KAPLORE.EXE' " + options + " </dev/null >" + shell_quoted(out.string()) +
                              " 2>" + shell_quoted(err_path().string());
        int status = std::system(command.c_str());
        // A run that ended by a signal gives -1, which no exit code can equal.
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return contents(out);
    }
    fs::path err_path() const { return dir.path() / "err.txt"; }

    // The plan's files by output path, with their expanded sizes.
    static std::map<std::string, uintmax_t> planned(const nlohmann::json& plan) {
        std::map<std::string, uintmax_t> files;
        // The output path is the key, so two entries for one path would leave only the later; the
        // callers therefore also check the number of files.
        for (const auto& file : plan["files"]) files[file["output"]] = file["size"];
        return files;
    }

    testing::TempDir dir;
    std::string kaplore_;
};

TEST_F(PlanList, JsonNamesWhatTheUnattendedInstallWritesAndWritesNothing) {
    fs::path c = dir.subdir("c");
    // Taken after SetUp has made the disks, so that any later difference comes from the listing
    // run.
    auto before = state({disks(), c});
    int code = -1;
    std::string listing = run(folder_media(), shell_quoted(c.string()), "--list --json --yes", code);
    ASSERT_EQ(code, 0) << contents(err_path());
    EXPECT_EQ(state({disks(), c}), before);
    auto plan = nlohmann::json::parse(listing);

    const auto& files = plan["files"];
    // Counts the entries in the array itself, before planned() turns them into a map.
    ASSERT_EQ(files.size(), 6u) << listing;
    for (const auto& file : files)
        for (const char* field :
             {"disk", "library", "member", "output", "size", "stored", "fragments", "overwrite", "groups", "options"})
            EXPECT_TRUE(file.contains(field)) << field << " in " << file.dump();
    // GUIDE.TXT is split over the first two disks, yet it is one entry: disk names where it
    // begins, disks names both, and fragments is 2. Its size is the expanded one, equal to that of
    // the source file.
    auto guide = std::find_if(files.begin(), files.end(), [](const auto& f) { return f["member"] == "GUIDE.TXT"; });
    ASSERT_NE(guide, files.end());
    EXPECT_EQ((*guide)["disk"], "Disk 1");
    EXPECT_EQ((*guide)["library"], "FILES.LIB");
    EXPECT_EQ((*guide)["fragments"], 2);
    EXPECT_EQ((*guide)["disks"], nlohmann::json::array({"Disk 1", "Disk 2"}));
    EXPECT_EQ((*guide)["groups"], nlohmann::json::array({"B"}));
    EXPECT_EQ((*guide)["size"], fs::file_size(KAPLORE_SOURCE_DIR "/examples/demo/files/GUIDE.TXT"));
    // Here the member and output names differ: the plan takes option 1, so BLUE.CFG is the file
    // that becomes VIEWER.CFG.
    auto viewer = std::find_if(files.begin(), files.end(), [](const auto& f) { return f["member"] == "BLUE.CFG"; });
    ASSERT_NE(viewer, files.end());
    EXPECT_EQ((*viewer)["output"], "C:\\KDEMO\\VIEWER.CFG");
    EXPECT_EQ((*viewer)["options"], nlohmann::json::array({1}));

    int installed = -1;
    // Installs into the same C: folder. The listing left it empty, as checked above, so everything
    // found there afterwards was written by this run.
    run(folder_media(), shell_quoted(c.string()), "--auto-insert --unattended --yes", installed);
    ASSERT_EQ(installed, 0) << contents(err_path());
    auto written = dos_sizes(c);
    std::vector<std::string> system_paths;
    // The plan keeps the system files in a list of their own, without counting them under files.
    // They are taken out of `written` so that the rest must match the planned files exactly, in
    // path and in size, with nothing extra on either side.
    for (const auto& file : plan["system_files"]) {
        system_paths.push_back(file["path"]);
        written.erase(file["path"].get<std::string>());
    }
    EXPECT_EQ(system_paths, (std::vector<std::string>{"C:\\AUTOEXEC.BAT", "C:\\CONFIG.SYS"}));
    EXPECT_EQ(written, planned(plan));
}

// Floppy images in A: and a hard-disk image as C:: not one byte of any image changes.
TEST_F(PlanList, ImageDrivesStayByteIdentical) {
    if (std::system("command -v mformat >/dev/null && command -v mcopy >/dev/null") != 0)
        GTEST_SKIP() << "needs mtools";
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    std::string media;
    std::vector<fs::path> images;
    for (const char* disk : {"DISK1", "DISK2", "DISK3"}) {
        fs::path image = dir.path() / (std::string(disk) + ".img");
        std::string make = "mformat -C -f 1440 -i " + shell_quoted(image.string()) + " :: && mcopy -i " +
                           shell_quoted(image.string()) + " " + shell_quoted((disks() / disk).string()) + "/* ::/";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        media += (media.empty() ? "" : ",") + shell_quoted(image.string());
        images.push_back(image);
    }
    // C: is an empty image of the same 1440 KB format, which the image: prefix below attaches as a
    // drive.
    fs::path hard = dir.path() / "c.img";
    ASSERT_EQ(std::system(("mformat -C -f 1440 -i " + shell_quoted(hard.string()) + " ::").c_str()), 0);
    images.push_back(hard);
    // Each image is a root of its own here, so its whole contents and its time stamp are compared.
    auto before = state(images);
    int code = -1;
    std::string listing = run(media, "image:" + shell_quoted(hard.string()), "--list --json --yes", code);
    ASSERT_EQ(code, 0) << contents(err_path());
    EXPECT_EQ(state(images), before);

    // A second listing, made from the disk folders, serves as the reference: where the files are
    // read from must not change the output paths or sizes.
    int folder_code = -1;
    std::string from_folders =
        run(folder_media(), shell_quoted(dir.subdir("c").string()), "--list --json --yes", folder_code);
    ASSERT_EQ(folder_code, 0) << contents(err_path());
    auto from_images = planned(nlohmann::json::parse(listing));
    // Checked before the comparison, because two empty plans would be equal as well.
    EXPECT_EQ(from_images.size(), 6u) << listing;
    EXPECT_EQ(from_images, planned(nlohmann::json::parse(from_folders)));
}

TEST_F(PlanList, TheTextListingShowsTheSystemFileChangesAsADiff) {
    fs::path c = dir.subdir("c");
    // Gives the diff something to change: the PATH line is to be extended, while the other two
    // lines must come through as context.
    std::ofstream(c / "AUTOEXEC.BAT", std::ios::binary) << "@ECHO OFF\r\nPATH=C:\\DOS\r\nPROMPT $P$G\r\n";
    auto before = state({disks(), c});
    int code = -1;
    std::string listing = run(folder_media(), shell_quoted(c.string()), "--list --yes", code);
    ASSERT_EQ(code, 0) << contents(err_path());
    EXPECT_EQ(state({disks(), c}), before);
    // Each fragment is searched for on its own, so their order in the listing is not checked. The
    // hunk header says 3 lines become 5: PATH is replaced in place and two lines are added, of
    // which the fragment shows the first. CONFIG.SYS does not exist yet, so its old side is
    // /dev/null.
    for (const char* line :
         {"Disk 1, Disk 2  FILES.LIB  GUIDE.TXT", "C:\\KDEMO\\README.TXT\n",
          "--- C:\\AUTOEXEC.BAT (before)\n+++ C:\\AUTOEXEC.BAT (after)\n@@ -1,3 +1,5 @@\n @ECHO OFF\n"
          "-PATH=C:\\DOS\n+PATH=C:\\DOS;C:\\KDEMO\n PROMPT $P$G\n+SET KDEMO=C:\\KDEMO\n",
          "(the original is kept as C:\\AUTOEXEC.BAK)", "--- /dev/null\n+++ C:\\CONFIG.SYS (after)\n", "+FILES=30\n"})
        EXPECT_TRUE(contains(listing, line)) << line << "\n" << listing;
    EXPECT_FALSE(contains(listing, "Welcome")) << "the installer's screens reach standard output:\n" << listing;
}

TEST_F(PlanList, JsonNeedsListAndListRunsNoHostPrograms) {
    // Both option mistakes must end with code 2 and name the option at fault on the error output.
    int code = -1;
    run(folder_media(), shell_quoted(dir.subdir("c").string()), "--json", code);
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(contains(contents(err_path()), "--json: only with --list")) << contents(err_path());
    run(folder_media(), shell_quoted(dir.subdir("c").string()), "--list --allow-exec", code);
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(contains(contents(err_path()), "--allow-exec")) << contents(err_path());
}

// Output floppies asked for by label: the listing names the label each file goes to, and
// --blank-media's folder stays as it was (the media of a listing are made elsewhere and go).
TEST(PlanListBlankMedia, OutputDisksAreNamedAndNoMediumIsLeft) {
    const char* kaplore = std::getenv("KAPLORE_BIN");
    if (!kaplore) GTEST_SKIP() << "run under ctest";
    testing::TempDir dir;
    fs::path disk = dir.subdir("D1"), blank = dir.subdir("blank");
    // A set written by hand, without kaplib: the label in DISK.ID is the same as the @LABEL in the
    // script. The @OUT line sends A.TXT to a floppy labelled Output 1, and the root as @SUBDIR
    // makes its path B:\A.TXT.
    std::ofstream(disk / "DISK.ID", std::ios::binary) << "Test\r\n1.0\r\nDisk 1\r\n";
    std::ofstream(disk / "A.TXT", std::ios::binary) << "alpha\r\n";
    std::ofstream(disk / "KAPLORE.DAT", std::ios::binary)
        << "@DEFINEPROJECT\n@NAME = \"Test\"\n@VERSION = \"1.0\"\n@OUTDRIVE = B\n@SUBDIR = \"\\\\\"\n@ENDPROJECT\n"
           "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE A.TXT\n@OUT \"Output 1\":A.TXT\n@ENDDISK\n";
    fs::path out = dir.path() / "out.txt", err = dir.path() / "err.txt";
    // B: is a floppy drive with no medium named, so the output disk is known only by its label.
    std::string command = shell_quoted(kaplore) + " --drive A=floppy:" + shell_quoted(disk.string()) +
                          " --drive B=floppy: --program 'A:\\KAPLORE.EXE' --list --json --blank-media " +
                          shell_quoted(blank.string()) + " </dev/null >" + shell_quoted(out.string()) + " 2>" +
                          shell_quoted(err.string());
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << contents(err);
    auto plan = nlohmann::json::parse(contents(out));
    ASSERT_EQ(plan["files"].size(), 1u);
    EXPECT_EQ(plan["files"][0]["output"], "B:\\A.TXT");
    EXPECT_EQ(plan["files"][0]["output_disk"], "Output 1");
    // The plan names Output 1, yet no medium for it may appear in this folder.
    EXPECT_TRUE(fs::is_empty(blank));
}

// A disk label in code page 437 ("Disk \x90" + "1", Disk E-acute 1): the text plan and the JSON
// both show it as UTF-8, converted once.
TEST(PlanListCodepage, LabelsAreConvertedOnceInTextAndJson) {
    const char* kaplore = std::getenv("KAPLORE_BIN");
    if (!kaplore) GTEST_SKIP() << "run under ctest";
    testing::TempDir dir;
    fs::path disk = dir.subdir("D1");
    // Only creates the folder; the command below builds the same path again.
    dir.subdir("c");
    // The literal is split because a hex escape takes in every hex digit that follows: written
    // together, the 1 would become part of the escape and not the last character of the label.
    std::ofstream(disk / "DISK.ID", std::ios::binary) << "Test\r\n1.0\r\nDisk \x90"
                                                         "1\r\n";
    std::ofstream(disk / "A.TXT", std::ios::binary) << "alpha\r\n";
    std::ofstream(disk / "KAPLORE.DAT", std::ios::binary)
        << "@DEFINEPROJECT\n@NAME = \"Test\"\n@VERSION = \"1.0\"\n@OUTDRIVE = C\n@SUBDIR = \"\\\\\"\n@ENDPROJECT\n"
           "@DEFINEDISK\n@LABEL = \"Disk \x90"
           "1\"\n@FILE A.TXT\n@ENDDISK\n";
    // Runs one listing and returns its standard output. The status is checked with EXPECT because
    // the ASSERT macros need a function that returns void.
    auto list = [&](const std::string& options) {
        fs::path out = dir.path() / "out.txt", err = dir.path() / "err.txt";
        std::string command = shell_quoted(kaplore) + " --drive A=floppy:" + shell_quoted(disk.string()) +
                              " --drive C=" + shell_quoted((dir.path() / "c").string()) +
                              " --program 'A:\\KAPLORE.EXE' --list " + options + " </dev/null >" +
                              shell_quoted(out.string()) + " 2>" + shell_quoted(err.string());
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << contents(err);
        return contents(out);
    };
    std::string text = list("");
    // The two spaces after the label are the gap before the next column of the listing.
    EXPECT_TRUE(contains(text,
                         "Disk \u00C9"
                         "1  "))
        << text;
    // In UTF-8 the letter is the bytes C3 89. Converted once more from code page 437, C3 would
    // turn into U+251C, so finding that character would give away a double conversion.
    EXPECT_FALSE(contains(text, "\u251C")) << text;  // the box corner of a second conversion
    // The parser throws on malformed JSON and on invalid UTF-8, so a raw 0x90 byte in the label
    // would fail the test at this point.
    auto plan = nlohmann::json::parse(list("--json"));
    ASSERT_EQ(plan["files"].size(), 1u);
    EXPECT_EQ(plan["files"][0]["disk"],
              "Disk \u00C9"
              "1");
}

}  // namespace
}  // namespace kaplore
