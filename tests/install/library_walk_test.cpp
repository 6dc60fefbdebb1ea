// The walk that binds a library's members: which sub-file each entry gets and the order the
// entries are then written in, seen through a plan listing (output, size, action per file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/engine_fixture.hpp"
#include "run/plan_listing.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::contains;

struct Stored {
    const char* name;
    std::size_t size;  // tells which sub-file of a name an entry was bound to
    bool compressed;
};

struct WalkCase {
    const char* title;
    std::vector<Stored> library;
    const char* members;  // the lines between @BEGINLIB and @ENDLIB
    std::vector<std::string> written;  // "OUTPUT SIZE ACTION", in the order written
};

std::string library_of(const std::vector<Stored>& stored) {
    std::vector<Member> members;
    int seed = 0;
    for (const auto& s : stored) members.push_back({s.name, sample_text(s.size, ++seed), s.compressed});
    return library_bytes(members);
}

std::string script_of(const std::string& members) {
    return project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@BEGINLIB FILES.LIB\n" + members + "@ENDLIB\n@ENDDISK\n";
}

// A run whose drives keep their writes in memory, its plan in `plan`.
Outcome listed_run(Distribution& d, const std::string& script, run::PlanListing& plan) {
    run::Answers answers;
    answers.unattended = true;
    answers.plan = &plan;
    d.answers = &answers;
    Outcome o = d.run(script, "", [](dos::MachineConfig& config) {
        for (auto& drive : config.drives) drive.writes_in_memory = true;
    });
    d.answers = nullptr;
    return o;
}

class Walk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walk, BindsAndOrdersTheMembers) {
    const WalkCase& c = GetParam();
    Distribution d;
    d.write(d.disk(1) / "FILES.LIB", library_of(c.library));
    run::PlanListing plan;
    Outcome o = listed_run(d, script_of(c.members), plan);
    ASSERT_EQ(o.code, 0) << o.transcript;
    std::vector<std::string> written;
    for (const auto& file : plan.files())
        written.push_back(file.output + " " + std::to_string(file.size) + " " + file.action);
    EXPECT_EQ(written, c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, Walk,
    ::testing::Values(
        WalkCase{"ListOrderNotLibraryOrder",
                 {{"X.TXT", 10, false}, {"Y.TXT", 20, true}, {"Z.TXT", 30, true}},
                 "@FILE Z.TXT\n@FILE X.TXT\n",
                 {"C:\\APP\\Z.TXT 30 write", "C:\\APP\\X.TXT 10 write"}},
        WalkCase{"ALaterSubfileOfTheNameRebinds",
                 {{"A.TXT", 10, true}, {"B.TXT", 20, false}, {"A.TXT", 30, false}},
                 "@FILE A.TXT\n@FILE B.TXT\n",
                 {"C:\\APP\\A.TXT 30 write", "C:\\APP\\B.TXT 20 write"}},
        WalkCase{"MatchesTakeThePatternsPlaceInLibraryOrder",
                 {{"B.TXT", 11, true}, {"A.DOC", 12, false}, {"C.TXT", 13, false}, {"D.DOC", 14, true}},
                 "@FILE D.DOC\n@FILE *.TXT\n@FILE A.DOC\n",
                 {"C:\\APP\\D.DOC 14 write", "C:\\APP\\B.TXT 11 write", "C:\\APP\\C.TXT 13 write",
                  "C:\\APP\\A.DOC 12 write"}},
        WalkCase{"EachOverlappingPatternGetsItsOwnMatches",
                 {{"A.TXT", 11, false}, {"B.DOC", 12, true}},
                 "@FILE *.DOC\n@FILE *.*\n@OUT SUB\\*.*\n",
                 {"C:\\APP\\B.DOC 12 write", "C:\\APP\\SUB\\A.TXT 11 write", "C:\\APP\\SUB\\B.DOC 12 write"}},
        // The first match is a member named A.TXT like any other: the second A.TXT rebinds it
        // as well as making a match of its own and binding the named entry.
        WalkCase{"AMatchIsReboundByALaterSubfileOfItsName",
                 {{"A.TXT", 11, false}, {"A.TXT", 22, false}},
                 "@FILE *.TXT\n@OUT P\\*.*\n@FILE A.TXT\n",
                 {"C:\\APP\\P\\A.TXT 22 write", "C:\\APP\\P\\A.TXT 22 overwrite", "C:\\APP\\A.TXT 22 write"}},
        WalkCase{"APatternMatchingNothingIsDropped",
                 {{"A.TXT", 10, true}},
                 "@FILE *.EXE\n@FILE A.TXT\n@FILE *.COM\n",
                 {"C:\\APP\\A.TXT 10 write"}},
        WalkCase{"NamesMatchWithoutCaseAndATrailingPeriod",
                 {{"readme.txt", 10, false}, {"NOTES.", 20, true}},
                 "@FILE NOTES\n@FILE README.TXT\n",
                 {"C:\\APP\\NOTES 20 write", "C:\\APP\\README.TXT 10 write"}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(Walk, TheFirstMissingMemberInListOrderIsReported) {
    Distribution d;
    d.write(d.disk(1) / "FILES.LIB", library_of({{"A.TXT", 10, false}, {"LATE.TXT", 10, false}}));
    Outcome o = d.run(script_of("@FILE LATE.TXT\n@FILE EARLY.TXT\n@FILE A.TXT\n@FILE ZED.TXT\n"), "ESC ENTER");
    EXPECT_TRUE(contains(o.transcript, "File expected but not found in library")) << o.transcript;
    EXPECT_TRUE(contains(o.transcript, "File: EARLY.TXT")) << o.transcript;
    EXPECT_FALSE(contains(o.transcript, "ZED.TXT")) << o.transcript;
}

}  // namespace
}  // namespace kaplore::engine_test
