// PATH-like value lists and the PATH statement tests of the AUTOEXEC.BAT editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysfiles/autoexec.hpp"
#include "sysfiles/nodes.hpp"

namespace kaplore {
namespace {

using Strings = std::vector<std::string>;

// Checks how a PATH value is cut into directories, which AUTOEXEC.BAT lines count as PATH
// statements, and when a directory is already on such a line. All cases work on plain strings, so
// no test machine is started. A line goes through statement_of for a start offset and through
// upper_copy for matching, and path_statement_word needs both.
TEST(PathNodes, SplitAtSemicolonsKeepingTheFileNameCharacters) {
    EXPECT_EQ(sysfiles::path_nodes("C:\\DOS; C:\\UTIL"), (Strings{"C:\\DOS", "C:\\UTIL"}));
    EXPECT_EQ(sysfiles::path_nodes("C:\\MY DIR"), (Strings{"C:\\MY"}));
    EXPECT_EQ(sysfiles::path_nodes(";;  ; C:\\A;"), (Strings{"C:\\A"}));
    EXPECT_EQ(sysfiles::path_nodes("%PATH%;C:\\X"), (Strings{"%PATH%", "C:\\X"}));
    EXPECT_TRUE(sysfiles::path_nodes(" ; ").empty());
    // The result is an index: space, equals sign, semicolon and tab are passed over, so X is found
    // at 4.
    EXPECT_EQ(sysfiles::skip_separators(" =;\tX"), 4u);
}

struct PathStatementCase {
    const char* line;
    bool is_path;
};

TEST(PathStatement, RecognisesOnlyThePathCommand) {
    const PathStatementCase cases[] = {
        {"PATH C:\\DOS", true}, {"PATH=C:\\DOS", true},       {"  PATH;", true},
        {"PATH", true},         {"SET PATH=C:\\DOS", true},   {"SET  PATH = X", true},
        {"@SET PATH=X", true},  {"@PATH C:\\DOS", false},     {"SET PATHEXT=X", false},
        {"PATHFIX /Q", false},  {"ECHO PATH FOLLOWS", false}, {"XPATH C:\\", false},
    };
    for (const auto& c : cases) {
        sysfiles::Statement s = sysfiles::statement_of(c.line);
        std::string upper = sysfiles::upper_copy(c.line);
        // The offset is taken from the original line but applied to the upper-case copy, so
        // upper_copy has to keep character positions.
        EXPECT_EQ(sysfiles::path_statement_word(upper, s.start) != std::string::npos, c.is_path) << c.line;
    }
}

TEST(PathStatement, ANodeIsPresentOnlyAsAWholeEntry) {
    EXPECT_TRUE(sysfiles::path_node_present("PATH=C:\\APP;C:\\DOS", "c:\\app"));
    EXPECT_TRUE(sysfiles::path_node_present("PATH C:\\DOS;C:\\APP", "C:\\APP"));
    EXPECT_FALSE(sysfiles::path_node_present("PATH=C:\\APP\\BIN", "C:\\APP"));
    EXPECT_FALSE(sysfiles::path_node_present("PATH=C:\\APP.OLD", "C:\\APP"));
    // C:\APP ends this entry without being all of it, so a plain substring search would wrongly
    // succeed.
    EXPECT_FALSE(sysfiles::path_node_present("PATH=D:\\C:\\APP", "C:\\APP"));
    EXPECT_TRUE(sysfiles::path_node_present("PATH=C:\\APP\\BIN;C:\\APP;", "C:\\APP"));
}

}  // namespace
}  // namespace kaplore
