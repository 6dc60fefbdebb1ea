// The @SETAUTOEXEC and @SETCONFIG blocks: what they put into the records, and their errors.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "mem/allocator.hpp"
#include "script/context.hpp"
#include "statements/sysblocks.hpp"
#include "support/script_run.hpp"
#include "sysfiles/editors.hpp"

namespace kaplore {
namespace {

using testing::ScriptRun;

// The project block comes first because the script needs one that passes its end checks. The added
// newline ends the last line, as the raw strings below stop right after their closing keyword.
std::string with_project(const std::string& body) { return std::string(testing::minimal_project) + body + "\n"; }

// Stops at the first empty slot, so it relies on the slots being filled from the front without
// gaps. A slot left over from an earlier block shows up only if it directly follows the filled
// ones.
template <std::size_t count>
std::vector<std::string> texts(const std::array<mem::OwnedText, count>& slots) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count && slots[i]; ++i) out.emplace_back(slots[i].c_str());
    return out;
}

// Follows the directive's chain of values from first until next is empty, which gives them in
// script order.
std::vector<std::string> values(const script::SetDirective& d) {
    std::vector<std::string> out;
    for (const script::ValueNode* v = d.first.get(); v; v = v->next.get()) out.emplace_back(v->text.c_str());
    return out;
}

using Strings = std::vector<std::string>;

// The raw string keeps both backslashes of each pair, and the script reader makes one of them. The
// @PATH text is split at its semicolons: the node holding only a blank is dropped, and C:\MY DIR
// is cut at the blank to C:\MY. The @SET directives form a chain in script order, and the values
// of one directive are split at semicolons too.
TEST(AutoexecBlock, CollectsPathNodesVerbatimLinesAndSetDirectives) {
    ScriptRun r(with_project(R"(@SETAUTOEXEC
@PATH = "C:\\APP;C:\\APP\\BIN; ;C:\\MY DIR"
@VERBATIM "SETUP /Q"
@SETREPLACE("TEMP", "C:\\TMP")
@SETAPPEND("INCLUDE", "C:\\A;C:\\B")
@SETPREPEND("LIB", "C:\\L")
@ENDAUTOEXEC)"));
    ASSERT_EQ(r.compile(), -1) << r.report();
    script::AutoexecDirectives* a = r.run->ctx->autoexec.get();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(texts(a->path_nodes), (Strings{"C:\\APP", "C:\\APP\\BIN", "C:\\MY"}));
    EXPECT_EQ(texts(a->verbatim), (Strings{"SETUP /Q"}));
    // The block names no mode and no @TERSE, so these are the defaults: screenproto, with the
    // report flag set.
    EXPECT_EQ(a->mode, script::tok::screenproto);
    EXPECT_EQ(a->flags & script::directive_flags::report, script::directive_flags::report);
    ASSERT_TRUE(a->sets);
    EXPECT_EQ(a->sets->kind, script::tok::setreplace);
    EXPECT_STREQ(a->sets->name.c_str(), "TEMP");
    EXPECT_EQ(values(*a->sets), (Strings{"C:\\TMP"}));
    // last points at the tail of the value chain; with a single value that is the first node
    // itself.
    EXPECT_EQ(a->sets->first.get(), a->sets->last);
    ASSERT_TRUE(a->sets->next);
    EXPECT_EQ(a->sets->next->kind, script::tok::setappend);
    EXPECT_EQ(values(*a->sets->next), (Strings{"C:\\A", "C:\\B"}));
    ASSERT_TRUE(a->sets->next->next);
    EXPECT_EQ(a->sets->next->next->kind, script::tok::setprepend);
    EXPECT_FALSE(a->sets->next->next->next);
}

// 1 == 2 is false, so only the @ELSE branch may store a path. If both branches ran, the second
// @PATH would end the run with an error. The '=' after @PATH may be left out when a quoted string
// follows.
TEST(AutoexecBlock, ModesTerseAndConditionalsInsideTheBlock) {
    ScriptRun r(with_project(R"(@SETAUTOEXEC
@TERSE
@DISKPROTO
@IF (1 == 2)
@PATH "C:\\NEVER"
@ELSE
@PATH "C:\\YES"
@ENDIF
@ENDAUTOEXEC)"));
    ASSERT_EQ(r.compile(), -1) << r.report();
    script::AutoexecDirectives* a = r.run->ctx->autoexec.get();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mode, script::tok::diskproto);
    EXPECT_EQ(a->flags & script::directive_flags::report, 0);
    EXPECT_EQ(texts(a->path_nodes), (Strings{"C:\\YES"}));
}

// The first block is given more entries than the second on purpose: if the old slots were not
// cleared, C:\B and TWO would still follow the new first entries. @OVERWRITE, @TERSE and the
// @SETREPLACE of the first block must not carry over either, so mode and report flag are back at
// their defaults.
TEST(AutoexecBlock, ASecondBlockStartsAgainFromTheFirstSlotAndDropsTheEarlierSets) {
    ScriptRun r(with_project(R"(@SETAUTOEXEC
@OVERWRITE
@TERSE
@PATH "C:\\A;C:\\B;C:\\C"
@VERBATIM "ONE"
@VERBATIM "TWO"
@SETREPLACE("X", "1")
@ENDAUTOEXEC
@SETAUTOEXEC
@PATH "C:\\D"
@VERBATIM "THREE"
@ENDAUTOEXEC)"));
    ASSERT_EQ(r.compile(), -1) << r.report();
    script::AutoexecDirectives* a = r.run->ctx->autoexec.get();
    EXPECT_EQ(texts(a->path_nodes), (Strings{"C:\\D"}));
    EXPECT_EQ(texts(a->verbatim), (Strings{"THREE"}));
    EXPECT_FALSE(a->sets);
    EXPECT_EQ(a->mode, script::tok::screenproto);
    EXPECT_EQ(a->flags & script::directive_flags::report, script::directive_flags::report);
}

// What was read before the @GOTO is kept, and the line behind it is never stored. The @SETCONFIG
// after the label shows that the script goes on from there normally.
TEST(AutoexecBlock, AGotoEndsTheBlockAndJumps) {
    ScriptRun r(with_project(R"(@SETAUTOEXEC
@PATH "C:\\A"
@GOTO AFTER
@VERBATIM "SKIPPED"
@ENDAUTOEXEC
AFTER:
@SETCONFIG
@FILES = 20
@ENDCONFIG)"));
    ASSERT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(texts(r.run->ctx->autoexec->path_nodes), (Strings{"C:\\A"}));
    EXPECT_FALSE(r.run->ctx->autoexec->verbatim[0]);
    ASSERT_TRUE(r.run->ctx->config);
    EXPECT_EQ(r.run->ctx->config->files, 20);
}

// Only the two numbers outlive their block: 30 and 20 are still there after a second block that
// does not mention them. The devices start again from the first slot and the mode returns to
// screenproto.
TEST(ConfigBlock, CollectsTheValuesAndKeepsFilesAndBuffersAcrossBlocks) {
    ScriptRun r(with_project(R"(@SETCONFIG
@FILES = 30
@BUFFERS = 20
@LASTDRIVE = q
@DEVICE = "C:\\APP\\ANSI.SYS /X"
@DEVICE = "C:\\APP\\MOUSE.SYS"
@OVERWRITE
@ENDCONFIG
@SETCONFIG
@DEVICE = "C:\\APP\\NEW.SYS"
@ENDCONFIG)"));
    ASSERT_EQ(r.compile(), -1) << r.report();
    script::ConfigDirectives* c = r.run->ctx->config.get();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->files, 30);
    EXPECT_EQ(c->buffers, 20);
    EXPECT_EQ(c->lastdrive, 0);  // each block starts without a letter
    EXPECT_EQ(c->mode, script::tok::screenproto);
    EXPECT_EQ(texts(c->devices), (Strings{"C:\\APP\\NEW.SYS"}));
}

TEST(ConfigBlock, LastdriveIsStoredUpperCase) {
    ScriptRun r(with_project("@SETCONFIG\n@LASTDRIVE = q\n@ENDCONFIG"));
    ASSERT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.run->ctx->config->lastdrive, 'Q');
}

struct ErrorCase {
    const char* what;
    const char* block;
    const char* message;  // a part of the report
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.what; }

class BlockErrors : public ::testing::TestWithParam<ErrorCase> {};

// An error in a block ends the run with exit code 0, where a script that compiles gives -1. The
// default key script, a single ESC, answers the wait at the report.
TEST_P(BlockErrors, EndTheRunWithTheirReport) {
    ScriptRun r(with_project(GetParam().block));
    EXPECT_EQ(r.compile(), 0);
    EXPECT_NE(r.report().find(GetParam().message), std::string::npos) << r.report();
}

// The numeric cases sit just outside their limits: 7 for @FILES, which starts at 8, and 100 for
// @BUFFERS, which stops at 99. The verbatim cases show that neither letter case nor a leading
// blank and '@' hides a SET or PATH line.
const ErrorCase error_cases[] = {
    {"a second @PATH", "@SETAUTOEXEC\n@PATH \"C:\\\\A\"\n@PATH \"C:\\\\B\"\n@ENDAUTOEXEC",
     "only 1 PATH command allowed"},
    {"@PATH without '='", "@SETAUTOEXEC\n@PATH C:\\\\A\n@ENDAUTOEXEC", "\"=\" expected but not found"},
    {"@PATH without its string", "@SETAUTOEXEC\n@PATH = C:\n@ENDAUTOEXEC", "\"a PATH node\" expected but not found"},
    {"@VERBATIM without its string", "@SETAUTOEXEC\n@VERBATIM X\n@ENDAUTOEXEC",
     "\"a quoted text string\" expected but not found"},
    {"a verbatim SET line", "@SETAUTOEXEC\n@VERBATIM \"set SOUND=A220\"\n@ENDAUTOEXEC",
     "Do not use @Verbatim for SET commands; use @SetReplace()"},
    {"a verbatim SET line behind '@'", "@SETAUTOEXEC\n@VERBATIM \" \\@set X=1\"\n@ENDAUTOEXEC",
     "Do not use @Verbatim for SET commands; use @SetReplace()"},
    {"a verbatim PATH line", "@SETAUTOEXEC\n@VERBATIM \"Path C:\\\\X\"\n@ENDAUTOEXEC",
     "Do not use @Verbatim for PATH commands; use @Path"},
    {"an @SET... on PATH", "@SETAUTOEXEC\n@SETAPPEND(\"path\", \"C:\\\\X\")\n@ENDAUTOEXEC",
     "Don't use an @Set... on the PATH variable; use @Path instead."},
    {"an unknown item in the block", "@SETAUTOEXEC\nHELLO\n@ENDAUTOEXEC", "\"HELLO\" was not expected"},
    {"the script ends inside the block", "@SETAUTOEXEC\n@PATH \"C:\\\\A\"", "\"end of file\" was not expected"},
    {"@FILES too low", "@SETCONFIG\n@FILES = 7\n@ENDCONFIG", "7 is too low for @Files -- number must be at least 8"},
    {"@BUFFERS too high", "@SETCONFIG\n@BUFFERS = 100\n@ENDCONFIG",
     "100 is too high for @Buffers -- number may be at most 99"},
    {"@LASTDRIVE not a letter", "@SETCONFIG\n@LASTDRIVE = 5\n@ENDCONFIG", "5 as a parameter to @LASTDRIVE"},
    {"@DEVICE without its string", "@SETCONFIG\n@DEVICE = ANSI.SYS\n@ENDCONFIG",
     "\"a DEVICE name\" expected but not found"},
    {"@FILES without '='", "@SETCONFIG\n@FILES 20\n@ENDCONFIG", "\"=\" expected but not found"},
};

// Test names may hold only letters, digits and underscores, so the position is used instead of the
// what text. A case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, BlockErrors, ::testing::ValuesIn(error_cases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST(AutoexecBlock, The255thVerbatimLineIsRefused) {
    // The text is left without @ENDAUTOEXEC so that both scripts can be built from it: 254 lines,
    // numbered 0 to 253, compile, and the same lines with one more end the run with 0.
    std::string block = "@SETAUTOEXEC\n";
    for (int i = 0; i < 254; ++i) block += "@VERBATIM \"LINE " + std::to_string(i) + "\"\n";
    ScriptRun fits(with_project(block + "@ENDAUTOEXEC"));
    ASSERT_EQ(fits.compile(), -1) << fits.report();
    EXPECT_EQ(texts(fits.run->ctx->autoexec->verbatim).size(), 254u);

    ScriptRun over(with_project(block + "@VERBATIM \"ONE TOO MANY\"\n@ENDAUTOEXEC"));
    EXPECT_EQ(over.compile(), 0);
    EXPECT_NE(over.report().find("only 255 @VERBATIM commands allowed"), std::string::npos) << over.report();
}

}  // namespace
}  // namespace kaplore

namespace kaplore {
namespace {

// Live blocks other than the buffers made on first use and kept for the run.
std::size_t live_blocks_but_buffers(run::Run& run) {
    std::size_t n = 0;
    // Records without an address are not counted. The tag may be null and is tested before a
    // string is made from it.
    for (const mem::BlockRecord& rec : run.mem->records())
        if (rec.address && !(rec.tag && std::string(rec.tag) == "dosprob")) ++n;
    return n;
}

// Everything the blocks collected is released once the editors have run.
TEST(Records, TheEditorsReleaseEverythingTheBlocksCollected) {
    // A run keeps some blocks of its own, so the count is compared with that of a script holding
    // only the project block, not with zero.
    ScriptRun plain(with_project(""), "ENTER ENTER ENTER ENTER");
    ASSERT_EQ(plain.compile(), -1) << plain.report();
    // Two @SETAUTOEXEC blocks are used so that the comparison also covers what the second one
    // drops from the first, not only what the editors release.
    ScriptRun blocks(with_project(R"(@SETAUTOEXEC
@OVERWRITE
@PATH "C:\\A;C:\\B"
@VERBATIM "ONE"
@SETREPLACE("X", "1")
@SETAPPEND("Y", "C:\\Y;C:\\Z")
@ENDAUTOEXEC
@SETAUTOEXEC
@OVERWRITE
@SETPREPEND("W", "C:\\W")
@VERBATIM "TWO"
@ENDAUTOEXEC
@SETCONFIG
@OVERWRITE
@FILES = 20
@DEVICE = "A.SYS"
@DEVICE = "B.SYS"
@ENDCONFIG)"),
                     "ENTER ENTER ENTER ENTER");
    ASSERT_EQ(blocks.compile(), -1) << blocks.report();
    ASSERT_TRUE(blocks.run->ctx->autoexec);
    // Each editor clears its own record from the context, so both must run before the blocks are
    // counted.
    sysfiles::merge_autoexec(*blocks.run, *blocks.run->ctx);
    sysfiles::merge_config(*blocks.run, *blocks.run->ctx);
    EXPECT_FALSE(blocks.run->ctx->autoexec);
    EXPECT_FALSE(blocks.run->ctx->config);
    EXPECT_EQ(live_blocks_but_buffers(*blocks.run), live_blocks_but_buffers(*plain.run));
}

}  // namespace
}  // namespace kaplore
