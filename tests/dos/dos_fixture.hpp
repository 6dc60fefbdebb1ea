// A fresh host directory per test, with helpers to lay out host files and build machines
// over them.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dos/machine.hpp"

namespace kaplore::dos::testing {

namespace fs = std::filesystem;

// A test changes config and lays out host files first, then reaches the machine through m(), which
// builds it on first use. After a later change to config it has to call boot() again.
class DosTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the X's in place, so the pattern must be a writable string and holds
        // the real name afterwards.
        std::string pattern = (fs::temp_directory_path() / "kaplore-dos-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Resolves symbolic links, so the paths from host() are real ones.
        base = fs::canonical(pattern);
        fs::create_directories(base / "c");
        config.drives[2].kind = DriveKind::hard;
        config.drives[2].root = (base / "c").string();
        config.virtual_clock = true;
        config.program = "C:\\KAPLORE.EXE";
    }
    void TearDown() override {
        // The machine goes first, so that nothing is still working in the tree while it is
        // deleted.
        machine.reset();
        std::error_code ec;
        // Read-only files and directories must not stop the clean-up.
        for (auto& e : fs::recursive_directory_iterator(base, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        // The error code overload does not throw, so a failed clean-up does not fail the test.
        fs::remove_all(base, ec);
    }

    // Builds the machine from `config` (after the test adjusted it).
    Machine& boot() {
        // The new machine is built while the old one still exists; then the old one is destroyed,
        // and its handles and critical handler with it.
        machine = std::make_unique<Machine>(config);
        return *machine;
    }
    Machine& m() { return machine ? *machine : boot(); }

    fs::path host(const std::string& relative) const { return base / relative; }
    void put(const std::string& relative, const std::string& text) const {
        fs::create_directories(host(relative).parent_path());
        std::ofstream(host(relative), std::ios::binary) << text;
    }
    // A missing file gives an empty string, so tests that care check for existence as well.
    std::string slurp(const std::string& relative) const {
        std::ifstream in(host(relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Makes the host folder of each disk and replaces any earlier list. inserted is an index into
    // media, or -1 for an empty drive.
    void add_floppy(int drive, std::vector<std::string> media, int inserted) {
        config.drives[drive].kind = DriveKind::floppy;
        config.drives[drive].media.clear();
        for (auto& medium : media) {
            fs::create_directories(host(medium));
            config.drives[drive].media.push_back(host(medium).string());
        }
        config.drives[drive].inserted = inserted;
    }

    // DOS-level helpers: whole-file write and read through handles.
    uint16_t write_file(const std::string& path, const std::string& text) {
        int h = -1;
        if (auto e = m().create(path, 0, h)) return e;
        std::size_t n = 0;
        auto e = m().write(h, text.data(), text.size(), n);
        m().close(h);
        return e;
    }
    uint16_t read_file(const std::string& path, std::string& text) {
        int h = -1;
        if (auto e = m().open(path, open_mode::read, h)) return e;
        // One read of at most 65536 bytes; a longer file would be cut there. If the open fails,
        // text keeps its old value.
        text.assign(1 << 16, '\0');
        std::size_t got = 0;
        auto e = m().read(h, text.data(), text.size(), got);
        text.resize(got);
        m().close(h);
        return e;
    }

    fs::path base;
    MachineConfig config;
    std::unique_ptr<Machine> machine;
};

}  // namespace kaplore::dos::testing
