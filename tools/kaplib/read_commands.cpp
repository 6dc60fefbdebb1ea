// kaplib list, extract and test.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <iostream>

#include "commands.hpp"
#include "dos/dostime.hpp"
#include "expand.hpp"
#include "output_file.hpp"

namespace kaplib {

using namespace kaplore;

namespace {

std::vector<Library> load_set(const std::string& first, const std::vector<std::string>& next) {
    std::vector<Library> libs;
    libs.push_back(load_library(first));
    for (const auto& n : next) libs.push_back(load_library(n));
    return libs;
}

// Damage that stopped a library's walk: reported, and the run ends with 1.
bool report_walk_damage(const std::vector<Library>& libs) {
    bool damaged = false;
    for (const auto& lib : libs)
        if (!lib.damage.empty()) {
            std::cerr << "kaplib: " << printable(lib.path.string()) << ": " << lib.damage << "\n";
            damaged = true;
        }
    return damaged;
}

constexpr uint64_t batch_limit = 256u << 20;

// Expands every file with a few engines at once; gives each file's problem ("" when sound).
std::vector<std::string> expand_all(const std::vector<const FileInSet*>& files, std::vector<Bytes>& data) {
    std::vector<std::string> problems(files.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        Expander expander;
        for (std::size_t i; (i = next++) < files.size();) problems[i] = expander.expand(*files[i], data[i]);
    };
    unsigned workers = unsigned(std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u), files.size()));
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();
    return problems;
}

bool selected(const FileInSet& file, const std::vector<std::string>& patterns) {
    if (patterns.empty()) return true;
    for (const auto& p : patterns)
        if (install::match_83_name(install::normalise_83(p), file.header().name)) return true;
    return false;
}

}  // namespace

int list_command(const ListOptions& o) {
    Library lib = load_library(o.library);
    std::printf("%-12s %10s %10s %4s %5s %4s %-19s %5s %5s\n", "NAME", "STORED", "EXPANDED", "TECH", "FRAG", "LAST",
                "DATE", "CRC-S", "CRC-E");
    for (const auto& m : lib.members) {
        const auto& h = m.header;
        std::printf("%-12s %10u %10u %4u %5u %4s %-19s  %04X  %04X\n", printable(h.name).c_str(), h.stored_size, h.expanded_size,
                    h.technique, h.fragment, h.last_fragment() ? "yes" : "no",
                    format_dos_stamp(h.date, h.time).c_str(), h.crc_stored, h.crc_expanded);
    }
    return report_walk_damage({lib}) ? exit_damaged : 0;
}

int extract_command(const ExtractOptions& o) {
    std::vector<Library> libs = load_set(o.library, o.next);
    bool damaged = report_walk_damage(libs);
    std::vector<std::string> skipped;
    std::vector<FileInSet> files = files_in_set(libs, skipped);
    for (const auto& s : skipped) std::cerr << "kaplib: " << s << ": skipped\n";
    if (!o.test_only && !o.to_stdout) {
        std::error_code ec;
        fs::create_directories(o.directory, ec);
        if (!fs::is_directory(o.directory)) throw Failure(exit_usage, o.directory + ": not a directory");
    }
    std::vector<const FileInSet*> chosen;
    for (const auto& file : files)
        if (selected(file, o.patterns)) chosen.push_back(&file);
    std::size_t matched = chosen.size();
    // Files are expanded several at a time, in batches that bound the memory held, and
    // written or reported in library order.
    for (std::size_t first = 0; first < chosen.size();) {
        std::size_t last = first;
        uint64_t batch_bytes = 0;
        while (last < chosen.size() && (last == first || batch_bytes < batch_limit))
            batch_bytes += chosen[last++]->header().expanded_size;
        std::vector<Bytes> data(last - first);
        std::vector<std::string> problems = expand_all({chosen.begin() + long(first), chosen.begin() + long(last)}, data);
        for (std::size_t i = first; i < last; ++i) {
            const FileInSet& file = *chosen[i];
            const Piece& start = file.pieces.front();
            if (!problems[i - first].empty()) {
                std::cerr << "kaplib: " << where(*start.library, *start.member) << ": damaged: " << problems[i - first]
                          << "\n";
                damaged = true;
                continue;
            }
            const Bytes& bytes = data[i - first];
            if (o.test_only) {
                if (o.verbose) std::cout << printable(file.header().name) << ": ok\n";
            } else if (o.to_stdout) {
                std::fwrite(bytes.data(), 1, bytes.size(), stdout);
            } else {
                fs::path target = fs::path(o.directory) / install::normalise_83(file.header().name);
                OutputFile out(target);
                out.write(bytes.data(), bytes.size());
                std::time_t when = dos::from_dos_time(file.header().date, file.header().time);
                if (when != -1) out.set_time(when);
                out.commit();
                if (o.verbose) std::cout << printable(target.string()) << "\n";
            }
        }
        first = last;
    }
    std::fflush(stdout);
    if (matched == 0 && !o.patterns.empty() && !damaged) {
        std::cerr << "kaplib: " << o.library << ": no sub-file matches\n";
        return exit_damaged;
    }
    if (o.test_only && !damaged) std::cout << o.library << ": " << matched << " file(s) ok\n";
    return damaged ? exit_damaged : 0;
}

}  // namespace kaplib
