// Handles, open modes, create and truncate, seek, attributes, date and time through a handle.
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "dos_fixture.hpp"

namespace kaplore::dos::testing {
namespace {

// Adds nothing to DosTest but the suite name. The tests set up host files with put() or fs calls,
// act on DOS paths through m(), and then compare both the DOS error codes and the host tree, since
// a call may return the right code and still leave the wrong file behind.
class Files : public DosTest {};

// DOS keeps handles 0 to 4 for the standard devices, so the first file gets 5. With 19 as the last
// number, 15 files fit before the table is full.
TEST_F(Files, HandlesStartAtFiveAndRunOut) {
    put("c/A.TXT", "a");
    std::vector<int> handles;
    int h = -1;
    uint16_t e = ok;
    while ((e = m().open("C:\\A.TXT", open_mode::read, h)) == ok) handles.push_back(h);
    EXPECT_EQ(e, err_too_many_open_files);
    ASSERT_EQ(handles.size(), 15u);
    EXPECT_EQ(handles.front(), 5);
    EXPECT_EQ(handles.back(), 19);
    EXPECT_EQ(m().close(7), ok);
    // The closed number 7 is the one free entry in a full table, so the next open must reuse it.
    EXPECT_EQ(m().open("C:\\A.TXT", open_mode::read, h), ok);
    EXPECT_EQ(h, 7);
    // 42 lies beyond the highest handle, so this covers a number out of range rather than one that
    // was closed.
    EXPECT_EQ(m().close(42), err_invalid_handle);
    std::size_t n = 0;
    char c;
    EXPECT_EQ(m().read(42, &c, 1, n), err_invalid_handle);
}

// A FIFO or socket where a file is expected is refused at once: no open waits on it.
TEST_F(Files, NonRegularHostFilesAreRefusedWithoutBlocking) {
    // On the host, opening a FIFO for reading normally waits for a writer, so a regression would
    // show as a test that hangs.
    ASSERT_EQ(::mkfifo((base / "c/PIPE.LIB").c_str(), 0666), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string sock_path = (base / "c/SOCK.LIB").string();
    // sun_path is a short fixed array. The strict comparison leaves room for the closing NUL that
    // strcpy writes, and a long temporary path stops the test here.
    ASSERT_LT(sock_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, sock_path.c_str());
    // bind() is what makes the socket's entry in the directory; nothing needs to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const char* name : {"C:\\PIPE.LIB", "C:\\SOCK.LIB"}) {
        int h = -1;
        for (uint8_t mode : {open_mode::read, open_mode::write, open_mode::read_write})
            EXPECT_EQ(m().open(name, mode, h), err_access_denied) << name << " mode " << int(mode);
        EXPECT_EQ(m().create(name, 0, h), err_access_denied) << name;
        FindData found;
        // The entry is also hidden from a search, so a program does not find a name that it then
        // cannot open.
        EXPECT_NE(m().find_first(name, 0, found), ok) << name;
    }
    ::close(sock);
}

TEST_F(Files, OpenModesAreEnforced) {
    put("c/A.TXT", "abc");
    int h = -1;
    std::size_t n = 0;
    char buf[8];
    ASSERT_EQ(m().open("C:\\A.TXT", open_mode::read, h), ok);
    // The handle itself is valid, so the wrong direction is answered with access denied and not
    // with invalid handle.
    EXPECT_EQ(m().write(h, "x", 1, n), err_access_denied);
    m().close(h);
    ASSERT_EQ(m().open("C:\\A.TXT", open_mode::write, h), ok);
    EXPECT_EQ(m().read(h, buf, 1, n), err_access_denied);
    // Opening for writing does not truncate: one byte replaces the 'a' and the other two stay.
    EXPECT_EQ(m().write(h, "X", 1, n), ok);
    m().close(h);
    EXPECT_EQ(slurp("c/A.TXT"), "Xbc");
    // 3 is none of the three open modes and has an error code of its own, though the file exists.
    EXPECT_EQ(m().open("C:\\A.TXT", 3, h), err_invalid_access);
    EXPECT_EQ(m().open("C:\\MISSING.TXT", open_mode::read, h), err_file_not_found);
    fs::create_directories(host("c/DIR"));
    // A directory is found but cannot be opened as a file, hence access denied instead of file not
    // found.
    EXPECT_EQ(m().open("C:\\DIR", open_mode::read, h), err_access_denied);
}

TEST_F(Files, CreateTruncatesAndCreateNewRefusesExisting) {
    put("c/A.TXT", "old contents");
    int h = -1;
    std::size_t n = 0;
    // The 12 old bytes are dropped by create() itself, so the three written afterwards are the
    // whole file.
    ASSERT_EQ(m().create("C:\\A.TXT", 0, h), ok);
    EXPECT_EQ(m().write(h, "new", 3, n), ok);
    EXPECT_EQ(n, 3u);
    m().close(h);
    EXPECT_EQ(slurp("c/A.TXT"), "new");
    EXPECT_EQ(m().create_new("C:\\A.TXT", 0, h), err_file_exists);
    EXPECT_EQ(m().create_new("C:\\B.TXT", 0, h), ok);
    m().close(h);
    EXPECT_TRUE(fs::exists(host("c/B.TXT")));
    // A missing directory gives a different code from a missing file in a directory that exists.
    EXPECT_EQ(m().create("C:\\NODIR\\B.TXT", 0, h), err_path_not_found);
}

TEST_F(Files, SeekReadAndZeroByteWriteTruncates) {
    put("c/A.TXT", "0123456789");
    int h = -1;
    uint32_t pos = 0;
    std::size_t n = 0;
    char buf[16] = {};
    ASSERT_EQ(m().open("C:\\A.TXT", open_mode::read_write, h), ok);
    // The cases share one handle and run in order, because a move from the current position builds
    // on the one before: 4, then 4 + 2 = 6, then 10 - 1 = 9. A target below zero is refused, as 10
    // - 20 or 9 - 100, while 20 lies beyond the end and is accepted.
    struct Case {
        int32_t offset;
        Whence whence;
        uint16_t error;
        uint32_t position;
    } cases[] = {
        {4, Whence::begin, ok, 4},       {2, Whence::current, ok, 6},          {-1, Whence::end, ok, 9},
        {-20, Whence::end, err_seek, 0}, {-100, Whence::current, err_seek, 0}, {20, Whence::begin, ok, 20},
    };
    for (auto& c : cases) {
        EXPECT_EQ(m().seek(h, c.offset, c.whence, pos), c.error) << c.offset;
        // After a refused seek the position that comes back is not checked, so the zeros in those
        // rows are mere fillers.
        if (c.error == ok) {
            EXPECT_EQ(pos, c.position) << c.offset;
        }
    }
    // Reading four bytes from 3 leaves the position at 7, which is where the zero-byte write below
    // cuts.
    ASSERT_EQ(m().seek(h, 3, Whence::begin, pos), ok);
    EXPECT_EQ(m().read(h, buf, 4, n), ok);
    EXPECT_EQ(std::string(buf, n), "3456");
    EXPECT_EQ(m().write(h, "", 0, n), ok);  // cuts the file at position 7
    EXPECT_EQ(m().seek(h, 0, Whence::end, pos), ok);
    EXPECT_EQ(pos, 7u);
    // Reading at the end is no error; the count of 0 alone tells the caller that the file is over.
    EXPECT_EQ(m().read(h, buf, 4, n), ok);
    EXPECT_EQ(n, 0u);
    m().close(h);
    EXPECT_EQ(slurp("c/A.TXT"), "0123456");
}

TEST_F(Files, ReadOnlyComesFromTheHostPermission) {
    put("c/RO.TXT", "keep");
    // Taking away the owner's write permission is what makes the file read-only to DOS. Open for
    // writing, create and remove must then all refuse it, while reading goes on working.
    fs::permissions(host("c/RO.TXT"), fs::perms::owner_read | fs::perms::group_read);
    int h = -1;
    uint8_t a = 0;
    EXPECT_EQ(m().get_attributes("C:\\RO.TXT", a), ok);
    EXPECT_EQ(a & attr::read_only, attr::read_only);
    EXPECT_EQ(m().open("C:\\RO.TXT", open_mode::write, h), err_access_denied);
    EXPECT_EQ(m().create("C:\\RO.TXT", 0, h), err_access_denied);
    EXPECT_EQ(m().remove("C:\\RO.TXT"), err_access_denied);
    EXPECT_EQ(m().open("C:\\RO.TXT", open_mode::read, h), ok);
    m().close(h);
    // Clearing the DOS bits gives the owner write permission back on the host, and that is what
    // lets the remove below succeed.
    EXPECT_EQ(m().set_attributes("C:\\RO.TXT", 0), ok);
    EXPECT_NE(fs::status(host("c/RO.TXT")).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(m().remove("C:\\RO.TXT"), ok);
    EXPECT_FALSE(fs::exists(host("c/RO.TXT")));
}

TEST_F(Files, AttributesSetAreAttributesGot) {
    put("c/A.TXT", "a");
    fs::create_directories(host("c/DIR"));
    struct Case {
        uint8_t set;
        uint8_t got;
    } cases[] = {
        {attr::hidden, attr::hidden},
        {attr::system | attr::hidden | attr::archive, attr::system | attr::hidden | attr::archive},
        {attr::read_only | attr::archive, attr::read_only | attr::archive},
        {0, 0},
    };
    for (auto& c : cases) {
        // Starts with all bits set, so a call that returns ok without filling in the value is
        // noticed.
        uint8_t a = 0xFF;
        ASSERT_EQ(m().set_attributes("C:\\A.TXT", c.set), ok);
        // Asking in lower case shows that the bits belong to the file and not to one spelling of
        // its name.
        EXPECT_EQ(m().get_attributes("c:\\a.txt", a), ok);
        EXPECT_EQ(a, c.got) << int(c.set);
    }
    uint8_t a = 0;
    EXPECT_EQ(m().get_attributes("C:\\DIR", a), ok);
    EXPECT_EQ(a, attr::directory);
    // The directory bit is not passed here, yet it must still be there afterwards: it comes from
    // what the entry is. For the same reason it cannot be given to a plain file below.
    EXPECT_EQ(m().set_attributes("C:\\DIR", attr::hidden), ok);
    EXPECT_EQ(m().get_attributes("C:\\DIR", a), ok);
    EXPECT_EQ(a, attr::directory | attr::hidden);
    EXPECT_EQ(m().set_attributes("C:\\A.TXT", attr::directory), err_access_denied);
    EXPECT_EQ(m().get_attributes("C:\\NONE", a), err_file_not_found);
    // A fresh file carries the archive bit; create keeps hidden and applies read-only at close.
    int h = -1;
    // The read-only bit must not hinder the handle that creates the file, so the write that
    // follows succeeds.
    ASSERT_EQ(m().create("C:\\NEW.TXT", attr::hidden | attr::read_only, h), ok);
    std::size_t n = 0;
    EXPECT_EQ(m().write(h, "x", 1, n), ok);
    m().close(h);
    EXPECT_EQ(m().get_attributes("C:\\NEW.TXT", a), ok);
    EXPECT_EQ(a, attr::hidden | attr::read_only | attr::archive);
    // Rename carries the kept bits along.
    ASSERT_EQ(m().set_attributes("C:\\NEW.TXT", attr::system), ok);
    ASSERT_EQ(m().rename("C:\\NEW.TXT", "C:\\DIR\\MOVED.TXT"), ok);
    EXPECT_EQ(m().get_attributes("C:\\DIR\\MOVED.TXT", a), ok);
    // The exact value matters: setting system replaced the three earlier bits, and the move to
    // another directory did not bring the archive bit back.
    EXPECT_EQ(a, attr::system);
}

TEST_F(Files, RenameAndRemoveErrors) {
    put("c/A.TXT", "a");
    put("c/B.TXT", "b");
    fs::create_directories(host("d"));
    // D: really exists here, so the refusal of the move from C: to D: comes from crossing drives
    // and not from an absent target.
    config.drives[3].kind = DriveKind::hard;
    config.drives[3].root = host("d").string();
    // Rename does not replace an existing file. A.TXT has to survive this and the failing calls
    // after it, because the last rename still needs it.
    EXPECT_EQ(m().rename("C:\\A.TXT", "C:\\B.TXT"), err_access_denied);
    EXPECT_EQ(m().rename("C:\\NONE.TXT", "C:\\C.TXT"), err_file_not_found);
    EXPECT_EQ(m().rename("C:\\A.TXT", "D:\\A.TXT"), err_not_same_device);
    EXPECT_EQ(m().rename("C:\\A.TXT", "C:\\NODIR\\A.TXT"), err_path_not_found);
    EXPECT_EQ(m().rename("C:\\A.TXT", "C:\\C.TXT"), ok);
    EXPECT_EQ(slurp("c/C.TXT"), "a");
    EXPECT_EQ(m().remove("C:\\A.TXT"), err_file_not_found);
    EXPECT_EQ(m().remove("C:\\NODIR\\A.TXT"), err_path_not_found);
}

// A file made without a name is in no directory until committed; closed before, it is gone.
TEST_F(Files, AnUnnamedFileTakesItsNameOnlyWhenCommitted) {
    fs::create_directories(host("c/APP"));
    int h = -1;
    ASSERT_EQ(m().create_unnamed("C:\\APP\\NEW.TXT", h), ok);
    std::size_t n = 0;
    ASSERT_EQ(m().write(h, "complete", 8, n), ok);
    // A DOS date packs the years since 1980 from bit 9, the month from bit 5 and the day below:
    // 7168 + 96 + 1 = 7265. The time holds the hour from bit 11, the minutes from bit 5 and half
    // the seconds below.
    const uint16_t date = (14 << 9) | (3 << 5) | 1, time = 12 << 11;  // 1994-03-01 12:00
    ASSERT_EQ(m().set_file_time(h, date, time), ok);
    FindData found;
    // While the file is open without a name, neither a DOS search nor the host folder shows it, so
    // a program that stops halfway leaves no partial file under the final name.
    EXPECT_EQ(m().find_first("C:\\APP\\*.*", 0, found), err_no_more_files);
    EXPECT_TRUE(fs::is_empty(host("c/APP")));
    ASSERT_EQ(m().commit_unnamed(h), ok);
    EXPECT_EQ(slurp("c/APP/NEW.TXT"), "complete");
    ASSERT_EQ(m().find_first("C:\\APP\\NEW.TXT", 0, found), ok);
    // The stamp was set on the handle before the file had a name and must survive the commit.
    EXPECT_EQ(found.date, date);
    EXPECT_EQ(found.time, time);
    EXPECT_EQ(found.attributes, attr::archive);
    EXPECT_EQ(m().close(h), err_invalid_handle);  // committing closed it

    // Closed without a commit: nothing is left.
    ASSERT_EQ(m().create_unnamed("C:\\APP\\GONE.TXT", h), ok);
    ASSERT_EQ(m().write(h, "partial", 7, n), ok);
    ASSERT_EQ(m().close(h), ok);
    EXPECT_EQ(m().find_first("C:\\APP\\GONE.TXT", 0, found), err_no_more_files);
    EXPECT_FALSE(fs::exists(host("c/APP/GONE.TXT")));

    // A name that is there already, or taken meanwhile (in another case on the host).
    ASSERT_EQ(m().create_unnamed("C:\\APP\\NEW.TXT", h), ok);
    // A name already in use is reported by the commit, not by create_unnamed(). The failed commit
    // leaves the handle open, so the caller still has to close it, as done below.
    EXPECT_EQ(m().commit_unnamed(h), err_file_exists);
    EXPECT_EQ(slurp("c/APP/NEW.TXT"), "complete");
    EXPECT_EQ(m().close(h), ok);
    EXPECT_EQ(m().create_unnamed("C:\\NODIR\\NEW.TXT", h), err_path_not_found);
    ASSERT_EQ(m().create_unnamed("C:\\APP\\LATE.TXT", h), ok);
    // On a host that tells case apart, late.txt and LATE.TXT are two names, but to DOS they are
    // one. The commit therefore has to compare as DOS does and not rely on the host to refuse.
    put("c/APP/late.txt", "theirs");
    // The directory's time moves (as it may not within one clock tick of the file system).
    fs::last_write_time(host("c/APP"), fs::last_write_time(host("c/APP")) - std::chrono::seconds(10));
    EXPECT_EQ(m().commit_unnamed(h), err_file_exists);
    EXPECT_EQ(slurp("c/APP/late.txt"), "theirs");
    // The upper-case name removes the host's late.txt and so frees the name for the second commit.
    ASSERT_EQ(m().remove("C:\\APP\\LATE.TXT"), ok);
    EXPECT_EQ(m().commit_unnamed(h), ok);  // the handle stayed open
    EXPECT_TRUE(fs::exists(host("c/APP/LATE.TXT")));
}

// An unnamed file is made where a lookup of its directory in the same call finds it, also when
// the directory changes between calls: turned into a link (out of the drive or within it),
// spelt in lower case, a plain file, gone.
TEST_F(Files, AnUnnamedFileGoesWhereTheLookupFindsItsDirectory) {
    fs::create_directories(host("c/APP"));
    fs::create_directories(host("c/REAL"));
    fs::create_directories(host("secret"));
    // The create's answer, else the commit's.
    auto made_in = [&](const char* dos_dir, uint16_t& result) {
        int h = -1;
        result = m().create_unnamed(std::string("C:\\") + dos_dir + "\\NEW.TXT", h);
        if (result != ok) return;
        std::size_t n = 0;
        m().write(h, "new", 3, n);
        // Adding 1000 keeps an error of the commit apart from the same error of the create. A
        // plain err_path_not_found below thus proves that the create refused, before there was
        // anything to write to.
        if ((result = m().commit_unnamed(h)) != ok) result = uint16_t(1000 + result);
    };
    uint16_t result = 0;
    made_in("APP", result);  // warms the volume's first-file checks
    ASSERT_EQ(result, ok);
    ASSERT_TRUE(fs::exists(host("c/APP/NEW.TXT")));

    fs::remove_all(host("c/APP"));
    // "secret" lies beside the root of C:, so this link leads out of the drive and is treated as a
    // missing path.
    fs::create_directory_symlink(host("secret"), host("c/APP"));
    made_in("APP", result);
    EXPECT_EQ(result, err_path_not_found);
    EXPECT_TRUE(fs::is_empty(host("secret")));

    fs::remove(host("c/APP"));
    // This link stays inside the root of C:, so it is followed and the file ends up in REAL.
    fs::create_directory_symlink(host("c/REAL"), host("c/APP"));
    made_in("APP", result);
    EXPECT_EQ(result, ok);
    EXPECT_TRUE(fs::exists(host("c/REAL/NEW.TXT")));

    // Removes the link alone; REAL and the file in it stay.
    fs::remove(host("c/APP"));
    fs::create_directories(host("c/app"));
    made_in("APP", result);
    EXPECT_EQ(result, ok);
    EXPECT_TRUE(fs::exists(host("c/app/NEW.TXT")));

    put("c/PLAIN", "not a directory");
    // A plain file in the place of the directory gives the same answer as no directory at all.
    made_in("PLAIN", result);
    EXPECT_EQ(result, err_path_not_found);
    made_in("GONE", result);
    EXPECT_EQ(result, err_path_not_found);
}

// An unnamed file takes its name only on the disk it was made on.
TEST_F(Files, AnUnnamedFileIsNotNamedOnAnotherDisk) {
    // Drive A: has two disks to change between, and the first one is inserted.
    add_floppy(0, {"disk1", "disk2"}, 0);
    int h = -1;
    ASSERT_EQ(m().create_unnamed("A:\\NEW.TXT", h), ok);
    std::size_t n = 0;
    ASSERT_EQ(m().write(h, "first", 5, n), ok);
    m().insert_medium(0, 1);
    // The failed commit keeps the handle and its data, so putting the first disk back is enough
    // for the second try to succeed.
    EXPECT_EQ(m().commit_unnamed(h), err_invalid_disk_change);
    m().insert_medium(0, 0);
    EXPECT_EQ(m().commit_unnamed(h), ok);
    EXPECT_EQ(slurp("disk1/NEW.TXT"), "first");
    EXPECT_FALSE(fs::exists(host("disk2/NEW.TXT")));
}

TEST_F(Files, DeviceNamesAreDevicesInEveryDirectory) {
    fs::create_directories(host("c/DIR"));
    int h = -1;
    std::size_t n = 0;
    char buf[4];
    ASSERT_EQ(m().create("C:\\DIR\\NUL", 0, h), ok);
    // NUL accepts the full count and drops the bytes; reading from it is at its end at once.
    EXPECT_EQ(m().write(h, "gone", 4, n), ok);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(m().read(h, buf, 4, n), ok);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(m().close(h), ok);
    EXPECT_FALSE(fs::exists(host("c/DIR/NUL")));
    // An extension does not turn a device name into a file name: CON.TXT is still the console, and
    // the text shows up in the top left corner of the screen.
    ASSERT_EQ(m().open("CON.TXT", open_mode::write, h), ok);
    EXPECT_EQ(m().write(h, "hi", 2, n), ok);
    m().close(h);
    EXPECT_EQ(m().video().at(0, 0).ch, 'h');
    FindData found;
    EXPECT_EQ(m().find_first("C:\\DIR\\NUL", 0, found), ok);  // the old "does the directory exist" test
    EXPECT_EQ(found.name, "NUL");
    // The device exists in existing directories alone. If it were found here too, the search for
    // NUL could not tell whether a directory is there.
    EXPECT_EQ(m().find_first("C:\\NODIR\\NUL", 0, found), err_path_not_found);
    EXPECT_EQ(m().open("C:\\NODIR\\NUL", open_mode::read, h), err_path_not_found);
}

TEST_F(Files, DateAndTimeRoundTripThroughTheHost) {
    put("c/A.TXT", "a");
    int h = -1;
    // Seconds are stored halved, so 7 stands for 14 and 29 for 58. The rows cover an ordinary
    // date, the earliest one DOS can express, and the last moment of a year.
    struct Case {
        uint16_t date, time;
    } cases[] = {
        {uint16_t((14 << 9) | (6 << 5) | 15), uint16_t((10 << 11) | (30 << 5) | 7)},    // 1994-06-15 10:30:14
        {uint16_t((0 << 9) | (1 << 5) | 1), 0},                                         // 1980-01-01 00:00:00
        {uint16_t((20 << 9) | (12 << 5) | 31), uint16_t((23 << 11) | (59 << 5) | 29)},  // 2000-12-31 23:59:58
    };
    for (auto& c : cases) {
        ASSERT_EQ(m().open("C:\\A.TXT", open_mode::read_write, h), ok);
        EXPECT_EQ(m().set_file_time(h, c.date, c.time), ok);
        std::size_t n = 0;
        EXPECT_EQ(m().write(h, "later", 5, n), ok);  // a write after the stamp must not undo it
        EXPECT_EQ(m().close(h), ok);
        ASSERT_EQ(m().open("C:\\A.TXT", open_mode::read, h), ok);
        uint16_t date = 0, time = 0;
        EXPECT_EQ(m().get_file_time(h, date, time), ok);
        m().close(h);
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
        // The host sees the same local time.
        struct stat st {};
        ASSERT_EQ(::stat(host("c/A.TXT").c_str(), &st), 0);
        std::time_t t = st.st_mtime;
        // DOS stamps are local time without a zone, so the host's time has to be converted with
        // localtime_r before its fields can be compared.
        std::tm local{};
        localtime_r(&t, &local);
        EXPECT_EQ(local.tm_year + 1900, 1980 + (c.date >> 9));
        // Six bits hold the minutes. In the first row the time is 21447; shifted by 5 that is 670,
        // and the low six bits of it are 30.
        EXPECT_EQ(local.tm_min, (c.time >> 5) & 63);
    }
}

// A handle answers its size from what it found at open until it writes; then from the host.
TEST_F(Files, SizeFollowsTheHandlesOwnWrites) {
    put("c/A.TXT", "0123456789");
    int h = -1;
    uint32_t pos = 0;
    std::size_t n = 0;
    ASSERT_EQ(m().open("C:\\A.TXT", open_mode::read_write, h), ok);
    EXPECT_EQ(m().seek(h, 0, Whence::end, pos), ok);
    EXPECT_EQ(pos, 10u);
    // The seek left the position at the end, so the three bytes extend the file from 10 to 13, and
    // a size remembered from the open would now be wrong.
    EXPECT_EQ(m().write(h, "abc", 3, n), ok);
    EXPECT_EQ(m().seek(h, 0, Whence::end, pos), ok);
    EXPECT_EQ(pos, 13u);
    m().close(h);
    ASSERT_EQ(m().create("C:\\B.TXT", 0, h), ok);
    EXPECT_EQ(m().write(h, "abcde", 5, n), ok);
    EXPECT_EQ(m().seek(h, 2, Whence::begin, pos), ok);
    // Cutting counts as a write too: the size goes from 5 down to the current position, 2.
    EXPECT_EQ(m().write(h, "", 0, n), ok);
    EXPECT_EQ(m().seek(h, 0, Whence::end, pos), ok);
    EXPECT_EQ(pos, 2u);
    m().close(h);
}

// Stamps are converted once per zone: a change of TZ during the run is followed.
TEST_F(Files, StampsFollowAChangeOfTimeZone) {
    // Puts TZ back when the test ends, also when a failed ASSERT leaves it early, so later tests
    // in the process run in their own zone. An empty optional means TZ was not set, which differs
    // from being set to an empty string. The value is copied because setenv() may invalidate the
    // pointer from getenv().
    struct RestoreZone {
        std::optional<std::string> saved;
        RestoreZone() {
            if (const char* tz = std::getenv("TZ")) saved = tz;
        }
        ~RestoreZone() {
            if (saved)
                ::setenv("TZ", saved->c_str(), 1);
            else
                ::unsetenv("TZ");
            ::tzset();
        }
    } restore;
    put("c/A.TXT", "a");
    // The date lies in January, when EST5EDT has no daylight saving, so the two zones are exactly
    // five hours apart.
    const uint16_t date = (14 << 9) | (1 << 5) | 15, time = 12 << 11;  // 1994-01-15 12:00
    std::time_t seen[2] = {};
    const char* zones[] = {"EST5EDT", "UTC0"};
    for (int i = 0; i < 2; ++i) {
        ::setenv("TZ", zones[i], 1);
        ::tzset();
        int h = -1;
        ASSERT_EQ(m().open("C:\\A.TXT", open_mode::read_write, h), ok);
        EXPECT_EQ(m().set_file_time(h, date, time), ok);
        m().close(h);
        struct stat st {};
        ASSERT_EQ(::stat(host("c/A.TXT").c_str(), &st), 0);
        seen[i] = st.st_mtime;
    }
    // Noon in EST5EDT is 17:00 UTC and noon in UTC0 is 12:00 UTC, so the first host time is 18000
    // seconds later. A conversion remembered from the first zone would give 0.
    EXPECT_EQ(seen[0] - seen[1], 5 * 3600);
    // And back: one host time shows as another DOS time in each zone.
    uint16_t hour[2] = {};
    for (int i = 0; i < 2; ++i) {
        ::setenv("TZ", zones[i], 1);
        ::tzset();
        FindData found;
        ASSERT_EQ(m().find_first("C:\\A.TXT", 0, found), ok);
        // The host time was last set under UTC0, so it stays at 12:00 UTC: the hour reads 7 in the
        // first zone and 12 in the second.
        hour[i] = found.time >> 11;
    }
    EXPECT_EQ(hour[1] - hour[0], 5);
}

}  // namespace
}  // namespace kaplore::dos::testing
