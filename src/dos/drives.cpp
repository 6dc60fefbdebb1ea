/*
 * Turns DOS path text into a drive, directories and a name, mounts the medium behind that drive on
 * first use, and looks the path up on it. The locate calls parse first, then fetch the volume,
 * then ask it for the entry or just for the parent directory. Each drive keeps one volume slot per
 * medium, so a floppy taken out and put back finds its volume again. The medium that last proved
 * ready is remembered per drive, which lets later calls skip the check. Destruction commits the
 * volumes and prints any problems.
 */
#include "dos/drives.hpp"

#include <algorithm>
#include <iostream>

#include "dos/overlay_volume.hpp"

namespace kaplore::dos {

namespace {

// Expects upper-cased text: lower-case ASCII letters are refused, as are the space, the period and
// the backslash.
bool name_char(unsigned char c, bool wildcards) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 0x80) return true;  // national letters and signs of the code page
    if (c >= '0' && c <= '9') return true;
    if (wildcards && (c == '*' || c == '?')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(char(c)) != std::string_view::npos;
}

// "FOO." is "FOO" to DOS.
std::string_view strip_trailing_dot(std::string_view name) {
    // Names made only of periods are left alone so that parse can still recognise "." and "..".
    // Only one period goes: "FOO.." becomes "FOO.", which valid_83 refuses for its empty
    // extension.
    if (name.size() > 1 && name.back() == '.' && name.find_first_not_of('.') != std::string_view::npos)
        name.remove_suffix(1);
    return name;
}

// DOS keeps the first 8 characters of a name's base and the first 3 of its extension
// ("LONGFILENAME.TEXT" is LONGFILE.TEX). A name with a character DOS refuses anywhere in it,
// or with a second period, is left whole for valid_83 to refuse.
std::string cut_to_83(std::string_view name, bool wildcards) {
    auto dot = name.find('.');
    auto base = name.substr(0, dot);
    auto ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    auto plain = [wildcards](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [wildcards](unsigned char c) { return name_char(c, wildcards); });
    };
    // A period is not a plain character, so a second one ends up in the extension and blocks the
    // cut. Names that already fit are returned unchecked, because valid_83 runs next.
    if ((base.size() <= 8 && ext.size() <= 3) || !plain(base) || !plain(ext)) return std::string(name);
    std::string cut(base.substr(0, 8));
    if (dot != std::string_view::npos) cut.append(1, '.').append(ext.substr(0, 3));
    return cut;
}

}  // namespace

bool valid_83(std::string_view name, bool wildcards) {
    auto dot = name.find('.');
    auto base = name.substr(0, dot);
    auto ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    // A period must be followed by an extension; parse has already removed a single trailing one.
    if (dot != std::string_view::npos && ext.empty()) return false;
    for (unsigned char c : base)
        if (!name_char(c, wildcards)) return false;
    for (unsigned char c : ext)
        if (!name_char(c, wildcards)) return false;
    return true;
}

// Only the part before the first period counts, so "CON.TXT" is still CON. The match is exact and
// needs upper case; an empty string means no device.
std::string dos_device(std::string_view name) {
    auto base = name.substr(0, name.find('.'));
    static constexpr std::string_view devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                                   "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (auto device : devices)
        if (base == device) return std::string(device);
    return {};
}

std::string DosPath::full() const {
    // Three covers the drive letter, the colon and one backslash; each directory adds its own
    // backslash.
    std::size_t size = 3 + name.size();
    for (auto& d : dirs) size += 1 + d.size();
    std::string out;
    out.reserve(size);
    out += char('A' + drive);
    out += ':';
    for (auto& d : dirs) out.append(1, '\\').append(d);
    if (!name.empty()) out.append(1, '\\').append(name);
    // The root has no components to bring a backslash with them, so it gets one here: "C:\" rather
    // than "C:".
    if (dirs.empty() && name.empty()) out += '\\';
    return out;
}

// Only copies the configuration; volumes are mounted when first asked for.
Drives::Drives(const std::array<DriveConfig, 26>& config, HostNaming naming) : naming_(naming) {
    for (int i = 0; i < 26; ++i) drives_[i].config = config[i];
}

bool Drives::present(int drive) const {
    // The range test comes first, so any number may be passed without reaching outside the array.
    return drive >= 0 && drive < 26 && drives_[drive].config.kind != DriveKind::none;
}

Drives::~Drives() {
    for (const auto& problem : commit()) std::cerr << "kaplore: " << problem << '\n';
}

// A volume that fails does not stop the others; each problem is collected and returned.
std::vector<std::string> Drives::commit() {
    std::vector<std::string> problems;
    for (int drive = 0; drive < 26; ++drive) commit(drive, problems);
    return problems;
}

void Drives::commit(int drive, std::vector<std::string>& problems) {
    // Covers every medium mounted so far, including floppies no longer in the drive. Slots of
    // media never used are empty and skipped.
    for (auto& volume : drives_[drive].volumes)
        if (volume)
            if (auto problem = volume->commit(); !problem.empty()) problems.push_back(std::move(problem));
}

// The slot to use in the drive's volume list: always 0 for drives other than floppies, the
// inserted disk for a floppy, and -1 when there is none.
int Drives::medium_index(int drive) const {
    if (!present(drive)) return -1;
    auto& cfg = drives_[drive].config;
    if (cfg.kind != DriveKind::floppy) return 0;
    return cfg.inserted >= 0 && cfg.inserted < int(cfg.media.size()) ? cfg.inserted : -1;
}

Volume* Drives::volume(int drive) const { return medium_volume(drive, false); }

// Mounts on first use, then checks readiness on every call. The pointer returned stays owned by
// the drive's slot.
Volume* Drives::medium_volume(int drive, bool for_lookup) const {
    int medium = medium_index(drive);
    if (medium < 0) return nullptr;
    auto& d = drives_[drive];
    auto& cfg = d.config;
    if (int(d.volumes.size()) <= medium) d.volumes.resize(medium + 1);
    auto& volume = d.volumes[medium];
    if (!volume) {
        const std::string& path = cfg.kind == DriveKind::floppy ? cfg.media[medium] : cfg.root;
        std::string member;
        if (cfg.kind == DriveKind::floppy && medium < int(cfg.members.size())) member = cfg.members[medium];
        // Only floppy media depend on the images_writable setting; other drives ask for a writable
        // mount.
        bool writable = cfg.kind != DriveKind::floppy || cfg.images_writable;
        std::string problem;
        int partition = cfg.kind == DriveKind::floppy ? 0 : cfg.partition;
        volume = mount_medium(path, member, writable, problem, naming_, partition);
        // The slot stays empty after a failed mount, so the next call tries again. The problem
        // text is not passed on, and callers see only a null volume.
        if (!volume) return nullptr;
        // The overlay takes over the mounted volume and sits in its slot, so later calls reach the
        // medium through it.
        if (cfg.writes_in_memory) volume = overlay_volume(std::move(volume));
    }
    volume->begin_call();
    bool ready = for_lookup ? volume->ready_for_lookup() : volume->ready();
    // A failed check stores -1, which makes mounted() run the full check again next time instead
    // of handing out this volume.
    d.ready_medium = ready ? medium : -1;
    return ready ? volume.get() : nullptr;
}

// The short way to a volume that has already passed its check. After a disk swap the remembered
// medium no longer matches, and the call goes through volume(), which may mount the new one.
Volume* Drives::mounted(int drive) const {
    int medium = medium_index(drive);
    if (medium < 0) return nullptr;
    auto& d = drives_[drive];
    if (d.ready_medium != medium) return volume(drive);
    return d.volumes[medium].get();
}

bool Drives::write_protected(int drive) const {
    if (!present(drive)) return false;
    if (drives_[drive].config.write_protected) return true;
    // A medium can be read-only by itself, and asking may mount it; an empty drive counts as not
    // protected.
    auto* v = mounted(drive);
    return v && v->read_only();
}

// Resolves the text against the current drive and that drive's current directory without touching
// the medium, so it says nothing about whether the path exists. Wildcards are accepted only in the
// last component, and only if wildcard_final is set.
PathStatus Drives::parse(std::string_view text, DosPath& out, bool wildcard_final) const {
    // Upper-cased into a buffer of its own when short and plain, as paths mostly are.
    char buffer[128];
    std::string long_path;
    std::string_view path;
    if (text.size() <= sizeof buffer && all_ascii(text)) {
        for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = text[i] == '/' ? '\\' : dos_toupper(text[i]);
        path = std::string_view(buffer, text.size());
    } else {
        long_path = dos_upper(text, naming_.codepage);
        std::replace(long_path.begin(), long_path.end(), '/', '\\');
        path = long_path;
    }
    out = DosPath{};
    out.drive = current;
    if (path.empty()) return PathStatus::bad_path;
    std::string_view rest = path;
    // The text is upper-cased by now, so a drive letter must lie between A and Z.
    if (rest.size() >= 2 && rest[1] == ':') {
        if (rest[0] < 'A' || rest[0] > 'Z') return PathStatus::invalid_drive;
        out.drive = rest[0] - 'A';
        rest.remove_prefix(2);
    }
    if (!present(out.drive)) return PathStatus::invalid_drive;
    std::vector<std::string>& stack = out.dirs;  // the components, the name last until the end
    if (!rest.empty() && rest.front() == '\\') {
        rest.remove_prefix(1);
        stack.reserve(4);
    } else {
        // Without a leading backslash the path continues from the drive's own current directory:
        // "C:FOO" with GAMES current gives C:\GAMES\FOO.
        stack = drives_[out.drive].cwd;
    }
    if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);  // "DIR\" names DIR
    // Each component between backslashes, an empty one included (which no name is).
    for (std::size_t start = 0; !rest.empty() && start <= rest.size();) {
        auto end = std::min(rest.find('\\', start), rest.size());
        bool last = end == rest.size();
        auto part = strip_trailing_dot(rest.substr(start, end - start));
        // After the last component this steps past the end and stops the loop.
        start = end + 1;
        if (part == ".") continue;
        if (part == "..") {
            // At the root ".." has nothing to remove and stays there.
            if (!stack.empty()) stack.pop_back();
            continue;
        }
        std::string name = cut_to_83(part, wildcard_final && last);
        if (!valid_83(name, wildcard_final && last)) {
            stack.clear();
            // A bad last component is a bad name, a bad one before it a bad path; the directories
            // gathered so far are dropped either way.
            return last ? PathStatus::bad_name : PathStatus::bad_path;
        }
        stack.push_back(std::move(name));
    }
    // The last component left becomes the name, even when it came from the current directory: ".."
    // in C:\A\B gives the name A with no directories. At the root the name stays empty.
    if (!stack.empty()) {
        out.name = std::move(stack.back());
        stack.pop_back();
    }
    return PathStatus::ok;
}

// A missing file is still a success here: exists stays false and parent_found tells whether its
// directory is there. Only a bad path, an absent medium or a failed lookup gives another status.
PathStatus Drives::locate(std::string_view text, Located& out, bool wildcard_final, int asked) const {
    out = Located{};
    auto status = parse(text, out.dos, wildcard_final);
    if (status != PathStatus::ok) return status;
    // When the caller names this drive in asked, the remembered readiness is enough; any other
    // drive gets the lookup check.
    out.volume = asked == out.dos.drive ? mounted(out.dos.drive) : medium_volume(out.dos.drive, true);
    if (!out.volume) return PathStatus::not_ready;
    Lookup found;
    // The volume's own error code is kept in out.error, since the status says only that the medium
    // failed.
    if ((out.error = out.volume->lookup(out.dos.dirs, out.dos.name, found)) != ok) return PathStatus::medium_error;
    out.parent_found = found.parent_found;
    if (found.entry) {
        out.exists = true;
        out.is_dir = found.entry->is_dir();
        out.entry = *found.entry;
    }
    return PathStatus::ok;
}

PathStatus Drives::locate_parent(std::string_view text, Located& out) const {
    auto status = locate_drive(text, out);
    return status == PathStatus::ok ? look_up_parent(out) : status;
}

// The first half of locate_parent, usable alone: it leaves the parsed path and the volume in out,
// ready for look_up_parent.
PathStatus Drives::locate_drive(std::string_view text, Located& out) const {
    out = Located{};
    auto status = parse(text, out.dos);
    if (status != PathStatus::ok) return status;
    out.volume = medium_volume(out.dos.drive, true);
    return out.volume ? PathStatus::ok : PathStatus::not_ready;
}

// Needs an out that locate_drive filled successfully, because the volume is used without a null
// check.
PathStatus Drives::look_up_parent(Located& out) const {
    Lookup found;
    // With an empty name the lookup is for the directory itself, so the entry found is the parent,
    // and it must be a directory to count.
    if ((out.error = out.volume->lookup(out.dos.dirs, "", found)) != ok) return PathStatus::medium_error;
    out.parent_found = found.entry && found.entry->is_dir();
    return PathStatus::ok;
}

}  // namespace kaplore::dos
