// The journal's writer thread: reads see queued and kept chunks as the file will hold them (a
// later write of the same bytes winning), the file ends up as written, and a write that fails
// is reported by the next append and by drain, never taken as done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/journal_writer.hpp"

namespace kaplore::dos::testing {
namespace {

class TempFile {
public:
    TempFile() {
        fd_ = ::mkstemp(name_.data());
        EXPECT_GE(fd_, 0);
    }
    ~TempFile() {
        ::close(fd_);
        ::unlink(name_.c_str());
    }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    std::vector<char> contents(std::size_t count) const {
        std::vector<char> bytes(count);
        EXPECT_EQ(::pread(fd_, bytes.data(), count, 0), ssize_t(count));
        return bytes;
    }

private:
    std::string name_ = "/tmp/kaplore-journal-writer-XXXXXX";
    int fd_ = -1;
};

// Bytes that tell where they were written and by which pass.
std::vector<char> pattern(std::size_t count, int pass) {
    std::vector<char> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = char((i * 7 + std::size_t(pass) * 31) & 0xFF);
    return bytes;
}

TEST(JournalWriter, ReadsSeeEveryAppendAsTheFileWillHoldItAndTheFileEndsSo) {
    TempFile file;
    constexpr std::size_t piece = 8192;
    // More than the queue and the kept chunks hold together: reads meet all three sources.
    constexpr std::size_t total =
        (JournalWriter::most_queued + JournalWriter::most_kept + 8) * JournalWriter::chunk_bytes;
    std::vector<char> expected(total, 0);
    JournalWriter writer(file.fd());
    auto append = [&](uint64_t at, const std::vector<char>& bytes) {
        ASSERT_TRUE(writer.append(at, bytes.data(), bytes.size()));
        std::copy(bytes.begin(), bytes.end(), expected.begin() + std::ptrdiff_t(at));
    };
    auto check = [&](uint64_t at, std::size_t count) {
        std::vector<char> got(count);
        ASSERT_TRUE(writer.read(at, got.data(), count));
        ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin() + std::ptrdiff_t(at))) << "at " << at;
    };
    for (uint64_t at = 0; at < total; at += piece) {
        append(at, pattern(piece, 1));
        check(at, piece);                                             // just appended: still in the queue
        if (at >= 3 * piece) check(at - 3 * piece + 100, 2 * piece);  // across pieces
        if (at % (5 * JournalWriter::chunk_bytes) == 0 && at > 0) {
            append(at / 2 + 512, pattern(3000, 2));  // a rewrite of what is written or kept
            check(at / 2, 8192);
            check(0, 4096);  // long gone from memory: from the file
        }
    }
    check(total - 3 * JournalWriter::chunk_bytes - 77, 3 * JournalWriter::chunk_bytes);
    ASSERT_TRUE(writer.drain());
    check(0, total);
    EXPECT_EQ(file.contents(total), expected);
}

TEST(JournalWriter, AFailedWriteIsReportedAndNothingAfterItIsWritten) {
    TempFile file;
    int read_only = ::open(file.name().c_str(), O_RDONLY);
    ASSERT_GE(read_only, 0);
    {
        JournalWriter writer(read_only);
        auto bytes = pattern(JournalWriter::chunk_bytes, 1);
        bool refused = false;
        for (int i = 0; i < 64 && !refused; ++i)
            refused = !writer.append(uint64_t(i) * bytes.size(), bytes.data(), bytes.size());
        EXPECT_FALSE(writer.drain());
        EXPECT_FALSE(writer.append(0, bytes.data(), 512));
    }
    ::close(read_only);
    EXPECT_EQ(::lseek(file.fd(), 0, SEEK_END), 0);
}

TEST(SideWork, RunsItsCallsInOrderAndTheEndWaitsForThem) {
    std::vector<int> order;
    {
        SideWork side;
        for (int i = 0; i < 100; ++i) side.post([&order, i] { order.push_back(i); });
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[std::size_t(i)], i);
}

}  // namespace
}  // namespace kaplore::dos::testing
