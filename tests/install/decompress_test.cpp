// End to end: what the user sees while a compressed file is expanded (the spinner at the
// cursor, Esc's question) and an existing read-only target on both output paths.
#include <gtest/gtest.h>

#include <sstream>

#include "dos/files.hpp"
#include "dos/machine.hpp"
#include "install/engine_fixture.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::contains;

const char* const split_script = R"(@DEFINEDISK
    @LABEL = "Disk 1"
    @BEGINLIB DISK1.LIB
        @FILE BIG.DAT
    @ENDLIB
@ENDDISK
@DEFINEDISK
    @LABEL = "Disk 2"
    @BEGINLIB DISK2.LIB
        @FILE BIG.DAT
    @ENDLIB
@ENDDISK
)";

const std::string big = sample_text(120000, 6);

void split_on_two_disks(Distribution& d) {
    auto parts = split_fragments("BIG.DAT", big, 2);
    d.write(d.disk(1) / "DISK1.LIB", parts[0]);
    d.write(d.disk(2) / "DISK2.LIB", parts[1]);
}

// The first screen of the transcript that shows `text`.
std::string screen_showing(const std::string& transcript, const std::string& text) {
    auto at = transcript.find(text);
    if (at == std::string::npos) return {};
    auto start = transcript.rfind("--- ", at);
    auto end = transcript.find("--- ", at);
    return transcript.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The line after the one holding `text`.
std::string line_after(const std::string& screen, const std::string& text) {
    std::istringstream lines(screen);
    std::string line;
    while (std::getline(lines, line))
        if (line.find(text) != std::string::npos) return std::getline(lines, line) ? line : std::string();
    return {};
}

TEST(Spinner, TurnsAtTheCursorWhileASplitFileIsExpanded) {
    Distribution d;
    split_on_two_disks(d);
    Outcome o = d.run(project() + split_script, "CTRL-F4 ENTER");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_TRUE(d.read_c("APP/BIG.DAT") == big) << "BIG.DAT differs";
    // At the prompt for the second fragment's disk, one step stands at the cursor.
    std::string prompt = screen_showing(o.transcript, "\"Disk 2\" in drive A:");
    std::string step = line_after(prompt, "Making: APP").substr(std::string("█").size(), 1);
    EXPECT_NE(std::string("-\\|/").find(step), std::string::npos) << prompt;
    EXPECT_EQ(o.out + o.err, "");
}

// The first spinner step ('-') at the start of the viewport's line: the next poll finds Esc.
const std::string first_step = "█-          ";

TEST(Spinner, EscWhileExpandingAsksTheEnginesQuestion) {
    Distribution no;
    split_on_two_disks(no);
    no.key_when = first_step;
    Outcome going_on = no.run(project() + split_script, "N CTRL-F4 ENTER");
    EXPECT_EQ(going_on.code, 0) << going_on.transcript;
    EXPECT_TRUE(contains(going_on.transcript, "Do you wish to abort the installation (Y/N)?")) << going_on.transcript;
    EXPECT_FALSE(contains(going_on.transcript, "Abort the installation (Y/N)?")) << going_on.transcript;
    EXPECT_TRUE(no.read_c("APP/BIG.DAT") == big) << "BIG.DAT differs";

    Distribution yes;
    split_on_two_disks(yes);
    yes.key_when = first_step;
    Outcome ended = yes.run(project() + split_script, "Y ENTER");
    EXPECT_TRUE(contains(ended.transcript, "Do you wish to abort the installation (Y/N)?")) << ended.transcript;
    EXPECT_TRUE(contains(ended.transcript, "Execution terminated.")) << ended.transcript;
    EXPECT_FALSE(contains(ended.transcript, "\"Disk 2\" in drive A:")) << ended.transcript;
    EXPECT_EQ(yes.read_c("APP/BIG.DAT"), "<missing>");  // a file cut short is not left behind
}

struct ReadOnlyCase {
    const char* what;
    bool compressed;
    std::vector<std::string> messages;  // in the window that asks Retry or Abort
};

TEST(ReadOnlyTarget, IsRefusedWithTheOpenErrorAndRetryAfterClearingInstalls) {
    const std::vector<ReadOnlyCase> cases = {
        // "Access denied" is no hardware error, so no DOS text comes with it: a copied file's
        // create gives up its own loop and the one after the directories asks; a decompressed
        // file's create asks at once.
        {"copied", false, {"Unable to open output file", "Filename: C:\\APP\\NEW.TXT"}},
        {"decompressed", true, {"Unable to open file: C:\\APP\\NEW.TXT"}},
    };
    const std::string fresh = sample_text(3000, 9), old = "old contents, kept read-only\r\n";
    for (const auto& c : cases) {
        for (bool retry : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (retry ? ", Retry after clearing" : ", Abort"));
            Distribution d;
            d.write(d.disk(1) / "FILES.LIB", library_bytes({{"NEW.TXT", fresh, c.compressed}}));
            d.write(d.c() / "APP" / "NEW.TXT", old);
            d.prepare = [](dos::Machine& m) { m.set_attributes("C:\\APP\\NEW.TXT", dos::attr::read_only); };
            if (retry) {
                d.act_when = "Do you want to Retry or Abort (R/A)?";
                d.act = [](dos::Machine& m) { m.set_attributes("C:\\APP\\NEW.TXT", 0); };
            }
            std::string script =
                project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@BEGINLIB FILES.LIB\n@FILE NEW.TXT\n@ENDLIB\n@ENDDISK\n";
            Outcome o = d.run(script, retry ? "R" : "A ENTER");
            std::string question = screen_showing(o.transcript, "Do you want to Retry or Abort (R/A)?");
            for (const auto& text : c.messages) EXPECT_TRUE(contains(question, text)) << text << "\n" << o.transcript;
            if (retry) {
                EXPECT_EQ(o.code, 0) << o.transcript;
                EXPECT_EQ(d.read_c("APP/NEW.TXT"), fresh);
            } else {
                EXPECT_TRUE(contains(o.transcript, "Execution terminated.")) << o.transcript;
                EXPECT_EQ(d.read_c("APP/NEW.TXT"), old);
                uint8_t attributes = 0;
                d.machine->get_attributes("C:\\APP\\NEW.TXT", attributes);
                EXPECT_EQ(attributes & dos::attr::read_only, dos::attr::read_only);
            }
        }
    }
}

}  // namespace
}  // namespace kaplore::engine_test
