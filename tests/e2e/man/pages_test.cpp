// The manual pages and bash completions cannot drift from the programs: every option that
// --help lists is in the page and in the completion, every key of the example profile is in
// kaplore-machine(5), man renders every page without a warning, and cmake --install puts the
// pages, completions and profile where they belong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::run_output;
using testing::shell_quoted;

// Set when the tests are compiled. Pages, completions and the example profile are read from this
// tree, while the programs run from KAPLORE_BINARY_DIR.
const fs::path source = KAPLORE_SOURCE_DIR;

std::string contents(const fs::path& path) { return testing::read_host(path); }

// The page's text with the roff escapes for hyphens, backslashes and fonts taken out.
std::string page_text(const fs::path& page) {
    // \e must come last: it leaves a bare backslash, and if it ran first, \efB would turn into \fB
    // and then be removed as a font change.
    std::string text = std::regex_replace(contents(page), std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return std::regex_replace(text, std::regex(R"(\\e)"), "\\");
}

// Long options (--name) and CLI11's short ones (-C, before a comma) named in a help text.
std::set<std::string> options_in(const std::string& help) {
    std::set<std::string> options;
    // The comma after a short option is only looked at, not consumed, so it can still serve as the
    // separator in front of the next option: "-C,--name" yields both -C and --name. A short option
    // without a comma after it is not collected.
    std::regex option(R"((^|[\s,\[])(--[a-z][a-z0-9-]*|-[A-Za-z](?=,)))");
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) options.insert((*it)[2]);
    return options;
}

// True only when the word stands alone: a lowercase letter, digit or hyphen on either side rules
// it out, so --screenshots does not count as a mention of --screenshot. Only the hyphens of the
// word are escaped, so it must hold no other regex characters.
bool mentions(const std::string& text, const std::string& word) {
    std::regex whole("(^|[^a-z0-9-])" + std::regex_replace(word, std::regex("-"), "\\-") + "($|[^a-z0-9-])");
    return std::regex_search(text, whole);
}

// The arguments reach the shell unquoted, so "extract --help" arrives as two words. The directory
// macro must be a string literal, as it is joined to "/" at compile time.
std::string help_of(const std::string& program, const std::string& arguments) {
    return run_output(shell_quoted(std::string(KAPLORE_BINARY_DIR "/") + program) + " " + arguments + " 2>&1");
}

// Uses EXPECT rather than ASSERT, so one run names every option that is missing from either file.
void expect_documented(const std::set<std::string>& options, const fs::path& page, const fs::path& completion) {
    std::string manual = page_text(page), complete = contents(completion);
    for (const auto& option : options) {
        EXPECT_TRUE(mentions(manual, option)) << option << " is missing from " << page.filename();
        EXPECT_TRUE(mentions(complete, option))
            << option << " is missing from the completion " << completion.filename();
    }
}

TEST(ManualPages, EveryKaploreOptionIsDocumentedAndCompleted) {
    auto options = options_in(help_of("kaplore", "--help"));
    // An empty set would pass every check below, so this floor catches a help text that failed to
    // print or no longer parses.
    ASSERT_GE(options.size(), 11u);
    EXPECT_TRUE(options.count("--screenshots"));
    expect_documented(options, source / "man/kaplore.1", source / "completion/kaplore");
}

// The key names of --help (ENTER, CTRL-F4, DISK-X:N, ...) as man shows the page.
TEST(ManualPages, EveryKeyNameOfTheHelpIsInKaplore1) {
    if (std::system("command -v man >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "man is not installed (Debian package man-db)";
    std::string help = help_of("kaplore", "--help");
    auto from = help.find("Key names"), to = help.find("\n\n", from);
    ASSERT_NE(from, std::string::npos);
    // The section ends at the first blank line. With none, "to" is npos and substr takes the rest
    // of the help. The ASSERT has to come first, since substr throws when "from" is npos.
    std::string keys = help.substr(from, to - from);
    // The wide page keeps key names from being broken at a line end, and the C locale keeps
    // hyphens as plain ASCII, so a name such as CTRL-F4 can be found as typed.
    std::string page = run_output("LC_ALL=C MANWIDTH=200 man -l " + shell_quoted((source / "man/kaplore.1").string()) +
                                  " 2>/dev/null");
    std::regex name(R"([A-Z][A-Z0-9]*(-[A-Z0-9]+)*(:N)?)");
    int names = 0;
    for (std::sregex_iterator it(keys.begin(), keys.end(), name), end; it != end; ++it) {
        std::string key = it->str();
        // Drops single capitals that begin ordinary words, such as the K of "Key names".
        if (key.size() < 2) continue;
        ++names;
        EXPECT_NE(page.find(key), std::string::npos) << key << " is missing from kaplore.1";
    }
    EXPECT_GE(names, 40);
}

TEST(ManualPages, EveryKaplibCommandAndOptionIsDocumentedAndCompleted) {
    if (!fs::exists(KAPLORE_BINARY_DIR "/kaplib")) GTEST_SKIP() << "kaplib is not built";
    std::string manual = page_text(source / "man/kaplib.1"), complete = contents(source / "completion/kaplib");
    // Kept in a variable because the regex iterator points into the string, so it must outlive the
    // loop.
    std::string top = help_of("kaplib", "--help");
    // A command is a lowercase word indented by exactly two spaces and followed by a space. Option
    // lines begin with a hyphen and deeper indented lines with more spaces, so neither matches.
    std::regex command(R"(^  ([a-z]+) )", std::regex::multiline);
    int commands = 0;
    for (std::sregex_iterator it(top.begin(), top.end(), command), end; it != end; ++it, ++commands) {
        std::string name = (*it)[1];
        EXPECT_TRUE(mentions(manual, name)) << name;
        EXPECT_TRUE(mentions(complete, name)) << name;
        expect_documented(options_in(help_of("kaplib", name + " --help")), source / "man/kaplib.1",
                          source / "completion/kaplib");
    }
    // An exact count: adding or removing a command means changing this number too.
    EXPECT_EQ(commands, 10);
}

TEST(ManualPages, EveryKeyOfTheExampleProfileIsInTheFormatPage) {
    std::string manual = page_text(source / "man/kaplore-machine.5");
    std::istringstream profile(contents(source / "examples/machine.toml"));
    // The optional "#" lets commented-out keys and tables count as well. For tables, a final
    // single capital is left out of the name: [drive.A] gives "drive".
    std::regex key(R"(^#? ?([a-z_]+) = )"), table(R"(^#? ?\[+([a-z_.]+)(\.[A-Z])?\]+)");
    std::string line;
    int keys = 0;
    while (std::getline(profile, line)) {
        std::smatch m;
        // Either pattern leaves the name in m[1]; the table pattern is tried only when the line is
        // not a key.
        if (std::regex_search(line, m, key) || std::regex_search(line, m, table)) {
            ++keys;
            EXPECT_TRUE(manual.find(m[1].str()) != std::string::npos) << m[1] << " is missing from kaplore-machine.5";
        }
    }
    EXPECT_GE(keys, 40);
}

TEST(ManualPages, ManRendersEveryPageWithoutWarnings) {
    if (std::system("command -v man >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "man is not installed (Debian package man-db)";
    for (const char* page : {"kaplore.1", "kaplib.1", "kaplore-machine.5"}) {
        fs::path path = source / "man" / page;
        // The order of the redirections matters: stderr goes to the captured output first, and
        // only then is the page itself thrown away. Swapped, both would be lost and the check
        // could not fail.
        std::string warnings =
            run_output("MANWIDTH=80 man -l --warnings " + shell_quoted(path.string()) + " 2>&1 >/dev/null");
        EXPECT_EQ(warnings, "") << page;
        std::string text = run_output("MANWIDTH=80 man -l " + shell_quoted(path.string()) + " 2>/dev/null");
        // No warnings does not prove that there is a page, so look for a heading from its start
        // and one from its end.
        EXPECT_NE(text.find("NAME"), std::string::npos) << page;
        EXPECT_NE(text.find("SEE ALSO"), std::string::npos) << page;
    }
}

// What bash offers after "kaplore --scr" and "kaplib extract -".
std::string completions(const std::string& program, const std::string& line) {
    // read drops the blank at the end of a line, so an empty word is added for it: "kaplib extract
    // " gives three words and COMP_CWORD 2, while "kaplore --scr" gives two and COMP_CWORD 1.
    // Words split at blanks only, not at '=' or ':'. With no replies printf still prints one empty
    // line.
    std::string script = "source " + shell_quoted((source / "completion" / program).string()) +
                         "; COMP_LINE=" + shell_quoted(line) +
                         "; read -ra COMP_WORDS <<<\"$COMP_LINE\"; [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=(''); " +
                         "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _" + program + "; printf '%s\\n' \"${COMPREPLY[@]}\"";
    return run_output("bash -c " + shell_quoted(script));
}

TEST(Completion, OffersTheOptionsOfEachProgram) {
    // Compares the whole reply, so an extra word or another order fails too.
    EXPECT_EQ(completions("kaplore", "kaplore --scr"), "--screens\n--screenshot\n--screenshots\n");
    EXPECT_EQ(completions("kaplib", "kaplib di"), "disks\n");
    std::string extract = completions("kaplib", "kaplib extract --n");
    EXPECT_EQ(extract, "--next\n");
}

// What bash offers after "kaplib COMMAND -" is every option of that command's own help.
TEST(Completion, OffersEveryOptionOfEachKaplibCommand) {
    if (!fs::exists(KAPLORE_BINARY_DIR "/kaplib")) GTEST_SKIP() << "kaplib is not built";
    std::string top = help_of("kaplib", "--help");
    std::regex command(R"(^  ([a-z]+) )", std::regex::multiline);
    for (std::sregex_iterator it(top.begin(), top.end(), command), end; it != end; ++it) {
        std::string name = (*it)[1];
        // Searches instead of comparing, since commands may share their first two letters.
        EXPECT_NE(completions("kaplib", "kaplib " + name.substr(0, 2)).find(name + "\n"), std::string::npos) << name;
        // The newline in front lets the first reply be matched like the others, as a whole line
        // between two newlines.
        std::string offered = "\n" + completions("kaplib", "kaplib " + name + " -");
        for (const auto& option : options_in(help_of("kaplib", name + " --help")))
            EXPECT_NE(offered.find("\n" + option + "\n"), std::string::npos) << name << " " << option;
    }
}

TEST(Install, PutsThePagesCompletionsAndProfileUnderThePrefix) {
    if (!fs::exists(KAPLORE_BINARY_DIR "/cmake_install.cmake"))
        GTEST_SKIP() << "no install script in the build directory";
    testing::TempDir prefix;
    std::string command = "cmake --install " + shell_quoted(KAPLORE_BINARY_DIR) + " --prefix " +
                          shell_quoted(prefix.path().string()) + " >/dev/null 2>&1";
    // Stops here on failure, as the file checks would then only repeat it. cmake --install copies
    // what is already built and builds nothing itself.
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* file : {"share/man/man1/kaplore.1", "share/man/man1/kaplib.1", "share/man/man5/kaplore-machine.5",
                             "share/bash-completion/completions/kaplore", "share/bash-completion/completions/kaplib",
                             "share/doc/kaplore/machine.toml"})
        EXPECT_TRUE(fs::exists(prefix.path() / file)) << file;
}

}  // namespace
}  // namespace kaplore
