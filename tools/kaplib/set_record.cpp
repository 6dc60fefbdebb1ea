/*
 * Reads one found set into a SetRecord and renders that record as JSON. read_set runs a SetReader,
 * which opens the disks through open_readable_sources, records their files and digests, notes gaps
 * and doubled labels, and then, if members are wanted, expands them and checks the disks' scripts.
 * A Failure from opening or hashing a disk becomes an entry in the record's problems, so the rest
 * of the set is still read. The script check comes last because it looks names up in held_, which
 * the reading of members fills.
 */
#include "set_record.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "codepage.hpp"
#include "common.hpp"
#include "dos/media.hpp"
#include "sources.hpp"

namespace kaplib {

using namespace kaplore;

namespace {

using json = nlohmann::ordered_json;

// A file's name inside the set: its path below the set's folder, else its own name; bytes that
// are not UTF-8 escaped, so the name is the same text in JSON, in XML and when read back.
std::string name_in_set(const fs::path& path, const std::string& where) {
    // The comparison is on the text of the paths alone. With the set at "c/set",
    // "c/set/DISK1/A.LIB" becomes "DISK1/A.LIB"; a set that is itself one image file gives ".", so
    // its file name is used instead.
    fs::path relative = path.lexically_relative(where);
    std::string text = relative.generic_string();
    if (text.empty() || text == "." || text.compare(0, 2, "..") == 0) text = path.filename().string();
    return printable(text);
}

std::vector<fs::path> folder_files(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    // A directory is listed in no fixed order; sorting by upper-cased name gives the same record
    // for the same folder on each run.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return upper_ascii(a.filename().string()) < upper_ascii(b.filename().string());
    });
    return files;
}

// Unpacks the whole member into memory and hashes the unpacked bytes. The Failure thrown here is
// caught in describe_disks, where it turns into an "unreadable" problem of the set.
FileRecord archive_file(const std::string& archive, const std::string& member) {
    Bytes bytes;
    std::string problem;
    if (!dos::archive_member(archive, member, bytes, problem)) throw Failure(exit_damaged, printable(problem));
    return {printable(member), hash_bytes(bytes.data(), bytes.size())};
}

// The files of a disk as a set manager sees them: a folder's files, an image file as it stands
// (compressed or not), the members of an archive.
std::vector<FileRecord> disk_files(const SetDisk& disk, const std::string& where) {
    std::vector<FileRecord> files;
    switch (disk.kind) {
    case DiskKind::folder:
        for (const auto& f : folder_files(disk.host_path)) files.push_back({name_in_set(f, where), hash_file(f)});
        break;
    case DiskKind::library:
    case DiskKind::image: files.push_back({name_in_set(disk.host_path, where), hash_file(disk.host_path)}); break;
    case DiskKind::archived_image: files.push_back(archive_file(disk.host_path, disk.member)); break;
    case DiskKind::archived_folder: {
        // Takes the files directly in the disk's folder and none deeper. For the folder "DISK1"
        // the prefix is "DISK1/": "DISK1/A.LIB" is taken, "DISK1/SUB/B.LIB" is not, since another
        // slash follows the prefix. An empty folder name leaves the members without a slash.
        std::string problem, prefix = disk.member.empty() ? "" : disk.member + "/";
        for (const auto& m : dos::archive_disks(disk.host_path, problem)) {
            bool below = m.compare(0, prefix.size(), prefix) == 0 && m.find('/', prefix.size()) == std::string::npos;
            if (below) files.push_back(archive_file(disk.host_path, m));
        }
        break;
    }
    }
    return files;
}

std::string container_of(const SetDisk& disk) {
    switch (disk.kind) {
    case DiskKind::folder: return "folder";
    case DiskKind::library: return "library";
    // An archive with a lone member is opened as a plain image, so its kind does not tell that it
    // is packed; the host file has to be asked.
    case DiskKind::image: return dos::is_archive(disk.host_path) ? "compressed image" : "image";
    case DiskKind::archived_image:
    case DiskKind::archived_folder: return "archive";
    }
    return "";
}

// What a script names: the files of its @FILE lines (the alias @F too) without a path, and
// the disks of its @LABEL lines (the file names upper-cased).
struct ScriptNames {
    std::vector<std::string> files, labels;
};

// The form in which labels are compared: "Disk 2 " and "DISK 2" become the same key. Blanks at the
// front stay.
std::string trimmed_upper(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return upper_ascii(text);
}

// The next word after `at`, blanks and an '=' skipped; a quoted text without its quotes.
std::string argument(const std::string& text, std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '=')) ++at;
    // `at` is left on the closing quote, or at the end of the text when the quote is never closed,
    // and the caller goes on from there. An "@" or "//" inside the quotes is therefore not scanned
    // as script.
    if (at < text.size() && text[at] == '"') {
        std::size_t end = text.find('"', at + 1);
        if (end == std::string::npos) end = text.size();
        std::string quoted = text.substr(at + 1, end - at - 1);
        at = end;
        return quoted;
    }
    // Line breaks are not skipped above, so a keyword with nothing after it on its line gives an
    // empty text, which script_names drops.
    std::size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(start, at - start);
}

// Scans the script once, stepping over comments and picking out the two keywords it knows; other
// text is passed by. Each branch leaves i on the last character it has used, because the loop adds
// one.
ScriptNames script_names(const Bytes& script) {
    // 0x1A is the DOS end-of-file mark; what follows it is not part of the script.
    std::string text(script.begin(), std::find(script.begin(), script.end(), uint8_t(0x1A)));
    ScriptNames names;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i + 2);
            if (i == std::string::npos) break;
            ++i;
            continue;
        }
        if (text[i] != '@') continue;
        std::size_t end = i + 1;
        while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
        // The keyword is read to its last letter or digit before it is compared, so "@FILES" is
        // not mistaken for "@FILE".
        std::string keyword = upper_ascii(text.substr(i + 1, end - i - 1));
        if (keyword == "FILE" || keyword == "F") {
            std::string name = argument(text, end);
            // Cuts drive and folders: "A:\UTIL\X.EXE" and "A:X.EXE" both leave "X.EXE", the form
            // in which held_ is searched.
            auto cut = name.find_last_of("\\:");
            if (cut != std::string::npos) name.erase(0, cut + 1);
            // A name with a wildcard stands for no single file, so it cannot be looked up and is
            // left out.
            if (!name.empty() && name.find_first_of("*?") == std::string::npos)
                names.files.push_back(upper_ascii(name));
        } else if (keyword == "LABEL") {
            // The label is kept as written, for the text of a problem; check_script makes the key
            // for comparing.
            std::string label = argument(text, end);
            if (!trimmed_upper(label).empty()) names.labels.push_back(label);
        }
        i = end - 1;
    }
    return names;
}

// Reads a single set into record_ and gives it away. It keeps references to what it was given, so
// those must live as long as the reader, and read() is meant to be called once, since it moves the
// record out.
class SetReader {
public:
    SetReader(const DosNames& dos_names, const FoundSet& found, const ReadSettings& settings, Expander& expander)
        : dos_names_(dos_names), found_(found), settings_(settings), expander_(expander) {
        record_.number = found.number;
        record_.where = found.where;
    }

    SetRecord read() {
        std::vector<UnreadableSource> unreadable;
        SourceSet set = open_readable_sources(dos_names_, found_.disks, unreadable);
        // Readable disks are recorded first, so the record's disks begin in the order of
        // set.disks; the unreadable ones follow.
        describe_disks(set);
        for (const auto& u : unreadable) describe_unreadable(u);
        bool twice = false;
        for (const auto& p : sequence_problems(set)) {
            if (p.kind == SequenceProblem::Kind::missing_disk)
                problem("missing_disk", p.text, {{"disk", p.disk}});
            else
                problem("label_twice", p.text, {{"label", dos_names_.host_name(p.label)}});
            twice = twice || p.kind == SequenceProblem::Kind::label_twice;
        }
        if (settings_.members) {
            // Leaving out second copies pairs set.disks[i] with found_.disks[i], which needs one
            // disk from each source. When the counts differ, because a source failed or held
            // several disks, the set is read as it stands.
            if (twice && set.disks.size() == found_.disks.size()) {
                SourceSet first_copies = open_first_of_each_label(set);
                read_members(first_copies);
            } else {
                read_members(set);
            }
            // Has to follow read_members: without the member names in held_, the files a script
            // takes from a library would be reported as unknown. That is also why it is skipped
            // when members are not read.
            check_script(set);
        }
        return std::move(record_);
    }

private:
    // The keys of `detail` are added after "kind" and "text", as in {"kind": "missing_disk",
    // "text": ..., "disk": 3}. One entry is enough to make SetRecord::sound() false.
    void problem(const std::string& kind, const std::string& text, const json& detail = json::object()) {
        json p = {{"kind", kind}, {"text", text}};
        p.update(detail);
        record_.problems.push_back(std::move(p));
    }

    void describe_disks(const SourceSet& set) {
        for (const auto& d : set.disks) {
            DiskRecord disk{d.name, d.id ? dos_names_.host_name(d.id->label) : "", container_of(d), {}};
            try {
                // When hashing fails, the assignment does not happen: the disk is still recorded,
                // with no files.
                disk.files = disk_files(d, found_.where);
            } catch (const Failure& f) {
                problem("unreadable", f.what());
            }
            // Product and version come from the same DISK.ID, the first with a product that is not
            // empty; later disks do not change them.
            if (d.id && record_.product.empty()) {
                record_.product = dos_names_.host_name(d.id->product);
                record_.version = dos_names_.host_name(d.id->version);
            }
            record_.disks.push_back(std::move(disk));
        }
    }

    // A disk that cannot be read is still a file of the set, known by its digests.
    void describe_unreadable(const UnreadableSource& u) {
        problem("unreadable", u.why);
        DiskRecord disk{u.source, "", "unreadable", {}};
        std::error_code ec;
        // A source that is missing or is a folder gets no file entry. If hashing fails as well,
        // nothing more is said, since the problem above already names the disk.
        if (fs::is_regular_file(u.source, ec)) {
            try {
                disk.files.push_back({name_in_set(u.source, found_.where), hash_file(u.source)});
            } catch (const Failure&) {
            }
        }
        record_.disks.push_back(std::move(disk));
    }

    // The disks again, the second of two with one label left out: its files are not read twice.
    SourceSet open_first_of_each_label(const SourceSet& set) {
        std::set<std::string> labels;
        std::vector<std::string> sources;
        // insert tells whether the label is new. Of disks labelled "Disk 1", "Disk 2", "Disk 1"
        // the first two sources remain; disks without a DISK.ID are all kept, having no label to
        // compare.
        for (std::size_t i = 0; i < set.disks.size(); ++i)
            if (!set.disks[i].id || labels.insert(set.disks[i].id->label).second) sources.push_back(found_.disks[i]);
        std::vector<UnreadableSource> unreadable;
        return open_readable_sources(dos_names_, sources, unreadable);
    }

    void read_members(const SourceSet& set) {
        SetWalk walk(set.libraries);
        for (FileInSet file;;) {
            std::vector<std::string> notes;
            // The walk may leave notes even on the call that finds no more files, so they are
            // recorded before the loop ends.
            bool got = walk.next(file, notes);
            for (const auto& n : notes) problem("library", n);
            if (!got) break;
            read_member(set, file);
        }
    }

    void read_member(const SourceSet& set, const FileInSet& file) {
        const auto& h = file.header();
        MemberRecord member{dos_names_.host_name(h.name), {}, h.date, h.time, set.disks_of(file)};
        // The flag is the setting turned round: it is true when MD5 and SHA-1 are not wanted.
        Hasher hasher(!settings_.member_digests);
        std::string damage;
        // A file already known to be incomplete is not expanded, so its digests are those of no
        // bytes. Otherwise the bytes go to the hasher as they come, and an empty `damage` means
        // that all went well.
        if (file.problem.empty())
            damage =
                expander_.expand(file, [&](const uint8_t* data, std::size_t count) { hasher.update(data, count); });
        member.digests = hasher.finish();
        std::string where_said = where(*file.pieces.front().library, h);
        member.sound = file.problem.empty() && damage.empty();
        // An unsound member reports the size its header promises, while the digests cover the
        // bytes that did come out.
        if (!member.sound) member.digests.size = h.expanded_size;
        if (!file.problem.empty()) {
            problem("incomplete", where_said + ": " + printable(file.problem), {{"member", member.name}});
        } else if (!damage.empty()) {
            json detail = {{"member", member.name}};
            std::size_t piece = expander_.damaged_piece();
            if (piece < file.pieces.size()) {
                // The library's place in set.libraries is found from its address, so the file must
                // come from this very set. The third library is at 2; if disk_of[2] is 1, the
                // damage is on disk 2.
                auto at = std::size_t(file.pieces[piece].library - set.libraries.data());
                detail["disk"] = unsigned(set.disk_of.at(at)) + 1;
            }
            problem("damaged", where_said + ": damaged: " + printable(damage), detail);
        }
        // Damaged and incomplete members count as held too, so the script check does not report
        // them a second time as unknown.
        held_.insert(dos_names_.normal_dos_name(h.name));
        record_.members.push_back(std::move(member));
    }

    // Every @FILE of a disk's script must name a member or a file on one of the disks, and
    // every @LABEL a disk of the set: the script tells of missing disks past the last one.
    void check_script(const SourceSet& set) {
        std::set<std::string> labels;
        unsigned last = 0;
        for (const auto& d : set.disks) {
            for (const auto& f : d.root_files) held_.insert(f);
            if (d.id) labels.insert(trimmed_upper(d.id->label));
            // The highest number among the disks present. Gaps below it were reported by
            // sequence_problems; only the scripts can tell of disks above it.
            if (auto n = disk_number(d)) last = std::max(last, *n);
        }
        // Shared by the scripts of all disks, so a name that several of them use is reported once.
        // Labels go in with a line break in front, which keeps the label "A" apart from a file
        // "A".
        std::set<std::string> named;
        for (const auto& d : set.disks) {
            if (!d.script) continue;
            ScriptNames names = script_names(*d.script);
            for (const auto& name : names.files)
                if (!held_.count(name) && named.insert(name).second)
                    problem("unknown_member",
                            printable(d.name) + ": the script names " + dos_names_.host_name(name) +
                                ", which no library or disk of the set holds",
                            {{"member", dos_names_.host_name(name)}});
            for (const auto& label : names.labels) {
                auto n = trailing_number(label);
                // With disks up to 3 present, "Disk 2" is passed over here, while "Disk 5" is
                // reported as missing with its number.
                bool gap = n && *n <= last;  // named by the sequence check already
                std::string key = trimmed_upper(label);
                if (labels.count(key) || gap || !named.insert("\n" + key).second) continue;
                json detail = {{"label", dos_names_.host_name(label)}};
                if (n) detail["disk"] = *n;
                problem("missing_disk",
                        printable(d.name) + ": the script names the disk \"" + dos_names_.host_name(label) +
                            "\", which the set does not hold",
                        detail);
            }
        }
    }

    const DosNames& dos_names_;
    const FoundSet& found_;
    const ReadSettings& settings_;
    Expander& expander_;
    SetRecord record_;
    std::set<std::string> held_;  // DOS names of members and disk files
};

// Takes the object by value and adds to it, so keys given by the caller, such as "name", stay in
// front. Digests that were not computed are left out, not written empty.
json digests_json(const Digests& d, json object) {
    object["size"] = d.size;
    object["crc32"] = d.crc32_hex();
    if (!d.md5.empty()) object["md5"] = d.md5;
    if (!d.sha1.empty()) object["sha1"] = d.sha1;
    return object;
}

}  // namespace

// "Editor", "2.0" and three disks give "Editor 2.0 (3 disks)". With neither product nor version
// the last part of the set's path is used. Unreadable disks are counted, as they are in `disks`.
std::string SetRecord::game_name() const {
    std::string name = product;
    if (!version.empty()) name += (name.empty() ? "" : " ") + version;
    if (name.empty()) name = fs::path(where).filename().string();
    return name + " (" + std::to_string(disks.size()) + (disks.size() == 1 ? " disk)" : " disks)");
}

// The expander remembers the damaged piece between two calls made on it, so threads reading sets
// at the same time each need their own.
SetRecord read_set(const DosNames& dos_names, const FoundSet& found, const ReadSettings& settings, Expander& expander) {
    return SetReader(dos_names, found, settings, expander).read();
}

nlohmann::ordered_json set_json(const SetRecord& r) {
    using json = nlohmann::ordered_json;
    json disks = json::array(), members = json::array();
    for (std::size_t i = 0; i < r.disks.size(); ++i) {
        const auto& d = r.disks[i];
        json files = json::array();
        // The sum of the files' sizes: two files of 1000 and 500 bytes make a disk of 1500, and a
        // disk whose files could not be hashed has 0.
        uint64_t size = 0;
        for (const auto& f : d.files) {
            files.push_back(digests_json(f.digests, {{"name", f.name}}));
            size += f.digests.size;
        }
        json disk = {
            {"number", i + 1}, {"label", d.label}, {"path", d.path}, {"container", d.container}, {"size", size}};
        if (d.container == "folder")
            disk["files"] = files;
        else if (!d.files.empty())
            disk.update(files.front());  // one file: the image itself
        disks.push_back(std::move(disk));
    }
    for (const auto& m : r.members) {
        auto date = iso_dos_stamp(m.date, m.time);
        // An unsound member has null for its CRC-32, because the digest covers only the part that
        // expanded; a stamp that gives no date is null too.
        json member = {{"name", m.name},
                       {"size", m.digests.size},
                       {"crc32", m.sound ? json(m.digests.crc32_hex()) : json(nullptr)},
                       {"date", date ? json(*date) : json(nullptr)},
                       {"disks", m.disks}};
        members.push_back(std::move(member));
    }
    return {{"set", r.where}, {"product", r.product}, {"version", r.version},   {"name", r.game_name()},
            {"disks", disks}, {"members", members},   {"problems", r.problems}, {"sound", r.sound()}};
}

// The indent of -1 keeps the value on one line, and line breaks inside strings are written as
// escapes. Without the replace handler, dump would throw on bytes that are not UTF-8.
std::string json_line(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace kaplib
