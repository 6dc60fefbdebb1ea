/*
 * Writes data to a temporary file in the target's own directory and moves it to the target on
 * commit, so a reader of the target does not meet a half-written file. The constructor creates the
 * file and enters its path in a process-wide table of slots; commit or discard takes it out again.
 * The signal handler walks that table, which is why its entries change through atomics and not a
 * lock. The order of calls is write, then set_time if wanted, then one commit; an object destroyed
 * without commit removes its file.
 */
#include "output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

#include "common.hpp"

namespace kaplib {

namespace {

// Temporary files open right now, for the signal handler to remove. Slots are claimed by the
// threads that create files; the handler only reads paths whose slot is marked ready.
constexpr int slot_count = 256;
constexpr std::size_t path_max = 4096;
struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 ready
    char path[path_max];
};
Slot slots[slot_count];

// Keeps to calls permitted in a signal handler. With the default action restored, the raised
// signal ends the process, so the parent still sees which signal it died of.
extern "C" void remove_temporaries_and_die(int signal_number) {
    for (auto& s : slots)
        if (s.state.load() == 2) ::unlink(s.path);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void install_handlers_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_die;
        sigemptyset(&action.sa_mask);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
            struct sigaction old {};
            // A process started with SIGHUP ignored, as under nohup, must go on ignoring it.
            if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // kept ignored
            sigaction(s, &action, nullptr);
        }
    });
}

// The exchange from 0 to 1 gives a slot to one thread alone, and the path is complete before the
// state becomes 2, so the handler does not read half a name. A path of 4095 bytes just fits with
// its NUL; a longer one gets -1.
int claim_slot(const std::string& path) {
    if (path.size() >= path_max) return -1;
    for (int i = 0; i < slot_count; ++i) {
        int expected = 0;
        if (slots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].state.store(2);
            return i;
        }
    }
    return -1;  // not removed on a signal, but still on every other way out
}

void release_slot(int slot) {
    if (slot >= 0) slots[slot].state.store(0);
}

// The counter gives each call in the process another seed, so threads writing to the same target
// at once get different sequences.
std::string random_suffix() {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed ^ (counter++ * 2654435761u) ^ unsigned(::getpid()));
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(8, ' ');
    for (auto& c : s) c = letters[rng() % 36];
    return s;
}

}  // namespace

OutputFile::OutputFile(const fs::path& target) : target_(target) {
    install_handlers_once();
    // Staying in one directory keeps the final move within one file system, which rename requires.
    fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = dir / (".kaplib-" + target.filename().string() + "." + random_suffix());
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            slot_ = claim_slot(temp_.string());  // only a name we created is ever removed
            return;
        }
        int error = errno;
        // A name already taken is worth another suffix; other errors, such as a missing directory,
        // would only repeat.
        if (error != EEXIST)
            throw Failure(exit_damaged, printable(target_.string()) + ": cannot create: " + std::strerror(error));
    }
    throw Failure(exit_damaged, printable(target_.string()) + ": cannot create a temporary file beside it");
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
    }
    // Released after the unlink, so a signal in between still finds the path in the table.
    release_slot(slot_);
    slot_ = -1;
}

void OutputFile::fail(const char* what, int error) {
    discard();
    throw Failure(exit_damaged, printable(target_.string()) + ": " + what + ": " + std::strerror(error));
}

void OutputFile::write(const void* data, std::size_t count) {
    auto* p = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t done = ::write(fd_, p, count);
        if (done < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno; it is reported as a full disk instead of being retried
        // without end.
        if (done <= 0) fail("cannot write", done < 0 ? errno : ENOSPC);
        p += done;
        count -= std::size_t(done);
    }
}

// Belongs after the last write, which would set the modification time anew.
void OutputFile::set_time(std::time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ::futimens(fd_, times);
}

// The temporary file moved to the target unless an entry stands there (the check and the move
// are one step); 0, EEXIST or the error.
static int move_unless_taken(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // These two say that the call or its flag is not supported; any other error, EEXIST among
    // them, is the answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from, to) != 0) return errno;  // a file system without the flag
    ::unlink(from);
    return 0;
}

bool OutputFile::commit(bool replace) {
    int fd = fd_;
    // Cleared before the close, so that the destructor does not close a number that may by then
    // belong to another file.
    fd_ = -1;
    // A delayed write error can first show here; the target is then left as it was.
    int error = ::close(fd) != 0 ? errno : 0;
    if (error == 0 && replace && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
    if (error == 0 && !replace) error = move_unless_taken(temp_.c_str(), target_.c_str());
    if (error != 0) ::unlink(temp_.c_str());
    release_slot(slot_);
    slot_ = -1;
    if (error == EEXIST && !replace) return false;
    if (error != 0)
        throw Failure(exit_damaged, printable(target_.string()) + ": cannot write: " + std::strerror(error));
    return true;
}

}  // namespace kaplib
