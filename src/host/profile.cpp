/*
 * Fills a MachineConfig from a TOML profile and checks the host paths that drives are built from.
 * A profile's text is first screened for characters and nesting, then parsed, then handed to a
 * reader that walks it table by table and writes into the caller's configuration. Keys that are
 * absent leave the caller's values alone, so defaults must be in place beforehand. Drives are read
 * before faults, because a fault attaches to a drive that already exists. Problems end the load
 * with an OptionError naming the source or option, and settings read before that point stay
 * changed in the configuration.
 */
#include "host/profile.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include <toml++/toml.h>

#include "dos/codepage.hpp"
#include "dos/host_path.hpp"
#include "dos/media.hpp"
#include "host/bounded_input.hpp"
#include "host/cp437.hpp"

namespace kaplore::host {

namespace fs = std::filesystem;

namespace {

// A host path from a profile, a configuration or the command line, before anything uses it.
void check_host_text(const std::string& text, const std::string& what) {
    // An empty answer means the path is usable; otherwise the answer completes the sentence "the
    // path ...".
    if (auto problem = dos::host_path_problem(text); !problem.empty())
        throw OptionError(what + ": the path " + problem);
}

}  // namespace

// Resolves a relative directory against `base` and returns it absolute, with "." and ".." folded.
// Messages quote the directory as it was typed, not the resolved path.
std::string drive_directory(const std::string& dir, const fs::path& base, const std::string& what) {
    if (dir.empty()) throw OptionError(what + ": the directory is empty");
    check_host_text(dir, what);
    fs::path path = fs::path(dir).is_absolute() ? fs::path(dir) : base / dir;
    std::error_code error;
    // The error_code overloads keep filesystem failures from throwing their own exception type: a
    // path that cannot be examined ends in an OptionError too.
    if (!fs::exists(path, error))
        throw OptionError(what + ": the folder '" + dir + "' does not exist (make it first, or use --to, which makes it)");
    if (!fs::is_directory(path, error)) throw OptionError(what + ": '" + dir + "' is not a directory");
    return fs::absolute(path).lexically_normal().string();
}

namespace {

// Folds ".." by text alone, without following symbolic links: "../disks" against /work/profiles
// gives /work/disks. The item need not exist.
fs::path absolute_from(const std::string& item, const fs::path& base) {
    fs::path path = fs::path(item).is_absolute() ? fs::path(item) : base / item;
    return fs::absolute(path).lexically_normal();
}

// "3 files: A.TXT, B.TXT, C.TXT" (the first few).
std::string files_listed(const std::vector<std::string>& members) {
    // Names at most three members: four of them give "4 files: A, B, C, ...", and a single one
    // gives "1 file: A".
    std::string text = std::to_string(members.size()) + (members.size() == 1 ? " file: " : " files: ");
    for (std::size_t i = 0; i < members.size() && i < 3; ++i) text += (i ? ", " : "") + dos::shown_host_text(members[i]);
    return text + (members.size() > 3 ? ", ..." : "");
}

// Throws when the medium has a problem. Partition 0 stands for no partition number having been
// given.
void check_image(const std::string& path, const std::string& member, const std::string& what, int partition = 0) {
    if (auto problem = dos::medium_problem(path, member, partition); !problem.empty())
        throw OptionError(what + ": " + problem);
}

// "disk.img@2": the partition number after the last '@', taken off the name.
int partition_suffix(std::string& file, const std::string& what) {
    auto at = file.rfind('@');
    if (at == std::string::npos) return 0;
    std::string number = file.substr(at + 1);
    // At most two digits count as a partition, so "a@100" remains a plain file name. The limit
    // also means that stoi below cannot overflow.
    bool digits = !number.empty() && number.size() <= 2 &&
                  std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return 0;
    int n = std::stoi(number);
    // "disk.img@0" is refused here because 0 is the answer for "no suffix" and the two could not
    // be told apart.
    if (n < 1) throw OptionError(what + ": partitions are counted from 1 (FILE@1 is the first)");
    file.erase(at);
    return n;
}

}  // namespace

// Appends one or more floppies to the drive. `media` and `members` run in parallel: an entry in
// one has its partner at the same index in the other, so both must grow together. A directory or a
// plain image has an empty member; an archive adds one entry per disk, all with the archive's own
// path.
void add_floppy_medium(const std::string& item, const fs::path& base, const std::string& what,
                       dos::DriveConfig& drive) {
    if (item.empty()) throw OptionError(what + ": the directory is empty");
    check_host_text(item, what);
    auto path = absolute_from(item, base).string();
    std::error_code error;
    if (fs::is_directory(path, error)) {
        drive.media.push_back(path);
        drive.members.emplace_back();
        return;
    }
    if (!fs::is_regular_file(path, error))
        throw OptionError(what + ": '" + item + "' is not a directory or disk image");
    // One empty member makes the loop below run once for a plain image; an archive replaces the
    // list with its disks.
    std::vector<std::string> members{""};
    if (dos::is_archive(path)) {
        std::string problem;
        members = dos::archive_disks(path, problem);
        // An empty list from the archive would add no floppy at all, so it is reported with the
        // reason archive_disks gave.
        if (members.empty()) throw OptionError(what + ": " + problem);
    }
    for (const auto& member : members) {
        // A lone compressed file's member has no name of its own ("data"): it is the image.
        bool named_otherwise = member.find('.') != std::string::npos && !dos::image_name(member);
        // Such a member may still be a valid image under an unusual name. It is refused with the
        // archive's file list only when its content fails the check as well; otherwise it goes on
        // like the others.
        if (named_otherwise) {
            // No member is named as an image: one that is no image means the archive holds none.
            if (auto problem = dos::medium_problem(path, member); !problem.empty())
                throw OptionError(what + ": the archive '" + item + "' holds no disk image, only " +
                                  files_listed(members));
        }
        // Checked before the two lists grow, so an image that is refused does not get into them.
        check_image(path, member, what);
        drive.media.push_back(path);
        drive.members.push_back(member);
    }
}

// Accepts "FILE@N" only when the caller passes `partition`; with a null pointer the '@' is an
// ordinary part of the name. When passed, *partition is written even without a suffix, and is then
// 0.
std::string drive_image(const std::string& named, const fs::path& base, const std::string& what, int* partition) {
    std::string file = named;
    int number = partition ? partition_suffix(file, what) : 0;
    if (partition) *partition = number;
    // Tested after the suffix is gone, since "@1" leaves an empty name.
    if (file.empty()) throw OptionError(what + ": the image is empty");
    check_host_text(file, what);
    auto path = absolute_from(file, base).string();
    std::error_code error;
    if (!fs::exists(path, error))
        throw OptionError(what + ": the image '" + file + "' does not exist; make an empty one with: kaplib format " +
                          file + " --size 32M");
    if (!fs::is_regular_file(path, error)) throw OptionError(what + ": '" + file + "' is not a disk image file");
    check_image(path, "", what, number);
    return path;
}

namespace {

// The cast matters: toupper is undefined for negative values, which bytes above 0x7F would be
// where char is signed.
std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(uint8_t(c)));
    return text;
}

// Reads one profile, naming every problem by its dotted key.
class ProfileReader {
public:
    // Writes straight into `config`, which must outlive the reader. `source` begins the messages
    // and `base` is where relative drive paths start.
    ProfileReader(std::string source, fs::path base, dos::MachineConfig& config)
        : source_(std::move(source)), base_(std::move(base)), config_(config) {}

    void read(const toml::table& root) {
        // Unknown keys are refused before anything is read, so a misspelt setting is an error and
        // not silently a default.
        allow(root, "",
              {"program", "cwd", "memory_budget", "programs", "virtual_clock", "date", "time", "drives", "video",
               "probes", "environment", "codepage", "timestamps", "faults"});
        // The program's path leads to its script and the current directory to every relative path.
        if (auto v = host_text(root, "", "program")) config_.program = upper(*v);
        if (auto v = host_text(root, "", "cwd")) config_.cwd = upper(*v);
        if (auto v = integer(root, "", "memory_budget", 1, 1024 * 1024)) config_.memory_budget = uint32_t(*v);
        // The index from choice() is cast to the enum, so the order of the words must match the
        // order of the enumerators in ProgramPolicy. The same holds for `timestamps` below.
        if (auto v = choice(root, "", "programs", {"refuse", "host", "dosbox"})) config_.programs = dos::ProgramPolicy(*v);
        if (auto v = boolean(root, "", "virtual_clock")) config_.virtual_clock = *v;
        read_names(root);
        read_date_time(root);
        // Must come before the faults: reading a drive replaces its whole entry, including any
        // faults already attached, and a fault for a drive not yet read would be refused.
        if (auto* t = table(root, "", "drives")) read_drives(*t);
        if (auto* t = table(root, "", "video")) read_video(*t);
        if (auto* t = table(root, "", "probes")) read_probes(*t);
        if (auto* t = table(root, "", "environment")) read_environment(*t);
        if (auto* t = table(root, "", "faults")) read_faults(*t);
    }

private:
    // The code page of DOS names (one iconv converts) and how DOS dates meet host times.
    void read_names(const toml::table& root) {
        if (auto v = integer(root, "", "codepage", 1, 65535)) {
            // Building a Codepage is the test itself: it throws for a number that cannot be
            // converted. The number is stored only after that, so a bad one is reported here under
            // its key.
            try {
                dos::Codepage probe{int(*v)};
            } catch (const std::invalid_argument&) {
                fail("codepage", "not a code page this system converts");
            }
            config_.codepage = int(*v);
        }
        if (auto v = choice(root, "", "timestamps", {"local", "utc", "none"})) config_.timestamps = dos::Timestamps(*v);
    }

    // Being noreturn is relied on: choice() ends in a call to this without a return value, and the
    // type checks use a node right after it on the assumption that a wrong type has already left.
    [[noreturn]] void fail(const std::string& key, const std::string& problem) const {
        throw OptionError(source_ + ": " + key + ": " + problem);
    }

    // A string that names a host path: one the host cannot take is refused with its line.
    std::string host_text(const toml::node& n, const std::string& key) const {
        // The node must already be known to be a string, as as_string() gives null for other
        // types. The table form below checks through text(), and the floppy media through
        // strings().
        const std::string& value = n.as_string()->get();
        if (auto problem = dos::host_path_problem(value); !problem.empty())
            throw OptionError(source_ + ":" + std::to_string(n.source().begin.line) + ": " + key + ": the path " +
                              problem);
        return value;
    }
    std::optional<std::string> host_text(const toml::table& t, const std::string& prefix, std::string_view key) const {
        // Checks presence and type first; the node is then fetched again because the message needs
        // its line in the profile.
        if (!text(t, prefix, key)) return std::nullopt;
        return host_text(*node(t, key), dotted(prefix, key));
    }

    // Builds the name shown in messages: "drives.C" and "root" give "drives.C.root", and an empty
    // prefix leaves the key alone.
    static std::string dotted(const std::string& prefix, std::string_view key) {
        return prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
    }

    // Compares keys exactly, so "Root" is unknown where "root" is allowed, although choice()
    // ignores case for values.
    void allow(const toml::table& t, const std::string& prefix, std::initializer_list<std::string_view> keys) const {
        for (auto&& [key, value] : t) {
            bool known = false;
            for (auto k : keys) known = known || k == key.str();
            if (!known) fail(dotted(prefix, key.str()), "unknown key");
        }
    }

    const toml::node* node(const toml::table& t, std::string_view key) const { return t.get(key); }

    // Null means the key is absent; a value of the wrong type does not come back at all. The other
    // typed getters follow the same rule, so a caller needs just one test.
    const toml::table* table(const toml::table& t, const std::string& prefix, std::string_view key) const {
        auto* n = node(t, key);
        if (!n) return nullptr;
        if (!n->is_table()) fail(dotted(prefix, key), "must be a table");
        return n->as_table();
    }

    std::optional<std::string> text(const toml::table& t, const std::string& prefix, std::string_view key) const {
        auto* n = node(t, key);
        if (!n) return std::nullopt;
        if (!n->is_string()) fail(dotted(prefix, key), "must be a string");
        return n->as_string()->get();
    }

    // The caller's `if` tests whether the key is present, not its value: `virtual_clock = false`
    // enters the branch and stores false.
    std::optional<bool> boolean(const toml::table& t, const std::string& prefix, std::string_view key) const {
        auto* n = node(t, key);
        if (!n) return std::nullopt;
        if (!n->is_boolean()) fail(dotted(prefix, key), "must be true or false");
        return n->as_boolean()->get();
    }

    // Both bounds are allowed values. The callers narrow the result to smaller types without
    // another test, so `high` must fit the field it is stored in. A float such as 1.0 is refused.
    int64_t checked(const toml::node& n, const std::string& name, int64_t low, int64_t high) const {
        if (!n.is_integer()) fail(name, "must be an integer");
        int64_t value = n.as_integer()->get();
        if (value < low || value > high)
            fail(name, "must be from " + std::to_string(low) + " to " + std::to_string(high));
        return value;
    }

    std::optional<int64_t> integer(const toml::table& t, const std::string& prefix, std::string_view key, int64_t low,
                                   int64_t high) const {
        auto* n = node(t, key);
        if (!n) return std::nullopt;
        return checked(*n, dotted(prefix, key), low, high);
    }

    // The index of the value among `choices` (compared ignoring case).
    std::optional<int> choice(const toml::table& t, const std::string& prefix, std::string_view key,
                              std::initializer_list<std::string_view> choices) const {
        auto value = text(t, prefix, key);
        if (!value) return std::nullopt;
        // Counts the words tried so far: it is the result on a match and also decides where the
        // list for the message needs a comma. "HOST" among refuse, host, dosbox gives 1.
        int index = 0;
        std::string list;
        for (auto c : choices) {
            if (upper(*value) == upper(std::string(c))) return index;
            list += (index++ ? ", " : "") + std::string(c);
        }
        fail(dotted(prefix, key), "must be one of " + list);
    }

    // Without max_size there is no limit on the length; callers that fill a fixed-size array must
    // pass one.
    const toml::array* array(const toml::table& t, const std::string& prefix, std::string_view key,
                             std::size_t max_size = SIZE_MAX) const {
        auto* n = node(t, key);
        if (!n) return nullptr;
        if (!n->is_array()) fail(dotted(prefix, key), "must be an array");
        if (n->as_array()->size() > max_size)
            fail(dotted(prefix, key), "has more than " + std::to_string(max_size) + " entries");
        return n->as_array();
    }

    // Names the offending element by its index from 0, as in "probes.resident_programs[2]".
    std::vector<std::string> strings(const toml::array& a, const std::string& name) const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!a[i].is_string()) fail(name + "[" + std::to_string(i) + "]", "must be a string");
            out.push_back(a[i].as_string()->get());
        }
        return out;
    }

    // Takes "c", "C" or "c:" and returns 'C'. The range test also keeps the index letter - 'A'
    // within 0 to 25 for the callers.
    char drive_letter(const std::string& value, const std::string& name) const {
        std::string v = upper(value);
        if (v.size() == 2 && v[1] == ':') v.pop_back();
        if (v.size() != 1 || v[0] < 'A' || v[0] > 'Z') fail(name, "must be a drive letter A to Z");
        return v[0];
    }

    // Date and time are independent: a profile may fix one and leave the other as the caller set
    // it.
    void read_date_time(const toml::table& root) {
        if (auto* n = node(root, "date")) {
            if (!n->is_date()) fail("date", "must be a TOML date such as 1994-06-15");
            auto d = n->as_date()->get();
            if (d.year < 1980 || d.year > 2099) fail("date", "the year must be from 1980 to 2099 (DOS dates)");
            config_.fixed_date = dos::DosDate{d.year, d.month, d.day, weekday(d.year, d.month, d.day)};
        }
        if (auto* n = node(root, "time")) {
            if (!n->is_time()) fail("time", "must be a TOML time such as 10:30:00");
            auto t = n->as_time()->get();
            // DOS counts hundredths of a second: 500,000,000 ns / 10,000,000 = 50, and the largest
            // fraction, 999,999,999 ns, gives 99.
            config_.fixed_time = dos::DosTime{t.hour, t.minute, t.second, uint8_t(t.nanosecond / 10'000'000)};
        }
    }

    static uint8_t weekday(int year, int month, int day) {
        // Sakamoto's method: 0 = Sunday, as DOS reports it.
        static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
        // January and February count as part of the year before, which puts the leap day at the
        // end of the year.
        if (month < 3) year -= 1;
        // For 1994-06-15: 1994 + 498 - 19 + 4 + 3 + 15 = 2495, and 2495 % 7 = 3, a Wednesday.
        return uint8_t((year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7);
    }

    void read_drives(const toml::table& drives) {
        for (auto&& [key, value] : drives) {
            std::string name = dotted("drives", key.str());
            // The key goes through the same rule as other drive letters, so [drives.c] and
            // [drives.C] mean the same slot; if both are present, the one visited later replaces
            // the other.
            char letter = drive_letter(std::string(key.str()), name);
            if (!value.is_table()) fail(name, "must be a table");
            // Replaces the whole entry, so nothing the caller had configured for this letter
            // survives, not even values the table leaves out.
            config_.drives[letter - 'A'] = read_drive(*value.as_table(), name);
        }
    }

    // Builds a fresh DriveConfig from one table. `kind` decides which other keys are allowed: a
    // floppy takes media, a network drive a root, and a hard disk either a root or an image.
    dos::DriveConfig read_drive(const toml::table& t, const std::string& name) const {
        allow(t, name,
              {"kind", "root", "image", "media", "images_writable", "inserted", "write_protected", "total", "free",
               "volume_label"});
        dos::DriveConfig drive;
        auto kind = choice(t, name, "kind", {"floppy", "hard", "network"});
        if (!kind) fail(name + ".kind", "is missing (floppy, hard or network)");
        // The index follows the order of the words in the choice above: 0 floppy, 1 hard, 2
        // network.
        drive.kind = *kind == 0 ? dos::DriveKind::floppy : *kind == 1 ? dos::DriveKind::hard : dos::DriveKind::network;
        if (drive.kind == dos::DriveKind::floppy) {
            for (const char* key : {"root", "image"})
                if (node(t, key)) fail(name + "." + key, "a floppy drive has media, not a root");
            if (auto* media = array(t, name, "media")) {
                // The result is dropped on purpose. The call guarantees that the host_text calls
                // in the loop get string nodes.
                strings(*media, name + ".media");  // each must be a string
                for (std::size_t i = 0; i < media->size(); ++i)
                    add_floppy_medium(host_text((*media)[i], name + ".media[" + std::to_string(i) + "]"), base_,
                                      name + ".media", drive);
            }
            if (auto v = boolean(t, name, "images_writable")) drive.images_writable = *v;
            // An index into media, with -1 for an empty drive; the first floppy is in by default.
            drive.inserted = drive.media.empty() ? -1 : 0;
            // The profile counts floppies from 1 and uses 0 for none: `inserted = 2` is stored as
            // 1, and 0 as -1. The upper bound is the number of disks after archives are expanded,
            // so one archive of three disks allows up to 3. That is why the media must be read
            // first.
            if (auto inserted = integer(t, name, "inserted", 0, int64_t(drive.media.size())))
                drive.inserted = int(*inserted) - 1;
        } else {
            // Refused even when empty or false: the presence of the key is what counts.
            for (const char* key : {"media", "inserted", "images_writable"})
                if (node(t, key)) fail(name + "." + key, "only a floppy drive has media");
            auto root = host_text(t, name, "root");
            // An image is read for a hard disk only; on a network drive the key is caught by the
            // next test, which gives a clearer message than a missing root.
            auto image = drive.kind == dos::DriveKind::hard ? host_text(t, name, "image") : std::nullopt;
            if (!image && drive.kind != dos::DriveKind::hard && node(t, "image"))
                fail(name + ".image", "only a hard disk is an image");
            if (root && image) fail(name + ".image", "a drive has a root or an image, not both");
            if (!root && !image) fail(name + ".root", "is missing");
            // Exactly one of the two is set by now. drive_image also stores the partition from an
            // "@N" suffix in the drive, while a root leaves that field alone.
            drive.root =
                image ? drive_image(*image, base_, name + ".image", &drive.partition)
                      : drive_directory(*root, base_, name + ".root");
        }
        if (auto v = boolean(t, name, "write_protected")) drive.write_protected = *v;
        if (auto v = integer(t, name, "total", 0, INT64_MAX)) drive.total_bytes = uint64_t(*v);
        if (auto v = integer(t, name, "free", 0, INT64_MAX)) drive.free_bytes = uint64_t(*v);
        // Compared only when both are given; equal values are allowed and describe an empty disk.
        if (drive.total_bytes && drive.free_bytes && *drive.free_bytes > *drive.total_bytes)
            fail(name + ".free", "is more than total");
        if (auto v = text(t, name, "volume_label")) {
            // Eleven is the length of a volume label field in a FAT directory.
            if (v->size() > 11) fail(name + ".volume_label", "has more than 11 characters");
            drive.volume_label = upper(*v);
        }
        return drive;
    }

    // [faults.C] disk_full_after = 4096, not_ready = 1, write_protected = true,
    // read_fails = [{ file = '\DATA.LIB', offset = 512, always = true }],
    // sigterm_after = 65536, sigterm_at_write_back = true
    void read_faults(const toml::table& faults) {
        for (auto&& [key, value] : faults) {
            std::string name = dotted("faults", key.str());
            char letter = drive_letter(std::string(key.str()), name);
            if (!value.is_table()) fail(name, "must be a table");
            // Passed by reference, so the faults are added to the drive that is already there
            // instead of replacing it.
            read_drive_faults(*value.as_table(), name, config_.drives[letter - 'A']);
        }
    }

    void read_drive_faults(const toml::table& t, const std::string& name, dos::DriveConfig& drive) const {
        allow(t, name,
              {"disk_full_after", "not_ready", "write_protected", "read_fails", "sigterm_after",
               "sigterm_at_write_back"});
        // A letter without a drive has kind none. A drive the caller configured before the profile
        // was loaded counts as present too.
        if (drive.kind == dos::DriveKind::none) fail(name, "names a drive the profile does not have");
        auto& faults = drive.faults;
        if (auto v = integer(t, name, "disk_full_after", 0, INT64_MAX)) faults.disk_full_after = uint64_t(*v);
        if (auto v = integer(t, name, "not_ready", 0, 1000000)) faults.not_ready_opens = int(*v);
        // Can add write protection but not lift it: `false` here leaves a drive protected if its
        // own table made it so.
        if (auto v = boolean(t, name, "write_protected")) drive.write_protected = drive.write_protected || *v;
        if (auto v = integer(t, name, "sigterm_after", 0, INT64_MAX)) faults.sigterm_after = uint64_t(*v);
        if (auto v = boolean(t, name, "sigterm_at_write_back")) faults.sigterm_at_write_back = *v;
        auto* reads = array(t, name, "read_fails");
        // The list is optional, and without it the other faults still stand.
        if (!reads) return;
        for (std::size_t i = 0; i < reads->size(); ++i) {
            std::string item = name + ".read_fails[" + std::to_string(i) + "]";
            if (!(*reads)[i].is_table()) fail(item, "must be a table");
            const auto& r = *(*reads)[i].as_table();
            allow(r, item, {"file", "offset", "always"});
            dos::ReadFault fault;
            auto file = text(r, item, "file");
            // A read fault needs a file to apply to; offset and always may be left out and keep
            // the defaults of ReadFault.
            if (!file || file->empty()) fail(item + ".file", "is missing");
            fault.file = upper(*file);
            if (auto v = integer(r, item, "offset", 0, INT64_MAX)) fault.offset = uint64_t(*v);
            if (auto v = boolean(r, item, "always")) fault.always = *v;
            // Added to the faults the drive already has, unlike the lists under probes, which
            // replace theirs.
            faults.reads.push_back(std::move(fault));
        }
    }

    // The order is part of the meaning: the adapter may set a monitor and a start mode, and the
    // explicit `monitor` and `mode` keys come after it so that they win.
    void read_video(const toml::table& t) {
        allow(t, "video", {"adapter", "monitor", "mode", "memory_kb"});
        auto& video = config_.video;
        if (auto v = choice(t, "video", "adapter", {"mda", "cga", "ega", "vga"})) {
            // Maps the index from choice() to an enumerator, so this table and the word list above
            // must stay in the same order.
            constexpr dos::Adapter adapters[] = {dos::Adapter::mda, dos::Adapter::cga, dos::Adapter::ega,
                                                 dos::Adapter::vga};
            video.adapter = adapters[*v];
            // With `adapter = "mda"` alone the machine starts in mode 7, the monochrome text mode;
            // adding `mode = 3` would then store 3.
            if (video.adapter == dos::Adapter::mda) {  // a monochrome adapter drives a monochrome monitor
                video.monitor = dos::Monitor::mono;
                video.start_mode = 7;
            }
        }
        if (auto v = choice(t, "video", "monitor", {"mono", "colour", "enhanced", "color"})) {
            // Four words for three monitors: both spellings, "colour" and "color", lead to the
            // same one.
            constexpr dos::Monitor monitors[] = {dos::Monitor::mono, dos::Monitor::colour, dos::Monitor::enhanced,
                                                 dos::Monitor::colour};
            video.monitor = monitors[*v];
        }
        if (auto v = integer(t, "video", "mode", 0, 255)) video.start_mode = uint8_t(*v);
        if (auto v = integer(t, "video", "memory_kb", 0, 65535)) video.memory_kb = uint16_t(*v);
    }

    // "6.22" -> 6, 22; "3.3" -> 3, 30 (DOS reports 3.30).
    std::pair<uint8_t, uint8_t> version(const std::string& value, const std::string& name) const {
        // Without a dot the minor part is empty and digits() refuses it, so "6" is an error.
        // "6.2.2" fails as well, because its minor part would be "2.2".
        auto dot = value.find('.');
        auto digits = [](const std::string& s) {
            return !s.empty() && s.size() <= 2 && s.find_first_not_of("0123456789") == std::string::npos;
        };
        std::string major = value.substr(0, dot), minor = dot == std::string::npos ? "" : value.substr(dot + 1);
        if (!digits(major) || !digits(minor)) fail(name, "must be a version such as \"6.22\"");
        // A single digit means tens: "3.3" gives 30, the same as "3.30", while "3.03" gives 3. Two
        // digits at most keep both parts within a byte.
        int minor_value = std::stoi(minor) * (minor.size() == 1 ? 10 : 1);
        return {uint8_t(std::stoi(major)), uint8_t(minor_value)};
    }

    // The expanded-memory manager reports its version in BCD: one digit each side of the dot.
    std::pair<uint8_t, uint8_t> bcd_version(const std::string& value, const std::string& name) const {
        // Exactly three characters: "4.0" gives 4 and 0, while "4.00" and "10.0" are refused.
        // Unlike version(), the minor digit is not scaled.
        bool ok = value.size() == 3 && std::isdigit((unsigned char)value[0]) && value[1] == '.' &&
                  std::isdigit((unsigned char)value[2]);
        if (!ok) fail(name, "must be a version such as \"4.0\" (one digit each side)");
        return {uint8_t(value[0] - '0'), uint8_t(value[2] - '0')};
    }

    void ports(const toml::table& t, std::string_view key, std::array<uint16_t, 4>& out) const {
        // The limit of 4 matches the size of `out` and keeps the loop below inside it.
        auto* a = array(t, "probes", key, 4);
        if (!a) return;
        // A given list replaces all four entries: [0x3F8] gives 0x3F8, 0, 0, 0, and an empty list
        // clears them. Without the key the old ports stay.
        out.fill(0);
        for (std::size_t i = 0; i < a->size(); ++i)
            out[i] =
                uint16_t(checked((*a)[i], "probes." + std::string(key) + "[" + std::to_string(i) + "]", 0, 0xFFFF));
    }

    // Overrides the probe answers one key at a time; a key that is absent keeps the value already
    // in the configuration.
    void read_probes(const toml::table& t) {
        allow(t, "probes",
              {"cpu",
               "coprocessor",
               "dos_version",
               "conventional_kb",
               "extended_kb",
               "cmos_extended_kb",
               "ems_kb",
               "ems_free_kb",
               "ems_version",
               "ansi",
               "enhanced_keyboard",
               "model_byte",
               "com_ports",
               "lpt_ports",
               "boot_drive",
               "resident_programs",
               "compressed_drives",
               "stacker_version",
               "resident_images",
               "psp_segment"});
        auto& p = config_.probes;
        if (auto v = integer(t, "probes", "cpu", 86, 486)) {
            // The range above lets through numbers such as 200, so the exact models are checked
            // here.
            if (*v != 86 && *v != 186 && *v != 286 && *v != 386 && *v != 486)
                fail("probes.cpu", "must be one of 86, 186, 286, 386, 486");
            p.cpu = uint16_t(*v);
        }
        if (auto v = boolean(t, "probes", "coprocessor")) p.coprocessor = *v;
        if (auto v = text(t, "probes", "dos_version")) {
            std::tie(p.dos_major, p.dos_minor) = version(*v, "probes.dos_version");
            // Tested on the parsed number, since version() itself accepts a major part from 0 to
            // 99.
            if (p.dos_major < 2 || p.dos_major > 9) fail("probes.dos_version", "the major version must be from 2 to 9");
        }
        if (auto v = integer(t, "probes", "conventional_kb", 0, 1024)) p.conventional_kb = uint16_t(*v);
        if (auto v = integer(t, "probes", "extended_kb", 0, 65535)) p.extended_kb = uint16_t(*v);
        if (auto v = integer(t, "probes", "cmos_extended_kb", 0, 65535)) p.cmos_extended_kb = uint16_t(*v);
        if (auto v = integer(t, "probes", "ems_kb", 0, 32768)) p.ems_kb = uint16_t(*v);
        if (auto v = integer(t, "probes", "ems_free_kb", 0, 32768)) p.ems_free_kb = uint16_t(*v);
        // Compares the values as they now stand, including ones the profile did not set: lowering
        // ems_kb below an ems_free_kb already in the configuration is refused until ems_free_kb is
        // lowered too.
        if (p.ems_free_kb > p.ems_kb) fail("probes.ems_free_kb", "is more than probes.ems_kb");
        if (auto v = text(t, "probes", "ems_version"))
            std::tie(p.ems_major, p.ems_minor) = bcd_version(*v, "probes.ems_version");
        if (auto v = boolean(t, "probes", "ansi")) p.ansi_driver = *v;
        if (auto v = boolean(t, "probes", "enhanced_keyboard")) p.enhanced_keyboard = *v;
        if (auto v = integer(t, "probes", "model_byte", 0, 255)) p.model_byte = uint8_t(*v);
        ports(t, "com_ports", p.com_ports);
        ports(t, "lpt_ports", p.lpt_ports);
        if (auto v = text(t, "probes", "boot_drive")) p.boot_drive = drive_letter(*v, "probes.boot_drive");
        // The list replaces the previous one, so an empty array is the way to have no resident
        // programs. compressed_drives and resident_images work the same way.
        if (auto* a = array(t, "probes", "resident_programs")) {
            p.resident_programs.clear();
            for (const auto& name : strings(*a, "probes.resident_programs")) p.resident_programs.push_back(upper(name));
        }
        if (auto* a = array(t, "probes", "compressed_drives")) {
            p.compressed_drives.clear();
            for (const auto& letter : strings(*a, "probes.compressed_drives"))
                p.compressed_drives.push_back(drive_letter(letter, "probes.compressed_drives"));
        }
        if (auto v = integer(t, "probes", "stacker_version", 0, 255)) p.stacker_version = uint8_t(*v);
        if (auto* a = array(t, "probes", "resident_images")) read_resident_images(*a);
        if (auto v = integer(t, "probes", "psp_segment", 0, 0xFFFF)) p.psp_segment = uint16_t(*v);
    }

    // [[probes.resident_images]] name = "MOUSE", offset = 0x100, bytes = "text" or [0x4D, 0x5A]
    void read_resident_images(const toml::array& a) {
        // Clears the old images even if the array turns out to be empty.
        auto& images = config_.probes.resident_images;
        images.clear();
        for (std::size_t i = 0; i < a.size(); ++i) {
            std::string name = "probes.resident_images[" + std::to_string(i) + "]";
            if (!a[i].is_table()) fail(name, "must be a table");
            const auto& t = *a[i].as_table();
            allow(t, name, {"name", "offset", "bytes"});
            dos::ResidentImage image;
            if (auto v = text(t, name, "name")) image.name = upper(*v);
            if (auto v = integer(t, name, "offset", 0, 0xFFFFF)) image.offset = uint32_t(*v);
            if (auto* n = node(t, "bytes")) {
                if (n->is_string()) {
                    // The string's UTF-8 bytes are taken as they are, without conversion to the
                    // DOS code page. Bytes that do not form UTF-8 text need the array form.
                    image.bytes = n->as_string()->get();
                } else if (n->is_array()) {
                    // The elements become one byte apiece: [0x4D, 0x5A] gives "MZ". checked()
                    // refuses values outside 0 to 255, so the cast to char drops nothing.
                    const auto& bytes = *n->as_array();
                    for (std::size_t b = 0; b < bytes.size(); ++b)
                        image.bytes += char(checked(bytes[b], name + ".bytes[" + std::to_string(b) + "]", 0, 255));
                } else {
                    fail(name + ".bytes", "must be a string or an array of byte values");
                }
            }
            images.push_back(std::move(image));
        }
    }

    // Has no list of allowed keys, since variable names are free. The entries are merged into the
    // environment already configured, and a variable of the same name is overwritten.
    void read_environment(const toml::table& t) {
        for (auto&& [key, value] : t) {
            std::string name = upper(std::string(key.str()));
            // A quoted TOML key can be empty or hold an '=', and neither can be a name in an
            // environment made of NAME=VALUE strings.
            if (name.empty() || name.find('=') != std::string::npos) fail("environment." + name, "is not a valid name");
            if (!value.is_string()) fail(dotted("environment", key.str()), "must be a string");
            std::string text = value.as_string()->get();
            config_.environment[name] = text;  // an empty value: the variable is not set
        }
    }

    std::string source_;
    fs::path base_;
    dos::MachineConfig& config_;
};

}  // namespace

namespace {

// The TOML parser of this distribution reaches an unreachable branch (undefined behaviour)
// when it tests a character of these ranges for white space (its table leaves them out), which
// it may do wherever one stands, so a profile holding one is refused before it is parsed. In a
// quoted string such a character can be written as an escape (\u00E9).
bool mishandled_by_parser(char32_t c) {
    // All bounds are included. é (U+00E9) falls in the first range; the ideographic space U+3000
    // lies between the second and third, and the byte order mark U+FEFF just above the last, so
    // both pass.
    return (c >= 0xA1 && c <= 0x499) || (c >= 0x2C5E && c <= 0x2FFF) || (c >= 0x3001 && c <= 0x3057) ||
           (c >= 0xFB26 && c <= 0xFEFE);
}

void refuse_characters_the_parser_mishandles(const std::string& text, const std::string& source_name) {
    // Counted from 1 and raised on the newline byte itself, so a character after it is reported on
    // the right line.
    std::size_t line = 1;
    for (std::size_t pos = 0; pos < text.size();) {
        if (text[pos] == '\n') ++line;
        // Moves pos past the character it decodes; when it finds none, the branch below must step
        // on by itself or the loop would not end.
        auto c = next_utf8(text, pos);
        if (!c) {
            ++pos;  // the parser refuses what is not UTF-8 itself
            continue;
        }
        // Comments and bare keys are covered too, since the scan does not look at where in the
        // TOML a character stands.
        if (!mishandled_by_parser(*c)) continue;
        char code[8];
        std::snprintf(code, sizeof code, "%04X", unsigned(*c));
        throw OptionError(source_name + ":" + std::to_string(line) + ": the character U+" + code +
                          " cannot be read here; in a quoted string write it as \\u" + code);
    }
}

}  // namespace

void load_profile_text(const std::string& text, const std::string& source_name, const fs::path& base,
                       dos::MachineConfig& config) {
    // Both checks work on the raw text and must stay ahead of toml::parse, which is the step they
    // protect.
    refuse_characters_the_parser_mishandles(text, source_name);
    check_toml_depth(text, source_name);
    toml::table root;
    // Turns the parser's own exception into an OptionError of the form SOURCE:LINE:COLUMN, so
    // callers have one type to catch for a bad profile.
    try {
        root = toml::parse(text, source_name);
    } catch (const toml::parse_error& error) {
        const auto& where = error.source().begin;
        throw OptionError(source_name + ":" + std::to_string(where.line) + ":" + std::to_string(where.column) + ": " +
                          std::string(error.description()));
    }
    // The reader lives for this one statement. If it throws halfway, `config` keeps what was set
    // up to then, so it should not be used after a failure.
    ProfileReader(source_name, base, config).read(root);
}

void load_profile(const fs::path& file, dos::MachineConfig& config) {
    std::string text = read_bounded_text_file(file.string(), "--machine");
    // Relative drive paths in a profile start from the profile's own folder, not from the current
    // directory. The path is made absolute first because the parent of a bare "pc.toml" would be
    // empty.
    fs::path base = fs::absolute(file).parent_path();
    load_profile_text(text, file.string(), base, config);
}

}  // namespace kaplore::host
