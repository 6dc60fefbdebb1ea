// The reader around the disk: read errors with Retry, closing and reopening the script.
#include <gtest/gtest.h>

#include <string>

#include "dos/faults.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/reader.hpp"
#include "support/script_run.hpp"
#include "ui/ui.hpp"

namespace kaplore {
namespace {

using testing::minimal_project;
using testing::ScriptRun;

// The fault strikes one read only, so the retry chosen with R succeeds and the project block is
// read in full, as @NAME shows.
TEST(ReaderDisk, ReadErrorAsksRetryOrAbort) {
    ScriptRun r(minimal_project, "R");
    r.machine.machine->faults().read_fails_once("C:\\KAPLORE.DAT");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_NE(r.transcript().find("Unable to access disk drive."), std::string::npos) << r.transcript();
    EXPECT_STREQ(r.var("@NAME")->text(), "Demo");
}

// A gives up at the first read, before any statement has run, so @NAME exists but has no text.
TEST(ReaderDisk, AbortAfterAReadErrorEndsTheRun) {
    ScriptRun r(minimal_project, "A ENTER");  // "Execution terminated." waits for a key
    r.machine.machine->faults().read_fails_once("C:\\KAPLORE.DAT");
    EXPECT_GE(r.compile(), 0);
    EXPECT_FALSE(r.var("@NAME")->text_value);
}

// The pushed-back t must be given again after reopening, so the saved place has to allow for a
// character read but not used. A line end reaches the caller as two characters, "\n\r".
TEST(ReaderDisk, CloseAndReopenReturnToThePlace) {
    ScriptRun r("one\ntwo three\n");
    ASSERT_EQ(r.open(), -1);
    auto& reader = *r.run->reader;
    for (int i = 0; i < 6; ++i) reader.readch(r.fd, true);  // "one\n\rt"
    reader.unreadch('t');
    uint32_t line = reader.line_number;
    r.run->ui->screen().put_string_at(5, 5, "mark", 0x07);
    reader.close_script(r.fd);
    EXPECT_EQ(r.fd, -1);
    // Clearing the screen first means the mark can reappear only if reopen_script restores what
    // close_script saved.
    r.run->ui->clear_viewport();
    reader.reopen_script(*r.run->ctx, r.fd);
    EXPECT_NE(r.fd, -1);
    EXPECT_EQ(reader.line_number, line);
    std::string rest;
    for (int c; (c = reader.readch(r.fd, true)) != -1;) rest += char(c);
    EXPECT_EQ(rest, "two three\n\r");
    EXPECT_NE(r.screen().find("mark"), std::string::npos);  // the saved screen is back
}

}  // namespace
}  // namespace kaplore
