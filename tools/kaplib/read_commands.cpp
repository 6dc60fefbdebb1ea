// kaplib list, extract and test.

#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "codepage.hpp"
#include "commands.hpp"
#include "expand.hpp"
#include "library_file.hpp"
#include "output_file.hpp"
#include "pipeline.hpp"
#include "progress.hpp"
#include "sources.hpp"

namespace kaplib {

using namespace kaplore;

namespace {

SourceSet open_set(const DosNames& dos_names, const std::string& first, const std::vector<std::string>& next) {
    std::vector<std::string> sources{first};
    sources.insert(sources.end(), next.begin(), next.end());
    return open_sources(dos_names, sources);
}

// The patterns of the command line as DOS names.
std::vector<std::string> dos_patterns(const DosNames& dos_names, const std::vector<std::string>& patterns) {
    std::vector<std::string> dos;
    for (const auto& p : patterns) dos.push_back(dos_names.dos_pattern(p));
    return dos;
}

bool selected(const DosNames& dos_names, const format::SubfileHeader& header,
              const std::vector<std::string>& patterns) {
    if (patterns.empty()) return true;
    for (const auto& p : patterns)
        if (dos_names.matches(p, header.name)) return true;
    return false;
}

// A name padded to `width` characters (not bytes: UTF-8 letters take more than one).
std::string padded(const std::string& name, std::size_t width) {
    std::size_t chars = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. A three-byte name of
    // two letters, padded to 12, gets 10 spaces, where printf's own width would count bytes and
    // add 9.
    for (char c : name) chars += (uint8_t(c) & 0xC0) != 0x80;
    return chars < width ? name + std::string(width - chars, ' ') : name;
}

// The technique as listings show it; techniques 1 and 9 are both plain data.
std::string technique_name(const format::SubfileHeader& h) {
    if (h.compressed()) return "lh5";
    if (h.method() == format::technique_stored || h.method() == format::technique_stored_alt) return "stored";
    return std::to_string(h.technique);
}

// The one line for patterns that matched nothing among `names`: with the reason when a pattern
// without an extension would have matched with ".*" added (8.3 rules: M* means no extension).
std::string no_match(const DosNames& dos_names, const std::string& source, const std::vector<std::string>& patterns,
                     const std::vector<std::string>& names) {
    std::string line = printable(source) + ": no sub-file matches";
    for (const auto& p : patterns) {
        if (p.find('.') != std::string::npos) continue;
        std::string wider = dos_names.dos_pattern(p + ".*");
        for (const auto& name : names)
            if (dos_names.matches(wider, name))
                return line + "; " + printable(p) + " matches names without an extension, as @FILE does; " +
                       printable(p) + ".* matches all";
    }
    return line;
}

// A name met a second time in a listing: the installer binds the last sub-file of a name.
class SecondNames {
public:
    // The warning for `h`, or "" when its name is new.
    std::string check(const Library& library, const format::SubfileHeader& h) {
        if (seen_.insert(library.names().normal_dos_name(h.name)).second) return "";
        return where(library, h) + ": a second sub-file of this name; the installer takes the last one";
    }

private:
    std::set<std::string> seen_;
};

std::string files_ok(std::size_t count) { return std::to_string(count) + (count == 1 ? " file ok" : " files ok"); }

const char* const only_continuations =
    ": holds only continuations of split files that begin on an earlier disk (give that disk first)";

void print_notes(const std::vector<std::string>& notes) {
    for (const auto& n : notes) std::cerr << "kaplib: " << n << "\n";
}

// A member as the machine-readable listings give it (field names shared with the installer).
nlohmann::json member_json(const DosNames& dos_names, const format::SubfileHeader& h, uint64_t offset) {
    auto date = iso_dos_stamp(h.date, h.time);
    return {{"name", dos_names.host_name(h.name)},
            {"size", h.expanded_size},
            {"stored", h.stored_size},
            {"technique", h.technique},
            {"fragment", h.fragment},
            {"last", h.last_fragment()},
            {"date", date ? nlohmann::json(*date) : nlohmann::json(nullptr)},
            {"crc_stored", h.crc_stored},
            {"crc_expanded", h.crc_expanded},
            {"offset", offset}};
}

// Compact, with UTF-8 kept as it is. Invalid bytes are replaced instead of raising an exception,
// which matters because ~JsonListing() calls this and an exception leaving a destructor ends the
// program.
std::string dump(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// The JSON document on the standard output, written as it goes:
// {"library": ..., "members": [...], "errors": [...]}. A failure that ends the command while
// it is open leaves it to json_failure(), which closes it with that failure among its errors.
struct JsonDocument {
    bool open = false;
    bool first = true;
    nlohmann::json errors = nlohmann::json::array();

    void begin(const std::string& library) {
        std::cout << "{\"library\": " << dump(library) << ", \"members\": [";
        open = true;
        first = true;
        errors = nlohmann::json::array();
    }
    void end() {
        std::cout << "\n], \"errors\": " << dump(errors) << "}\n" << std::flush;
        open = false;
    }
};

JsonDocument& json_document() {
    static JsonDocument document;
    return document;
}

class JsonListing {
public:
    explicit JsonListing(const std::string& library) : unwinding_(std::uncaught_exceptions()) {
        json_document().begin(library);
    }
    void member(const nlohmann::json& m) {
        auto& d = json_document();
        std::cout << (d.first ? "\n  " : ",\n  ") << dump(m);
        d.first = false;
    }
    void error(const std::string& text) { json_document().errors.push_back(text); }
    ~JsonListing() {
        if (std::uncaught_exceptions() == unwinding_) json_document().end();
    }

private:
    int unwinding_;
};

}  // namespace

namespace {

// The listing of a set: each file once, split files joined, with the disks it lies on.
int list_set(const DosNames& dos_names, const ListOptions& o, const SourceSet& set) {
    std::unique_ptr<JsonListing> json;
    if (o.json)
        json = std::make_unique<JsonListing>(o.library);
    else if (!o.quiet)
        std::printf("%-12s %10s %10s %-6s %5s %4s %-19s %5s %5s %s\n", "NAME", "STORED", "EXPANDED", "TECH", "FRAG",
                    "LAST", "DATE", "CRC-S", "CRC-E", "DISKS");
    std::vector<std::string> patterns = dos_patterns(dos_names, o.patterns);
    SetWalk walk(set.libraries);
    std::size_t matched = 0;
    bool damaged = false;
    std::vector<std::string> names;
    SecondNames second;
    auto report = [&](const std::vector<std::string>& notes) {
        std::fflush(stdout);
        for (const auto& n : notes) {
            std::cerr << "kaplib: " << n << "\n";
            if (json) json->error(n);
        }
        damaged = damaged || !notes.empty();
    };
    report(set.unread);
    for (FileInSet file;;) {
        std::vector<std::string> notes;
        bool got = walk.next(file, notes);
        report(notes);
        if (!got) break;
        const auto& h = file.header();
        if (!o.patterns.empty()) names.push_back(h.name);
        if (!selected(dos_names, h, patterns)) continue;
        ++matched;
        auto disks = set.disks_of(file);
        bool last = file.pieces.back().member.header.last_fragment();
        if (json) {
            nlohmann::json m = member_json(dos_names, h, file.pieces.front().member.header_offset);
            m["stored"] = file.stored_size();
            m["last"] = last;
            m["disks"] = disks;
            json->member(m);
        } else if (o.quiet) {
            std::printf("%s\n", dos_names.host_name(h.name).c_str());
        } else {
            std::printf("%s %10llu %10u %-6s %5u %4s %-19s  %04X  %04X  %s\n",
                        padded(dos_names.host_name(h.name), 12).c_str(),
                        static_cast<unsigned long long>(file.stored_size()), h.expanded_size, technique_name(h).c_str(),
                        h.fragment, last ? "yes" : "no", format_dos_stamp(h.date, h.time).c_str(), h.crc_stored,
                        h.crc_expanded, disk_span(disks).c_str());
        }
        if (!file.problem.empty()) report({where(*file.pieces.back().library, h) + ": " + printable(file.problem)});
        std::string twice = second.check(*file.pieces.front().library, h);
        if (!twice.empty()) {
            std::fflush(stdout);
            print_notes({twice});
        }
    }
    damaged = damaged || walk.damaged();
    if (matched == 0 && walk.continuations() > 0)
        report({printable(o.library) + only_continuations});
    else if (matched == 0 && !o.patterns.empty() && !damaged)
        report({no_match(dos_names, o.library, o.patterns, names)});
    json.reset();
    std::fflush(stdout);
    return damaged ? exit_damaged : 0;
}

}  // namespace

void json_failure(const std::string& library, const std::string& error) {
    auto& d = json_document();
    if (!d.open) d.begin(library);
    d.errors.push_back(error);
    d.end();
}

int list_command(const DosNames& dos_names, const ListOptions& o) {
    std::vector<std::string> sources{o.library};
    sources.insert(sources.end(), o.next.begin(), o.next.end());
    SourceSet set = open_sources(dos_names, sources);
    if (!set.plain || !o.next.empty()) return list_set(dos_names, o, set);
    Library lib(dos_names, o.library);
    std::unique_ptr<JsonListing> json;
    if (o.json)
        json = std::make_unique<JsonListing>(o.library);
    else if (!o.quiet)
        std::printf("%-12s %10s %10s %-6s %5s %4s %-19s %5s %5s\n", "NAME", "STORED", "EXPANDED", "TECH", "FRAG",
                    "LAST", "DATE", "CRC-S", "CRC-E");
    LibraryWalk walk(lib);
    std::size_t matched = 0;
    std::vector<std::string> patterns = dos_patterns(dos_names, o.patterns);
    std::vector<std::string> refused, names;
    SecondNames second;
    auto take_refused = [&] {
        for (auto& r : walk.take_refused()) {
            std::fflush(stdout);
            std::cerr << "kaplib: " << printable(lib.path().string()) << ": " << r << "\n";
            if (json) json->error(printable(lib.path().string()) + ": " + r);
            refused.push_back(r);
        }
    };
    for (Subfile s;;) {
        bool got = walk.next(s);
        take_refused();
        if (!got) break;
        const auto& h = s.header;
        if (!o.patterns.empty()) names.push_back(h.name);
        if (!selected(dos_names, h, patterns)) continue;
        ++matched;
        std::string twice = second.check(lib, h);
        if (!twice.empty()) {
            std::fflush(stdout);
            print_notes({twice});
        }
        if (json)
            json->member(member_json(dos_names, h, s.header_offset));
        else if (o.quiet)
            std::printf("%s\n", dos_names.host_name(h.name).c_str());
        else
            std::printf("%s %10u %10u %-6s %5u %4s %-19s  %04X  %04X\n",
                        padded(dos_names.host_name(h.name), 12).c_str(), h.stored_size, h.expanded_size,
                        technique_name(h).c_str(), h.fragment, h.last_fragment() ? "yes" : "no",
                        format_dos_stamp(h.date, h.time).c_str(), h.crc_stored, h.crc_expanded);
    }
    std::string problem;
    if (!walk.damage().empty())
        problem = printable(lib.path().string()) + ": " + walk.damage();
    else if (matched == 0 && !o.patterns.empty() && refused.empty())
        problem = no_match(dos_names, o.library, o.patterns, names);
    if (json && !problem.empty()) json->error(problem);
    json.reset();
    std::fflush(stdout);
    if (problem.empty()) return refused.empty() ? 0 : exit_damaged;
    std::cerr << "kaplib: " << problem << "\n";
    return exit_damaged;
}

namespace {

// One run of extract or test over a set: what a worker does with each file, and what is
// reported, in set order, once the file is done.
class SetRun {
public:
    SetRun(const DosNames& dos_names, const ExtractOptions& o, const SourceSet& set)
        : dos_names_(dos_names),
          o_(o),
          set_(set),
          patterns_(dos_patterns(dos_names, o.patterns)),
          json_(o.test_only && o.json ? std::make_unique<JsonListing>(o.library) : nullptr),
          // Progress on a terminal, unless the output speaks for each file or is not for people.
          progress_(!o.json && !o.quiet && !o.to_stdout && !o.verbose) {}

    int run(SetWalk& walk) {
        if (!o_.test_only) count_names();
        PipelineSteps steps;
        steps.chosen = [&](const FileInSet& file) { return choose(file); };
        steps.work = [&](Job& job, Expander& expander) { expand(job, expander); };
        steps.finish = [&](Job& job) { finish(job); };
        steps.trailing = [&](const std::vector<std::string>& notes) { report(notes); };
        report(set_.unread);
        damaged_ = !set_.unread.empty();
        run_pipeline(walk, steps);
        std::fflush(stdout);
        progress_.clear();
        damaged_ = damaged_ || walk.damaged();
        if (matched_ == 0 && walk.continuations() > 0) {
            report({printable(o_.library) + only_continuations});
            return exit_damaged;
        }
        if (matched_ == 0 && !o_.patterns.empty() && !damaged_) {
            report({no_match(dos_names_, o_.library, o_.patterns, names_)});
            return exit_damaged;
        }
        json_.reset();
        if (o_.test_only && !o_.json && !o_.quiet) {
            std::size_t bad = damaged_files_ + walk.problems();
            std::cout << printable(o_.library) << ": " << files_ok(matched_ - damaged_files_)
                      << (bad > 0 ? ", " + std::to_string(bad) + " damaged" : "") << "\n";
        }
        return damaged_ ? exit_damaged : 0;
    }

private:
    using Write = std::function<void(const uint8_t*, std::size_t)>;

    // Before extracting: how many chosen files bear each name, so that only the last of a
    // name is written, as the installer binds it.
    void count_names() {
        SetWalk walk(set_.libraries);
        std::vector<std::string> notes;
        for (FileInSet file; walk.next(file, notes); notes.clear())
            if (selected(dos_names_, file.header(), patterns_)) ++left_[dos_names_.normal_dos_name(file.header().name)];
    }

    // In set order, on the walking thread: whether a file is expanded.
    bool choose(const FileInSet& file) {
        if (!o_.patterns.empty()) names_.push_back(file.header().name);
        if (!selected(dos_names_, file.header(), patterns_)) return false;
        auto left = left_.find(dos_names_.normal_dos_name(file.header().name));
        if (left == left_.end() || left->second == 1) return true;
        --left->second;
        ++passed_over_[left->first];
        return false;
    }

    // The warning for a file whose name an earlier file bore too.
    std::string twice(const Piece& piece) {
        const auto& h = piece.member.header;
        if (o_.test_only) return second_.check(*piece.library, h);
        auto over = passed_over_.find(dos_names_.normal_dos_name(h.name));
        if (over == passed_over_.end()) return "";
        return where(*piece.library, h) + ": " + std::to_string(over->second + 1) +
               " sub-files have this name; the last one is extracted, as the installer binds it";
    }

    // On a worker: where the file's bytes go.
    Write open_output(Job& job) const {
        if (o_.to_stdout) {
            job.held = std::make_unique<HeldOutput>();
            return [&job](const uint8_t* data, std::size_t count) { job.held->write(data, count); };
        }
        if (o_.test_only || !job.file.problem.empty()) return [](const uint8_t*, std::size_t) {};
        std::string name = dos_names_.host_name(dos_names_.normal_dos_name(job.file.header().name));
        if (name.find('/') != std::string::npos) throw Failure(exit_damaged, name + ": not a name for a host file");
        fs::path target = fs::path(o_.directory) / name;
        std::error_code ec;
        if (o_.keep_old && fs::exists(fs::symlink_status(target, ec))) {
            job.kept = true;
            return nullptr;
        }
        job.out = std::make_unique<OutputFile>(target);
        return [&job](const uint8_t* data, std::size_t count) { job.out->write(data, count); };
    }

    // On a worker: expands the file; a failed write is kept for the report, never thrown
    // through the engine.
    void expand(Job& job, Expander& expander) const {
        Write write;
        try {
            write = open_output(job);
        } catch (const Failure& f) {
            job.write_problem = f.what();
            return;
        }
        if (job.kept) return;
        Sink sink = [&](const uint8_t* data, std::size_t count) {
            if (!job.write_problem.empty()) return;
            try {
                write(data, count);
            } catch (const Failure& f) {
                job.write_problem = f.what();
            }
        };
        job.problem = expander.expand(job.file, sink);
        job.damaged_piece = expander.damaged_piece();
    }

    // In set order: the file moved into place or written out, and reported.
    void finish(Job& job) {
        report(job.notes);
        ++matched_;
        const auto& h = job.file.header();
        if (job.problem.empty() && job.write_problem.empty() && job.out) {
            // Here, not on a worker: the host's time zone is read by one thread only.
            if (auto when = host_time(h.date, h.time, o_.timestamps)) job.out->set_time(*when);
            try {
                job.kept = !job.out->commit(!o_.keep_old);
            } catch (const Failure& f) {
                job.write_problem = f.what();
            }
        }
        if (json_) json_->member(test_json(job));
        std::string warning = twice(job.file.pieces.front());
        if (!warning.empty()) {
            std::fflush(stdout);
            progress_.clear();
            print_notes({warning});
        }
        if (!job.problem.empty() || !job.write_problem.empty()) {
            std::fflush(stdout);
            report({job.problem.empty() ? printable(job.write_problem) : damage(job)});
            damaged_ = true;
            ++damaged_files_;
            return;
        }
        progress_.file(dos_names_.host_name(h.name));
        if (job.held) job.held->replay(stdout);
        if (o_.verbose && job.kept)
            std::cout << printable((fs::path(o_.directory) / dos_names_.host_name(dos_names_.normal_dos_name(h.name)))
                                       .string())
                      << ": kept, not replaced" << std::endl;
        else if (o_.verbose && job.out)
            std::cout << printable(job.out->target().string()) << std::endl;
        if (o_.test_only && !json_ && (o_.quiet || o_.verbose))
            std::cout << dos_names_.host_name(h.name) << (o_.quiet ? "" : ": ok") << std::endl;
    }

    // A damaged file, named by the disk and library of the piece that holds the damage.
    static std::string damage(const Job& job) {
        const Piece& piece = job.file.pieces.at(job.damaged_piece);
        std::string problem = job.problem;
        if (job.file.pieces.size() > 1 && problem.rfind("fragment ", 0) != 0)
            problem = "fragment " + std::to_string(piece.member.header.fragment) + ": " + problem;
        return where(*piece.library, piece.member.header) + ": damaged: " + printable(problem);
    }

    // A file of a set in the JSON listing: its first piece's header, the stored bytes of all
    // its pieces, whether it ends, and the verdict.
    nlohmann::json test_json(const Job& job) const {
        nlohmann::json m = member_json(dos_names_, job.file.header(), job.file.pieces.front().member.header_offset);
        m["stored"] = job.file.stored_size();
        m["last"] = job.file.pieces.back().member.header.last_fragment();
        if (!set_.plain) m["disks"] = set_.disks_of(job.file);
        m["verdict"] = job.problem.empty() ? "ok" : "damaged";
        if (!job.problem.empty()) m["problem"] = job.problem;
        return m;
    }

    void report(const std::vector<std::string>& notes) {
        if (notes.empty()) return;
        // Removes the progress line first, or the note would be appended to it.
        progress_.clear();
        print_notes(notes);
        if (json_)
            for (const auto& n : notes) json_->error(n);
    }

    const DosNames& dos_names_;
    const ExtractOptions& o_;
    const SourceSet& set_;
    std::vector<std::string> patterns_;
    std::unique_ptr<JsonListing> json_;
    Progress progress_;
    bool damaged_ = false;
    std::size_t matched_ = 0, damaged_files_ = 0;
    std::vector<std::string> names_;                  // of every file walked, for the pattern hint
    std::map<std::string, std::size_t> left_;         // extract: files still to come of each name
    std::map<std::string, std::size_t> passed_over_;  // extract: earlier files of a name, not written
    SecondNames second_;                              // test: names met twice
};

}  // namespace

int extract_command(const DosNames& dos_names, const ExtractOptions& o) {
    SourceSet set = open_set(dos_names, o.library, o.next);
    if (!o.test_only && !o.to_stdout) {
        std::error_code ec;
        fs::create_directories(o.directory, ec);
        if (!fs::is_directory(o.directory)) throw Failure(exit_usage, printable(o.directory) + ": not a directory");
    }
    SetWalk walk(set.libraries);
    return SetRun(dos_names, o, set).run(walk);
}

}  // namespace kaplib
