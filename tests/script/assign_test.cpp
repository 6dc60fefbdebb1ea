// Assignments, declarations and directory normalisation, run as scripts.
#include <gtest/gtest.h>

#include <string>

#include "support/script_run.hpp"
#include "vars/variable.hpp"

namespace kaplore {
namespace {

using testing::minimal_project;
using testing::ScriptRun;

constexpr const char* declarations =
    "@DEFINEVARS\n"
    "@INTEGER @I\n@INTEGER @J = 9\n@BYTE @B\n@QSTRING @T = \"text\"\n@DIR @D\n@DRIVE @V\n"
    "@ENDVARS\n";

// The project and the declarations always come first, so a body can use @I, @J, @B, @T, @D and @V
// at once, and declaring one of them again is an error.
struct Script : ScriptRun {
    explicit Script(const std::string& body, const std::string& keys = "ESC",
                    void (*adjust)(dos::MachineConfig&, const testing::TempDir&) = nullptr)
        : ScriptRun(std::string(minimal_project) + declarations + body, keys, adjust) {}
};

// K multiplies by 1024 but M by 1024000, so 2M gives 2048000. The last two cases pin a bare number
// that runs into the end of the script: without a newline after it the variable gets -1, while -7
// followed by a newline keeps its value. A suffix or a closing parenthesis ends the number as
// well, so 5K needs no newline.
TEST(Assignment, IntegerForms) {
    struct Case {
        const char* statement;
        int32_t value;
    } cases[] = {
        {"@I = 5K", 5120}, {"@I = 2M", 2048000}, {"@I = -7\n", -7},  {"@i = (3 + 4 * 2)", 11},
        {"@I = @J", 9},    {"@I = @TRUE", 1},    {"@I = ('A')", 65}, {"@I = 2147483647\n", INT32_MAX},
        {"@I = 5", -1}, {"@I = -7", -1},
    };
    for (const auto& c : cases) {
        Script r(c.statement);
        // compile() returns -1 for success and 0 for failure, the reverse of what a reader may
        // expect; report() then holds the message.
        EXPECT_EQ(r.compile(), -1) << c.statement << ": " << r.report();
        EXPECT_EQ(r.var("@I")->int_value, c.value) << c.statement;
    }
}

TEST(Assignment, UnparenthesisedExpressionLeavesTheRest) {
    Script r("@I = 3 + 4\n");
    EXPECT_EQ(r.compile(), 0);
    EXPECT_EQ(r.var("@I")->int_value, 3);
    EXPECT_EQ(r.report(), "Line: 15 Syntax Error: \n\"+\" was not expected");
}

TEST(Assignment, ByteWrapsToEightBits) {
    // 300 - 256 = 44. The second statement reads @B back through an expression to show that the
    // wrapped value is what was stored.
    Script r("@B = 300\n@I = (@B)\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.var("@B")->byte_value, 44);
    EXPECT_EQ(r.var("@I")->int_value, 44);
}

// A directory loses its drive letter, everything from the semicolon on and the blanks before it,
// is put in upper case, and gets a backslash at both ends: "d:\Apps\Tool   ; note" becomes
// "\APPS\TOOL\". Empty text gives the root. Backslashes are doubled twice here, once for C++ and
// once for the script.
TEST(Assignment, StringsAndDirectories) {
    struct Case {
        const char* statement;
        const char* variable;
        const char* text;
    } cases[] = {
        {"@T = @T", "@T", "text"},
        {"@T = \"new @J\"", "@T", "new 9"},
        {"@D = \"d:\\\\Apps\\\\Tool   ; note\"", "@D", "\\APPS\\TOOL\\"},
        {"@D = \"c:\\\\games\\\\fly\"", "@D", "\\GAMES\\FLY\\"},
        {"@D = \"temp ;scratch\"", "@D", "\\TEMP\\"},
        {"@D = \"\\\\\"", "@D", "\\"},
        {"@D = \"\"", "@D", "\\"},
        {"@D = @T", "@D", "\\TEXT\\"},
    };
    for (const auto& c : cases) {
        Script r(c.statement);
        EXPECT_EQ(r.compile(), -1) << c.statement << ": " << r.report();
        EXPECT_STREQ(r.var(c.variable)->text(), c.text) << c.statement;
    }
}

void drives_c_and_e(dos::MachineConfig& config, const testing::TempDir& dir) {
    // Index 4 is E:, counting from A: as 0. D: is left out on purpose, so that the walk has a gap
    // to cross.
    config.drives[4].kind = dos::DriveKind::hard;
    config.drives[4].root = dir.subdir("e").string();
}

// The letter is put in upper case and then lowered until a drive is present: Z stops at E, and D
// finds nothing and stops at C. From B no drive is found, and the walk ends on '@', the character
// just before 'A'. The variable holds the letter itself, not a drive number.
TEST(Assignment, DriveLettersWalkDownToAPresentDrive) {
    struct Case {
        const char* statement;
        char letter;
    } cases[] = {
        {"@V = Z", 'E'},         {"@V = e", 'E'},     {"@V = D", 'C'},
        {"@V = @OUTDRIVE", 'C'}, {"@V = ('z')", 'E'}, {"@V = B", '@'},
    };
    for (const auto& c : cases) {
        Script r(c.statement, "ESC", drives_c_and_e);
        EXPECT_EQ(r.compile(), -1) << c.statement << ": " << r.report();
        EXPECT_EQ(r.var("@V")->byte_value, c.letter) << c.statement;
    }
}

// The texts are compared exactly, line break and spacing included. An unknown variable is reported
// without the "Line:" prefix that the syntax errors carry.
TEST(Assignment, Messages) {
    struct Case {
        const char* statement;
        const char* report;
    } cases[] = {
        {"@NOSUCH = 1", "Illegal variable reference: \"@NOSUCH\""},
        {"@TRUE = 0", "Line: 15 Syntax Error: \n\"Setting read-only variable @TRUE\" was not expected"},
        {"@CPU = 286", "Line: 15 Syntax Error: \n\"Setting read-only variable @CPU\" was not expected"},
        {"@I = @T", "Line: 15 Syntax Error: \n\"An integer or byte variable\" expected but not found"},
        {"@I = @ENDIF", "Line: 15 Syntax Error: \n\"@ENDIF\" was not expected"},
        {"@I = @NONE", "Line: 15 Syntax Error: \n\"@NONE\" was not expected"},
        {"@I = x", "Line: 15 Syntax Error: \n\"Character 'x'in rvalue for @Integer assignment\" was not expected"},
        {"@T = @I", "Line: 15 Syntax Error: \n\"@QString type variable\" expected but not found"},
        {"@T = 5", "Line: 15 Syntax Error: \n\"Definition for @T\" expected but not found"},
        {"@D = @I", "Line: 15 Syntax Error: \n\"@Dir or @QString type variable\" expected but not found"},
        {"@D = 5", "Line: 15 Syntax Error: \n\"A subdirectory\" expected but not found"},
        {"@V = @I", "Line: 15 Syntax Error: \n\"A drive variable\" expected but not found"},
        {"@V = 5", "Line: 15 Syntax Error: \n\"A drive letter or a legal drive specifier\" expected but not found"},
    };
    for (const auto& c : cases) {
        Script r(std::string(c.statement) + "\n");
        EXPECT_EQ(r.compile(), 0) << c.statement;
        EXPECT_EQ(r.report(), c.report) << c.statement;
    }
}

TEST(Declarations, NamesTypesAndErrors) {
    // A name runs up to the next white space, so "@X=5" is a variable of that very name, whereas
    // the spaced "@J = 9" above sets a value. Names are stored in upper case: @count is found as
    // @COUNT. The line that opens with quoted text declares @Q as a string.
    Script r("@DEFINEVARS\n@Integer @count\n@QSTRING @X=5\n\"ignored\" @Q\nL @LB\n@ENDVARS\n@COUNT = 4\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.var("@COUNT")->int_value, 4);
    EXPECT_EQ(r.var("@X=5")->type, vars::type_qstring);
    EXPECT_EQ(r.var("@Q")->type, vars::type_qstring);
    EXPECT_EQ(r.var("@LB")->type, vars::type_byte);

    Script twice("@DEFINEVARS\n@INTEGER @I\n@ENDVARS\n");
    EXPECT_EQ(twice.compile(), 0);
    EXPECT_EQ(twice.report(), "Creating duplicate variable with the name @I");

    Script open("@DEFINEVARS\n@INTEGER @K\n");
    EXPECT_EQ(open.compile(), 0);
    EXPECT_EQ(open.report(), "Line: 17 Syntax Error: \n\"End of file\" was not expected");

    Script nameless("@DEFINEVARS\n@INTEGER");
    EXPECT_EQ(nameless.compile(), 0);
    EXPECT_EQ(nameless.report(), "Line: 16 Syntax Error: \n\"variable identifier\" expected but not found");

    // @IF also works inside a declaration block, and a variable in the branch not taken does not
    // exist at all, so looking it up gives null.
    Script conditional("@DEFINEVARS\n@IF (0)\n@INTEGER @NO\n@ENDIF\n@INTEGER @YES\n@ENDVARS\n");
    EXPECT_EQ(conditional.compile(), -1) << conditional.report();
    EXPECT_EQ(conditional.var("@NO"), nullptr);
    EXPECT_NE(conditional.var("@YES"), nullptr);
}

TEST(Simulate, ProbesOnlyInsideTheBlock) {
    // The assignment to @CPU is refused outside such a block, as Messages shows. The value set
    // inside outlives the block, which the @IF after it depends on, while the SIMULATE variable is
    // back at 0.
    Script r("@SIMULATE\n@CPU = 286\n@ENDSIMULATE\n@IF (@CPU == 286)\n@I = 1\n@ENDIF\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.var("@CPU")->int_value, 286);
    EXPECT_EQ(r.var("@I")->int_value, 1);
    EXPECT_EQ(r.var("SIMULATE")->int_value, 0);

    // The block opens up probed values such as @CPU but not constants: @TRUE stays read-only even
    // here.
    Script constant("@SIMULATE\n@TRUE = 0\n@ENDSIMULATE\n");
    EXPECT_EQ(constant.compile(), 0);
    EXPECT_EQ(constant.report(), "Line: 16 Syntax Error: \n\"Setting read-only variable @TRUE\" was not expected");

    Script open("@SIMULATE\n@CPU = 86\n");
    EXPECT_EQ(open.compile(), 0);
    EXPECT_EQ(open.report(), "Line: 17 Syntax Error: \n\"End of file\" was not expected");
}

}  // namespace
}  // namespace kaplore
