// Images on the command line and in the profile: image:, floppy:, floppy-rw:, archives
// expanded into one medium per disk in natural name order, and the media swapped as folders.
#include "dos/media.hpp"
#include "host/config.hpp"
#include "host/profile.hpp"
#include "support/image_fixture.hpp"

namespace kaplore::images {
namespace {

// Drive option strings and profile text go through the host parsers into a MachineConfig, and
// several tests then boot a machine on the result and work through its drives. The fixture makes
// 720 KB images whose ID.TXT holds the image's own label, so reading A:\ID.TXT after a swap tells
// which medium is in the drive. The order matters: images first, then the option, then boot(), and
// shut_down() before mtools looks at the image file. Refused specifications are tested without
// booting, by the text of the OptionError or by its being thrown.
class ImageOptions : public ImageTest {
protected:
    // The label serves twice, as the volume label and as the text of ID.TXT. The work file id.txt
    // stays in the test's directory and is overwritten by the next call; the refusal tests use it
    // as a file that exists but is no disk image.
    fs::path floppy_image(const std::string& name, const std::string& label) {
        fs::path image = at(name);
        EXPECT_TRUE(sh("mformat -C -f 720 -v " + label + " -i " + shell_quoted(image.string()) + " ::"));
        spit(at("id.txt"), label);
        EXPECT_TRUE(
            sh("mcopy -i " + shell_quoted(image.string()) + " " + shell_quoted(at("id.txt").string()) + " ::ID.TXT"));
        return image;
    }
    // A failed read is recorded as a failure but does not stop the test, so the loop over the
    // media still shows what the other media gave.
    std::string id_on_a() {
        std::string text;
        EXPECT_EQ(read_file("A:\\ID.TXT", text), 0);
        return text;
    }
};

// Runs of digits count as numbers, so 2 sorts before 10 although the character '1' comes before
// '2'. Case is ignored: by character code "disk1" would follow "DISK2". 9 and 09 have the same
// value, so the trailing b decides the last pair.
TEST(NaturalOrder, NumbersCompareByValue) {
    EXPECT_TRUE(dos::natural_less("DISK2.IMG", "DISK10.IMG"));
    EXPECT_FALSE(dos::natural_less("DISK10.IMG", "DISK2.IMG"));
    EXPECT_TRUE(dos::natural_less("disk1.img", "DISK2.IMG"));
    EXPECT_TRUE(dos::natural_less("a/DISK9", "a/DISK09b"));
}

TEST_F(ImageOptions, AFloppyDriveMixesFoldersImagesAndAZippedSet) {
    REQUIRE_IMAGE_TOOLS();
    if (!have_tool("bsdtar")) GTEST_SKIP() << "bsdtar is missing (Debian package libarchive-tools)";
    floppy_image("one.img", "ONE");
    // The images are made as 10, 2, 1 and zipped as 10, README.TXT, 2, 1, so neither of these
    // orders can pass for the natural order expected below.
    for (int n : {10, 2, 1}) floppy_image("DISK" + std::to_string(n) + ".IMA", "SET" + std::to_string(n));
    spit(at("README.TXT"), "not a disk");
    ASSERT_TRUE(sh("cd " + shell_quoted(dir.path().string()) +
                   " && bsdtar -a -cf set.zip DISK10.IMA README.TXT DISK2.IMA DISK1.IMA"));
    spit(at("folder/ID.TXT"), "FOLDER");
    fs::path home = fs::current_path();
    fs::current_path(dir.path());  // relative media are taken from the current directory
    host::apply_drive_option("A=floppy:one.img,set.zip,folder", config);
    // The old directory is restored before the first ASSERT, because a fatal assertion returns
    // from the test and would leave the process in the test's directory.
    fs::current_path(home);
    auto& a = config.drives[0];
    // One image, three disks from the zip and one folder make five; README.TXT is in the zip but
    // gives no medium. The check is fatal since the loop below inserts media 0 to 4.
    ASSERT_EQ(a.media.size(), 5u);
    // members runs parallel to media: a medium out of an archive has its name there, the plain
    // image and the folder have an empty string.
    EXPECT_EQ(a.members, (std::vector<std::string>{"", "DISK1.IMA", "DISK2.IMA", "DISK10.IMA", ""}));
    EXPECT_FALSE(a.images_writable);
    boot();
    std::vector<std::string> seen;
    for (int medium = 0; medium < 5; ++medium) {
        machine->insert_medium(0, medium);
        seen.push_back(id_on_a());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"ONE", "SET1", "SET2", "SET10", "FOLDER"}));
    // Medium 2 is DISK2.IMA: one.img is 0 and the zip's disks take 1 to 3.
    machine->insert_medium(0, 2);
    EXPECT_NE(machine->medium_name(0).find("DISK2.IMA"), std::string::npos);
    EXPECT_TRUE(machine->write_protected(0));  // an image, and zipped besides
    machine->insert_medium(0, 4);
    EXPECT_FALSE(machine->write_protected(0));  // a folder keeps the drive's tab
}

TEST_F(ImageOptions, FloppyRwImagesAreWrittenBackZippedOnesStayReadOnly) {
    REQUIRE_IMAGE_TOOLS();
    if (!have_tool("bsdtar")) GTEST_SKIP() << "bsdtar is missing (Debian package libarchive-tools)";
    auto image = floppy_image("one.img", "ONE");
    floppy_image("z.img", "ZIPPED");
    ASSERT_TRUE(sh("cd " + shell_quoted(dir.path().string()) + " && bsdtar --format zip -cf z.imz z.img"));
    // floppy-rw: sets the flag for the whole drive, yet only the plain image becomes writable; the
    // zipped one must still refuse the write below.
    host::apply_drive_option("A=floppy-rw:" + image.string() + "," + at("z.imz").string(), config);
    EXPECT_TRUE(config.drives[0].images_writable);
    boot();
    EXPECT_FALSE(machine->write_protected(0));
    EXPECT_EQ(write_file("A:\\NEW.TXT", "written"), 0);
    machine->insert_medium(0, 1);
    EXPECT_EQ(id_on_a(), "ZIPPED");
    EXPECT_EQ(write_file("A:\\NEW.TXT", "x"), dos::err_write_protect);
    machine->insert_medium(0, 0);  // the first disk again: what was written is still there
    std::string text;
    EXPECT_EQ(read_file("A:\\NEW.TXT", text), 0);
    EXPECT_EQ(text, "written");
    // mtype reads the image file itself, so the machine is put away first and the check sees what
    // finally reached the file.
    shut_down();
    EXPECT_EQ(mtype(image, "NEW.TXT"), "written");
}

TEST_F(ImageOptions, AnImageBehindASymlinkIsReplacedWhereItLies) {
    REQUIRE_IMAGE_TOOLS();
    auto image = floppy_image("real.img", "REAL");
    fs::create_symlink(image, at("link.img"));
    host::apply_drive_option("C=image:" + at("link.img").string(), config);
    config.program = "C:\\KAPLORE.EXE";
    boot();
    ASSERT_EQ(write_file("C:\\NEW.TXT", "through the link"), 0);
    shut_down();
    // Both checks are needed. Putting a new file at the link's own path would turn the link into a
    // regular file and leave real.img without NEW.TXT.
    EXPECT_TRUE(fs::is_symlink(at("link.img")));
    EXPECT_EQ(mtype(image, "NEW.TXT"), "through the link");
}

TEST_F(ImageOptions, HardDiskImagesFromTheCommandLineAndTheProfile) {
    REQUIRE_IMAGE_TOOLS();
    auto image = floppy_image("hdd.img", "HARD");
    host::apply_drive_option("C=image:" + image.string(), config);
    // Drives are indexed from A, so C is 2. The image has a floppy's format; image: makes the
    // drive a hard disk all the same.
    EXPECT_EQ(config.drives[2].kind, dos::DriveKind::hard);
    EXPECT_EQ(config.drives[2].root, image.string());

    dos::MachineConfig from_profile;
    fs::create_directories(at("d1"));
    // Relative names in the profile are resolved against the directory passed here, without
    // changing the current directory as the command line test has to.
    host::load_profile_text(
        "[drives.C]\nkind = \"hard\"\nimage = \"hdd.img\"\n"
        "[drives.A]\nkind = \"floppy\"\nmedia = [\"hdd.img\", \"d1\"]\nimages_writable = true\n",
        "test.toml", dir.path(), from_profile);
    EXPECT_EQ(from_profile.drives[2].root, image.string());
    EXPECT_EQ(from_profile.drives[0].media.size(), 2u);
    EXPECT_TRUE(from_profile.drives[0].images_writable);

    struct Bad {
        std::string toml, says;
    };
    // Each case pairs a profile with a fragment its message must contain. id.txt exists, left by
    // floppy_image, so the last case is refused for its contents and not for being absent.
    for (const auto& bad :
         {Bad{"[drives.C]\nkind = \"hard\"\nimage = \"missing.img\"",
              "drives.C.image: the image 'missing.img' does not exist; make an empty one with: kaplib format"},
          Bad{"[drives.C]\nkind = \"hard\"\nimage = \"hdd.img\"\nroot = \"d1\"", "not both"},
          Bad{"[drives.A]\nkind = \"floppy\"\nimage = \"hdd.img\"", "a floppy drive has media"},
          Bad{"[drives.C]\nkind = \"hard\"\nroot = \"d1\"\nimages_writable = true", "only a floppy drive"},
          Bad{"[drives.A]\nkind = \"floppy\"\nmedia = [\"id.txt\"]", "is not a FAT disk image"}}) {
        // A fresh config for each case hides the fixture's, so drives set by an earlier case
        // cannot influence the refusal.
        dos::MachineConfig config;
        try {
            host::load_profile_text(bad.toml, "test.toml", dir.path(), config);
            ADD_FAILURE() << bad.toml;
        } catch (const host::OptionError& error) {
            EXPECT_NE(std::string(error.what()).find(bad.says), std::string::npos) << error.what();
        }
    }
    // A folder where an image is wanted, no path at all, and a text file given as a floppy.
    for (const auto& spec :
         std::vector<std::string>{"C=image:" + at("d1").string(), "C=image:", "A=floppy:" + at("id.txt").string()}) {
        dos::MachineConfig config;
        EXPECT_THROW(host::apply_drive_option(spec, config), host::OptionError) << spec;
    }
}

// "FILE@N" names a disk's Nth FAT partition, on the command line and in the profile; a number
// past its partitions, 0, or a whole volume with no table is refused at start.
TEST_F(ImageOptions, APartitionIsNamedAfterTheImage) {
    REQUIRE_IMAGE_TOOLS();
    ASSERT_TRUE(make_two_partitions(at("two.img")));
    // This volume fills the file from its first sector, 32768 blocks of 1 KB, with no partition
    // table; it is the @1 refusal below.
    ASSERT_TRUE(sh("mkfs.fat -C -F 16 " + shell_quoted(at("whole.img").string()) + " 32768"));
    host::apply_drive_option("C=image:" + at("two.img").string() + "@2", config);
    // The suffix is split off: root holds the plain path and partition the number, counted from 1.
    EXPECT_EQ(config.drives[2].root, at("two.img").string());
    EXPECT_EQ(config.drives[2].partition, 2);
    dos::MachineConfig from_profile;
    host::load_profile_text("[drives.D]\nkind = \"hard\"\nimage = \"two.img@1\"\n", "test.toml", dir.path(),
                            from_profile);
    EXPECT_EQ(from_profile.drives[3].root, at("two.img").string());
    EXPECT_EQ(from_profile.drives[3].partition, 1);

    struct Bad {
        std::string spec, says;
    };
    for (const auto& bad : {Bad{"two.img@3", "it has no third FAT partition (it has 2)"},
                            Bad{"two.img@0", "partitions are counted from 1"},
                            Bad{"whole.img@1", "it is one volume with no partition table"}}) {
        dos::MachineConfig config;
        try {
            // at() joins the whole text, "@3" included, to the directory, so the number reaches
            // the option as part of the file name.
            host::apply_drive_option("C=image:" + at(bad.spec).string(), config);
            ADD_FAILURE() << bad.spec;
        } catch (const host::OptionError& error) {
            EXPECT_NE(std::string(error.what()).find(bad.says), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace kaplore::images
