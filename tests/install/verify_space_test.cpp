// End to end: the check of installed files against their CRC, and the disk space check.
#include <gtest/gtest.h>

#include <span>

#include "install/engine_fixture.hpp"
#include "format/library.hpp"
#include "format/crc.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::contains;

// The library with the first member's expanded-data CRC changed (its header check made good).
std::string with_wrong_expanded_crc(std::string lib) {
    // XOR with a non-zero constant changes the byte whatever it held, so the recorded CRC cannot
    // come out right by chance.
    lib[18] = char(lib[18] ^ 0x5A);
    // The header check covers the 37 bytes at offsets 2 to 38 and is stored high byte first at 39
    // and 40. It has to be worked out after the change above; otherwise the header's own check
    // would disagree and the test would no longer be about the expanded data.
    uint16_t check = format::updcrc(format::crc_start, lib.data() + 2, 37);
    lib[39] = char(check >> 8);
    lib[40] = char(check & 0xFF);
    return lib;
}

// The damaged member comes first, so GOOD.TXT shows what happened next: it is installed after a
// skip and absent after an abort.
const char* const two_members = R"(@DEFINEDISK
@LABEL = "Disk 1"
@BEGINLIB FILES.LIB
@FILE BAD.DAT
@FILE GOOD.TXT
@ENDLIB
@ENDDISK
)";

struct DamageCase {
    const char* title;
    const char* keys;
    bool skipped;  // else the run ends
};

// Only the TEST_P bodies use this fixture and may call GetParam(). The plain TEST(Damage, ...)
// cases share the name but derive from ::testing::Test, and the parametrised ones run under the
// prefix "Answers/".
class Damage : public ::testing::TestWithParam<DamageCase> {
protected:
    // Y skips BAD.DAT and installs GOOD.TXT; N ends the run.
    static void expect_skipped_or_ended(const Outcome& o, const Distribution& d, const std::string& good) {
        if (GetParam().skipped) {
            EXPECT_EQ(o.code, 0);
            EXPECT_TRUE(contains(o.rows, "Skipping: BAD.DAT")) << o.rows;
            EXPECT_EQ(d.read_c("APP/GOOD.TXT"), good);
        } else {
            EXPECT_TRUE(contains(o.transcript, "Execution terminated."));
        }
    }
};

TEST_P(Damage, ADamagedDecompressedFileAsksToSkipItOrAbort) {
    Distribution d;
    std::string bad = sample_text(5000, 1), good = sample_text(300, 2);
    // The packed data itself is intact and only the CRC recorded for it is wrong. The mismatch can
    // therefore show only once the data has been expanded, which is why BAD.DAT is expected on C:
    // with its full, correct content whichever answer is given.
    d.write(d.disk(1) / "FILES.LIB",
            with_wrong_expanded_crc(library_bytes({{"BAD.DAT", bad, true}, {"GOOD.TXT", good, false}})));
    Outcome o = d.run(project() + two_members, GetParam().keys);
    EXPECT_TRUE(contains(o.transcript, "File damage has been detected.  You may either skip this file and"));
    EXPECT_TRUE(contains(o.transcript, "Do you wish to skip this file (Y/N)?"));
    expect_skipped_or_ended(o, d, good);
    if (!GetParam().skipped) EXPECT_EQ(d.read_c("APP/GOOD.TXT"), "<missing>");
    EXPECT_EQ(d.read_c("APP/BAD.DAT"), bad);  // the file written stays
}

INSTANTIATE_TEST_SUITE_P(Answers, Damage,
                         ::testing::Values(DamageCase{"Skip", "Y", true}, DamageCase{"Abort", "N ENTER", false}),
                         [](const auto& info) { return std::string(info.param.title); });

// Here the expected CRC comes from the script's @CRC line instead of a library header, since
// PLAIN.TXT lies on the disk as a plain file. Answering Y skips it, and the run still ends with
// code 0.
TEST(Damage, ACopiedFileIsCheckedAgainstTheCrcOfTheScript) {
    Distribution d;
    d.write(d.disk(1) / "PLAIN.TXT", "plain text\r\n");
    std::string script = project() + R"(@DEFINEDISK
@LABEL = "Disk 1"
@FILE PLAIN.TXT
    @CRC 4660
@ENDDISK
)";
    Outcome o = d.run(script, "Y");
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(contains(o.transcript, "File damage has been detected."));
}

TEST(Damage, ABlockThatFailsItsCheckEndsTheRun) {
    Distribution d;
    std::string lib = library_bytes({{"BAD.DAT", sample_text(20000, 3), true}});
    // The header fills the first 41 bytes, so this flips one bit 100 bytes into the compressed
    // data. Unlike a wrong expanded-data CRC, this ends the run with "Corrupt input file", and the
    // partly written output must be gone afterwards.
    lib[41 + 100] = char(lib[41 + 100] ^ 0x01);
    d.write(d.disk(1) / "FILES.LIB", lib);
    std::string script =
        project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@BEGINLIB FILES.LIB\n@FILE BAD.DAT\n@ENDLIB\n@ENDDISK\n";
    Outcome o = d.run(script, "ESC ENTER");
    EXPECT_TRUE(contains(o.transcript, "Corrupt input file")) << o.transcript;
    EXPECT_EQ(d.read_c("APP/BAD.DAT"), "<missing>");  // no half-written file is left
}

// The library with the first member's expanded size changed (its header check made good).
std::string with_expanded_size(const std::string& lib, uint32_t size) {
    format::SubfileHeader h;
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(lib.data()), format::subfile_header_size);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A header that
    // fails to decode is reported, but the function carries on.
    EXPECT_EQ(format::decode_subfile_header(bytes, h), format::HeaderProblem::none);
    h.expanded_size = size;
    auto header = format::encode_subfile_header(h);
    // Only the header is encoded anew; the member's data and the members after it are appended
    // unchanged, so their offsets stay the same.
    return std::string(header.begin(), header.end()) + lib.substr(format::subfile_header_size);
}

// A stored member is not compressed, so its two sizes must agree; here 400 bytes are stored and
// the header claims 500. Both figures are in the header, and in contrast to the CRC case no
// BAD.DAT may be found on C: after either answer.
TEST_P(Damage, AStoredMemberWhoseSizesDifferIsDamagedAndNeverWritten) {
    Distribution d;
    std::string bad = sample_text(400, 4), good = sample_text(300, 2);
    std::string lib = library_bytes({{"BAD.DAT", bad, false}, {"GOOD.TXT", good, false}});
    d.write(d.disk(1) / "FILES.LIB", with_expanded_size(lib, uint32_t(bad.size() + 100)));
    Outcome o = d.run(project() + two_members, GetParam().keys);
    EXPECT_TRUE(contains(o.transcript, "File damage has been detected.  You may either skip this file and"));
    expect_skipped_or_ended(o, d, good);
    EXPECT_EQ(d.read_c("APP/BAD.DAT"), "<missing>");
}

TEST(Stop, ASignalDuringDecompressionLeavesNoCutFile) {
    Distribution d;
    std::string big = sample_text(600000, 5);
    d.write(d.disk(1) / "FILES.LIB", library_bytes({{"BIG.DAT", big, true}}));
    // The stop is tied to this text on the screen, so it arrives once the member has been started.
    // The 600000 bytes give the expansion enough work to be caught part way.
    d.stop_when = "Decompressing: BIG.DAT";
    std::string script =
        project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@BEGINLIB FILES.LIB\n@FILE BIG.DAT\n@ENDLIB\n@ENDDISK\n";
    Outcome o = d.run(script, "");
    // 143 is 128 plus 15, the usual exit status for a process ended by SIGTERM.
    EXPECT_EQ(o.code, 143) << o.transcript;
    EXPECT_EQ(d.read_c("APP/BIG.DAT"), "<missing>");
}

struct SpaceCase {
    uint32_t required;
    bool passes;
};

class Space : public ::testing::TestWithParam<SpaceCase> {};

// C: has 10240 bytes free; an existing file of 5120 bytes will be overwritten.
TEST_P(Space, FreePlusOverwrittenBytesMustCoverTheRequirement) {
    Distribution d;
    d.write(d.disk(1) / "BIG.DAT", std::string(6000, 'x'));
    d.write(d.c() / "APP" / "BIG.DAT", std::string(5120, 'o'));
    // The check weighs the size claimed by @SIZE, not the 6000 bytes the file really has: those
    // would fit in the free space in both cases, yet a claim of 16384 is refused.
    std::string script = project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE BIG.DAT\n@SIZE " +
                         std::to_string(GetParam().required) + "\n@ENDDISK\n";
    Outcome o = d.run(script, "ESC ENTER", [](dos::MachineConfig& config) {
        config.drives[2].total_bytes = 1000000;
        config.drives[2].free_bytes = 10240;
    });
    if (GetParam().passes) {
        EXPECT_EQ(o.code, 0) << o.transcript;
        EXPECT_EQ(d.read_c("APP/BIG.DAT"), std::string(6000, 'x'));
        return;
    }
    EXPECT_TRUE(contains(o.transcript, "The disk in output drive C: does not have enough space.")) << o.transcript;
    EXPECT_TRUE(contains(o.transcript, "The minimum required free space is " + std::to_string(GetParam().required)));
    EXPECT_TRUE(contains(o.transcript, "Drive C: has only 10240 bytes currently free,"));
    EXPECT_TRUE(contains(o.transcript, "plus 5120 bytes of files that will be overwritten."));
    EXPECT_TRUE(contains(o.transcript, "only install part of this product."));
    // The refusal comes before the old file is touched, so its 5120 bytes are still there.
    EXPECT_EQ(d.read_c("APP/BIG.DAT"), std::string(5120, 'o'));
}

// The limit is 10240 free plus 5120 overwritten, 15360 bytes in all: 14336 lies below it and 16384
// above. Without counting the overwritten file, 14336 would fail too.
INSTANTIATE_TEST_SUITE_P(Requirements, Space, ::testing::Values(SpaceCase{14336, true}, SpaceCase{16384, false}));

TEST(Space, TheProjectRequirementReplacesTheSizes) {
    Distribution d;
    d.write(d.disk(1) / "A.TXT", "a");
    // A.TXT is a single byte and would fit easily, so a refusal that names 20000 bytes can only
    // come from the project's @REQUIRES.
    std::string script = project("@REQUIRES 20000\n") + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE A.TXT\n@ENDDISK\n";
    Outcome o = d.run(script, "ESC ENTER", [](dos::MachineConfig& config) {
        config.drives[2].total_bytes = 1000000;
        config.drives[2].free_bytes = 10240;
    });
    EXPECT_TRUE(contains(o.transcript, "The minimum required free space is 20000 bytes.")) << o.transcript;
}

}  // namespace
}  // namespace kaplore::engine_test
