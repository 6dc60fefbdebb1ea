// End to end: behaviour that follows DOS itself, whole runs checked on their screens, bells,
// exit codes and the trees they leave: a number at the very end of the script, DOS texts only
// for hardware errors, a directory that cannot be made, and names longer than 8.3 (cut, on
// folders and on images alike).
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "dos/fat_format.hpp"
#include "dos/machine.hpp"
#include "dos/video.hpp"
#include "install/engine_fixture.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::contains;

const std::string upper_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", lower_letters = "abcdefghijklmnopqrstuvwxyz";

// C: becomes a fresh 1.44 MB image in the test's directory.
fs::path image_for_c(Distribution& d, dos::MachineConfig& config) {
    // The image lies beside the fixture's c folder in the temporary directory, under a name of its
    // own, so neither replaces the other.
    fs::path image = d.dir.path() / "c.img";
    // This takes the last entry of the geometry table, so the image's size depends on the order of
    // that table.
    const dos::FloppyGeometry& geometry = dos::floppy_geometries().back();
    std::string problem = dos::format_floppy_image(image.string(), geometry, "");
    EXPECT_EQ(problem, "");
    // Index 2 is C:. Its root is now an image file instead of the folder c(), so read_c cannot see
    // what the run writes; use image_root for that.
    config.drives[2].root = image.string();
    return image;
}

// The names in the root of the image, read by a machine of its own after the run wrote it back.
std::vector<std::string> image_root(Distribution& d, const fs::path& image) {
    // The run's machine is released before the image is opened a second time. Afterwards d.machine
    // is null, so a check that needs the machine, such as its bell count, has to come before this
    // call.
    d.machine.reset();
    dos::MachineConfig config = testing::test_config(image);
    config.drives[2].root = image.string();
    dos::Machine m(config);
    std::vector<std::string> names;
    dos::FindData found;
    // With the directory attribute the search returns directories as well as ordinary files, so
    // one helper serves both the @COPY and the @MKDIR cases. A nonzero result ends the loop.
    for (auto e = m.find_first("C:\\*.*", dos::attr::directory, found); e == 0; e = m.find_next(found))
        names.push_back(found.name);
    return names;
}

// Row `row` of the first screen in the transcript that shows `text` (empty when none does).
std::string row_of_screen(const std::string& transcript, const std::string& text, int row) {
    // The search goes forward to the text and then back to the nearest "--- ", which opens the
    // header line of the screen holding it.
    auto at = transcript.find(text);
    if (at == std::string::npos) return {};
    std::istringstream lines(transcript.substr(transcript.rfind("--- ", at)));
    std::string line;
    // Rows count from 0 below the header. For row 1 the loop reads three lines: the header at i =
    // 0, row 0 at i = 1 and row 1 at i = 2.
    for (int i = 0; i <= row + 1 && std::getline(lines, line); ++i) {  // +1: the screen's header line
    }
    return line;
}

// Frame characters may remain in a row that counts as empty: in UTF-8 their bytes lie above 0x7F,
// so none of them matches an ASCII letter.
bool has_letters(const std::string& text) { return text.find_first_of(upper_letters + lower_letters) != std::string::npos; }

struct Case {
    const char* what;
    std::string script;  // after the project block
    std::string keys;
    // Runs on the configuration before the machine is built, and may also put files on the
    // distribution. It may be null.
    std::function<void(Distribution&, dos::MachineConfig&)> adjust;
    // Runs after the installer has ended, while the distribution still exists. It is called
    // without a test for null, so each case must supply one.
    std::function<void(Distribution&, const Outcome&)> check;
};

// The four backslashes in C++ are two in the script, which stand for one in the path. Cutting the
// name to eight and three characters turns LONGFILENAME.TEXT into LONGFILE.TEX.
const std::string copy_long = "@COPY(\"A:\\\\SOURCE.TXT\", \"C:\\\\LONGFILENAME.TEXT\")\n";

TEST(DosBehaviour, EndOfScriptNumbersFailedDirectoriesAndLongNames) {
    // Shared by the image cases: adjust stores the path of the new image here and check reads it
    // back. It has to outlive the table, whose lambdas hold it by reference.
    fs::path image;
    const std::vector<Case> cases = {
        {"a script ending in @INDISKBELL = 0 has the value -1: the disk prompt rings",
         disk_block(2, "@FILE A.TXT\n") + "@INDISKBELL = 0", "ESC", nullptr,
         [](Distribution& d, const Outcome& o) {
             // The script describes Disk 2 alone while drive A: holds disk 1, so the run has to
             // stop at the disk prompt.
             EXPECT_TRUE(contains(o.transcript, "Please place the Master Distribution Disk labeled")) << o.transcript;
             EXPECT_GT(d.machine->video().bells(), 0u);
         }},
        {"the same line with its line end is 0: no bell", disk_block(2, "@FILE A.TXT\n") + "@INDISKBELL = 0\n",
         "ESC", nullptr,
         [](Distribution& d, const Outcome& o) {
             // Seeing the prompt matters here: a run that never reached it would have no bells
             // either, and the count of 0 would prove nothing.
             EXPECT_TRUE(contains(o.transcript, "Please place the Master Distribution Disk labeled")) << o.transcript;
             EXPECT_EQ(d.machine->video().bells(), 0u);
         }},
        {"a missing input file: no DOS text, as for every error that is not the hardware's",
         disk_block(1, "@FILE NOFILE.TXT\n"), "A ENTER", nullptr,
         [](Distribution&, const Outcome& o) {
             EXPECT_NE(o.transcript.find("Unable to open input file: A:\\NOFILE.TXT"), std::string::npos)
                 << o.transcript;
             EXPECT_EQ(o.transcript.find("File not found"), std::string::npos) << o.transcript;
         }},
        {"no script where the program is: the input drive menu leaves row 1 empty", "", "ESC",
         [](Distribution&, dos::MachineConfig& config) { config.program = "C:\\KAPLORE.EXE"; },
         [](Distribution&, const Outcome& o) {
             const std::string menu = "KAPLORE.EXE could not find the software you are installing.";
             EXPECT_NE(o.transcript.find(menu), std::string::npos) << o.transcript;
             EXPECT_FALSE(has_letters(row_of_screen(o.transcript, menu, 1))) << o.transcript;
         }},
        {"@MKDIR on a write-protected drive names the component", "@MKDIR(\"C:\\\\APP\\\\BIN\\\\\")\n", "ESC",
         [](Distribution&, dos::MachineConfig& config) { config.drives[2].write_protected = true; },
         [](Distribution&, const Outcome& o) {
             EXPECT_TRUE(contains(o.transcript, "Unable to make new directory")) << o.transcript;
             // The drive is fresh, so APP is the first directory that would have to be made and
             // the failure is reported there, before BIN.
             EXPECT_TRUE(contains(o.transcript, "Directory: APP")) << o.transcript;
             EXPECT_FALSE(contains(o.transcript, "Directory: C:")) << o.transcript;
         }},
        {"@COPY to a long name on a folder makes the 8.3 name", copy_long, "ESC", nullptr,
         [](Distribution& d, const Outcome& o) {
             EXPECT_FALSE(contains(o.transcript, "s_copy:")) << o.transcript;
             EXPECT_EQ(d.read_c("LONGFILE.TEX"), "source");
         }},
        {"@COPY to a long name on an image makes the 8.3 name", copy_long, "ESC",
         [&image](Distribution& d, dos::MachineConfig& config) { image = image_for_c(d, config); },
         [&image](Distribution& d, const Outcome& o) {
             EXPECT_FALSE(contains(o.transcript, "s_copy:")) << o.transcript;
             std::vector<std::string> names = image_root(d, image);
             // The names come from the directory entries of the image, so the match is against the
             // exact upper-case short name.
             EXPECT_NE(std::find(names.begin(), names.end(), "LONGFILE.TEX"), names.end()) << o.transcript;
         }},
        {"@EXISTS finds a file under its long name", "@RETURNVALUE(@EXISTS(\"C:\\\\LONGFILENAME.TEXT\"))\n", "ESC",
         [](Distribution& d, dos::MachineConfig&) { d.write(d.c() / "LONGFILE.TEX", "x"); },
         [](Distribution&, const Outcome& o) { EXPECT_EQ(o.code, 1) << o.transcript; }},
        {"@MKDIR of a long name makes the 8.3 directory on a folder", "@MKDIR(\"C:\\\\LONGDIRECTORY\")\n", "ESC",
         nullptr,
         [](Distribution& d, const Outcome& o) {
             EXPECT_EQ(o.code, 0) << o.transcript;
             // The first eight letters of LONGDIRECTORY are LONGDIRE. The folder is looked up on
             // the host directly, without going through the emulated DOS.
             EXPECT_TRUE(fs::is_directory(d.c() / "LONGDIRE"));
         }},
        {"@MKDIR of a long name makes the 8.3 directory on an image", "@MKDIR(\"C:\\\\LONGDIRECTORY\")\n", "ESC",
         [&image](Distribution& d, dos::MachineConfig& config) { image = image_for_c(d, config); },
         [&image](Distribution& d, const Outcome& o) {
             EXPECT_EQ(o.code, 0) << o.transcript;
             std::vector<std::string> names = image_root(d, image);
             EXPECT_NE(std::find(names.begin(), names.end(), "LONGDIRE"), names.end()) << o.transcript;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new distribution for each case gives it an empty C: and its own machine, so bells,
        // files and write protection do not carry over.
        Distribution d;
        // The source of the @COPY cases. The other cases leave it unused on disk 1.
        d.write(d.disk(1) / "SOURCE.TXT", "source");
        Outcome o = d.run(project() + c.script, c.keys, [&](dos::MachineConfig& config) {
            // The wrapper hands adjust the distribution too, since run() passes on the
            // configuration alone.
            if (c.adjust) c.adjust(d, config);
        });
        c.check(d, o);
    }
}

}  // namespace
}  // namespace kaplore::engine_test
