// The directory slots the machine takes for new entries on images. A slot freed by a system that
// knows no long names still has its long name's parts before it, and an entry written there
// must not take that name (mtools would show it) or sit under a wrong checksum (fsck.fat would
// report it); a long-named entry renamed or deleted loses its long name. A slot taken at the
// end mark moves the mark on, so that whatever lies past it stays unused.
#include <cctype>
#include <functional>

#include "support/image_fixture.hpp"

namespace kaplore::images {
namespace {

struct LongNameCase {
    const char* what;
    const char* orphan_dir;  // where a long-named file is deleted the DOS way first ("" the root)
    std::function<uint16_t(dos::Machine&)> change;
    std::vector<const char*> gone;  // long names no listing may show afterwards
};

class LongNames : public ImageTest, public ::testing::WithParamInterface<LongNameCase> {
protected:
    // A 1.44 MB disk: "My Letters" in the root and "Old Notes" in SUB (both empty), SUB\X.TXT
    // and "Long Report.txt" in the root.
    fs::path make_disk() {
        fs::path image = at("disk.img"), files = at("files");
        spit(files / "My Letters", "");
        spit(files / "Old Notes", "");
        spit(files / "X.TXT", "x\r\n");
        spit(files / "Long Report.txt", "report\r\n");
        EXPECT_TRUE(sh("mkfs.fat -C " + shell_quoted(image.string()) + " 1440"));
        EXPECT_TRUE(sh("mmd " + inside(image, "SUB")));
        auto copy = [&](const std::string& file, const std::string& to) {
            EXPECT_TRUE(sh("mcopy " + shell_quoted((files / file).string()) + " " + inside(image, to)));
        };
        copy("My Letters", "/");
        copy("Long Report.txt", "/");
        copy("Old Notes", "SUB/");
        copy("X.TXT", "SUB/");
        return image;
    }

    // Marks a short entry deleted and leaves its long name's parts, as DOS's DEL does. The
    // files are empty, so no cluster is left behind.
    static void delete_the_dos_way(const fs::path& image, const std::string& raw_name) {
        std::string bytes = slurp(image);
        for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
            if (bytes.compare(at, 11, raw_name) != 0 || bytes[at + 11] == 0x0F) continue;
            bytes[at] = char(0xE5);
            spit(image, bytes);
            return;
        }
        ADD_FAILURE() << "no entry " << raw_name;
    }

    std::string listings(const fs::path& image) {
        return testing::run_output("mdir " + inside(image, "/") + " 2>&1; mdir " + inside(image, "SUB") + " 2>&1");
    }
};

TEST_P(LongNames, WritesLeaveNoLongNameBehind) {
    REQUIRE_IMAGE_TOOLS();
    const auto& c = GetParam();
    auto image = make_disk();
    if (c.orphan_dir && std::string(c.orphan_dir) == "SUB")
        delete_the_dos_way(image, "OLDNOT~1   ");
    else if (c.orphan_dir)
        delete_the_dos_way(image, "MYLETT~1   ");
    floppy(0, {image}, true);
    boot();
    ASSERT_EQ(c.change(*machine), 0);
    shut_down();

    auto report = fsck(image);
    EXPECT_TRUE(fsck_clean(report)) << report;
    std::string listed = listings(image);
    for (const char* name : c.gone) EXPECT_EQ(listed.find(name), std::string::npos) << name << "\n" << listed;
}

uint16_t new_file(dos::Machine& m, const std::string& path) {
    int h = -1;
    if (auto e = m.create(path, 0, h)) return e;
    std::size_t n = 0;
    m.write(h, "new\r\n", 5, n);
    return m.close(h);
}

const LongNameCase long_name_cases[] = {
    {"a new file in a freed root slot",
     "",
     [](dos::Machine& m) { return new_file(m, "A:\\BARS2.TXT"); },
     {"My Letters"}},
    {"a new directory in a freed root slot", "", [](dos::Machine& m) { return m.mkdir("A:\\BARS2"); }, {"My Letters"}},
    {"a file moved into a freed root slot",
     "",
     [](dos::Machine& m) { return m.rename("A:\\SUB\\X.TXT", "A:\\MOVED.TXT"); },
     {"My Letters"}},
    {"a new file in a freed subdirectory slot",
     "SUB",
     [](dos::Machine& m) { return new_file(m, "A:\\SUB\\NEW.TXT"); },
     {"Old Notes"}},
    {"a long-named file renamed",
     nullptr,
     [](dos::Machine& m) { return m.rename("A:\\LONGRE~1.TXT", "A:\\BARS.TXT"); },
     {"Long Report"}},
    {"a long-named file deleted, then a new one",
     nullptr,
     [](dos::Machine& m) {
         if (auto e = m.remove("A:\\LONGRE~1.TXT")) return e;
         return new_file(m, "A:\\BARS3.TXT");
     },
     {"Long Report"}},
};

// Bytes past a directory's end mark are no entries: after new entries take the mark's place,
// they must not show, to the machine mounting the image again or to mtools.
TEST_F(ImageTest, EntriesPastTheEndMarkStayUnusedWhenTheMarkMoves) {
    REQUIRE_IMAGE_TOOLS();
    fs::path image = at("disk.img");
    spit(at("A.TXT"), "a\r\n");
    ASSERT_TRUE(sh("mkfs.fat -C " + shell_quoted(image.string()) + " 1440"));
    ASSERT_TRUE(sh("mcopy " + shell_quoted(at("A.TXT").string()) + " " + inside(image, "/")));
    std::string bytes = slurp(image);
    std::size_t root = bytes.find("A       TXT");
    ASSERT_NE(root, std::string::npos);
    for (int i = 2; i < 6; ++i) {  // after A.TXT and the end mark: an entry of no chain and a large size
        std::string junk = "#^JUNK" + std::to_string(i) + "   ";
        junk += std::string(1, '\x20') + std::string(16, '\0') + std::string("\x00\x00\x10\x20\x30\x40", 6);
        bytes.replace(root + std::size_t(i) * 32, 32, junk);
    }
    spit(image, bytes);
    floppy(0, {image}, true);
    boot();
    ASSERT_EQ(write_file("A:\\NEW.TXT", "new\r\n"), 0);
    ASSERT_EQ(machine->mkdir("A:\\DIR1"), 0);
    shut_down();

    boot();
    std::vector<std::string> names;
    dos::FindData found;
    for (uint16_t e = machine->find_first("A:\\*.*", dos::attr::directory, found); e == 0;
         e = machine->find_next(found))
        names.push_back(found.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "NEW.TXT", "DIR1"}));
    EXPECT_EQ(write_file("A:\\DIR1\\MORE.TXT", "more"), 0) << "the image is still one the machine writes to";
    shut_down();
    EXPECT_EQ(mdir(image, "/").find("JUNK"), std::string::npos) << mdir(image, "/");
}

INSTANTIATE_TEST_SUITE_P(Cases, LongNames, ::testing::ValuesIn(long_name_cases), [](const auto& info) {
    std::string name = info.param.what;
    for (auto& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

}  // namespace
}  // namespace kaplore::images
