// National names and true dates end to end: libraries packed by kaplib from UTF-8 host files
// install to the same UTF-8 names; DOS dates meet host times as the profile's timestamps say.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "install/engine_fixture.hpp"
#include "format/library.hpp"
#include "format/crc.hpp"

namespace kaplore::engine_test {
namespace {

// KAPLIB_BIN, when set, is final: if it names no existing file the result is empty, without a try
// at the build's own kaplib. The caller skips the test on an empty string.
std::string kaplib_binary() {
    const char* bin = std::getenv("KAPLIB_BIN");
    std::string path = bin ? bin : KAPLORE_BINARY_DIR "/kaplib";
    return fs::exists(path) ? path : std::string();
}

// `files` must hold whole lines, the last ended by a newline, or @ENDLIB would join the last @FILE
// line.
std::string library_script(const std::string& library, const std::string& files) {
    return project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@BEGINLIB " + library + "\n" + files + "@ENDLIB\n@ENDDISK\n";
}

TEST(NationalNames, PackedByKaplibFromUtf8FilesInstallToTheSameNames) {
    std::string kaplib = kaplib_binary();
    if (kaplib.empty()) GTEST_SKIP() << "no kaplib binary (KAPLIB_BIN)";
    struct Case {
        int codepage;
        const char* host;       // the file packed, UTF-8
        const char* installed;  // the file installed under C:\APP, UTF-8
        // \x81 is ü in page 437, and \x91\x9b\x86 is æøå in 850, so the match must fold national
        // letters too. A hex escape swallows hex digits that follow it, so the next character must
        // not be one.
        const char* file_line;  // how the script names it (bytes of the code page)
    } cases[] = {
        {437, "MÜNZE.TXT", "MÜNZE.TXT", "@FILE *.TXT\n"},
        {437, "münze2.txt", "MÜNZE2.TXT", "@FILE m\x81nze2.txt\n"},  // named in lower case
        {437, "ÄÖÜÉ.ÑÇÅ", "ÄÖÜÉ.ÑÇÅ", "@FILE *.*\n"},                // nothing but high bytes
        {437, "MÜNZE3.TXT", "MÜNZE3.TXT", "@FILE m\x81*.txt\n"},     // a pattern in lower case
        {850, "ÆØÅ.DAT", "ÆØÅ.DAT", "@FILE \x91\x9b\x86.dat\n"},
    };
    for (const auto& c : cases) {
        Distribution d;
        fs::path sources = d.dir.subdir("sources");
        d.write(sources / c.host, std::string("contents of ") + c.host);
        // Changing into the sources directory lets the file be given by its bare name. The quotes
        // hold as long as no path contains a single quote.
        std::string command = "cd '" + sources.string() + "' && '" + kaplib + "' pack '" +
                              (d.disk(1) / "N.LIB").string() + "' '" + c.host + "' --codepage " +
                              std::to_string(c.codepage) + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.host;
        // The install must use the page of the packing: byte 0x9D is Ø in 850 but a yen sign in
        // 437.
        Outcome o = d.run(library_script("N.LIB", c.file_line), "",
                          [&](dos::MachineConfig& config) { config.codepage = c.codepage; });
        EXPECT_EQ(o.code, 0) << c.host << o.transcript;
        EXPECT_EQ(d.read_c(std::string("APP/") + c.installed), std::string("contents of ") + c.host) << c.host;
    }
}

// One Y answers for each refused name, the one with a control byte and the one with a plus sign.
// MÜNZE.TXT stands behind both and shows that the walk goes on.
TEST(NationalNames, ARefusedNameIsReportedAndTheOthersInstall) {
    Distribution d;
    d.write(d.disk(1) / "R.LIB",
            library_bytes({{"FIRST.TXT", "1"}, {"BAD\x01.TXT", "2"}, {"A+B.TXT", "3"}, {"M\x9aNZE.TXT", "4"}}));
    Outcome o = d.run(library_script("R.LIB", "@FILE *.TXT\n"), "Y Y");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c("APP/FIRST.TXT"), "1");
    EXPECT_EQ(d.read_c("APP/MÜNZE.TXT"), "4");
    EXPECT_NE(o.transcript.find("File damage has been detected."), std::string::npos) << o.transcript;
    EXPECT_NE(o.rows.find("Skipping: BAD?.TXT"), std::string::npos) << o.rows;
    EXPECT_NE(o.rows.find("Skipping: A+B.TXT"), std::string::npos) << o.rows;
    // Comparing the whole directory would also reveal a refused member written under an altered
    // name. directory_iterator gives no fixed order, hence the sort.
    std::vector<std::string> installed;
    for (const auto& entry : fs::directory_iterator(d.c() / "APP")) installed.push_back(entry.path().filename());
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(installed, (std::vector<std::string>{"FIRST.TXT", "MÜNZE.TXT"}));

    // Answering N ends the run at the refused member.
    Distribution n;
    n.write(n.disk(1) / "R.LIB", library_bytes({{"BAD\x01.TXT", "2"}, {"LAST.TXT", "4"}}));
    Outcome ended = n.run(library_script("R.LIB", "@FILE *.TXT\n"), "N");
    EXPECT_NE(ended.code, 0) << ended.transcript;
    EXPECT_EQ(n.read_c("APP/LAST.TXT"), "<missing>");
}

// A library of one member stamped `date` and `time`.
std::string stamped_library(const std::string& name, uint16_t date, uint16_t time) {
    const std::string data = "dated";
    format::SubfileHeader h;
    h.name = name;
    h.date = date;
    h.time = time;
    // Stored data is kept unchanged, so both sizes are 5 and one checksum serves both fields.
    h.stored_size = h.expanded_size = uint32_t(data.size());
    h.crc_stored = h.crc_expanded = format::updcrc(format::crc_start, data.data(), data.size());
    h.technique = format::technique_stored;
    auto bytes = format::encode_subfile_header(h);
    return std::string(bytes.begin(), bytes.end()) + data;
}

// Gives 0 when stat fails, which is 1970, so a missing file fails the comparisons with the time of
// writing.
std::time_t host_mtime(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// A zone away from UTC, so that local and utc differ.
class InAZone : public ::testing::Test {
protected:
    // The old value is copied into a string because setenv may invalidate the pointer from getenv;
    // an empty saved_ makes TearDown unset TZ. tzset makes the C library take up the change.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "EST5EDT", 1);
        ::tzset();
    }
    void TearDown() override {
        if (saved_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", saved_.c_str(), 1);
        ::tzset();
    }
    std::string saved_;
};

TEST_F(InAZone, ZeroAndImpossibleDatesLeaveTheTimeOfWriting) {
    struct Case {
        const char* what;
        // Years since 1980 start at bit 9, the month at bit 5, the day at bit 0. In the last row
        // each field is in range by itself; it is the calendar that rules out 30 February 1993.
        uint16_t date;
    } cases[] = {
        {"zero", 0},
        {"month 13", uint16_t(13 << 9 | 13 << 5 | 4)},
        {"day 0", uint16_t(13 << 9 | 5 << 5 | 0)},
        {"30 February", uint16_t(13 << 9 | 2 << 5 | 30)},
    };
    for (const auto& c : cases) {
        for (auto mode : {dos::Timestamps::local, dos::Timestamps::utc}) {
            Distribution d;
            d.write(d.disk(1) / "D.LIB", stamped_library("DATED.TXT", c.date, member_time));
            std::time_t before = std::time(nullptr);
            Outcome o = d.run(library_script("D.LIB", "@FILE DATED.TXT\n"), "",
                              [&](dos::MachineConfig& config) { config.timestamps = mode; });
            EXPECT_EQ(o.code, 0) << c.what << o.transcript;
            // The lower bound catches a date that was normalised instead of refused: mktime would
            // turn 30 February 1993 into 2 March 1993, long before `before`.
            std::time_t written = host_mtime(d.c() / "APP" / "DATED.TXT");
            // A second either side: file times and time() may come from clocks of different
            // grain, which straddle a second's edge apart.
            EXPECT_GE(written, before - 1) << c.what;
            EXPECT_LE(written, std::time(nullptr) + 1) << c.what;
        }
    }
}

TEST_F(InAZone, AValidDateRoundTripsExactlyInEachMode) {
    // Seconds are stored halved, 58 as 29, so an odd second could not come back exactly. The words
    // are 0x1CEF and 0x4D3D.
    const uint16_t date = uint16_t(14 << 9 | 7 << 5 | 15),
                   time = uint16_t(9 << 11 | 41 << 5 | 58 / 2);  // 1994-07-15 09:41:58
    std::tm fields{};
    fields.tm_year = 94, fields.tm_mon = 6, fields.tm_mday = 15;
    fields.tm_hour = 9, fields.tm_min = 41, fields.tm_sec = 58;
    // -1 lets mktime work out daylight time itself. In July EST5EDT is four hours behind UTC, so
    // as_local is as_utc plus 14400 seconds.
    fields.tm_isdst = -1;
    // Copied before mktime runs, because mktime writes back into its argument, tm_isdst included.
    std::tm utc_fields = fields;
    const std::time_t as_local = std::mktime(&fields), as_utc = timegm(&utc_fields);
    ASSERT_NE(as_local, as_utc);
    struct Case {
        dos::Timestamps mode;
        const char* what;
    } cases[] = {{dos::Timestamps::local, "local"}, {dos::Timestamps::utc, "utc"}, {dos::Timestamps::none, "none"}};
    for (const auto& c : cases) {
        Distribution d;
        d.write(d.disk(1) / "D.LIB", stamped_library("DATED.TXT", date, time));
        std::time_t before = std::time(nullptr);
        Outcome o = d.run(library_script("D.LIB", "@FILE DATED.TXT\n"), "",
                          [&](dos::MachineConfig& config) { config.timestamps = c.mode; });
        ASSERT_EQ(o.code, 0) << c.what << o.transcript;
        std::time_t host = host_mtime(d.c() / "APP" / "DATED.TXT");
        if (c.mode == dos::Timestamps::none) {
            EXPECT_GE(host, before) << "none leaves the time of writing";
            continue;
        }
        EXPECT_EQ(host, c.mode == dos::Timestamps::local ? as_local : as_utc) << c.what;
        // Checks the way back from host time to DOS fields: the date fills the high half, giving
        // 0x1CEF4D3D.
        EXPECT_EQ(d.stamp("C:\\APP\\DATED.TXT"), uint32_t(date) << 16 | time) << c.what << ": read back through DOS";
    }
}

}  // namespace
}  // namespace kaplore::engine_test
