// Find first / find next over a volume's directory, with DOS wildcards and attribute masks.
#include "dos/find.hpp"

#include "dos/dostime.hpp"
#include "dos/drives.hpp"

namespace kaplore::dos {

namespace {

// The 11-character FCB form of a name or pattern: '*' fills its field with '?'.
std::string fcb_form(std::string_view name) {
    std::string out(11, ' ');
    auto dot = name.find('.');
    auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
        for (std::size_t i = 0; i < part.size() && i < width; ++i) {
            if (part[i] == '*') {
                for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
                return;
            }
            out[at + i] = part[i];
        }
    };
    fill(name.substr(0, dot), 0, 8);
    if (dot != std::string_view::npos) fill(name.substr(dot + 1), 8, 3);
    return out;
}

// Normal files always match; hidden, system and directory entries only when asked for.
bool mask_allows(uint8_t mask, uint8_t attributes) {
    // An entry needs all of its special bits in the mask: one that is both hidden and system is
    // left out when just hidden is asked for. Other bits, such as read-only, don't affect the
    // result.
    uint8_t special = attributes & (attr::hidden | attr::system | attr::directory);
    return (special & ~mask) == 0;
}

bool literal(std::string_view name) { return name.find_first_of("*?") == std::string_view::npos; }

}  // namespace

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
    // The dots of these two names would be taken as separators by fcb_form, so they match only
    // when written exactly or by a pattern that is all '?', such as "*.*".
    if (name == "." || name == "..") return pattern == name || fcb_form(pattern) == std::string(11, '?');
    // A '?' also matches the padding, so "A?.TXT" finds "A.TXT".
    auto p = fcb_form(pattern), n = fcb_form(name);
    for (std::size_t i = 0; i < 11; ++i)
        if (p[i] != '?' && p[i] != n[i]) return false;
    return true;
}

// Ids only grow and the map is ordered by them, so the first entry is the oldest search and the
// one given up when the table is full.
int Searches::start(std::vector<FindData> matches) {
    while (searches_.size() >= max_searches) searches_.erase(searches_.begin());
    int id = next_id_++;
    searches_[id] = Search{std::move(matches), 0};
    return id;
}

bool Searches::next(int id, FindData& found) {
    auto it = searches_.find(id);
    if (it == searches_.end()) return false;
    auto& search = it->second;
    // A search is forgotten on the call after its last match, not when that match is returned.
    if (search.next >= search.matches.size()) {
        searches_.erase(it);
        return false;
    }
    found = search.matches[search.next++];
    // The copied match carries no id of its own, so it is put back for find_next to continue with.
    found.search_id = id;
    return true;
}

// Gathers all matches at once, so files created or deleted later don't change what find_next
// returns.
uint16_t Machine::find_first(std::string_view pattern, uint8_t attributes, FindData& found) {
    Located at;
    if (auto e = resolve(pattern, at, false, true)) return e;
    if (!at.parent_found) return fail(err_path_not_found);
    std::vector<FindData> matches;
    auto device = dos_device(at.dos.name);
    if (!device.empty()) {
        // "C:\DIR\NUL" is found whenever C:\DIR exists, as DOS finds its devices.
        FindData data;
        data.name = device;
        data.attributes = 0x40;
        to_dos_time(std::time(nullptr), data.date, data.time);
        matches.push_back(data);
    }
    bool at_root = at.dos.dirs.empty();
    auto& label = drives_->at(at.dos.drive).config.volume_label;
    // A label set in the drive's configuration takes precedence over the one on the volume.
    std::string shown_label = label.empty() ? at.volume->label() : label;
    if ((attributes & attr::volume) && at_root && !shown_label.empty()) {
        FindData data;
        data.name = dos_upper(shown_label.substr(0, 11));
        data.attributes = attr::volume;
        matches.push_back(data);
    }
    // A mask of exactly attr::volume asks for the label alone. With further bits the label comes
    // first and the directory's entries follow.
    if (attributes != attr::volume && device.empty()) {
        std::string wanted = at.dos.name.empty() ? "*.*" : at.dos.name;
        std::vector<VolumeEntry> entries;
        if (literal(wanted)) {
            // One name: the lookup that located it answers, without reading the directory.
            if (at.exists && at.entry.listed) entries.push_back(at.entry);
        } else if (auto e = at.volume->list_named(
                       at.dos.dirs, [&](std::string_view name) { return dos_wildcard_match(wanted, name); }, entries)) {
            return volume_result(at.dos.drive, e, false);
        }
        // Both branches above meet here, since neither has applied the attribute mask yet.
        for (auto& entry : entries) {
            if (!dos_wildcard_match(wanted, entry.name) || !mask_allows(attributes, entry.attributes)) continue;
            FindData data;
            data.name = entry.name;
            data.attributes = entry.attributes;
            data.date = entry.date, data.time = entry.time;
            data.size = entry.is_dir() ? 0 : entry.size;
            matches.push_back(data);
        }
    }
    if (matches.empty()) return fail(err_no_more_files);
    int id = searches_->start(std::move(matches));
    // The list isn't empty, so this succeeds and sets the search id the caller passes back to
    // find_next.
    searches_->next(id, found);
    return ok;
}

uint16_t Machine::find_next(FindData& found) {
    if (!searches_->next(found.search_id, found)) return fail(err_no_more_files);
    return ok;
}

}  // namespace kaplore::dos
