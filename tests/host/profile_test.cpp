// Machine profiles: every field reaches the MachineConfig, and the example profile loads.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dos/machine.hpp"
#include "host/profile.hpp"
#include "support/machine_fixture.hpp"

namespace {

using namespace kaplore;
using kaplore::testing::TempDir;

// Loads a profile over a default MachineConfig. Relative folders in the text are looked up under
// `dir`, so a test creates them first; "test.toml" is the name that error messages begin with. A
// bad profile leaves by exception, so no half-filled config is returned.
dos::MachineConfig load(const std::string& text, const TempDir& dir) {
    dos::MachineConfig config;
    host::load_profile_text(text, "test.toml", dir.path(), config);
    return config;
}

TEST(Profile, SetsEveryField) {
    TempDir dir;
    dir.subdir("d1");
    dir.subdir("d2");
    // The folder has to exist before the load, because a hard drive whose root is missing is
    // refused. C and N both use it.
    dir.subdir("hd");
    auto config = load(R"(
program = 'c:\setup\kaplore.exe'
cwd = 'c:\setup'
memory_budget = 300000
programs = "host"
virtual_clock = true
codepage = 850
timestamps = "utc"
date = 1995-12-31
time = 23:59:58.5
[drives.a]
kind = "floppy"
media = ["d1", "d2"]
inserted = 2
write_protected = true
[drives."B:"]
kind = "floppy"
[drives.C]
kind = "hard"
root = "hd"
total = 1000000
free = 5000
volume_label = "sysdisk"
[drives.N]
kind = "network"
root = "hd"
[video]
adapter = "ega"
monitor = "colour"
mode = 2
memory_kb = 128
[probes]
cpu = 286
coprocessor = false
dos_version = "3.3"
conventional_kb = 512
extended_kb = 1024
cmos_extended_kb = 2048
ems_kb = 2048
ems_free_kb = 1024
ems_version = "3.2"
ansi = true
enhanced_keyboard = false
model_byte = 0xFE
com_ports = [0x3F8]
lpt_ports = [0x378, 0x278, 0x3BC]
boot_drive = "d"
resident_programs = ["smartdrv"]
compressed_drives = ["D", "e:"]
stacker_version = 4
psp_segment = 0x1234
[[probes.resident_images]]
name = "mouse"
offset = 0x100
bytes = "MSMOUSE"
[[probes.resident_images]]
bytes = [0x4D, 0x5A]
[environment]
path = 'C:\BIN'
COMSPEC = ""
)",
                       dir);
    // The profile spells these paths in lower case; the loader turns them into upper case, as DOS
    // names are.
    EXPECT_EQ(config.program, "C:\\SETUP\\KAPLORE.EXE");
    EXPECT_EQ(config.cwd, "C:\\SETUP");
    EXPECT_EQ(config.memory_budget, 300000u);
    EXPECT_EQ(config.programs, dos::ProgramPolicy::host);
    EXPECT_TRUE(config.virtual_clock);
    EXPECT_EQ(config.codepage, 850);
    EXPECT_EQ(config.timestamps, dos::Timestamps::utc);
    // Both are optional and are dereferenced below, so the test must stop here if either is unset.
    ASSERT_TRUE(config.fixed_date && config.fixed_time);
    EXPECT_EQ(config.fixed_date->year, 1995);
    EXPECT_EQ(config.fixed_date->month, 12);
    EXPECT_EQ(config.fixed_date->day, 31);
    // The profile gives no weekday. It is worked out from the date, with Sunday as 0.
    EXPECT_EQ(config.fixed_date->weekday, 0);  // a Sunday
    EXPECT_EQ(config.fixed_time->hour, 23);
    EXPECT_EQ(config.fixed_time->second, 58);
    // The fraction of 23:59:58.5 is kept as hundredths: second 58 and 50 hundredths.
    EXPECT_EQ(config.fixed_time->hundredths, 50);

    // The table is named with a small a, and the one for B: has a colon. Both spellings reach the
    // same slots as a plain capital letter.
    const auto& a = config.drives[0];
    EXPECT_EQ(a.kind, dos::DriveKind::floppy);
    ASSERT_EQ(a.media.size(), 2u);
    // A relative medium is stored as a full path under the profile's folder.
    EXPECT_EQ(a.media[1], (dir.path() / "d2").string());
    // The profile counts media from 1 and the config from 0, so `inserted = 2` becomes index 1,
    // the folder d2.
    EXPECT_EQ(a.inserted, 1);
    EXPECT_TRUE(a.write_protected);
    EXPECT_EQ(config.drives[1].kind, dos::DriveKind::floppy);
    // B: names a kind but no media, which is allowed for a floppy drive and leaves it empty.
    EXPECT_EQ(config.drives[1].inserted, -1);
    const auto& c = config.drives[2];
    EXPECT_EQ(c.kind, dos::DriveKind::hard);
    EXPECT_EQ(c.root, (dir.path() / "hd").string());
    EXPECT_EQ(c.total_bytes, 1000000u);
    EXPECT_EQ(c.free_bytes, 5000u);
    // Labels are put into upper case like paths.
    EXPECT_EQ(c.volume_label, "SYSDISK");
    EXPECT_EQ(config.drives['N' - 'A'].kind, dos::DriveKind::network);

    EXPECT_EQ(config.video.adapter, dos::Adapter::ega);
    EXPECT_EQ(config.video.monitor, dos::Monitor::colour);
    EXPECT_EQ(config.video.start_mode, 2);
    EXPECT_EQ(config.video.memory_kb, 128);

    const auto& p = config.probes;
    EXPECT_EQ(p.cpu, 286);
    EXPECT_FALSE(p.coprocessor);
    EXPECT_EQ(p.dos_major, 3);
    // DOS minor versions have two digits, so "3.3" means 3.30 and gives 30. The EMS version is
    // read differently: "3.2" gives a minor of 2.
    EXPECT_EQ(p.dos_minor, 30);
    EXPECT_EQ(p.conventional_kb, 512);
    EXPECT_EQ(p.extended_kb, 1024);
    EXPECT_EQ(p.cmos_extended_kb, 2048);
    EXPECT_EQ(p.ems_kb, 2048);
    EXPECT_EQ(p.ems_free_kb, 1024);
    EXPECT_EQ(p.ems_major, 3);
    EXPECT_EQ(p.ems_minor, 2);
    EXPECT_TRUE(p.ansi_driver);
    EXPECT_FALSE(p.enhanced_keyboard);
    EXPECT_EQ(p.model_byte, 0xFE);
    // Port lists have four fixed slots. Those the profile leaves out are 0, and a fifth entry is
    // an error.
    EXPECT_EQ(p.com_ports, (std::array<uint16_t, 4>{0x3F8, 0, 0, 0}));
    EXPECT_EQ(p.lpt_ports, (std::array<uint16_t, 4>{0x378, 0x278, 0x3BC, 0}));
    EXPECT_EQ(p.boot_drive, 'D');
    EXPECT_EQ(p.resident_programs, std::vector<std::string>{"SMARTDRV"});
    // Drive letters lose their colon and become capitals, so "e:" is stored as 'E'.
    EXPECT_EQ(p.compressed_drives, (std::vector<char>{'D', 'E'}));
    EXPECT_EQ(p.stacker_version, 4);
    EXPECT_EQ(p.psp_segment, 0x1234);
    ASSERT_EQ(p.resident_images.size(), 2u);
    EXPECT_EQ(p.resident_images[0].name, "MOUSE");
    EXPECT_EQ(p.resident_images[0].offset, 0x100u);
    EXPECT_EQ(p.resident_images[0].bytes, "MSMOUSE");
    // The bytes of an image may be a string or a list of numbers: 0x4D, 0x5A are the characters M
    // and Z. This image has no name, so the name is optional.
    EXPECT_EQ(p.resident_images[1].bytes, "MZ");

    EXPECT_EQ(config.environment.at("PATH"), "C:\\BIN");
    // at() throws for an absent key, so this also proves that the empty entry is kept in the map
    // and not dropped by the loader.
    EXPECT_EQ(config.environment.at("COMSPEC"), "");  // not set on the machine
}

TEST(Profile, MonochromeAdapterImpliesMonoMonitorAndMode7) {
    TempDir dir;
    // Only the adapter is given; the monitor and the start mode have to follow from it. Mode 7 is
    // the PC's monochrome text mode.
    auto config = load("[video]\nadapter = \"mda\"\n", dir);
    EXPECT_EQ(config.video.monitor, dos::Monitor::mono);
    EXPECT_EQ(config.video.start_mode, 7);
}

TEST(Profile, TheExampleProfileLoads) {
    std::ifstream in(std::string(KAPLORE_SOURCE_DIR) + "/examples/machine.toml");
    // Without this stop, a missing example would be loaded as empty text and fail later with a
    // less useful message.
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    TempDir dir;
    // The example refers to these folders by relative names, so they are created under the folder
    // that `load` resolves against. If the example gains a drive folder, it may need adding here.
    for (const char* sub : {"disk1", "disk2", "c-drive"}) dir.subdir(sub);
    auto config = load(text.str(), dir);
    EXPECT_EQ(config.drives[0].media.size(), 2u);
    EXPECT_EQ(config.drives[2].root, (dir.path() / "c-drive").string());
}

TEST(Profile, FaultsReachTheDriveAndTheMachine) {
    TempDir dir;
    dir.subdir("hd");
    // 2000 bytes put the fault at offset 1024 inside the file, with readable data on both sides of
    // it.
    std::ofstream(dir.path() / "hd/DATA.LIB", std::ios::binary) << std::string(2000, 'x');
    auto config = load(R"(
[drives.C]
kind = "hard"
root = "hd"
[faults.C]
disk_full_after = 100
not_ready = 1
write_protected = true
read_fails = [{ file = '\data.lib', offset = 1024, always = true }]
)",
                       dir);
    const auto& faults = config.drives[2].faults;
    EXPECT_EQ(faults.disk_full_after, 100u);
    EXPECT_EQ(faults.not_ready_opens, 1);
    EXPECT_TRUE(config.drives[2].write_protected);
    ASSERT_EQ(faults.reads.size(), 1u);
    // The name was written as \data.lib. It is stored in upper case, the same form as the path
    // opened below.
    EXPECT_EQ(faults.reads[0].file, "\\DATA.LIB");
    EXPECT_EQ(faults.reads[0].offset, 1024u);
    EXPECT_TRUE(faults.reads[0].always);

    // These two faults have been checked as settings. They are cleared so that only the read fault
    // can affect the calls below.
    config.drives[2].write_protected = false;
    config.drives[2].faults.not_ready_opens = 0;
    dos::Machine machine(config);
    int handle = -1;
    // Access mode 0 opens for reading. The test stops on failure because each later call needs a
    // valid handle.
    ASSERT_EQ(machine.open("C:\\DATA.LIB", 0, handle), 0);
    char buffer[1000];
    std::size_t got = 0;
    EXPECT_EQ(machine.read(handle, buffer, sizeof buffer, got), 0);  // bytes 0..999 do not reach 1024
    // These reads start at 1000 and ask for 1000 bytes, so they cover offset 1024 and fail. The
    // second attempt checks `always = true`: a retry does not clear the fault.
    for (int attempt = 0; attempt < 2; ++attempt) EXPECT_NE(machine.read(handle, buffer, sizeof buffer, got), 0);
    uint32_t position = 0;
    // Starting at 1500 the read lies wholly past 1024, so it succeeds although the fault is still
    // set. Only 500 bytes are left, and a short read is no error.
    machine.seek(handle, 1500, dos::Whence::begin, position);
    EXPECT_EQ(machine.read(handle, buffer, sizeof buffer, got), 0);
    machine.close(handle);
}

TEST(Profile, ErrorsNameTheKey) {
    TempDir dir;
    // A profile that must be refused, with a part of the message it must give. The part names the
    // full key path, so a user can find the entry.
    struct Bad {
        const char* text;
        const char* message;
    };
    for (auto bad : {
             Bad{"cpu = 486", "test.toml: cpu: unknown key"},
             Bad{"[probes]\ncpux = 1", "test.toml: probes.cpux: unknown key"},
             Bad{"[probes]\ncpu = \"486\"", "probes.cpu: must be an integer"},
             Bad{"[probes]\ncpu = 123", "probes.cpu: must be one of 86, 186, 286, 386, 486"},
             Bad{"[probes]\ndos_version = \"six\"", "probes.dos_version: must be a version"},
             Bad{"[probes]\nems_version = \"3.20\"", "probes.ems_version: must be a version such as \"4.0\""},
             Bad{"[probes]\ncom_ports = [1, 2, 3, 4, 5]", "probes.com_ports: has more than 4 entries"},
             Bad{"[probes]\nlpt_ports = [70000]", "probes.lpt_ports[0]: must be from 0 to 65535"},
             Bad{"[probes]\nems_kb = 10\nems_free_kb = 20", "probes.ems_free_kb: is more than"},
             Bad{"[probes]\nboot_drive = \"CD\"", "probes.boot_drive: must be a drive letter"},
             Bad{"[drives.AA]\nkind = \"hard\"", "drives.AA: must be a drive letter"},
             Bad{"[drives.C]\nroot = \".\"", "drives.C.kind: is missing"},
             Bad{"[drives.C]\nkind = \"disk\"\nroot = \".\"", "drives.C.kind: must be one of floppy, hard, network"},
             Bad{"[drives.C]\nkind = \"hard\"\nroot = \"missing\"", "drives.C.root: the folder 'missing' does not exist"},
             Bad{"[drives.C]\nkind = \"hard\"", "drives.C.root: is missing"},
             Bad{"[drives.A]\nkind = \"floppy\"\nmedia = [\".\"]\ninserted = 2",
                 "drives.A.inserted: must be from 0 to 1"},
             Bad{"[drives.A]\nkind = \"floppy\"\nroot = \".\"", "drives.A.root: a floppy drive has media"},
             Bad{"[drives.C]\nkind = \"hard\"\nroot = \".\"\ntotal = 10\nfree = 20",
                 "drives.C.free: is more than total"},
             Bad{"[video]\nadapter = \"hercules\"", "video.adapter: must be one of mda, cga, ega, vga"},
             Bad{"programs = \"sometimes\"", "programs: must be one of refuse, host"},
             Bad{"codepage = 12345", "codepage: not a code page this system converts"},
             Bad{"timestamps = \"gmt\"", "timestamps: must be one of local, utc, none"},
             Bad{"date = \"1994-06-15\"", "date: must be a TOML date"},
             Bad{"date = 1975-01-01", "date: the year must be from 1980"},
             Bad{"memory_budget = 0", "memory_budget: must be from 1"},
             Bad{"[environment]\nPATH = 3", "environment.PATH: must be a string"},
             Bad{"video = 3", "video: must be a table"},
             Bad{"[probes\ncpu = 1", "test.toml:1:"},
             Bad{"[faults.D]\nnot_ready = 1", "faults.D: names a drive the profile does not have"},
             Bad{"[drives.C]\nkind = \"hard\"\nroot = \".\"\n[faults.C]\nfull = 1", "faults.C.full: unknown key"},
             Bad{"[drives.C]\nkind = \"hard\"\nroot = \".\"\n[faults.C]\nread_fails = [{ offset = 1 }]",
                 "faults.C.read_fails[0].file: is missing"},
             // The parser tests such characters for white space with undefined behaviour.
             Bad{"[probes]\ncpu = 486\xC7\xBF", "test.toml:2: the character U+01FF cannot be read here"},
             Bad{"[environment]\nX = \"Jos\xC3\xA9\"", "in a quoted string write it as \\u00E9"},
             Bad{"# \xEF\xB9\x90\n", "test.toml:1: the character U+FE50"},
             Bad{"\n\n\xE3\x80\x81", "test.toml:3: the character U+3001"},
         }) {
        try {
            // The folder is empty, so 'missing' cannot exist in it, while "." does. Rows that use
            // "." as root therefore fail for their own reason and not for the folder.
            load(bad.text, dir);
            // Records the failure without leaving the loop, so one run reports each profile that
            // was wrongly accepted.
            ADD_FAILURE() << bad.text << " was accepted";
        } catch (const host::OptionError& error) {
            std::string what = error.what();
            EXPECT_NE(what.find(bad.message), std::string::npos) << what;
            // The message has to stay on one line even when the profile text that caused it has
            // several.
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
}

TEST(Profile, OtherCharactersAndEscapesAreRead) {
    TempDir dir;
    auto config = load("# \xE6\x97\xA5\n[environment]\nNAME = \"Jos\\u00E9 \xE6\x97\xA5\"\n", dir);
    EXPECT_EQ(config.environment["NAME"], "Jos\xC3\xA9 \xE6\x97\xA5");
}

// The fuzzer's reproducers: a character straight after a number, one in a broken string.
TEST(Profile, FuzzReproducersAreRefusedCleanly) {
    for (const char* name :
         {"profile_bare_non_ascii.toml", "profile_in_broken_string.toml", "profile_leading_fbfb.toml"}) {
        // Opened as binary so that the loader gets the exact bytes of the fixture, which are the
        // point of the test.
        std::ifstream in(std::string(KAPLORE_FIXTURES) + "/fuzz/" + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::stringstream text;
        text << in.rdbuf();
        TempDir dir;
        // Only the type of the exception is checked: the loader must report its own error, and a
        // different exception or a normal return fails the test.
        EXPECT_THROW(load(text.str(), dir), host::OptionError) << name;
    }
}

}  // namespace
