// The host's side of unattended runs: the answer policy's choices, the answers file read and
// written back, the recorded keys replayable in the --keys grammar, and the options' checks.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "host/config.hpp"
#include "host/headless.hpp"
#include "host/unattended.hpp"
#include "run/answers.hpp"
#include "support/machine_fixture.hpp"

namespace kaplore {
namespace {

using run::YesNoDefault;
using testing::TempDir;

// Checks the answer policy, the answers file, key scripts and the command line against the host
// and run code, without a terminal. The policy tests set fields of an Answers object and ask it
// directly. The file and key tests are round trips: a value is turned into text, parsed again and
// compared with where it began. The recorder test puts a scripted key source behind a KeyRecorder
// and changes disks on a real test machine between and during waits, so the order of its calls is
// what it tests. The last test passes argument lists to the parser and looks at the error text or
// the resulting options.
TEST(AnswerPolicy, YesNoQuestionsFollowTheFileThenYesOrNoThenTheDefault) {
    struct Case {
        bool unattended;
        run::Answers::AllYesNo all;
        const char* given;  // the file's answer to "overwrite", or null
        YesNoDefault fallback;
        // No value means the policy leaves the question to the user.
        std::optional<bool> expected;
    };
    using All = run::Answers::AllYesNo;
    // The rows fix the order of precedence: a usable answer from the file, then yes or no to all,
    // then the fallback if unattended. With all set to yes, a given "N" still yields false.
    // "maybe" is passed over, so no_goes_on yields false. The first two sources count in
    // interactive runs too.
    const Case cases[] = {
        {false, All::none, nullptr, YesNoDefault::yes_goes_on, std::nullopt},  // interactive: the keyboard
        {true, All::none, nullptr, YesNoDefault::yes_goes_on, true},
        {true, All::none, nullptr, YesNoDefault::no_goes_on, false},
        {true, All::none, nullptr, YesNoDefault::no_by_default, false},  // AUTOEXEC.BAT, CONFIG.SYS
        {true, All::yes, nullptr, YesNoDefault::no_by_default, true},
        {true, All::no, nullptr, YesNoDefault::yes_goes_on, false},
        {false, All::yes, nullptr, YesNoDefault::no_goes_on, true},
        {true, All::yes, "N", YesNoDefault::yes_goes_on, false},  // the file names the question
        {false, All::none, "y", YesNoDefault::no_goes_on, true},
        {true, All::none, "maybe", YesNoDefault::no_goes_on, false},  // not an answer: the default
    };
    for (const auto& c : cases) {
        run::Answers answers;
        answers.unattended = c.unattended;
        answers.all_yes_no = c.all;
        // A null leaves the question without an entry, which is a different case from an entry
        // that cannot be read as yes or no.
        if (c.given) answers.given["overwrite"] = c.given;
        EXPECT_EQ(answers.yes_no("overwrite", c.fallback), c.expected) << (c.given ? c.given : "-") << int(c.all);
    }
}

TEST(AnswerPolicy, WaitsGoOnUnlessHeldOrEndless) {
    run::Answers answers;
    EXPECT_FALSE(answers.continue_wait());
    answers.unattended = true;
    EXPECT_TRUE(answers.continue_wait());
    {
        // The hold lasts as long as this object: the loop after the block is told to go on again.
        run::HeldWaits held(&answers);
        EXPECT_FALSE(answers.continue_wait());
    }
    // Starts at one because the successful call before the hold already used up one of the 10000.
    int went_on = 1;
    while (answers.continue_wait()) ++went_on;
    EXPECT_EQ(went_on, 10000);  // then a real wait: a question asked for ever cannot spin
}

TEST(AnswersFile, WrittenAnswersReadBackByQuestion) {
    TempDir dir;
    // Answers are held as plain strings whatever their form in the file: "Y" is written as the
    // TOML value true and must come back as "Y".
    std::vector<std::pair<std::string, std::string>> asked{
        {"drive", "C"},
        {"subdirectory", "\\KDEMO\\"},
        {"groups", "AB"},
        {"options", "1 3"},
        {"input.USERNAME", "Ann \"Q\" Lee"},
        {"autoexec", "Y"},
        {"config", "N"},
        {"input.A B", "x"},
        // Control characters and keys that are no bare TOML key come back as they went.
        {"input.TEXT", "line\nnext\ttab\x7F end"},
        {"drive.MY DRIVE", "D"},
        {"subdirectory.\"Q\"", "\\X\\"},
    };
    auto path = dir.path() / "answers.toml";
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read.
    std::ofstream(path) << host::answers_file_text(asked);
    auto read = host::read_answers_file(path.string());
    // Catches surplus keys, which the loop below would not notice since it looks up only the keys
    // that were asked.
    EXPECT_EQ(read.size(), asked.size());
    for (const auto& [key, answer] : asked) EXPECT_EQ(read[key], answer) << key;
    EXPECT_NE(host::answers_file_text(asked).find("autoexec = true"), std::string::npos);
}

TEST(AnswersFile, ProblemsNameTheFile) {
    TempDir dir;
    auto path = dir.path() / "bad.toml";
    // The first text is broken TOML; the second is valid TOML, but with a list where a string
    // belongs.
    for (const char* text : {"drive = \n", "groups = [\"A\"]\n"}) {
        std::ofstream(path) << text;
        try {
            host::read_answers_file(path.string());
            // Reached only if nothing was thrown; the catch is written out by hand so that the
            // message can be examined.
            ADD_FAILURE() << text;
        } catch (const host::OptionError& error) {
            EXPECT_NE(std::string(error.what()).find("bad.toml"), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(host::read_answers_file((dir.path() / "missing.toml").string()), host::OptionError);
}

TEST(RecordedKeys, EveryNameReadsBackAsTheSameKey) {
    for (const char* script : {"ENTER ESC TAB SHIFT-TAB BKSP SPACE UP PGDN CTRL-END CTRL-ENTER", "a Z 0 # \" + \\ ~",
                               "F1 SHIFT-F2 CTRL-F11 ALT-F12 CTRL-A CTRL-Z ALT-X ALT-7"}) {
        auto keys = host::parse_keys(script);
        std::string recorded;
        for (const auto& step : keys) {
            std::string name = host::key_name(step.key);
            // An empty name would leave a blank line in the recording and lose the key.
            ASSERT_FALSE(name.empty()) << step.name;
            recorded += name + "\n";
        }
        auto again = host::parse_key_file(recorded);
        // Must stop the test on a mismatch, because the loop indexes both lists by the same
        // number.
        ASSERT_EQ(again.size(), keys.size()) << recorded;
        for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(again[i].key, keys[i].key) << keys[i].name;
    }
}

// The keys a person typed and the disk swaps between them come back as a key file that
// --keys @FILE replays step for step.
TEST(RecordedKeys, TheRecorderWritesTypedKeysAndMediumChanges) {
    struct Typed : dos::KeySource {
        std::vector<dos::Key> keys;
        std::size_t next = 0;
        std::function<void()> before_second;  // the person's Ctrl-F4 while the front end waits
        dos::Key wait_key() override {
            // next is already 1 when the second key is asked for, so the disk changes inside that
            // wait, before its key is returned.
            if (next == 1 && before_second) before_second();
            // at() throws if the recorder asks for more keys than were scripted.
            return keys.at(next++);
        }
        std::optional<dos::Key> poll_key() override { return std::nullopt; }
    } typed;
    typed.keys = {{0x0D, dos::scan::enter}, {'y', 0x15}, {0, dos::scan::f1}};
    testing::TestMachine tm("", [](dos::MachineConfig& config, const TempDir& dir) {
        config.drives[0].kind = dos::DriveKind::floppy;
        config.drives[0].media = {dir.subdir("d1").string(), dir.subdir("d2").string()};
        config.drives[0].inserted = 0;
    });
    host::KeyRecorder recorder(*tm.machine, typed);
    typed.before_second = [&] { tm.machine->insert_medium(0, 1); };
    recorder.wait_key();
    recorder.wait_key();
    tm.machine->insert_medium(0, 0);  // the run's own disk changer: not a step of the person
    recorder.wait_key();
    auto steps = host::parse_key_file(recorder.text());
    // Three keys and one disk change: Enter, insert medium 1, y, F1. The change back to medium 0
    // happened between waits and must not appear.
    ASSERT_EQ(steps.size(), 4u) << recorder.text();
    EXPECT_EQ(steps[0].key, typed.keys[0]);
    EXPECT_EQ(steps[1].action, host::HeadlessKey::Action::insert_medium);
    EXPECT_EQ(steps[1].medium, 1);
    EXPECT_EQ(steps[2].key, typed.keys[1]);
    EXPECT_EQ(steps[3].key, typed.keys[2]);
}

TEST(UnattendedOptions, AreChecked) {
    TempDir dir;
    std::string floppy = "A=floppy:" + dir.subdir("d1").string(), hard = "C=" + dir.subdir("c").string();
    struct Case {
        std::vector<std::string> args;
        // A fragment the error message must contain.
        const char* problem;
    };
    const Case cases[] = {
        {{"--yes", "--no"}, "--yes and --no"},
        {{"--auto-insert=C"}, "not a floppy drive"},
        {{"--auto-insert=AB"}, "expected a drive letter"},
        {{"--answers", (dir.path() / "none.toml").string()}, "none.toml"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words{"kaplore", "--drive", floppy, "--drive", hard};
        words.insert(words.end(), c.args.begin(), c.args.end());
        // Holds pointers into words, which must stay unchanged until the parser returns.
        std::vector<const char*> argv;
        for (const auto& w : words) argv.push_back(w.c_str());
        try {
            host::parse_command_line(int(argv.size()), argv.data());
            ADD_FAILURE() << c.problem;
        } catch (const host::OptionError& error) {
            EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
        }
    }
    const char* argv[] = {"kaplore",    "--drive",       floppy.c_str(), "--drive",
                          hard.c_str(), "--auto-insert", "--unattended", "--yes"};
    auto options = host::parse_command_line(8, argv);
    EXPECT_TRUE(options.uses_answers);
    EXPECT_TRUE(options.answers.unattended);
    // Without a value the option covers the floppy drive A but not the hard disk C.
    EXPECT_TRUE(options.answers.auto_inserts('A'));
    EXPECT_FALSE(options.answers.auto_inserts('C'));
    EXPECT_EQ(options.answers.all_yes_no, run::Answers::AllYesNo::yes);
}

}  // namespace
}  // namespace kaplore
