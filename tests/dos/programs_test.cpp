// Environment, program execution under both policies, probes and the console device.
#include "dos_fixture.hpp"

namespace kaplore::dos::testing {
namespace {

// The configuration is filled in before m() is first used; a test that changes it afterwards calls
// boot() so that the machine runs with the new settings.
class Programs : public DosTest {};

TEST_F(Programs, EnvironmentNamesAreCaseInsensitive) {
    config.environment = {{"path", "C:\\BIN"}, {"Prompt", "$p$g"}};
    config.probes.boot_drive = 'D';
    EXPECT_EQ(m().getenv("PATH"), "C:\\BIN");
    EXPECT_EQ(m().getenv("prompt"), "$p$g");
    EXPECT_EQ(m().getenv("COMSPEC"), "D:\\COMMAND.COM");  // default from the boot drive
    m().setenv("foo", "bar");
    EXPECT_EQ(m().getenv("FOO"), "bar");
    // The variable was set as "foo", so this shows that names are stored in upper case.
    EXPECT_EQ(m().environment().count("FOO"), 1u);
    m().setenv("Foo", "");
    EXPECT_EQ(m().getenv("FOO"), "");  // set, with an empty value
    m().unsetenv("foo");
    // An unset variable gives nullopt, which keeps it apart from one set to an empty value.
    EXPECT_EQ(m().getenv("FOO"), std::nullopt);
}

TEST_F(Programs, RefusedByDefaultAsAMissingProgram) {
    // Starting at 7 shows that a refused exec itself stores -1 in the code.
    int code = 7;
    int hooks = 0;
    // Both hooks share one counter, which must stay 0: a refused program triggers neither of them.
    m().set_exec_hooks([&] { ++hooks; }, [&] { ++hooks; });
    EXPECT_EQ(m().exec("echo hello", true, code), err_file_not_found);
    EXPECT_EQ(m().exec("README.EXE", false, code), err_file_not_found);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(hooks, 0);
    EXPECT_EQ(m().extended_error().code, err_file_not_found);
}

TEST_F(Programs, HostPolicyRunsWithMappedDirectoryAndEnvironment) {
    config.programs = ProgramPolicy::host;
    fs::create_directories(host("c/work"));
    std::vector<std::string> order;
    m().set_exec_hooks([&] { order.push_back("before"); }, [&] { order.push_back("after"); });
    m().setenv("foo", "bar");
    ASSERT_EQ(m().chdir("C:\\WORK"), ok);
    int code = -1;
    // The flag true runs the line through a shell. FOO is read in upper case although it was set
    // as "foo", and pwd shows that the DOS directory became the host's working directory.
    ASSERT_EQ(m().exec("pwd > where.txt; echo \"$FOO\" > env.txt; exit 3", true, code), ok);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(order, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(slurp("c/work/where.txt"), host("c/work").string() + "\n");
    EXPECT_EQ(slurp("c/work/env.txt"), "bar\n");
    // Directly: no shell, the words are the arguments; the host PATH finds the program.
    ASSERT_EQ(m().exec("touch made-directly $FOO", false, code), ok);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::exists(host("c/work/made-directly")));
    // A file literally called $FOO proves that no shell expanded the word.
    EXPECT_TRUE(fs::exists(host("c/work/$FOO")));
    EXPECT_EQ(m().exec("no-such-program-anywhere", false, code), err_file_not_found);
    EXPECT_EQ(m().exec("", false, code), err_file_not_found);
}

TEST_F(Programs, ArgvIsPassedUnsplit) {
    config.programs = ProgramPolicy::host;
    int code = -1;
    // For sh -c, the word after the script is $0 and the next is $1. Were "two words" split, $1
    // would be "two", the test would fail and ok.txt would not be made.
    ASSERT_EQ(m().exec_argv({"sh", "-c", "test \"$1\" = 'two words' && touch ok.txt", "sh", "two words"}, code), ok);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::exists(host("c/ok.txt")));
    config.programs = ProgramPolicy::refuse;
    boot();
    EXPECT_EQ(m().exec_argv({"sh"}, code), err_file_not_found);
}

TEST_F(Programs, ProbeAccessorsFollowTheProfile) {
    EXPECT_EQ(m().boot_drive(), 'C');
    EXPECT_FALSE(m().ems());
    EXPECT_EQ(m().stacker_version(), 0);
    EXPECT_FALSE(m().is_compressed_drive('C'));
    EXPECT_EQ(m().probes().com_ports[0], 0x3F8);
    EXPECT_TRUE(m().keyboard().enhanced());

    config.probes.ems_kb = 1024;
    config.probes.ems_free_kb = 256;
    config.probes.ems_major = 3;
    config.probes.ems_minor = 2;
    config.probes.stacker_version = 0x30;
    config.probes.compressed_drives = {'d'};
    config.probes.enhanced_keyboard = false;
    config.probes.resident_images = {{"SMARTDRV", 0x12, "SMARTDRV cache"}};
    config.probes.resident_programs = {"MOUSE"};
    boot();
    ASSERT_TRUE(m().ems());
    EXPECT_EQ(m().ems()->major, 3);
    // Expanded memory is counted in 16 KB pages: 1024 / 16 = 64 in total and 256 / 16 = 16 free.
    EXPECT_EQ(m().ems()->total_pages, 64);
    EXPECT_EQ(m().ems()->free_pages, 16);
    // The configuration lists the drive as 'd', so the letter is compared without case.
    EXPECT_TRUE(m().is_compressed_drive('D'));
    EXPECT_FALSE(m().is_compressed_drive('C'));
    EXPECT_FALSE(m().keyboard().enhanced());
    EXPECT_TRUE(m().mcb_signature(0x12, "SMARTDRV"));
    // The image text starts at 0x12 and "SMARTDRV " is nine characters long, so "cache" is found
    // at 0x12 + 9 = 0x1B. One place earlier, or one character past the text's end, there is no
    // match.
    EXPECT_TRUE(m().mcb_signature(0x1B, "cache"));
    EXPECT_FALSE(m().mcb_signature(0x11, "SMARTDRV"));
    EXPECT_FALSE(m().mcb_signature(0x1B, "cache!"));
    EXPECT_TRUE(m().resident_program("mouse"));
    // A resident image counts as a resident program too, not just the names in resident_programs.
    EXPECT_TRUE(m().resident_program("smartdrv"));
    EXPECT_FALSE(m().resident_program("EMM386"));
    // The program's block reaches from its PSP to the top of conventional memory.
    EXPECT_EQ(640u * 1024 - (m().psp_segment() - 1u) * 16, config.memory_budget + 16);
}

TEST_F(Programs, ConsoleOutputWithAndWithoutAnsiDriver) {
    for (bool ansi : {false, true}) {
        config.probes.ansi_driver = ansi;
        boot();
        m().video().set_cursor(0, 0);
        // With the driver, the sequence moves to row 5, column 5 counted from 1, which is (4, 4)
        // from 0. Without it the escape character takes column 0 and '[' lands in column 1. Every
        // byte counts as written either way.
        std::string text = "\x1b[5;5fX";
        std::size_t n = 0;
        ASSERT_EQ(m().write(1, text.data(), text.size(), n), ok);
        EXPECT_EQ(n, text.size());
        EXPECT_EQ(m().video().cursor_row(), ansi ? 4 : 0) << ansi;
        if (ansi) {
            EXPECT_EQ(m().video().at(4, 4).ch, 'X');
        } else {
            EXPECT_EQ(m().video().at(0, 1).ch, '[');
        }
    }
}

}  // namespace
}  // namespace kaplore::dos::testing
