// The start-up registration: order, access classes, probe values, @BOOTDRIVE.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "run/run.hpp"
#include "script/context.hpp"
#include "script/reader.hpp"
#include "script/variables.hpp"
#include "support/script_run.hpp"

namespace kaplore {
namespace {

using testing::minimal_project;
using testing::ScriptRun;

// Starts a run on a configured DOS machine, lets opening the script register the built-ins, and
// then inspects the resulting variable table. The constructor hands the base an optional adjust
// function, which changes the machine's configuration, and then opens the script, so the records
// exist before a test body begins. Tests read those records through var or value, walk the table's
// chain, or go on to compile a script that uses them. An open or compile that may carry on gives
// -1, and other results mean the run has ended.
struct Registered : ScriptRun {
    explicit Registered(void (*adjust)(dos::MachineConfig&, const testing::TempDir&) = nullptr,
                        const std::string& body = "")
        : ScriptRun(std::string(minimal_project) + body, "ESC", adjust) {
        // A fatal ASSERT cannot be used in a constructor, so a failed open is recorded here and
        // the test body still runs.
        EXPECT_EQ(open(), -1);
    }
    // The name must be registered: the pointer from var is dereferenced without a check.
    int32_t value(const char* name) { return var(name)->int_value; }
};

TEST(Builtins, RegisteredOnceEachInTheirOrder) {
    Registered r;
    std::vector<std::string> names;
    std::set<std::string> unique;
    // The chain runs in creation order, so a name's index in the vector is its registration
    // position.
    for (auto* v = r.run->ctx->table.variables.get(); v; v = v->next.get()) {
        names.push_back(v->name.c_str());
        // insert_var accepts duplicates, so the set has to catch them: insert reports false in
        // second when the name was already there.
        EXPECT_TRUE(unique.insert(v->name.c_str()).second) << "twice: " << v->name.c_str();
    }
    // Fatal, because the fixed indexes below, up to 80, would read past the end of a shorter
    // vector.
    ASSERT_EQ(names.size(), 96u);
    EXPECT_EQ(names.front(), "@COMTOTAL");
    EXPECT_EQ(names[4], "@OUTDRIVE");
    EXPECT_EQ(names[17], "@BOOTDRIVE");
    EXPECT_EQ(names[55], "REQUIRES_HARDDISK");
    EXPECT_EQ(names[80], "SIMULATE");
    EXPECT_EQ(names.back(), "COMPLETIONTAG");
}

// The flag numbers are sums of var_flags bits: 0 is writable, 2 is constant, 6 is probe (2 + 4)
// and 3 is builtin (1 + 2). @BOOTDRIVE still shows 3 because nothing has looked it up with a
// refresh yet.
TEST(Builtins, TypesAndAccessClasses) {
    Registered r;
    struct Case {
        const char* name;
        int16_t type;
        uint8_t flags;
    } cases[] = {
        {"@OUTDRIVE", vars::type_drive, 0},  {"@SUBDIR", vars::type_dir, 0},
        {"@TRUE", vars::type_integer, 2},    {"@SCRIPTFILE", vars::type_qstring, 2},
        {"@CPU", vars::type_integer, 6},     {"@STARTUPDIR", vars::type_dir, 6},
        {"@MIN", vars::type_integer, 3},     {"@STRINDEX", vars::type_byte, 3},
        {"@WRITE", vars::type_action, 3},    {"@BOOTDRIVE", vars::type_drive, 3},
        {"SIMULATE", vars::type_integer, 0}, {"@STACKER", vars::type_integer, 2},
    };
    for (const auto& c : cases) {
        auto* v = r.var(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->type, c.type) << c.name;
        EXPECT_EQ(v->flags, c.flags) << c.name;
    }
    // The context keeps direct pointers to three records; they must point at the table's own
    // records, not at separate ones.
    auto& ctx = *r.run->ctx;
    EXPECT_EQ(ctx.name_var, r.var("@NAME"));
    EXPECT_EQ(ctx.subdir_var, r.var("@SUBDIR"));
    EXPECT_EQ(ctx.outdrive_var, r.var("@OUTDRIVE"));
}

TEST(Builtins, DefaultMachineValues) {
    Registered r;
    EXPECT_EQ(r.value("@COMTOTAL"), 2);
    EXPECT_EQ(r.value("@LPTTOTAL"), 1);
    EXPECT_EQ(r.value("@TRUE"), 1);
    EXPECT_EQ(r.value("@FALSE"), 0);
    EXPECT_EQ(r.value("@COMPLETIONBAR"), 1);
    EXPECT_EQ(r.value("@CPU"), 486);
    // Memory sizes are in bytes: 640 KB reads as 655360.
    EXPECT_EQ(r.value("@RAMTOTAL"), 640 * 1024);
    EXPECT_EQ(r.value("@EXTAVAIL"), 4096 * 1024);
    EXPECT_EQ(r.value("@OSMAJOR"), 6);
    EXPECT_EQ(r.value("@OSMINOR"), 22);
    EXPECT_EQ(r.value("@NDP"), 1);
    EXPECT_EQ(r.value("@KEYBOARD"), 1);
    EXPECT_EQ(r.value("@ANSISYS"), 0);
    EXPECT_EQ(r.value("@EMMMAJOR"), 0);
    EXPECT_EQ(r.value("@EMMTOTAL"), 0);
    // The card's letter is held as a character code in the integer value.
    EXPECT_EQ(r.value("@VIDEOCARD"), 'V');
    EXPECT_EQ(r.value("@MACHINEID"), 0xFC);
    EXPECT_GT(r.value("@RAMAVAIL"), 0);
    EXPECT_EQ(r.var("@STARTUPDRIVE")->byte_value, 'C');
    EXPECT_STREQ(r.var("@STARTUPDIR")->text(), "\\");
    EXPECT_EQ(r.run->reader->line_number, 1u);
}

void other_machine(dos::MachineConfig& config, const testing::TempDir& dir) {
    config.probes.cpu = 186;
    // A zero entry is a missing port, so one port remains and @COMTOTAL becomes 1.
    config.probes.com_ports = {0, 0x2F8, 0, 0};
    config.probes.ems_kb = 1024;
    config.probes.ems_free_kb = 512;
    config.probes.ems_major = 2;
    config.probes.ems_minor = 1;
    dir.subdir("c/TOOLS");
    // The directory made above is the one this path names on drive C.
    config.cwd = "C:\\TOOLS";
    config.probes.ansi_driver = true;
    config.probes.enhanced_keyboard = false;
    config.probes.coprocessor = false;
    config.drives[6].kind = dos::DriveKind::network;
    config.drives[6].root = dir.subdir("g").string();
}

// Each value differs from the default machine's because of other_machine: CPU 186 is reported as
// 86, and the start directory gains a closing backslash. The EMS sizes are configured as nonzero,
// so the zero totals come from the 2.1 version.
TEST(Builtins, ProbesFollowTheMachine) {
    Registered r(other_machine);
    EXPECT_EQ(r.value("@CPU"), 86);
    EXPECT_EQ(r.value("@COMTOTAL"), 1);
    EXPECT_EQ(r.value("@EMMMAJOR"), 2);
    EXPECT_EQ(r.value("@EMMMINOR"), 1);
    EXPECT_EQ(r.value("@EMMAVAIL"), 0);  // page counts need version 3.0
    EXPECT_EQ(r.value("@EMMTOTAL"), 0);
    EXPECT_STREQ(r.var("@STARTUPDIR")->text(), "\\TOOLS\\");
    EXPECT_EQ(r.value("@ANSISYS"), 1);
    EXPECT_EQ(r.value("@KEYBOARD"), 0);
    EXPECT_EQ(r.value("@NDP"), 0);
    EXPECT_EQ(r.value("@NETBIOS"), 1);
}

void dos33(dos::MachineConfig& config, const testing::TempDir&) {
    config.probes.dos_major = 3;
    config.probes.dos_minor = 30;
    // Set to A so that the 'C' expected later cannot have come from here; the COMSPEC below
    // carries no drive letter either.
    config.probes.boot_drive = 'A';
    config.environment["COMSPEC"] = "\\COMMAND.COM";
}

TEST(Builtins, BootDriveOnFirstLookup) {
    Registered modern;
    auto* boot = modern.var("@BOOTDRIVE");
    // Fetching the record with var does not run its refresh, so the flag is still set here.
    EXPECT_TRUE(boot->has(vars::var_flags::has_refresh));
    // A lookup needs a cursor to read arguments from; -1 says there is no stream, which suits a
    // built-in without arguments.
    script::Cursor nowhere{*modern.run, -1, *modern.run->ctx};
    script::lookup_variable(nowhere, "@BOOTDRIVE");
    EXPECT_EQ(boot->byte_value, 'C');
    EXPECT_FALSE(boot->has(vars::var_flags::has_refresh));

    // @OUTDRIVE changes to A between the two lookups. @Y still gets C, because the first lookup
    // stored its answer and later ones do not compute it again.
    ScriptRun old(std::string(minimal_project) +
                      "@DEFINEVARS\n@DRIVE @X = @BOOTDRIVE\n@ENDVARS\n"
                      "@OUTDRIVE = A\n@DEFINEVARS\n@DRIVE @Y = @BOOTDRIVE\n@ENDVARS\n",
                  "ESC", dos33);
    old.compile();
    EXPECT_EQ(old.var("@X")->byte_value, 'C');  // @OUTDRIVE at the first lookup
    EXPECT_EQ(old.var("@Y")->byte_value, 'C');  // fixed from then on
}

TEST(Builtins, MissingBodyEndsTheRunNamingIt) {
    ScriptRun r(std::string(minimal_project) + "@DEFINEVARS\n@INTEGER @R = (@FAKE)\n@ENDVARS\n");
    ASSERT_EQ(r.open(), -1);
    // The record has to go in after open and before compile_opened, since the body's (@FAKE) is
    // looked up while compiling.
    script::insert_builtin(*r.run, *r.run->ctx, "@FAKE", vars::type_integer, script::builtin_not_available);
    EXPECT_EQ(r.compile_opened(), 0);
    EXPECT_EQ(r.report(), "@FAKE is not available in this build");
}

TEST(Builtins, RequireVariable) {
    Registered r;
    // The lower-case spelling finds the upper-case record; an absent name ends the run by
    // exception and is quoted in the report.
    EXPECT_EQ(script::require_variable(*r.run, *r.run->ctx, "@immediate"), r.var("@IMMEDIATE"));
    EXPECT_THROW(script::require_variable(*r.run, *r.run->ctx, "@NOPE"), run::RunEnded);
    EXPECT_EQ(r.report(), "Nonexistant variable \"@NOPE\" referenced!");
}

}  // namespace
}  // namespace kaplore
