// A drive whose writes are kept in memory: the DOS services see every change (created,
// overwritten, appended, renamed, removed files, made and removed directories, attributes,
// times), and the host directory behind it is left exactly as it was.
#include <algorithm>
#include <map>

#include "dos/dos_fixture.hpp"

namespace kaplore::dos::testing {
namespace {

// Every entry under a host directory: its kind, bytes, permissions and modification time.
std::map<std::string, std::string> host_tree(const fs::path& root) {
    // Keyed by path and kept sorted, so two snapshots compare equal whatever order the host lists
    // its entries in.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        // Nanoseconds are included so that a file rewritten with the same bytes still differs. For
        // a directory, the time also gives away an entry that was added and taken out again.
        std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec) + " ";
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            state += bytes.str();
        }
        entries[fs::relative(entry.path(), root).string()] = state;
    }
    return entries;
}

// Drive C: over a small host tree, with its writes held in memory. Each test changes files through
// the machine, checks what DOS then sees, and ends by comparing the host tree with the snapshot in
// before.
class Overlay : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        put("c/README.TXT", "the old readme");
        put("c/KEEP.TXT", "kept");
        put("c/SUB/A.TXT", "a in sub");
        put("c/SUB/DEEP/B.TXT", "b deep");
        // Taken after the last put and before the machine does anything, so a later difference
        // comes from the machine.
        before = host_tree(host("c"));
        config.drives[2].writes_in_memory = true;
    }

    // The mask lets hidden and system entries through, so a file the test has hidden still shows.
    // The result is sorted, so the tests do not depend on search order.
    std::vector<std::string> names(const std::string& pattern) {
        std::vector<std::string> found;
        FindData data;
        for (auto e = m().find_first(pattern, attr::directory | attr::hidden | attr::system, data); e == 0;
             e = m().find_next(data))
            found.push_back(data.name);
        std::sort(found.begin(), found.end());
        return found;
    }
    std::string text(const std::string& path) {
        std::string read;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(read_file(path, read), 0) << path;
        return read;
    }
    // Call it last in a test, as it destroys the machine.
    void expect_host_unchanged() {
        machine.reset();  // a real run writes images back and closes files here
        EXPECT_EQ(host_tree(host("c")), before);
    }

    std::map<std::string, std::string> before;
};

// Covers a new file, one replaced whole and one appended to through a handle.
TEST_F(Overlay, FilesChangedAreReadBackAndTheHostKeepsItsOwn) {
    ASSERT_EQ(write_file("C:\\NEW.TXT", "brand new"), 0);
    ASSERT_EQ(write_file("C:\\README.TXT", "the new readme"), 0);
    int h = -1;
    ASSERT_EQ(m().open("C:\\KEEP.TXT", open_mode::read_write, h), 0);
    uint32_t at = 0;
    ASSERT_EQ(m().seek(h, 0, Whence::end, at), 0);
    // Seeking to the end gives the length of the host's "kept", so the append starts from the
    // host's content.
    EXPECT_EQ(at, 4u);
    std::size_t n = 0;
    ASSERT_EQ(m().write(h, " and more", 9, n), 0);
    // Set after the write and before the close, so the search below also shows that closing keeps
    // this stamp.
    ASSERT_EQ(m().set_file_time(h, 0x1CCF, 0x5400), 0);
    ASSERT_EQ(m().close(h), 0);

    EXPECT_EQ(text("C:\\NEW.TXT"), "brand new");
    EXPECT_EQ(text("C:\\README.TXT"), "the new readme");
    EXPECT_EQ(text("C:\\KEEP.TXT"), "kept and more");
    EXPECT_EQ(text("C:\\SUB\\A.TXT"), "a in sub");  // untouched: read from the host
    FindData found;
    ASSERT_EQ(m().find_first("C:\\KEEP.TXT", 0, found), 0);
    // 4 bytes from the host and 9 appended.
    EXPECT_EQ(found.size, 13u);
    EXPECT_EQ(found.date, 0x1CCF);
    EXPECT_EQ(found.time, 0x5400);
    EXPECT_FALSE(m().host_path("C:\\NEW.TXT"));
    // The host still has a README.TXT, but with the old text, so no host path may be given for it.
    // An untouched file keeps its own.
    EXPECT_FALSE(m().host_path("C:\\README.TXT"));
    EXPECT_EQ(m().host_path("C:\\SUB\\A.TXT"), host("c/SUB/A.TXT").string());
    expect_host_unchanged();
}

// The steps build on each other: later listings depend on the renames and removals before them.
TEST_F(Overlay, RenamesRemovalsAndDirectoriesShowInTheMergedView) {
    ASSERT_EQ(m().rename("C:\\KEEP.TXT", "C:\\SUB\\MOVED.TXT"), 0);
    ASSERT_EQ(m().remove("C:\\SUB\\A.TXT"), 0);
    ASSERT_EQ(m().mkdir("C:\\MADE"), 0);
    ASSERT_EQ(write_file("C:\\MADE\\X.TXT", "in a new directory"), 0);
    // The directory's content exists only on the host, so B.TXT must be found under the new name
    // and no longer under the old.
    ASSERT_EQ(m().rename("C:\\SUB\\DEEP", "C:\\SUB\\DEEPER"), 0);
    ASSERT_EQ(m().set_attributes("C:\\README.TXT", attr::read_only | attr::hidden), 0);

    EXPECT_EQ(names("C:\\*.*"), (std::vector<std::string>{"MADE", "README.TXT", "SUB"}));
    EXPECT_EQ(names("C:\\SUB\\*.*"), (std::vector<std::string>{".", "..", "DEEPER", "MOVED.TXT"}));
    EXPECT_EQ(names("C:\\MADE\\*.*"), (std::vector<std::string>{".", "..", "X.TXT"}));
    EXPECT_EQ(text("C:\\SUB\\MOVED.TXT"), "kept");
    EXPECT_EQ(text("C:\\SUB\\DEEPER\\B.TXT"), "b deep");
    EXPECT_EQ(text("C:\\MADE\\X.TXT"), "in a new directory");
    std::string gone;
    EXPECT_EQ(read_file("C:\\KEEP.TXT", gone), err_file_not_found);
    // Here the directory itself is gone, so the error is for the path; KEEP.TXT above is missing
    // from a directory that exists.
    EXPECT_EQ(read_file("C:\\SUB\\DEEP\\B.TXT", gone), err_path_not_found);
    uint8_t attributes = 0;
    ASSERT_EQ(m().get_attributes("C:\\README.TXT", attributes), 0);
    // Masked because other bits, such as archive, may be set as well.
    EXPECT_EQ(attributes & (attr::read_only | attr::hidden), attr::read_only | attr::hidden);
    EXPECT_EQ(write_file("C:\\README.TXT", "refused"), err_access_denied);  // read-only now

    EXPECT_EQ(m().rmdir("C:\\MADE"), err_access_denied);  // not empty
    ASSERT_EQ(m().remove("C:\\MADE\\X.TXT"), 0);
    ASSERT_EQ(m().rmdir("C:\\MADE"), 0);
    EXPECT_EQ(names("C:\\*.*"), (std::vector<std::string>{"README.TXT", "SUB"}));
    // The name was used before, and X.TXT must not come back with it.
    ASSERT_EQ(m().mkdir("C:\\MADE"), 0);  // made again: empty
    EXPECT_EQ(names("C:\\MADE\\*.*"), (std::vector<std::string>{".", ".."}));
    // SUB exists on the host, but its entries there no longer match what DOS sees, so it has no
    // host path.
    EXPECT_FALSE(m().host_path("C:\\SUB"));
    expect_host_unchanged();
}

}  // namespace
}  // namespace kaplore::dos::testing
