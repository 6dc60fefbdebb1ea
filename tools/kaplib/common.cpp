/*
 * Turns files on disk into sub-files ready for a library, and holds the file helpers that work
 * needs. Reading and packing report trouble by throwing Failure, whose code tells a usage error
 * from damaged data. pack_files runs the whole path for many files at once: each worker takes a
 * file's DOS stamp, reads it, and has pack_data compress it and fill in its header. The workers
 * share one atomic counter and write to separate slots, so results come back in the order given,
 * whatever order they finish in.
 */
#include "common.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

#include "codepage.hpp"
#include "library_file.hpp"
#include "output_file.hpp"
#include "format/crc.hpp"
#include "format/encoder.hpp"
#include "format/framing.hpp"
#include "format/workers.hpp"
#include "progress.hpp"

namespace kaplib {

using namespace kaplore;

Bytes read_file(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw Failure(exit_usage, printable(path.string()) + ": cannot open: " + std::strerror(errno));
    Bytes data;
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    data.resize(ec ? 0 : std::size_t(size));
    // Cuts the buffer to what was really read, in case the file shrank after its size was taken.
    // When the size could not be had, this reads nothing and the loop below reads it all.
    data.resize(std::fread(data.data(), 1, data.size(), f));
    uint8_t chunk[1 << 16];  // whatever the file grew by since its size was taken
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        data.insert(data.end(), chunk, chunk + got);
    // Taken before fclose, after which the stream may no longer be asked.
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) throw Failure(exit_damaged, printable(path.string()) + ": read error");
    return data;
}

void require_regular_file(const fs::path& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (!fs::exists(status)) throw Failure(exit_usage, printable(path.string()) + ": does not exist");
    if (!fs::is_regular_file(status)) throw Failure(exit_usage, printable(path.string()) + ": not a regular file");
}

void write_file_atomically(const fs::path& path, const Bytes& data) {
    OutputFile out(path);
    out.write(data.data(), data.size());
    out.commit();
}

void write_text_file(const fs::path& path, const std::string& text) {
    write_file_atomically(path, Bytes(text.begin(), text.end()));
}

void dos_stamp(const fs::path& path, Timestamps mode, uint16_t& date, uint16_t& time) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) throw Failure(exit_usage, printable(path.string()) + ": cannot read its date");
    member_stamp(st.st_mtime, mode, date, time);
}

std::string where(const Library& library, const format::SubfileHeader& member) {
    return printable(library.path().string()) + ": " + library.names().host_name(member.name);
}

// The name goes to the code page first, since the DOS rules are then checked on the bytes that
// would be stored. Both refusals are usage failures that quote the host name.
std::string subfile_name(const DosNames& dos_names, const fs::path& file) {
    auto dos = dos_names.codepage().to_dos(file.filename().string());
    if (!dos)
        throw Failure(exit_usage, printable(file.string()) + ": \"" + printable(file.filename().string()) +
                                      "\" has a character that code page " +
                                      std::to_string(dos_names.codepage().number()) + " does not hold");
    std::string name = dos_names.normal_dos_name(*dos);
    if (!dos_names.valid_dos_name(name))
        throw Failure(exit_usage, printable(file.string()) + ": \"" + printable(file.filename().string()) +
                                      "\" is not a valid DOS 8.3 file name");
    return name;
}

Packed pack_data(const DosNames& dos_names, const std::string& name, const Bytes& data, uint16_t date, uint16_t time,
                 const PackSettings& how) {
    Packed p;
    // The header's size fields are 32 bits wide. This bound keeps both casts below lossless, since
    // the stored form is never larger than the data.
    if (data.size() > 0xFFFFFFF0u) throw Failure(exit_usage, dos_names.host_name(name) + ": too large for a library");
    // With both store and keep_stream set, the data is still encoded: the stream is kept for the
    // caller while the stored bytes stay plain.
    if (!how.store || how.keep_stream) p.stream = format::lh5_encode(data, how.level);
    if (!how.store) p.stored = format::frame_stream(p.stream);
    // Swapping with an empty vector gives the memory back now; clear() would keep the capacity for
    // as long as the result lives.
    if (!how.keep_stream) Bytes().swap(p.stream);
    p.header.technique = format::technique_lh5;
    // A tie goes to plain storage: 100 bytes that frame to 100 are stored as they are. An empty
    // file always ends up here, as no size is below 0.
    if (how.store || p.stored.size() >= data.size()) {
        p.stored = data;
        p.header.technique = format::technique_stored;
    }
    p.header.name = name;
    p.header.date = date;
    p.header.time = time;
    p.header.stored_size = uint32_t(p.stored.size());
    p.header.expanded_size = uint32_t(data.size());
    // Computed after the choice above, so it covers the bytes that go into the library. For a
    // plainly stored file both checksums are equal.
    p.header.crc_stored = format::updcrc(format::crc_start, p.stored.data(), p.stored.size());
    p.header.crc_expanded = format::updcrc(format::crc_start, data.data(), data.size());
    // The file is described as whole: fragment 0, which is also the last.
    p.header.fragment = 0;
    p.header.fragment_flags = format::fragment_last;
    return p;
}

}  // namespace kaplib

namespace kaplib {

std::vector<Packed> pack_files(const DosNames& dos_names, const std::vector<std::string>& files,
                               const std::vector<std::string>& names, const PackSettings& how) {
    // Sized up front so that each worker writes only the slots of the indexes it drew, with no
    // lock and no reallocation. `names` must have an entry for each file.
    std::vector<Packed> packed(files.size());
    std::vector<std::exception_ptr> failures(files.size());
    // The largest first, so that no large file is left to pack alone at the end.
    std::vector<std::size_t> order(files.size());
    std::vector<uintmax_t> sizes(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        sizes[i] = fs::file_size(files[i], ec);
        // A file whose size cannot be read sorts as empty; if it is truly unreadable, the worker
        // that takes it records the failure.
        if (ec) sizes[i] = 0;
        order[i] = i;
    }
    // Sizes 10, 500, 10 give the order 1, 0, 2: the stable sort keeps equal files as they were
    // given.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    Progress progress(how.progress, files.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic increment hands each position to one worker only; a worker stops once its
        // number reaches the file count.
        for (std::size_t n; (n = next++) < files.size();) {
            std::size_t i = order[n];
            try {
                uint16_t date, time;
                dos_stamp(files[i], how.timestamps, date, time);
                packed[i] = pack_data(dos_names, names[i], read_file(files[i]), date, time, how);
            } catch (...) {
                // An exception leaving a thread would end the process, so it is kept for the
                // calling thread. The other files are still packed.
                failures[i] = std::current_exception();
            }
            progress.file(dos_names.host_name(names[i]));
        }
    };
    // One thread per file up to the cores; each gives its share back when the files run out,
    // so the encodes still running can spread over the cores freed.
    unsigned workers =
        format::WorkerShare::claim(unsigned(std::min<std::size_t>(format::WorkerShare::limit(), files.size())));
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread is a worker too. If the claim gave 0, it still does
    // all the work alone and has no share to release.
    for (unsigned w = 1; w < workers; ++w)
        threads.emplace_back([&] {
            work();
            format::WorkerShare::release(1);
        });
    work();
    if (workers > 0) format::WorkerShare::release(1);
    // After the joins no thread touches the slots, so the failures can be read without a lock.
    for (auto& t : threads) t.join();
    // Of several failures, the one thrown belongs to the earliest file in the caller's order, not
    // the first to happen.
    for (auto& f : failures)
        if (f) std::rethrow_exception(f);
    return packed;
}

}  // namespace kaplib
