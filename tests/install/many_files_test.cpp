// A plan of several thousand entries in one directory: it fits the default memory budget
// and installs every file (the lookups stay linear, so this runs in a few seconds).
#include <gtest/gtest.h>

#include <cstdio>

#include "install/engine_fixture.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::read_host;

std::string entry_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.TXT", i);
    return name;
}

// 4 KB that start with the file's name.
std::string file_data(int i) {
    auto name = entry_name(i);
    return name + std::string(4096 - name.size(), char('a' + i % 26));
}

TEST(ManyFiles, FiveThousandEntriesInstallUnderTheDefaultBudget) {
    constexpr int count = 5000;
    Distribution d;
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += "@FILE " + entry_name(i) + "\n";
        d.write(d.disk(1) / entry_name(i), file_data(i));
    }
    Outcome o = d.run(project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n" + lines + "@ENDDISK\n", "");
    ASSERT_EQ(o.code, 0) << o.transcript;
    int in_place = 0;
    for (int i = 0; i < count; ++i) {
        auto data = read_host(d.c() / "APP" / entry_name(i));
        in_place += data == file_data(i);
    }
    EXPECT_EQ(in_place, count);
}

}  // namespace
}  // namespace kaplore::engine_test
