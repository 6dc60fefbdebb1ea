// Find first / find next: DOS wildcards and attribute masks.
#include "dos/find.hpp"
#include "dos_fixture.hpp"

namespace kaplore::dos::testing {
namespace {

// Checks DOS file searching at two levels: the wildcard matcher alone, then whole searches on
// drive C:. The matcher gets a pattern and a name directly, so its table needs no machine. The
// searches run on a folder with normal, hidden and system files and a subdirectory. find_first
// fills a FindData that find_next then advances, and the search ends at the first result other
// than ok. That structure holds the search's place, so two searches can run at once if each has
// its own.
TEST(Wildcards, MatchAsDosDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README.TXT", true},
        {"*.*", "README", true},
        {"*", "README", true},
        {"*", "README.TXT", false},
        {"*.TXT", "A.TXT", true},
        {"*.TXT", "A.TX", false},
        {"?.TXT", "A.TXT", true},
        {"?.TXT", "AB.TXT", false},
        {"A?C.*", "ABC.DAT", true},
        {"AB?.*", "AB.DAT", true},
        {"A?C.*", "AC.DAT", false},
        {"A*.D*", "ABC.DAT", true},
        {"A*X.DAT", "ABC.DAT", true},  // text after '*' is ignored
        {"README.TXT", "README.TXT", true},
        {"README.TXT", "README.TX", false},
        {"????????.???", "ABCDEFGH.IJK", true},
        {"*.", "README", true},
        {"*.*", ".", true},
        {"*.TXT", ".", false},
    };
    for (auto& c : cases) EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

class Find : public DosTest {
protected:
    // The files and the label are in place before boot; the attributes go through the machine, so
    // they are set after it.
    void SetUp() override {
        DosTest::SetUp();
        put("c/SUB/NORMAL.TXT", "12345");
        put("c/SUB/HIDDEN.TXT", "h");
        put("c/SUB/SYSTEM.SYS", "s");
        put("c/SUB/README", "r");
        fs::create_directories(host("c/SUB/INNER"));
        // Drives count from A: as 0, so index 2 is C:.
        config.drives[2].volume_label = "KAPLORE";
        boot();
        m().set_attributes("C:\\SUB\\HIDDEN.TXT", attr::hidden);
        m().set_attributes("C:\\SUB\\SYSTEM.SYS", attr::system);
    }
    // Only the result of find_first goes to error. A search that finds something leaves ok there,
    // even though its last find_next returned a failure.
    std::vector<std::string> names(const std::string& pattern, uint8_t mask, uint16_t* error = nullptr) {
        std::vector<std::string> out;
        FindData found;
        auto e = m().find_first(pattern, mask, found);
        if (error) *error = e;
        for (; e == ok; e = m().find_next(found)) out.push_back(found.name);
        return out;
    }
};

using Names = std::vector<std::string>;

// Hidden, system and directory bits add entries to the normal files: mask 0 lists two names, and
// hidden makes it three. Read-only and archive bits add nothing. A volume mask alone gives just
// the label, and only in the root. The order of the names is compared too.
TEST_F(Find, MasksSelectHiddenSystemDirectoriesAndLabel) {
    struct Case {
        const char* pattern;
        uint8_t mask;
        Names expected;
    } cases[] = {
        {"C:\\SUB\\*.*", 0, {"NORMAL.TXT", "README"}},
        {"C:\\SUB\\*.*", attr::read_only | attr::archive, {"NORMAL.TXT", "README"}},
        {"C:\\SUB\\*.*", attr::hidden, {"HIDDEN.TXT", "NORMAL.TXT", "README"}},
        {"C:\\SUB\\*.*", attr::hidden | attr::system, {"HIDDEN.TXT", "NORMAL.TXT", "README", "SYSTEM.SYS"}},
        {"C:\\SUB\\*.*", attr::directory, {".", "..", "INNER", "NORMAL.TXT", "README"}},
        {"C:\\SUB\\*.TXT", attr::hidden, {"HIDDEN.TXT", "NORMAL.TXT"}},
        {"C:\\SUB\\*", 0, {"README"}},
        {"C:\\SUB\\INNER", attr::directory, {"INNER"}},
        {"C:\\SUB\\INNER", 0, {}},
        {"C:\\*.*", attr::volume, {"KAPLORE"}},
        {"C:\\*.*", attr::volume | attr::directory, {"KAPLORE", "SUB"}},
        {"C:\\SUB\\*.*", attr::volume, {}},
    };
    // The cast prints the mask as a number; a uint8_t would be streamed as a character.
    for (auto& c : cases) EXPECT_EQ(names(c.pattern, c.mask), c.expected) << c.pattern << " mask " << int(c.mask);
}

TEST_F(Find, ReportsSizeDateAndAttributes) {
    FindData found;
    ASSERT_EQ(m().find_first("c:/sub/normal.txt", 0, found), ok);
    EXPECT_EQ(found.name, "NORMAL.TXT");
    EXPECT_EQ(found.size, 5u);
    EXPECT_EQ(found.attributes, attr::archive);
    // The year is the top seven bits, counted from 1980, so 40 means 2020.
    EXPECT_GE(found.date >> 9, 40);  // written now: after 2020
    ASSERT_EQ(m().find_first("C:\\SUB\\INNER", attr::directory, found), ok);
    EXPECT_EQ(found.attributes, attr::directory);
    EXPECT_EQ(found.size, 0u);
}

TEST_F(Find, ErrorsForNoMatchAndMissingDirectory) {
    uint16_t e = ok;
    EXPECT_TRUE(names("C:\\SUB\\*.BAK", 0, &e).empty());
    EXPECT_EQ(e, err_no_more_files);
    names("C:\\NODIR\\*.*", 0, &e);
    EXPECT_EQ(e, err_path_not_found);
    // A wildcard counts only in the last part of a path; in a directory part it is a missing path.
    names("C:\\NO*DIR\\*.*", 0, &e);
    EXPECT_EQ(e, err_path_not_found);
    FindData found;
    ASSERT_EQ(m().find_first("C:\\SUB\\README", 0, found), ok);
    EXPECT_EQ(m().find_next(found), err_no_more_files);
    // Asking again after the end gives the same error and does not restart the search.
    EXPECT_EQ(m().find_next(found), err_no_more_files);
}

TEST_F(Find, InterleavedSearchesKeepTheirOwnState) {
    FindData a, b;
    ASSERT_EQ(m().find_first("C:\\SUB\\*.*", 0, a), ok);
    ASSERT_EQ(m().find_first("C:\\SUB\\*.*", attr::hidden, b), ok);
    EXPECT_EQ(a.name, "NORMAL.TXT");
    EXPECT_EQ(b.name, "HIDDEN.TXT");
    ASSERT_EQ(m().find_next(a), ok);
    EXPECT_EQ(a.name, "README");
    ASSERT_EQ(m().find_next(b), ok);
    EXPECT_EQ(b.name, "NORMAL.TXT");
}

}  // namespace
}  // namespace kaplore::dos::testing
