// Hostile images: each kind of damage is a clear error (the critical-error path while running,
// one line at start for what is no FAT volume at all), and nothing is ever written to them.
#include <random>

#include "dos/media.hpp"
#include "dos/volume.hpp"
#include "host/config.hpp"
#include "support/image_fixture.hpp"

namespace kaplore::images {
namespace {

// A 1.44 MB disk with A.TXT (6 clusters), B.TXT (2 clusters) and SUB\C.TXT, and the means to
// damage it where its fields lie.
struct Disk {
    std::string bytes;
    // These are copied from the boot sector once, in the constructor. A damage that rewrites a
    // boot-sector field or resizes the bytes leaves them as they were, so root() and data() keep
    // describing the layout of the valid disk.
    uint32_t bps = 0, reserved = 0, fats = 0, spf = 0, root_entries = 0;

    // The image must hold at least its first 24 bytes, since the fields are read at fixed offsets
    // of the boot sector without a check. Each test therefore builds a Disk from sound bytes and
    // damages it afterwards.
    explicit Disk(std::string image) : bytes(std::move(image)) {
        bps = u16(11), reserved = u16(14), fats = uint8_t(bytes[16]), root_entries = u16(17), spf = u16(22);
    }
    // Little-endian. The casts to uint8_t matter where char is signed: a low byte of 0xF0 would
    // otherwise widen to 0xFFFFFFF0 and spoil the high byte it is combined with.
    uint32_t u16(std::size_t at) const { return uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8); }
    void put16(std::size_t at, uint32_t v) { bytes[at] = char(v & 0xFF), bytes[at + 1] = char((v >> 8) & 0xFF); }
    // The root directory follows the reserved sectors and all copies of the FAT. With the usual
    // 1.44 MB layout, 1 reserved sector and 2 tables of 9 sectors, that is 19 * 512 = 9728; its
    // 224 entries of 32 bytes put data() at 16896.
    std::size_t root() const { return std::size_t(reserved + fats * spf) * bps; }
    std::size_t data() const { return root() + root_entries * 32; }
    // The root entry of an 11-byte name ("A       TXT").
    std::size_t entry(const std::string& raw) const {
        for (std::size_t at = root(); at < data(); at += 32)
            if (bytes.compare(at, 11, raw) == 0) return at;
        // ADD_FAILURE records the failure but does not leave the function, so an offset inside the
        // image is still returned for the caller to use.
        ADD_FAILURE() << "no entry " << raw;
        return root();
    }
    uint32_t first(const std::string& raw) const { return u16(entry(raw) + 26); }
    void set_first(const std::string& raw, uint32_t cluster) { put16(entry(raw) + 26, cluster); }
    // The size is a 32-bit field written as two 16-bit halves, low half first: 100000 (0x186A0)
    // becomes 0x86A0 at offset 28 and 1 at offset 30.
    void set_size(const std::string& raw, uint32_t size) {
        put16(entry(raw) + 28, size & 0xFFFF), put16(entry(raw) + 30, size >> 16);
    }
    // FAT12 packs two entries into three bytes, so entry c starts at byte c * 3 / 2. Entry 4 is
    // the low 12 bits of the pair at byte 6; entry 5 is the high 12 bits of the pair at byte 7.
    uint32_t fat(uint32_t c) const {
        uint32_t pair = u16(std::size_t(reserved) * bps + c * 3 / 2);
        return c & 1 ? pair >> 4 : pair & 0xFFF;
    }
    // Every copy of the table gets the value, so the copies still agree and the chain itself is
    // the only damage. The masks keep the four bits of the pair that belong to the neighbouring
    // entry.
    void set_fat(uint32_t c, uint32_t v) {
        for (uint32_t copy = 0; copy < fats; ++copy) {
            std::size_t at = std::size_t(reserved + copy * spf) * bps + c * 3 / 2;
            uint32_t pair = u16(at);
            put16(at, c & 1 ? (pair & 0x000F) | (v << 4) : (pair & 0xF000) | (v & 0xFFF));
        }
    }
    // Counts from 0: nth(a_txt, 5) follows five links to the sixth and last cluster of A.TXT. The
    // walk does not look for the end of the chain, so n must be smaller than the chain's length.
    uint32_t nth(const std::string& raw, int n) const {
        uint32_t c = first(raw);
        while (n-- > 0) c = fat(c);
        return c;
    }
};

// Names as a directory entry stores them: eight bytes of name and three of extension, padded with
// spaces and without a dot. entry() compares all 11 bytes, so the padding has to be exact.
const std::string a_txt = "A       TXT", b_txt = "B       TXT", sub = "SUB        ";

class DamagedImages : public ImageTest {
protected:
    std::string valid_disk() {
        fs::path image = at("valid.img");
        // At 512 bytes a cluster, 3000 bytes fill five clusters and 440 bytes of a sixth, and the
        // 600 bytes of B.TXT take two. The damage cases count on these chain lengths.
        spit(at("files/a.txt"), pattern_text(3000, 1));
        spit(at("files/b.txt"), pattern_text(600, 2));
        spit(at("files/sub/c.txt"), "inner\r\n");
        EXPECT_TRUE(sh("mformat -C -f 1440 -i " + shell_quoted(image.string()) + " ::"));
        EXPECT_TRUE(sh("cd " + shell_quoted(at("files").string()) + " && mcopy -s -i " + shell_quoted(image.string()) +
                       " a.txt b.txt sub ::"));
        return slurp(image);
    }

    // Mounts `bytes` as a writable floppy, runs `probe`, and checks the image is unchanged.
    template <class Probe>
    void on_machine(const std::string& bytes, Probe probe) {
        fs::path image = at("damaged.img");
        spit(image, bytes);
        // Mounted writable on purpose: a refused write must come from the damage, not from write
        // protection.
        floppy(0, {image}, true);
        boot();
        // A failed ASSERT inside the probe returns from the probe alone, so the machine is still
        // shut down and the image still compared.
        probe();
        shut_down();
        // Compared after the shutdown, so that anything written as late as that is caught too.
        EXPECT_EQ(slurp(image), bytes) << "a damaged image was written to";
    }
};

TEST_F(DamagedImages, EachFaultIsAClearCriticalErrorAndNothingIsWritten) {
    REQUIRE_IMAGE_TOOLS();
    const std::string valid = valid_disk();
    struct Case {
        const char* fault;
        void (*damage)(Disk&);
        const char* probe;  // the file read, or a directory searched when it ends in '\'
        const char* sound;  // a file the damage leaves readable, if any
    };
    // Each damage breaks one rule. A size of 100 needs one cluster where the chain has six, and
    // 100000 needs 196. Clusters 0xF00 and 0xFF0 lie above 2848, the last one of a 1.44 MB disk.
    // The cut image keeps three data sectors, fewer than A.TXT needs, and so names no sound file.
    const Case cases[] = {
        {"a chain that loops", [](Disk& d) { d.set_fat(d.nth(a_txt, 5), d.first(a_txt)); }, "A:\\A.TXT", "A:\\B.TXT"},
        {"a cross-linked chain",
         [](Disk& d) {
             // This is A.TXT's fifth cluster. The 600 bytes of B.TXT still get two clusters, the
             // fifth and sixth, so its length fits its chain and the sharing is what has to be
             // noticed.
             d.set_first(b_txt, d.nth(a_txt, 4));  // B.TXT now ends A.TXT's chain with it
         },
         "A:\\A.TXT", "A:\\SUB\\C.TXT"},
        {"a chain longer than the file", [](Disk& d) { d.set_size(a_txt, 100); }, "A:\\A.TXT", "A:\\SUB\\C.TXT"},
        {"a chain shorter than the file", [](Disk& d) { d.set_size(a_txt, 100000); }, "A:\\A.TXT", "A:\\B.TXT"},
        {"a free cluster inside a chain", [](Disk& d) { d.set_fat(d.nth(a_txt, 1), 0); }, "A:\\A.TXT", "A:\\B.TXT"},
        {"a file past the volume", [](Disk& d) { d.set_first(b_txt, 0xFF0); }, "A:\\B.TXT", "A:\\A.TXT"},
        {"a directory past the volume", [](Disk& d) { d.set_first(sub, 0xF00); }, "A:\\SUB\\", "A:\\B.TXT"},
        {"an image cut short in its data", [](Disk& d) { d.bytes.resize(d.data() + 3 * d.bps); }, "A:\\A.TXT", nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // A fresh copy for each case, so that damages do not add up.
        Disk disk(valid);
        c.damage(disk);
        on_machine(disk.bytes, [&] {
            std::vector<dos::CriticalError> reports;
            machine->set_critical_handler([&](const dos::CriticalError& e) { reports.push_back(e); });
            std::string probe = c.probe, text;
            uint16_t code = 0;
            if (probe.back() == '\\') {
                // A directory's chain is followed when the directory is searched, so this case
                // asks for A:\SUB\*.* instead of reading a file.
                dos::FindData found;
                code = machine->find_first(probe + "*.*", dos::attr::directory, found);
            } else {
                code = read_file(probe, text);
            }
            EXPECT_EQ(code, dos::err_fail_on_int24);
            ASSERT_FALSE(reports.empty());
            EXPECT_TRUE(reports[0].error == 8 || reports[0].error == 12)
                << int(reports[0].error);  // sector not found, general failure
            EXPECT_EQ(reports[0].drive, 0);
            // The sound parts still read, but nothing is written to a damaged volume.
            if (c.sound) {
                EXPECT_EQ(read_file(c.sound, text), 0) << c.sound;
            }
            // The new file has nothing to do with the damaged one, yet creating it must fail:
            // damage in one place bars writing to the whole volume.
            EXPECT_EQ(write_file("A:\\NEW.TXT", "new"), dos::err_fail_on_int24);
        });
    }
}

// FAT32: the root's chain looping refuses the volume at start; a file claiming the root's
// cluster, or a cluster past the volume by the high half of its number, is damage as above.
TEST_F(DamagedImages, Fat32RootAndHighClusterDamage) {
    REQUIRE_IMAGE_TOOLS();
    struct Case {
        const char* fault;
        uint64_t at;  // 0: FAT entry 2 (the root's); 20: A.TXT's high half; 26: its low half
        uint32_t value;
    };
    for (auto c : {Case{"the root's chain loops", 0, 2}, Case{"a file in the root's cluster", 26, 2},
                   Case{"a file past the volume by its high half", 20, 0x10}}) {
        SCOPED_TRACE(c.fault);
        fs::path image = at("fat32.img");
        fs::remove(image);
        ASSERT_TRUE(make_fat32(image, 4, false));
        spit(at("A.TXT"), pattern_text(4000, 1));  // one cluster
        ASSERT_TRUE(sh("mcopy " + shell_quoted(at("A.TXT").string()) + " " + inside(image, "A.TXT")));
        // Only the boot sector is loaded, for its fields. FAT32 keeps its table size elsewhere and
        // has no fixed root area, so root() and data() do not apply and the offsets are worked out
        // here.
        Disk boot_sector(slurp_part(image, 0, 512));
        uint64_t fat = uint64_t(boot_sector.reserved) * 512;
        // The sectors per table are a 32-bit field at offset 36, read as two halves. The root is
        // taken to start right behind the tables, at the first data cluster, number 2.
        uint64_t root = fat + uint64_t(boot_sector.fats) * (boot_sector.u16(36) | boot_sector.u16(38) << 16) * 512;
        std::string root_bytes = slurp_part(image, root, 4096);
        auto entry = root_bytes.find("A       TXT");
        ASSERT_NE(entry, std::string::npos);
        // An offset of 0 selects entry 2 of the first table, 8 bytes in at 4 bytes an entry.
        // Otherwise the field lies in A.TXT's directory entry; 0x10 in its high half adds 0x100000
        // to the cluster number.
        uint64_t where = c.at ? root + entry + c.at : fat + 2 * 4;
        // Opened for both input and output, because output alone would truncate the image.
        std::fstream io(image, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(std::streamoff(where));
        char bytes[2] = {char(c.value & 0xFF), char(c.value >> 8)};
        io.write(bytes, 2);
        io.close();
        // Taken after the damage and after the stream is closed, so the comparison at the end sees
        // only what the machine did.
        std::string before = slurp_part(image, 0, 4 << 20);
        if (c.at == 0) {
            EXPECT_NE(dos::medium_problem(image.string(), "").find("its root directory's chain is broken"),
                      std::string::npos);
            continue;
        }
        hard(2, image);
        boot();
        std::string text;
        EXPECT_NE(read_file("C:\\A.TXT", text), 0);
        EXPECT_NE(write_file("C:\\NEW.TXT", "new"), 0);
        shut_down();
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
        EXPECT_TRUE(slurp_part(image, 0, 4 << 20) == before) << "a damaged image was written to";
    }
}

TEST_F(DamagedImages, WhatIsNoFatVolumeIsRefusedAtStartInOneLine) {
    REQUIRE_IMAGE_TOOLS();
    const std::string valid = valid_disk();
    struct Case {
        const char* fault;
        void (*damage)(Disk&);
        const char* says;
    };
    // Most cases spoil one boot-sector field. One sector of table holds 341 entries of 12 bits,
    // too few for some 2800 clusters, and 0xFFFF reserved sectors exceed the disk's 2880. "No
    // sectors" has to clear the 16-bit count and both halves of the 32-bit one.
    const Case cases[] = {
        {"zero bytes per sector", [](Disk& d) { d.put16(11, 0); }, "no FAT parameters"},
        {"zero sectors per cluster", [](Disk& d) { d.bytes[13] = 0; }, "no FAT parameters"},
        {"three sectors per cluster", [](Disk& d) { d.bytes[13] = 3; }, "no FAT parameters"},
        {"no allocation table", [](Disk& d) { d.bytes[16] = 0; }, "no FAT parameters"},
        {"no sectors", [](Disk& d) { d.put16(19, 0), d.put16(32, 0), d.put16(34, 0); }, "no FAT parameters"},
        {"no root entries", [](Disk& d) { d.put16(17, 0); }, "FAT"},
        {"a table too small", [](Disk& d) { d.put16(22, 1); }, "smaller than its clusters need"},
        {"a system area past the volume", [](Disk& d) { d.put16(14, 0xFFFF); }, "no room for data"},
        {"an image cut before its root", [](Disk& d) { d.bytes.resize(10 * 512); }, "cut short"},
        {"nothing but zeros", [](Disk& d) { d.bytes.assign(d.bytes.size(), '\0'); }, "no FAT parameters"},
        {"a text file", [](Disk& d) { d.bytes = std::string(2000, 'x'); }, "no FAT parameters"},
        {"an empty file", [](Disk& d) { d.bytes.clear(); }, "too small"},
        {"a partition past the end",
         [](Disk& d) {
             d.bytes.assign(4096, '\0');
             // The first partition entry starts at byte 446, with its type at +4 and its start
             // sector at +8. Setting the third byte of that to 0x10 gives sector 0x100000, far
             // beyond a file of 4096 bytes.
             d.bytes[446 + 4] = 0x06, d.bytes[446 + 10] = 0x10;  // FAT16 from sector 1 MB in
             d.bytes[510] = char(0x55), d.bytes[511] = char(0xAA);
         },
         "past the end"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Disk disk(valid);
        c.damage(disk);
        fs::path image = at("bad.img");
        spit(image, disk.bytes);
        auto problem = dos::medium_problem(image.string(), "");
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos);
        dos::MachineConfig cfg;
        try {
            // The same image must also be refused through the command-line option, by an
            // exception; coming back without one is recorded as a failure.
            host::apply_drive_option("A=floppy-rw:" + image.string(), cfg);
            ADD_FAILURE() << "accepted";
        } catch (const host::OptionError& error) {
            EXPECT_NE(std::string(error.what()).find("is not a FAT disk image"), std::string::npos) << error.what();
        }
        EXPECT_EQ(slurp(image), disk.bytes);
    }
}

// Walks every directory, reads every file, and tries to write: whatever the image holds.
void exercise(dos::Machine& m, const std::string& dir, int depth, int& budget) {
    dos::FindData found;
    std::vector<std::string> subdirs;
    // The budget is shared by the whole walk through the reference, so damaged directories that go
    // on listing entries cannot keep it running. The mask 0x16 adds hidden, system and directory
    // entries to the search.
    for (auto e = m.find_first(dir + "*.*", 0x16, found); e == 0 && budget-- > 0; e = m.find_next(found)) {
        if (found.name == "." || found.name == "..") continue;
        if (found.attributes & dos::attr::directory) {
            // Collected first and entered after the loop, so that this directory's search is over
            // before another begins.
            subdirs.push_back(found.name);
            continue;
        }
        int h = -1;
        if (m.open(dir + found.name, dos::open_mode::read, h) == 0) {
            char buffer[4096];
            std::size_t got = 0;
            while (m.read(h, buffer, sizeof buffer, got) == 0 && got > 0) {
            }
            m.close(h);
        }
    }
    // The root is depth 0, so depth 4 is the deepest level entered. This bounds a damaged
    // directory entry that leads back to one of its parents.
    if (depth < 4)
        for (auto& s : subdirs) exercise(m, dir + s + "\\", depth + 1, budget);
}

TEST_F(DamagedImages, SeededMutationsNeverCrashHangOrGrowTheImage) {
    REQUIRE_IMAGE_TOOLS();
    const std::string valid = valid_disk();
    Disk layout(valid);
    // The fixed seed repeats the same sequence on each run, so a round number in a failure can be
    // run again.
    std::mt19937 random(20240611);
    // The bounds are inclusive, hence the - 1. Eight data sectors cover the six of A.TXT and the
    // two of B.TXT.
    std::uniform_int_distribution<std::size_t> where(0, layout.data() + 8 * 512 - 1);  // system area and first files
    std::uniform_int_distribution<int> count(1, 8), byte(0, 255), truncate(0, 19);
    fs::path image = at("mutant.img");
    int mounted = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string bytes = valid;
        for (int n = count(random); n > 0; --n) bytes[where(random)] = char(byte(random));
        // One round in twenty also cuts the image short, at a random place in the same region.
        if (truncate(random) == 0) bytes.resize(where(random));
        spit(image, bytes);
        if (!dos::medium_problem(image.string(), "").empty()) continue;
        ++mounted;
        floppy(0, {image}, true);
        boot();
        int budget = 500;
        exercise(*machine, "A:\\", 0, budget);
        int h = -1;
        // Results are not checked from here on: on a mutated volume both success and an error will
        // do. What counts is that the calls return and the image keeps its size.
        if (machine->create("A:\\NEW.TXT", 0, h) == 0) {
            std::size_t written = 0;
            machine->write(h, valid.data(), 5000, written);
            machine->close(h);
        }
        machine->mkdir("A:\\NEWDIR");
        machine->remove("A:\\B.TXT");
        shut_down();
        ASSERT_EQ(fs::file_size(image), bytes.size()) << "written outside the image";
    }
    // Guards against an empty pass: if nearly all mutants were refused at the check above, the
    // loop would have exercised next to nothing.
    EXPECT_GT(mounted, 100) << "the mutations should mostly leave a volume to mount";
}

// A fuzzer's reproducer: a gzip stream whose damage libarchive reports without a text. It is
// refused with a reason, as a medium and as a member.
TEST(DamagedArchives, AStreamDamagedWithoutAnErrorTextIsRefused) {
    std::string path = std::string(KAPLORE_FIXTURES) + "/fuzz/archive_gzip_without_error_text.gz";
    ASSERT_TRUE(fs::exists(path));
    std::vector<unsigned char> bytes;
    std::string problem;
    EXPECT_FALSE(dos::archive_member(path, "", bytes, problem));
    EXPECT_NE(problem.find("damaged data"), std::string::npos) << problem;
    // Cleared so that the last check sees a reason given by mount_medium and not the one left from
    // archive_member.
    problem.clear();
    EXPECT_EQ(dos::mount_medium(path, "", false, problem), nullptr);
    EXPECT_FALSE(problem.empty());
}

}  // namespace
}  // namespace kaplore::images
