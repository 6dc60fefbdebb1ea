// kaplib verify: the sets of a collection checked against a DAT, rom by rom.
#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "commands.hpp"
#include "common.hpp"
#include "dat_file.hpp"
#include "progress.hpp"
#include "set_pool.hpp"

namespace kaplib {

namespace {

using json = nlohmann::ordered_json;

// What became of a game's roms in the set found for it.
struct GameCheck {
    // The names are the DAT's in the first three lists and the found file's own in `extra`.
    std::vector<std::string> have, missing, damaged, extra;
    std::vector<std::pair<std::string, std::string>> renamed;  // the DAT's name, the name found
    // Renamed and extra files do not count against a set: the DAT's bytes are all there, so it is
    // still complete.
    bool sound() const { return missing.empty() && damaged.empty(); }
};

// Pairs roms with found files in three passes, strictest first: name and bytes, then bytes alone,
// then name alone. A found file is claimed once at most. If the DAT lists A and B and the set
// holds them with names swapped, pass one takes neither and pass two reports both as renamed, not
// damaged. With nothing found, every rom ends up missing.
GameCheck check_files(const DatGame& game, const std::vector<FileRecord>& found) {
    GameCheck check;
    std::vector<bool> used(found.size(), false);
    std::vector<const FileRecord*> open;
    // Claims the first unclaimed file that matches, or returns null. The pointer leads into
    // `found`, which stays unchanged during the check.
    auto take = [&](auto matches) -> const FileRecord* {
        for (std::size_t i = 0; i < found.size(); ++i)
            if (!used[i] && matches(found[i])) {
                used[i] = true;
                return &found[i];
            }
        return nullptr;
    };
    // Exact matches go first over all roms, so a rom cannot take, by its bytes alone, a file that
    // fits another rom exactly. If A and B have the same bytes and only B is found, B is had and A
    // is missing.
    for (const auto& rom : game.roms) {
        if (take([&](const FileRecord& f) { return f.name == rom.name && f.digests.same_bytes(rom.digests); }))
            check.have.push_back(rom.name);
        else
            open.push_back(&rom);
    }
    std::vector<const FileRecord*> still_open;
    for (const auto* rom : open) {
        if (auto* moved = take([&](const FileRecord& f) { return f.digests.same_bytes(rom->digests); }))
            check.renamed.push_back({rom->name, moved->name});
        else
            still_open.push_back(rom);
    }
    for (const auto* rom : still_open) {
        // Only roms whose bytes matched no unclaimed file get here, so a file of the right name
        // means the contents differ.
        if (take([&](const FileRecord& f) { return f.name == rom->name; }))
            check.damaged.push_back(rom->name);
        else
            check.missing.push_back(rom->name);
    }
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!used[i]) check.extra.push_back(found[i].name);
    return check;
}

// Joins the files of all disks in disk order, without merging equal names: a name on two disks
// gives two records, and the DAT must list it twice for both to be claimed.
std::vector<FileRecord> disk_files(const SetRecord& record) {
    std::vector<FileRecord> files;
    for (const auto& d : record.disks) files.insert(files.end(), d.files.begin(), d.files.end());
    return files;
}

std::vector<FileRecord> member_files(const SetRecord& record) {
    std::vector<FileRecord> files;
    for (const auto& m : record.members) files.push_back({m.name, m.digests});
    return files;
}

// Whether the DAT lists the installed files of some set (made by dat --files).
bool lists_installed_files(const DatFile& dat) {
    for (const auto& g : dat.games)
        if (dat.by_name.count(files_game_name(g.name))) return true;
    return false;
}

class Verifier {
public:
    // Keeps references to both arguments, so they must outlive the verifier. The games of
    // installed files are marked before the digest index is built, which keeps them out of it:
    // they are checked beside their set, not found as sets themselves. With JSON, this opens the
    // object and the array that finish() closes.
    Verifier(const VerifyOptions& o, const DatFile& dat)
        : o_(o), dat_(dat), found_(dat.games.size(), false), files_game_(dat.games.size(), false) {
        for (const auto& g : dat.games) {
            auto installed = dat.by_name.find(files_game_name(g.name));
            if (installed != dat.by_name.end()) files_game_[installed->second] = true;
        }
        for (std::size_t g = 0; g < dat.games.size(); ++g)
            if (!files_game_[g])
                for (const auto& rom : dat.games[g].roms)
                    for (const auto& k : keys(rom.digests)) by_digest_[k].push_back(g);
        if (o_.json) std::cout << "{\"dat\": " << json_line(o_.dat) << ", \"sets\": [";
    }

    void set(const SetRecord& record) {
        auto files = disk_files(record);
        std::size_t g = game_for(record, files);
        // The number of games stands for "no game", as it is one past the last index.
        if (g == dat_.games.size()) {
            ++unknown_;
            report(record.game_name(), &record, "unknown", nullptr, nullptr);
            return;
        }
        // Keeps finish() from reporting this game as missing.
        found_[g] = true;
        GameCheck check = check_files(dat_.games[g], files);
        // Stays empty when the DAT lists no installed files for this game; then the disk files
        // alone decide.
        std::optional<GameCheck> members;
        auto installed = dat_.by_name.find(files_game_name(dat_.games[g].name));
        if (installed != dat_.by_name.end()) members = check_files(dat_.games[installed->second], member_files(record));
        bool sound = check.sound() && (!members || members->sound());
        report(dat_.games[g].name, &record, sound ? "complete" : "incomplete", &check, members ? &*members : nullptr);
    }

    // To be called once, after the last set(): a game not found by then is reported as missing,
    // and the JSON is closed here.
    int finish() {
        for (std::size_t g = 0; g < dat_.games.size(); ++g) {
            if (found_[g] || files_game_[g]) continue;
            // Checking against no files puts every rom in the missing list.
            GameCheck check = check_files(dat_.games[g], {});
            report(dat_.games[g].name, nullptr, "missing", &check, nullptr);
        }
        std::string summary = std::to_string(complete_ + incomplete_ + missing_) + " set(s) in " + printable(o_.dat) +
                              ": " + std::to_string(complete_) + " complete, " + std::to_string(incomplete_) +
                              " incomplete or damaged, " + std::to_string(missing_) + " missing; " +
                              std::to_string(unknown_) + " set(s) found that the DAT does not know";
        if (o_.json)
            std::cout << "\n], \"summary\": "
                      << json_line({{"complete", complete_},
                                    {"incomplete", incomplete_},
                                    {"missing", missing_},
                                    {"unknown", unknown_},
                                    {"text", summary}})
                      << "}\n";
        else
            std::cout << summary << "\n";
        std::cout << std::flush;
        // Unknown sets are counted but do not change the exit code; one incomplete or missing set
        // does.
        return incomplete_ + missing_ > 0 ? exit_damaged : 0;
    }

private:
    // The look-up keys of a file's bytes: each digest it has, with its size.
    static std::vector<std::string> keys(const Digests& d) {
        // The size leads each key, so files of different length never meet on an equal digest. A
        // file of 1024 bytes gets keys such as "1024:crc:" plus its CRC. A file and a rom need
        // just one kind of digest in common to meet.
        std::string size = std::to_string(d.size) + ":";
        std::vector<std::string> k;
        if (d.has_crc) k.push_back(size + "crc:" + d.crc32_hex());
        if (!d.md5.empty()) k.push_back(size + "md5:" + d.md5);
        if (!d.sha1.empty()) k.push_back(size + "sha1:" + d.sha1);
        return k;
    }

    // The game most of the set's files belong to by their bytes; else the game of its name.
    std::size_t game_for(const SetRecord& record, const std::vector<FileRecord>& files) const {
        std::map<std::size_t, unsigned> votes;
        for (const auto& f : files) {
            std::set<std::size_t> games;  // each game counted once for this file
            for (const auto& k : keys(f.digests)) {
                auto at = by_digest_.find(k);
                if (at != by_digest_.end()) games.insert(at->second.begin(), at->second.end());
            }
            // One shared key only makes a game a candidate; same_bytes() on the whole digests
            // decides whether the file votes for it.
            for (std::size_t g : games)
                if (std::any_of(dat_.games[g].roms.begin(), dat_.games[g].roms.end(),
                                [&](const FileRecord& rom) { return rom.digests.same_bytes(f.digests); }))
                    ++votes[g];
        }
        std::size_t best = dat_.games.size();
        unsigned most = 0;
        // The map runs in game order and a tie goes over only to the game with the set's own name.
        // With 5 votes each for games 2 and 7, game 2 wins unless the set is named as game 7.
        for (auto [g, n] : votes)
            if (n > most || (n == most && dat_.games[g].name == record.game_name())) best = g, most = n;
        // The name counts only when no file voted, so a set whose files have all changed is still
        // checked against its game.
        if (best == dat_.games.size()) {
            auto named = dat_.by_name.find(record.game_name());
            if (named != dat_.by_name.end()) best = named->second;
        }
        return best;
    }

    // `record` is null for a missing game, `check` for an unknown set, and `files` when no
    // installed files were checked.
    void report(const std::string& game, const SetRecord* record, const std::string& status, const GameCheck* check,
                const GameCheck* files) {
        if (status == "complete") ++complete_;
        if (status == "incomplete") ++incomplete_;
        if (status == "missing") ++missing_;
        // The progress display is cleared before anything is printed, and shown again below.
        progress_.clear();
        if (o_.json)
            json_report(game, record, status, check, files);
        else
            text_report(game, record, status, check, files);
        if (record) progress_.item(record->where);
    }

    static json check_json(const GameCheck& check) {
        // Made an array at once, so that no renames print as [] and not as null.
        json renamed = json::array();
        for (const auto& [name, as] : check.renamed) renamed.push_back({{"name", name}, {"found", as}});
        return {{"have", check.have},
                {"missing", check.missing},
                {"damaged", check.damaged},
                {"renamed", renamed},
                {"extra", check.extra}};
    }

    void json_report(const std::string& game, const SetRecord* record, const std::string& status,
                     const GameCheck* check, const GameCheck* files) {
        json line = {{"game", game}, {"set", record ? json(record->where) : json(nullptr)}, {"status", status}};
        // The disk check's lists go straight into the line; those of the installed files have the
        // same keys and so sit under "files".
        if (check) line.update(check_json(*check));
        if (files) line["files"] = check_json(*files);
        std::cout << (first_ ? "\n  " : ",\n  ") << json_line(line);
        first_ = false;
    }

    void text_report(const std::string& game, const SetRecord* record, const std::string& status,
                     const GameCheck* check, const GameCheck* files) {
        std::cout << printable(game) << ": ";
        // Must return before the counts below, as an unknown set has no check to read.
        if (status == "unknown") {
            std::cout << "not in the DAT (found at " << printable(record->where) << ")\n";
            return;
        }
        std::cout << status;
        if (record) std::cout << " (" << printable(record->where) << ")";
        std::cout << ": " << counts(*check) << "\n";
        details(*check, "  ");
        if (!files) return;
        std::cout << "  installed files: " << counts(*files) << "\n";
        details(*files, "    ");
    }

    // Extra files are left out of the counts; details() names them.
    static std::string counts(const GameCheck& c) {
        return std::to_string(c.have.size()) + " have, " + std::to_string(c.missing.size()) + " missing, " +
               std::to_string(c.damaged.size()) + " damaged, " + std::to_string(c.renamed.size()) + " renamed";
    }

    static void details(const GameCheck& c, const char* indent) {
        for (const auto& m : c.missing) std::cout << indent << "missing " << printable(m) << "\n";
        for (const auto& d : c.damaged) std::cout << indent << "damaged " << printable(d) << "\n";
        for (const auto& [name, as] : c.renamed)
            std::cout << indent << "renamed " << printable(name) << ": found as " << printable(as) << "\n";
        for (const auto& e : c.extra) std::cout << indent << "extra   " << printable(e) << "\n";
    }

    const VerifyOptions& o_;
    const DatFile& dat_;
    // By game index, like `files_game_`.
    std::vector<bool> found_;
    std::vector<bool> files_game_;                               // the installed files of another game, checked with it
    std::map<std::string, std::vector<std::size_t>> by_digest_;  // each digest of a rom -> the games holding it
    std::size_t complete_ = 0, incomplete_ = 0, missing_ = 0, unknown_ = 0;
    bool first_ = true;
    Progress progress_{true};
};

}  // namespace

// `dat` is declared before the verifier that refers to it, and so outlives it.
int verify_command(const DosNames& dos_names, const VerifyOptions& o) {
    DatFile dat = read_dat(o.dat);
    ReadSettings settings;
    // Library members are read and digested only when the DAT has installed files to compare them
    // with.
    settings.members = settings.member_digests = lists_installed_files(dat);
    CollectionRun run = collection_run(dos_names, o.from, settings);
    CollectionWalk walk(o.from.roots, run.jobs > 1 ? run.jobs : 0);
    Verifier verifier(o, dat);
    // set() changes counters and prints without a lock, so its calls must not overlap.
    read_collection(walk, run, [&](SetRecord& record) { verifier.set(record); });
    return verifier.finish();
}

}  // namespace kaplib
