// National names on host directories: a UTF-8 host name is its code page's bytes to DOS, found,
// listed and created under the same UTF-8 name; upper-casing follows the code page.
#include "dos_fixture.hpp"

#include "dos/codepage.hpp"

namespace kaplore::dos::testing {
namespace {

class National : public DosTest {
protected:
    std::vector<std::string> listing(const std::string& pattern) {
        FindData found;
        std::vector<std::string> names;
        for (auto e = m().find_first(pattern, 0, found); e == ok; e = m().find_next(found)) names.push_back(found.name);
        return names;
    }
};

TEST_F(National, HostUtf8NamesAreCodePageNamesBothWays) {
    struct Case {
        int codepage;
        const char* host;       // the host file, UTF-8
        const char* dos;        // as find first lists it
        const char* opened_as;  // a lower-case spelling that finds it
        const char* created;    // a new DOS name, and the host name it is created as
        const char* created_host;
    } cases[] = {
        {437, "MÜNZE.TXT", "M\x9aNZE.TXT", "m\x81nze.txt",
         "\x81"
         "BER.TXT",
         "ÜBER.TXT"},
        {437, "façade.txt",
         "FA\x80"
         "ADE.TXT",
         "fa\x87"
         "ade.txt",
         "\x8e\x99\x9a.\x90", "ÄÖÜ.É"},
        {850, "ÆØÅ.DAT", "\x92\x9d\x8f.DAT", "\x91\x9b\x86.dat", "\x91.DAT", "Æ.DAT"},
    };
    for (const auto& c : cases) {
        fs::remove_all(host("c"));
        put(std::string("c/") + c.host, "national");
        config.codepage = c.codepage;
        boot();
        EXPECT_EQ(listing("C:\\*.*"), std::vector<std::string>{c.dos}) << c.host;
        std::string text;
        EXPECT_EQ(read_file(c.opened_as, text), ok) << c.host;
        EXPECT_EQ(text, "national");
        ASSERT_EQ(write_file(c.created, "new"), ok) << c.created;
        EXPECT_EQ(slurp(std::string("c/") + c.created_host), "new") << c.created_host;
        EXPECT_EQ(listing(c.created), std::vector<std::string>{m().codepage().upper(c.created)});
    }
}

TEST_F(National, ANameTheCodePageCannotHoldStaysInvisible) {
    put("c/ÆØÅ.DAT", "x");  // 437 has no Ø
    put("c/Å.DAT", "y");
    EXPECT_EQ(listing("C:\\*.*"), std::vector<std::string>{"\x8f.DAT"});
}

}  // namespace
}  // namespace kaplore::dos::testing
