// The script reader over a real script file on a test machine.
#include <gtest/gtest.h>

#include <string>

#include "run/run.hpp"
#include "script/reader.hpp"
#include "support/script_run.hpp"

namespace kaplore {
namespace {

using testing::ScriptRun;

// Checks the script reader one behaviour at a time: each test writes a short script to a test
// machine, opens it without compiling and calls the reader directly. all() drains readch until -1,
// so it also shows what peeking, skipping or giving back left to be read. The exception is the
// unclosed comment test, which needs the full compile to get its error report.
struct Reading {
    explicit Reading(const std::string& text) : r(text) { EXPECT_EQ(r.open(), -1); }
    script::Reader& reader() { return *r.run->reader; }
    // Every character readch delivers, -1 ending the list.
    std::string all(bool comments = true) {
        std::string got;
        for (int c; (c = reader().readch(r.fd, comments)) != -1;) got += char(c);
        return got;
    }
    ScriptRun r;
};

TEST(Reader, DeliversCharactersWithCommentsRemoved) {
    struct Case {
        std::string text, delivered;
    } cases[] = {
        {"a/b", "a/b"},
        {"a/*x*/b", "a b"},
        {"a//x\nb", "a\n\rb"},
        {"a\nb", "a\n\rb"},
        {"a/*/ still comment */b", "a b"},
        {"x\x1a", "x"},        // a Ctrl-Z that ends the data ends the script
        {"x\x1ay", "x\x1ay"},  // elsewhere it is an ordinary character
    };
    for (const auto& c : cases) {
        // A block comment reads as one blank, while a line comment disappears up to its line feed.
        // A line feed is delivered with a carriage return after it, so "a//x\nb" gives "a\n\rb".
        Reading in(c.text);
        EXPECT_EQ(in.all(), c.delivered) << c.text;
    }
}

TEST(Reader, CommentsAreTextWhenTurnedOff) {
    Reading in("a/*x*/b");
    EXPECT_EQ(in.all(false), "a/*x*/b");
}

TEST(Reader, CountsLinesOfCommentsOnce) {
    Reading in("a // one\n/* two\nthree\nfour\n */ b\n");
    in.all();
    // Counting starts at 1; the line feed after "one" adds 1, those inside the block comment 3 and
    // the final one 1, giving 6.
    EXPECT_EQ(in.reader().line_number, 1u + 1 + 3 + 1);
}

TEST(Reader, LineFeedGivenBackIsNotCountedTwice) {
    Reading in("a\nb");
    auto& reader = in.reader();
    EXPECT_EQ(reader.readch(in.r.fd, true), 'a');
    EXPECT_EQ(reader.readch(in.r.fd, true), '\n');
    EXPECT_EQ(reader.line_number, 2u);
    // Giving back a line feed takes the count from 2 to 1, so reading it again ends at 2 and not
    // 3.
    reader.unreadch('\n');
    EXPECT_EQ(reader.line_number, 1u);
    EXPECT_EQ(reader.readch(in.r.fd, true), '\n');
    EXPECT_EQ(reader.line_number, 2u);
}

TEST(Reader, TracksTheStartOfALine) {
    Reading in("START: x\n  LATER:");
    auto& reader = in.reader();
    int fd = in.r.fd;
    EXPECT_TRUE(reader.at_line_start);
    reader.readch(fd, true);  // S
    EXPECT_TRUE(reader.at_line_start);
    // The flag outlives the first letter of the line and is gone once the colon has been read.
    for (int i = 0; i < 5; ++i) reader.readch(fd, true);  // TART:
    EXPECT_FALSE(reader.at_line_start);
    while (reader.readch(fd, true) != '\n') {
    }
    EXPECT_TRUE(reader.at_line_start);
    reader.readch(fd, true);  // the carriage return after the line feed
    reader.readch(fd, true);  // a blank clears it
    EXPECT_FALSE(reader.at_line_start);
}

TEST(Reader, PeekNextLooksPastBlanksWithoutConsumingThem) {
    Reading in("   @X");
    auto& reader = in.reader();
    EXPECT_EQ(reader.peek_next(in.r.fd), '@');
    EXPECT_EQ(reader.readch(in.r.fd, true), ' ');
    EXPECT_EQ(in.all(), "  @X");
}

TEST(Reader, PeekNextConsumesOnlyComments) {
    Reading in(" /* c */ =5");
    EXPECT_EQ(in.reader().peek_next(in.r.fd), '=');
    // The three blanks are the one before the comment, the comment itself and the one after it.
    EXPECT_EQ(in.all(), "   =5");  // the comment reads as one blank
}

TEST(Reader, SkipBlankReturnsTheNextCharacterUnread) {
    Reading in(" \t\n /* x */ y");
    // Blanks, the tab, the line feed and the comment are consumed for good, but y is still
    // delivered by the next read.
    EXPECT_EQ(in.reader().skip_blank(in.r.fd), 'y');
    EXPECT_EQ(in.all(), "y");
}

TEST(Reader, TellCountsBufferAndPushBack) {
    Reading in("abcdef");
    auto& reader = in.reader();
    reader.readch(in.r.fd, true);
    reader.readch(in.r.fd, true);
    EXPECT_EQ(reader.script_tell(in.r.fd), 2);
    reader.unreadch('b');
    // The position follows what the caller has consumed: two characters read give 2, and one given
    // back makes it 1.
    EXPECT_EQ(reader.script_tell(in.r.fd), 1);
}

TEST(Reader, ReadsAcrossBlockBoundaries) {
    std::string text(3000, 'x');
    // A and B sit on either side of the 1024-byte mark, so a character lost or repeated there
    // would show.
    text[1023] = 'A';
    text[1024] = 'B';
    text += "\x1a";
    Reading in(text);
    std::string got = in.all();
    EXPECT_EQ(got.size(), 3000u);
    EXPECT_EQ(got.substr(1023, 2), "AB");
}

TEST(Reader, PushBackHoldsAtMost2999Characters) {
    Reading in("");
    auto& reader = in.reader();
    // The loop gives back 2998 characters; the 2999th still fits and the 3000th ends the run.
    for (int i = 0; i < 2999 - 1; ++i) reader.unreadch('x');
    EXPECT_NO_THROW(reader.unreadch('x'));
    EXPECT_THROW(reader.unreadch('x'), run::RunEnded);
    EXPECT_EQ(in.r.report(), "Internal error: Unread too many characters in unreadch()");
}

TEST(Reader, UnreadstrGivesTextBackInOrder) {
    Reading in("z");
    in.reader().unreadstr("abc");
    EXPECT_EQ(in.all(), "abcz");
}

TEST(Reader, UnclosedCommentEndsTheRun) {
    ScriptRun r("@DEFINEPROJECT\n\n/* never\nclosed\n");
    // The run ends with exit code 0; -1 would mean that compile returned normally.
    EXPECT_EQ(r.compile(), 0);
    EXPECT_EQ(r.report(), "A comment beginning on line 3\nswallowed the entire script file.");
}

TEST(Reader, ReadLineStopsAtLineFeed) {
    Reading in("first\r\nsecond");
    char line[64];
    // The carriage return is stored and counted, the line feed is consumed but not stored:
    // "first\r" makes 6. A last line without a line feed is still returned, and 0 marks the end.
    EXPECT_EQ(in.reader().read_line(in.r.fd, line, 64), 6);
    EXPECT_STREQ(line, "first\r");
    EXPECT_EQ(in.reader().read_line(in.r.fd, line, 64), 6);
    EXPECT_STREQ(line, "second");
    EXPECT_EQ(in.reader().read_line(in.r.fd, line, 64), 0);
}

}  // namespace
}  // namespace kaplore
