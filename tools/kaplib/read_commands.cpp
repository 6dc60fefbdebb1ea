// kaplib list, extract and test.
#include <cstdio>
#include <iostream>

#include "commands.hpp"
#include "dos/dostime.hpp"
#include "expand.hpp"
#include "library_file.hpp"
#include "output_file.hpp"
#include "pipeline.hpp"

namespace kaplib {

using namespace kaplore;

namespace {

std::vector<Library> open_set(const std::string& first, const std::vector<std::string>& next) {
    std::vector<Library> libs;
    libs.reserve(1 + next.size());
    libs.emplace_back(first);
    for (const auto& n : next) libs.emplace_back(n);
    return libs;
}

bool selected(const install::SubfileHeader& header, const std::vector<std::string>& patterns) {
    if (patterns.empty()) return true;
    for (const auto& p : patterns)
        if (install::match_83_name(install::normalise_83(p), header.name)) return true;
    return false;
}

void print_notes(const std::vector<std::string>& notes) {
    for (const auto& n : notes) std::cerr << "kaplib: " << n << "\n";
}

}  // namespace

int list_command(const ListOptions& o) {
    Library lib(o.library);
    std::printf("%-12s %10s %10s %4s %5s %4s %-19s %5s %5s\n", "NAME", "STORED", "EXPANDED", "TECH", "FRAG", "LAST",
                "DATE", "CRC-S", "CRC-E");
    LibraryWalk walk(lib);
    for (Subfile s; walk.next(s);) {
        const auto& h = s.header;
        std::printf("%-12s %10u %10u %4u %5u %4s %-19s  %04X  %04X\n", printable(h.name).c_str(), h.stored_size,
                    h.expanded_size, h.technique, h.fragment, h.last_fragment() ? "yes" : "no",
                    format_dos_stamp(h.date, h.time).c_str(), h.crc_stored, h.crc_expanded);
    }
    if (walk.damage().empty()) return 0;
    std::fflush(stdout);
    std::cerr << "kaplib: " << printable(lib.path().string()) << ": " << walk.damage() << "\n";
    return exit_damaged;
}

int extract_command(const ExtractOptions& o) {
    std::vector<Library> libs = open_set(o.library, o.next);
    if (!o.test_only && !o.to_stdout) {
        std::error_code ec;
        fs::create_directories(o.directory, ec);
        if (!fs::is_directory(o.directory)) throw Failure(exit_usage, printable(o.directory) + ": not a directory");
    }
    bool damaged = false;
    std::size_t matched = 0, sound = 0;
    SetWalk walk(libs);
    PipelineSteps steps;
    steps.chosen = [&](const FileInSet& file) { return selected(file.header(), o.patterns); };
    steps.work = [&](Job& job, Expander& expander) {
        const auto& h = job.file.header();
        Sink sink = [](const uint8_t*, std::size_t) {};
        if (o.to_stdout) {
            job.held = std::make_unique<HeldOutput>();
            sink = [&job](const uint8_t* data, std::size_t count) { job.held->write(data, count); };
        } else if (!o.test_only && job.file.problem.empty()) {
            job.out = std::make_unique<OutputFile>(fs::path(o.directory) / install::normalise_83(h.name));
            sink = [&job](const uint8_t* data, std::size_t count) { job.out->write(data, count); };
        }
        job.problem = expander.expand(job.file, sink);
        if (job.out && job.problem.empty()) {
            std::time_t when = dos::from_dos_time(h.date, h.time);
            if (when != -1) job.out->set_time(when);
        }
    };
    steps.finish = [&](Job& job) {
        print_notes(job.notes);
        ++matched;
        const Piece& start = job.file.pieces.front();
        if (job.problem.empty() && job.out) {
            try {
                job.out->commit();
            } catch (const Failure& f) {
                job.problem = f.what();
            }
        }
        if (!job.problem.empty()) {
            std::fflush(stdout);
            std::cerr << "kaplib: " << where(*start.library, start.member.header) << ": damaged: " << printable(job.problem)
                      << "\n";
            damaged = true;
            return;
        }
        ++sound;
        if (job.held) job.held->replay(stdout);
        if (o.verbose && job.out) std::cout << printable(job.out->target().string()) << std::endl;
        if (o.verbose && o.test_only) std::cout << printable(job.file.header().name) << ": ok" << std::endl;
    };
    steps.trailing = print_notes;
    run_pipeline(walk, steps);
    std::fflush(stdout);
    damaged = damaged || walk.damaged();
    if (matched == 0 && !o.patterns.empty() && !damaged) {
        std::cerr << "kaplib: " << printable(o.library) << ": no sub-file matches\n";
        return exit_damaged;
    }
    if (o.test_only && !damaged) std::cout << printable(o.library) << ": " << matched << " file(s) ok\n";
    return damaged ? exit_damaged : 0;
}

}  // namespace kaplib
