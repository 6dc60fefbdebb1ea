// Names found without listing the directory: what the host changes behind the machine's back
// shows once the directory's time moves, and the machine's own changes show at once.
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <vector>

#include "dos_fixture.hpp"

namespace kaplore::dos::testing {
namespace {

class NameIndex : public DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        put("c/APP/KEEP.TXT", "keep");
        boot();
    }
    bool found(const std::string& path, std::string* name = nullptr) {
        FindData data;
        if (m().find_first(path, 0, data) != ok) return false;
        if (name) *name = data.name;
        return true;
    }
    // What a host program does between two DOS calls: the directory's time moves.
    void touch_app() {
        auto dir = host("c/APP");
        fs::last_write_time(dir, fs::last_write_time(dir) - std::chrono::seconds(10));
    }
};

TEST_F(NameIndex, AHostFileMadeDuringTheRunIsSeenOnceTheDirectoryTimeMoves) {
    EXPECT_FALSE(found("C:\\APP\\LATE.TXT"));
    put("c/APP/late.txt", "late");  // not upper case: only the index can know it
    touch_app();
    std::string name, text;
    EXPECT_TRUE(found("C:\\APP\\LATE.TXT", &name));
    EXPECT_EQ(name, "LATE.TXT");
    EXPECT_EQ(read_file("C:\\APP\\LATE.TXT", text), ok);
    EXPECT_EQ(text, "late");
    EXPECT_TRUE(found("C:\\APP\\L*.*", &name));  // a listing reads the same index
    EXPECT_EQ(name, "LATE.TXT");

    fs::remove(host("c/APP/late.txt"));
    touch_app();
    EXPECT_FALSE(found("C:\\APP\\LATE.TXT"));
    EXPECT_FALSE(found("C:\\APP\\L*.*"));
    EXPECT_TRUE(found("C:\\APP\\KEEP.TXT"));
}

TEST_F(NameIndex, TheMachinesOwnRenamesAndDeletesShowAtOnce) {
    put("c/APP/Mixed.Txt", "m");
    put("c/APP/gone.txt", "g");
    touch_app();
    EXPECT_TRUE(found("C:\\APP\\MIXED.TXT"));
    EXPECT_EQ(m().rename("C:\\APP\\MIXED.TXT", "C:\\APP\\OTHER.TXT"), ok);
    EXPECT_FALSE(found("C:\\APP\\MIXED.TXT"));
    EXPECT_TRUE(found("C:\\APP\\OTHER.TXT"));
    EXPECT_TRUE(fs::exists(host("c/APP/OTHER.TXT")));

    EXPECT_EQ(m().remove("C:\\APP\\GONE.TXT"), ok);
    EXPECT_FALSE(found("C:\\APP\\GONE.TXT"));
    EXPECT_FALSE(fs::exists(host("c/APP/gone.txt")));

    EXPECT_EQ(write_file("C:\\APP\\NEW.TXT", "n"), ok);
    EXPECT_EQ(m().mkdir("C:\\APP\\SUB"), ok);
    std::string name;
    EXPECT_TRUE(found("C:\\APP\\NEW.TXT", &name));
    EXPECT_EQ(name, "NEW.TXT");
    FindData data;
    EXPECT_EQ(m().find_first("C:\\APP\\SUB", attr::directory, data), ok);
}

// The index takes its stamp after the machine's own change from the next look: a host change
// made between the two still shows.
TEST_F(NameIndex, AHostChangeRightAfterTheMachinesOwnShowsInTheNextCall) {
    EXPECT_FALSE(found("C:\\APP\\LATE.TXT"));
    EXPECT_EQ(write_file("C:\\APP\\NEW.TXT", "n"), ok);
    put("c/APP/late.txt", "late");
    touch_app();
    EXPECT_TRUE(found("C:\\APP\\LATE.TXT"));
    EXPECT_TRUE(found("C:\\APP\\NEW.TXT"));

    // Two own changes in a row, then one from the host.
    EXPECT_EQ(m().remove("C:\\APP\\NEW.TXT"), ok);
    EXPECT_EQ(write_file("C:\\APP\\TWO.TXT", "2"), ok);
    fs::remove(host("c/APP/late.txt"));
    touch_app();
    EXPECT_FALSE(found("C:\\APP\\LATE.TXT"));
    EXPECT_FALSE(found("C:\\APP\\NEW.TXT"));
    EXPECT_TRUE(found("C:\\APP\\TWO.TXT"));
}

TEST_F(NameIndex, OneNameIsFoundAsTheListingShowsIt) {
    ASSERT_EQ(::mkfifo(host("c/APP/PIPE").c_str(), 0644), 0);
    EXPECT_FALSE(found("C:\\APP\\PIPE"));  // no file to DOS, as *.* leaves it out
    EXPECT_FALSE(found("C:\\APP\\PIP?"));
    FindData data;
    ASSERT_EQ(m().find_first("C:\\APP\\KEEP.TXT", 0, data), ok);
    FindData listed;
    ASSERT_EQ(m().find_first("C:\\APP\\KEEP.*", 0, listed), ok);
    EXPECT_EQ(data.name, listed.name);
    EXPECT_EQ(data.size, listed.size);
    EXPECT_EQ(data.attributes, listed.attributes);
    EXPECT_EQ(data.date, listed.date);
    EXPECT_EQ(data.time, listed.time);
}

TEST_F(NameIndex, WhatTheHostChangesBetweenTwoCallsShowsInTheNext) {
    // The directory's time is left alone: a name spelt in upper case is looked up each call.
    EXPECT_TRUE(found("C:\\APP\\KEEP.TXT"));
    fs::remove(host("c/APP/KEEP.TXT"));
    EXPECT_FALSE(found("C:\\APP\\KEEP.TXT"));
    int handle = -1;
    EXPECT_EQ(m().open("C:\\APP\\KEEP.TXT", open_mode::read, handle), err_file_not_found);
    put("c/APP/KEEP.TXT", "back");
    std::string text;
    EXPECT_EQ(read_file("C:\\APP\\KEEP.TXT", text), ok);
    EXPECT_EQ(text, "back");
}

TEST_F(NameIndex, AHardDiskWhoseFolderVanishesIsNotReadyUntilItComesBack) {
    int handle = -1;
    FindData data;
    // Each is the first call after the folder went: in a directory, in the root, a pattern.
    std::vector<std::pair<const char*, std::function<uint16_t()>>> first_calls = {
        {"open", [&] { return m().open("C:\\APP\\KEEP.TXT", open_mode::read, handle); }},
        {"create", [&] { return write_file("C:\\NEW.TXT", "n"); }},
        {"find", [&] { return m().find_first("C:\\*.*", attr::directory, data); }},
        {"mkdir", [&] { return m().mkdir("C:\\APP\\SUB"); }},
    };
    for (auto& [what, call] : first_calls) {
        EXPECT_TRUE(found("C:\\APP\\KEEP.TXT")) << what;
        fs::rename(host("c"), host("c-away"));
        EXPECT_EQ(call(), err_drive_not_ready) << what;
        EXPECT_EQ(write_file("C:\\NEW.TXT", "n"), err_drive_not_ready) << what;
        EXPECT_FALSE(fs::exists(host("c-away/NEW.TXT"))) << what;
        fs::rename(host("c-away"), host("c"));
        std::string text;
        EXPECT_EQ(read_file("C:\\APP\\KEEP.TXT", text), ok) << what;
        EXPECT_EQ(text, "keep") << what;
    }
}

}  // namespace
}  // namespace kaplore::dos::testing
