#include "dos/drives.hpp"

#include <algorithm>
#include <system_error>

namespace kaplore::dos {

namespace {

bool name_char(unsigned char c, bool wildcards) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    if (wildcards && (c == '*' || c == '?')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(char(c)) != std::string_view::npos;
}

bool inside(const fs::path& root, const fs::path& path) {
    auto r = root.native(), p = path.native();
    if (p == r) return true;
    if (!r.empty() && r.back() == '/') return p.compare(0, r.size(), r) == 0;
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

// A host entry is visible when it is not a symlink, or when the link resolves inside the root;
// a visible link is handed out as its target, so callers may open without following links.
std::optional<fs::path> confined(const fs::path& root, const fs::path& entry) {
    std::error_code ec;
    auto status = fs::symlink_status(entry, ec);
    if (ec) return std::nullopt;
    if (!fs::is_symlink(status)) return entry;
    auto target = fs::weakly_canonical(entry, ec);
    if (ec || !inside(root, target)) return std::nullopt;
    return target;
}

std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\\', start);
        if (end == std::string_view::npos) end = text.size();
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// "FOO." is "FOO" to DOS.
std::string strip_trailing_dot(std::string name) {
    if (name.size() > 1 && name.back() == '.' && name.find_first_not_of('.') != std::string::npos) name.pop_back();
    return name;
}

}  // namespace

bool valid_83(std::string_view name, bool wildcards) {
    auto dot = name.find('.');
    auto base = name.substr(0, dot);
    auto ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string_view::npos && ext.empty()) return false;
    for (unsigned char c : base)
        if (!name_char(c, wildcards)) return false;
    for (unsigned char c : ext)
        if (!name_char(c, wildcards)) return false;
    return true;
}

std::string dos_device(std::string_view name) {
    auto base = name.substr(0, name.find('.'));
    static constexpr std::string_view devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3",
                                                   "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (auto device : devices)
        if (base == device) return std::string(device);
    return {};
}

std::string DosPath::full() const {
    std::string out{char('A' + drive), ':'};
    for (auto& d : dirs) out += "\\" + d;
    if (!name.empty()) out += "\\" + name;
    if (dirs.empty() && name.empty()) out += "\\";
    return out;
}

Drives::Drives(const std::array<DriveConfig, 26>& config) {
    for (int i = 0; i < 26; ++i) drives_[i].config = config[i];
}

bool Drives::present(int drive) const {
    return drive >= 0 && drive < 26 && drives_[drive].config.kind != DriveKind::none;
}

std::optional<fs::path> Drives::root(int drive) const {
    if (!present(drive)) return std::nullopt;
    auto& cfg = drives_[drive].config;
    std::string dir;
    if (cfg.kind == DriveKind::floppy) {
        if (cfg.inserted < 0 || cfg.inserted >= int(cfg.media.size())) return std::nullopt;
        dir = cfg.media[cfg.inserted];
    } else {
        dir = cfg.root;
    }
    std::error_code ec;
    auto canonical = fs::canonical(dir, ec);
    if (ec || !fs::is_directory(canonical, ec)) return std::nullopt;
    return canonical;
}

PathStatus Drives::parse(std::string_view text, DosPath& out, bool wildcard_final) const {
    std::string path = dos_upper(text);
    std::replace(path.begin(), path.end(), '/', '\\');
    out = DosPath{};
    out.drive = current;
    if (path.empty()) return PathStatus::bad_path;
    std::string_view rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (rest[0] < 'A' || rest[0] > 'Z') return PathStatus::invalid_drive;
        out.drive = rest[0] - 'A';
        rest.remove_prefix(2);
    }
    if (!present(out.drive)) return PathStatus::invalid_drive;
    std::vector<std::string> stack;
    if (!rest.empty() && rest.front() == '\\') {
        rest.remove_prefix(1);
    } else {
        stack = drives_[out.drive].cwd;
    }
    if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);  // "DIR\" names DIR
    if (!rest.empty()) {
        auto parts = split(rest);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            bool last = i + 1 == parts.size();
            auto part = strip_trailing_dot(parts[i]);
            if (part == ".") continue;
            if (part == "..") {
                if (!stack.empty()) stack.pop_back();
                continue;
            }
            if (!valid_83(part, wildcard_final && last))
                return last ? PathStatus::bad_name : PathStatus::bad_path;
            stack.push_back(part);
        }
    }
    if (!stack.empty()) {
        out.name = stack.back();
        stack.pop_back();
    }
    out.dirs = std::move(stack);
    return PathStatus::ok;
}

std::optional<fs::path> Drives::find_entry(const fs::path& root, const fs::path& dir,
                                           std::string_view dos_name) const {
    std::error_code ec;
    auto exact = dir / std::string(dos_name);
    if (fs::exists(fs::symlink_status(exact, ec))) {
        if (auto visible = confined(root, exact)) return visible;
    }
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        auto name = it->path().filename().string();
        if (dos_upper(name) != dos_name || !valid_83(dos_upper(name))) continue;
        if (auto visible = confined(root, it->path())) return visible;
    }
    return std::nullopt;
}

std::vector<HostEntry> Drives::list(const fs::path& root, const fs::path& dir) const {
    std::map<std::string, fs::path> seen;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        auto name = it->path().filename().string();
        auto upper = dos_upper(name);
        if (!valid_83(upper)) continue;
        auto visible = confined(root, it->path());
        if (!visible) continue;
        auto [pos, fresh] = seen.emplace(upper, *visible);
        if (!fresh && name == upper) pos->second = *visible;
    }
    std::vector<HostEntry> out;
    for (auto& [name, host] : seen) out.push_back({name, host});
    return out;
}

PathStatus Drives::locate(std::string_view text, Located& out, bool wildcard_final) const {
    out = Located{};
    auto status = parse(text, out.dos, wildcard_final);
    if (status != PathStatus::ok) return status;
    auto base = root(out.dos.drive);
    if (!base) return PathStatus::not_ready;
    out.root = *base;
    fs::path dir = *base;
    std::error_code ec;
    for (auto& component : out.dos.dirs) {
        auto entry = find_entry(*base, dir, component);
        if (!entry || !fs::is_directory(*entry, ec)) return PathStatus::ok;  // parent_found stays false
        dir = *entry;
    }
    out.parent_found = true;
    out.dir = dir;
    if (out.dos.name.empty()) {
        out.host = dir;
        out.exists = out.is_dir = true;
        return PathStatus::ok;
    }
    auto entry = find_entry(*base, dir, out.dos.name);
    if (entry && fs::exists(*entry, ec)) {
        out.host = *entry;
        out.exists = true;
        out.is_dir = fs::is_directory(*entry, ec);
    } else {
        out.host = dir / out.dos.name;
    }
    return PathStatus::ok;
}

}  // namespace kaplore::dos
