// Plan listings: an unattended run on drives that keep their writes in memory tells its plan
// every file the engine writes (from a library, stored as it is, in immediate mode) and every
// file a verb writes, leaves the host as it was, and names what a real run then installs.
#include <gtest/gtest.h>

#include <map>

#include "install/engine_fixture.hpp"
#include "run/plan_listing.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

// Every file under a host directory with its size.
std::map<std::string, uintmax_t> sizes(const fs::path& root) {
    std::map<std::string, uintmax_t> found;
    if (!fs::exists(root)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) found[fs::relative(entry.path(), root).string()] = entry.file_size();
    return found;
}

// "C:\APP\DOCS\ONE.TXT" as the host path below C:'s root, "APP/DOCS/ONE.TXT".
std::string below_c(const std::string& dos_path) {
    std::string relative = dos_path.substr(3);
    for (auto& c : relative)
        if (c == '\\') c = '/';
    return relative;
}

// A listing run of `script` on drives that keep their writes in memory, its plan in `plan`;
// unattended unless keys must put the disks in.
Outcome list_run(Distribution& d, const std::string& script, run::PlanListing& plan, const std::string& keys = "") {
    run::Answers answers;
    answers.unattended = keys.empty();
    answers.plan = &plan;
    d.answers = &answers;
    Outcome o = d.run(script, keys, [](dos::MachineConfig& config) {
        for (auto& drive : config.drives) drive.writes_in_memory = true;
    });
    d.answers = nullptr;
    return o;
}

TEST(PlanListing, ImmediateModeFilesAndVerbsAreListedAndNothingReachesTheHost) {
    Distribution d;
    std::string one = sample_text(1500, 1), two = sample_text(4000, 2), plain = sample_text(700, 4);
    d.write(d.disk(1) / "FILES.LIB", library_bytes({{"ONE.TXT", one, false}, {"TWO.TXT", two, true}}));
    d.write(d.disk(1) / "PLAIN.TXT", plain);
    std::string script = project("    @IMMEDIATE = 1\n") + R"(@DEFINEDISK
    @LABEL = "Disk 1"
    @BEGINLIB FILES.LIB
        @FILE TWO.TXT
        @FILE ONE.TXT
            @OUT DOCS\*.*
    @ENDLIB
    @FILE PLAIN.TXT
@ENDDISK
@COPY("C:\\APP\\PLAIN.TXT", "C:\\APP\\COPY.TXT")
@WRITE("C:\\APP\\NOTES.TXT", "w", "one\n")
@WRITE(, , "two\n")
)";
    fs::create_directories(d.c());
    d.write(d.disk(1) / "KAPLORE.DAT", script);
    auto host_before = sizes(d.dir.path());

    run::PlanListing plan;
    Outcome listed = list_run(d, script, plan);
    ASSERT_EQ(listed.code, 0) << listed.transcript;
    d.machine.reset();
    EXPECT_EQ(sizes(d.dir.path()), host_before);

    std::map<std::string, const run::PlannedFile*> by_output;
    for (const auto& file : plan.files()) by_output[file.output] = &file;
    ASSERT_EQ(by_output.size(), 5u);
    const auto* packed = by_output["C:\\APP\\TWO.TXT"];
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->source.disk, "Disk 1");
    EXPECT_EQ(packed->source.library, "FILES.LIB");
    EXPECT_EQ(packed->name, "TWO.TXT");
    EXPECT_EQ(packed->size, two.size());
    EXPECT_LT(packed->stored, two.size());
    EXPECT_EQ(packed->fragments, 1);
    const auto* stored = by_output["C:\\APP\\DOCS\\ONE.TXT"];
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->source.library, "FILES.LIB");
    EXPECT_EQ(stored->stored, one.size());
    const auto* loose = by_output["C:\\APP\\PLAIN.TXT"];
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->source.library, "");
    EXPECT_EQ(loose->name, "PLAIN.TXT");
    EXPECT_EQ(loose->overwrite, "always");
    const auto* copied = by_output["C:\\APP\\COPY.TXT"];
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->by, "@COPY");
    EXPECT_EQ(copied->name, "C:\\APP\\PLAIN.TXT");
    EXPECT_EQ(copied->size, plain.size());
    const auto* written = by_output["C:\\APP\\NOTES.TXT"];
    ASSERT_TRUE(written);
    EXPECT_EQ(written->by, "@WRITE");
    EXPECT_EQ(written->size, 10u);  // both lines, CR LF each

    // The real run writes what the listing named, file for file.
    run::Answers real;
    real.unattended = true;
    d.answers = &real;
    Outcome installed = d.run(script, "");
    ASSERT_EQ(installed.code, 0) << installed.transcript;
    std::map<std::string, uintmax_t> planned;
    for (const auto& file : plan.files()) planned[below_c(file.output)] = file.size;
    EXPECT_EQ(sizes(d.c()), planned);
}

TEST(PlanListing, AnExistingFileUnderNoOverwriteIsListedAsSkipped) {
    Distribution d;
    d.write(d.disk(1) / "KEEP.TXT", "new text");
    d.write(d.c() / "APP" / "KEEP.TXT", "the user's own");
    std::string script = project() + R"(@DEFINEDISK
    @LABEL = "Disk 1"
    @FILE KEEP.TXT
        @NOOVERWRITE
@ENDDISK
)";
    run::PlanListing plan;
    Outcome o = list_run(d, script, plan);
    ASSERT_EQ(o.code, 0) << o.transcript;
    ASSERT_EQ(plan.files().size(), 1u);
    EXPECT_EQ(plan.files()[0].action, "skip");
    EXPECT_EQ(plan.files()[0].overwrite, "never");
    EXPECT_EQ(d.read_c("APP/KEEP.TXT"), "the user's own");
}

// A file split over three disks names each of them, in order.
TEST(PlanListing, AFileSplitOverThreeDisksNamesEveryDisk) {
    Distribution d;
    std::string big = sample_text(200000, 7);
    auto parts = split_fragments("BIG.DAT", big, 3);
    std::string script = project();
    for (int n = 1; n <= 3; ++n) {
        std::string lib = "DISK" + std::to_string(n) + ".LIB";
        d.write(d.disk(n) / lib, parts[n - 1]);
        script += "@DEFINEDISK\n    @LABEL = \"Disk " + std::to_string(n) + "\"\n    @BEGINLIB " + lib +
                  "\n        @FILE BIG.DAT\n    @ENDLIB\n@ENDDISK\n";
    }
    run::PlanListing plan;
    Outcome o = list_run(d, script, plan, "CTRL-F4 ENTER CTRL-F4 ENTER");
    ASSERT_EQ(o.code, 0) << o.transcript;
    ASSERT_EQ(plan.files().size(), 1u);
    EXPECT_EQ(plan.files()[0].fragments, 3);
    EXPECT_EQ(plan.files()[0].disks, (std::vector<std::string>{"Disk 1", "Disk 2", "Disk 3"}));
    EXPECT_EQ(plan.files()[0].size, big.size());
}

}  // namespace
}  // namespace kaplore::engine_test
