#include "dos/overlay_volume.hpp"

#include <algorithm>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "dos/errors.hpp"

namespace kaplore::dos {

namespace {

constexpr uint8_t settable = attr::read_only | attr::hidden | attr::system | attr::archive;

DirPath joined(const DirPath& dir, std::string_view name) {
    DirPath path = dir;
    path.emplace_back(name);
    return path;
}

bool starts_with(const DirPath& path, const DirPath& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

VolumeEntry stamped_now(std::string name, uint8_t attributes) {
    VolumeEntry entry;
    entry.name = std::move(name);
    entry.attributes = attributes;
    to_dos_time(std::time(nullptr), entry.date, entry.time);
    return entry;
}

// What an entry of this size takes on a medium of `cluster`-byte clusters.
int64_t medium_bytes(bool is_dir, uint64_t size, uint64_t cluster) {
    if (is_dir) return int64_t(cluster);
    return int64_t((size + cluster - 1) / cluster * cluster);
}

// One entry of a directory the overlay has taken over. A file keeps the base's bytes (at
// `origin`) until it is first changed, then its own.
struct Entry {
    VolumeEntry meta;
    std::optional<DirPath> origin;          // the entry's place on the base; none for one made here
    std::optional<uint32_t> original_size;  // what it takes on the base; none for one made here
    bool owned = false;                     // the bytes below are the file's
    std::vector<uint8_t> bytes;
    bool changed = false;  // differs from the base entry at `origin`
};
using EntryPtr = std::shared_ptr<Entry>;

// A directory the overlay has taken over: its entries as the merged view shows them.
struct Dir {
    std::optional<DirPath> origin;  // where "." and ".." come from; none for one made here
    std::vector<EntryPtr> entries;  // in the order a listing shows them
    bool entries_changed = false;   // an entry was added, removed or renamed

    bool changed() const {
        return entries_changed ||
               std::any_of(entries.begin(), entries.end(), [](const EntryPtr& entry) { return entry->changed; });
    }
    EntryPtr find(std::string_view name) const {
        auto found = by_name.find(name);
        return found == by_name.end() ? nullptr : found->second;
    }
    void add(EntryPtr entry) {
        by_name[entry->meta.name] = entry;
        entries.push_back(std::move(entry));
    }
    void erase(const EntryPtr& entry) {
        by_name.erase(entry->meta.name);
        entries.erase(std::find(entries.begin(), entries.end(), entry));
    }

private:
    // The entries by name, so that a lookup in a large directory does not walk it.
    std::map<std::string, EntryPtr, std::less<>> by_name;
};

// An open file: the base's handle until the first change, then the entry's own bytes.
class OverlayFile : public VolumeFile {
public:
    // `room`: the size the file may grow to before the medium is full.
    using Room = std::function<uint64_t(const Entry&)>;
    OverlayFile(Volume& base, EntryPtr entry, Room room, std::unique_ptr<VolumeFile> base_file = nullptr)
        : base_(base), entry_(std::move(entry)), room_(std::move(room)), base_file_(std::move(base_file)) {}

    uint16_t read(void* buffer, std::size_t count, std::size_t& got) override {
        got = 0;
        if (!entry_->owned) {
            if (auto e = open_base()) return e;
            base_file_->seek(position_);
            auto e = base_file_->read(buffer, count, got);
            position_ += uint32_t(got);
            return e;
        }
        auto& bytes = entry_->bytes;
        if (position_ < bytes.size()) {
            got = std::min<std::size_t>(count, bytes.size() - position_);
            std::copy_n(bytes.begin() + position_, got, static_cast<uint8_t*>(buffer));
        }
        position_ += uint32_t(got);
        return ok;
    }

    uint16_t write(const void* buffer, std::size_t count, std::size_t& written) override {
        written = 0;
        if (auto e = own()) return e;
        uint64_t limit = room_(*entry_);  // a full medium gives a short count
        if (uint64_t(position_) + count > limit) count = limit > position_ ? std::size_t(limit - position_) : 0;
        auto& bytes = entry_->bytes;
        if (bytes.size() < position_ + count) bytes.resize(position_ + count);
        std::copy_n(static_cast<const uint8_t*>(buffer), count, bytes.begin() + position_);
        position_ += uint32_t(count);
        written = count;
        written_ = true;
        entry_->meta.size = uint32_t(bytes.size());
        return ok;
    }

    uint16_t truncate() override {
        if (auto e = own()) return e;
        entry_->bytes.resize(std::min<std::size_t>(entry_->bytes.size(), position_));
        entry_->meta.size = uint32_t(entry_->bytes.size());
        written_ = true;
        return ok;
    }

    uint32_t position() const override { return position_; }
    void seek(uint32_t position) override { position_ = position; }
    uint32_t size() const override { return entry_->meta.size; }

    void get_time(uint16_t& date, uint16_t& time) override {
        date = entry_->meta.date;
        time = entry_->meta.time;
    }
    void set_time(uint16_t date, uint16_t time) override {
        entry_->meta.date = date;
        entry_->meta.time = time;
        entry_->changed = true;
        stamped_ = true;
    }

    uint16_t close() override {
        if (written_ && !stamped_) {
            to_dos_time(std::time(nullptr), entry_->meta.date, entry_->meta.time);
            entry_->meta.attributes |= attr::archive;
        } else if (written_) {
            entry_->meta.attributes |= attr::archive;
        }
        written_ = stamped_ = false;
        base_file_.reset();
        return ok;
    }

private:
    uint16_t open_base() {
        if (base_file_) return ok;
        const DirPath& at = *entry_->origin;
        DirPath dir(at.begin(), at.end() - 1);
        return base_.open(dir, at.back(), open_mode::read, base_file_);
    }

    // The first change copies the base's bytes into the entry.
    uint16_t own() {
        if (entry_->owned) return ok;
        if (auto e = open_base()) return e;
        std::vector<uint8_t> bytes(base_file_->size());
        std::size_t got = 0;
        base_file_->seek(0);
        if (auto e = base_file_->read(bytes.data(), bytes.size(), got)) return e;
        bytes.resize(got);
        entry_->bytes = std::move(bytes);
        entry_->owned = entry_->changed = true;
        base_file_.reset();
        return ok;
    }

    Volume& base_;
    EntryPtr entry_;
    Room room_;
    std::unique_ptr<VolumeFile> base_file_;
    uint32_t position_ = 0;
    bool written_ = false, stamped_ = false;
};

class OverlayVolume : public Volume {
public:
    explicit OverlayVolume(std::unique_ptr<Volume> base) : base_(std::move(base)) {}

    void begin_call() override { base_->begin_call(); }
    bool ready() const override { return base_->ready(); }
    bool read_only() const override { return base_->read_only(); }

    uint16_t lookup(const DirPath& dir, std::string_view name, Lookup& out) override {
        out = Lookup{};
        Where where;
        if (auto e = resolve(dir, where)) return e;
        if (!where.found) return ok;
        if (!where.dir) return base_->lookup(*where.origin, name, out);
        out.parent_found = true;
        if (name.empty())
            out.entry = VolumeEntry{".", attr::directory, 0, 0, 0};
        else if (auto entry = where.dir->find(name))
            out.entry = entry->meta;
        return ok;
    }

    uint16_t list(const DirPath& dir, std::vector<VolumeEntry>& entries) override {
        entries.clear();
        Where where;
        if (auto e = resolve(dir, where)) return e;
        if (!where.found) return err_path_not_found;
        if (!where.dir) return base_->list(*where.origin, entries);
        if (!dir.empty()) dots(*where.dir, entries);
        for (const auto& entry : where.dir->entries) entries.push_back(entry->meta);
        return ok;
    }

    uint16_t open(const DirPath& dir, std::string_view name, uint8_t access,
                  std::unique_ptr<VolumeFile>& file) override {
        (void)access;  // the DOS services refuse writes through a handle opened for reading
        Dir* d = nullptr;
        if (auto e = take_over(dir, d)) return e;
        auto entry = d->find(name);
        if (!entry) return err_file_not_found;
        if (entry->meta.is_dir()) return err_access_denied;
        std::unique_ptr<VolumeFile> base_file;
        // The base refuses what it would refuse in a real run (a device, an unreadable file).
        if (!entry->owned)
            if (auto e = base_->open(DirPath(entry->origin->begin(), entry->origin->end() - 1), entry->origin->back(),
                                     open_mode::read, base_file))
                return e;
        file = std::make_unique<OverlayFile>(*base_, entry, room(), std::move(base_file));
        return ok;
    }

    uint16_t create(const DirPath& dir, std::string_view name, uint8_t attributes, bool must_be_new,
                    std::unique_ptr<VolumeFile>& file) override {
        Dir* d = nullptr;
        if (auto e = changeable(dir, d)) return e;
        auto entry = d->find(name);
        if (entry) {
            if (must_be_new) return err_file_exists;
            if (entry->meta.is_dir()) return err_access_denied;
        } else {
            entry = std::make_shared<Entry>();
            entry->meta.name = std::string(name);
            d->add(entry);
        }
        entry->meta = stamped_now(std::string(name), uint8_t((attributes & settable) | attr::archive));
        entry->owned = entry->changed = true;
        entry->bytes.clear();
        file = std::make_unique<OverlayFile>(*base_, entry, room());
        return ok;
    }

    uint16_t remove(const DirPath& dir, std::string_view name) override {
        Dir* d = nullptr;
        if (auto e = changeable(dir, d)) return e;
        auto entry = d->find(name);
        if (!entry) return err_file_not_found;
        if (entry->meta.is_dir()) return err_access_denied;
        forget(entry);
        d->erase(entry);
        return ok;
    }

    uint16_t rename(const DirPath& dir, std::string_view name, const DirPath& to_dir,
                    std::string_view to_name) override {
        Dir *from = nullptr, *to = nullptr;
        if (auto e = changeable(dir, from)) return e;
        if (auto e = changeable(to_dir, to)) return e;
        auto entry = from->find(name);
        if (!entry) return err_file_not_found;
        if (to->find(to_name)) return err_access_denied;
        from->erase(entry);
        entry->meta.name = std::string(to_name);
        entry->changed = true;
        to->add(entry);
        if (entry->meta.is_dir()) move_dirs(joined(dir, name), joined(to_dir, to_name));
        return ok;
    }

    uint16_t mkdir(const DirPath& dir, std::string_view name) override {
        Dir* d = nullptr;
        if (auto e = changeable(dir, d)) return e;
        if (d->find(name)) return err_access_denied;
        auto entry = std::make_shared<Entry>();
        entry->meta = stamped_now(std::string(name), attr::directory);
        entry->changed = true;
        d->add(entry);
        dirs_[joined(dir, name)] = Dir{};
        return ok;
    }

    uint16_t rmdir(const DirPath& dir, std::string_view name) override {
        Dir* d = nullptr;
        if (auto e = changeable(dir, d)) return e;
        auto entry = d->find(name);
        if (!entry || !entry->meta.is_dir()) return err_path_not_found;
        DirPath path = joined(dir, name);
        Dir* inner = nullptr;
        if (auto e = take_over(path, inner)) return e;
        if (!inner->entries.empty()) return err_access_denied;
        forget(entry);
        d->erase(entry);
        std::erase_if(dirs_, [&](const auto& item) { return starts_with(item.first, path); });
        return ok;
    }

    uint16_t set_attributes(const DirPath& dir, std::string_view name, uint8_t attributes) override {
        Dir* d = nullptr;
        if (auto e = changeable(dir, d)) return e;
        auto entry = d->find(name);
        if (!entry) return err_file_not_found;
        entry->meta.attributes = uint8_t((attributes & settable) | (entry->meta.attributes & attr::directory));
        entry->changed = true;
        return ok;
    }

    // Only an entry the overlay left as it is, at the same place, has a host file.
    std::optional<std::string> host_path(const DirPath& dir, std::string_view name) const override {
        DirPath path = name.empty() ? dir : joined(dir, name);
        for (const auto& [taken, d] : dirs_) {
            if (starts_with(taken, path)) {
                if (d.changed()) return std::nullopt;  // something inside it changed
                continue;
            }
            if (!starts_with(path, taken)) continue;
            DirPath step(path.begin(), path.begin() + long(taken.size()) + 1);
            auto entry = d.find(step.back());
            if (!entry || entry->changed || entry->origin != step) return std::nullopt;
        }
        return base_->host_path(dir, name);
    }
    std::optional<std::string> host_root() const override { return base_->host_root(); }
    std::optional<VolumeSpace> space() const override {
        auto space = base_->space();
        if (!space) return space;
        uint64_t cluster = uint64_t(space->sectors_per_cluster) * space->bytes_per_sector;
        int64_t free = int64_t(space->free_clusters) - kept_bytes(cluster) / int64_t(cluster);
        space->free_clusters = uint32_t(std::clamp<int64_t>(free, 0, space->total_clusters));
        return space;
    }
    int64_t kept_bytes(uint64_t cluster) const override {
        if (cluster == 0) return 0;
        int64_t bytes = 0;
        for (const auto& [path, d] : dirs_)
            for (const auto& entry : d.entries) {
                bytes += medium_bytes(entry->meta.is_dir(), entry->meta.size, cluster);
                if (entry->original_size) bytes -= medium_bytes(entry->meta.is_dir(), *entry->original_size, cluster);
            }
        for (const auto& [is_dir, size] : removed_) bytes -= medium_bytes(is_dir, size, cluster);
        return bytes;
    }
    bool boot_sector(std::vector<uint8_t>& sector) const override { return base_->boot_sector(sector); }
    std::string label() const override { return base_->label(); }
    std::string commit() override { return {}; }  // the base stays as it was

private:
    // Where a directory of the merged view lies: taken over, or unchanged on the base.
    struct Where {
        bool found = false;
        Dir* dir = nullptr;             // when taken over
        std::optional<DirPath> origin;  // its place on the base, when it has one
    };

    uint16_t resolve(const DirPath& path, Where& where) {
        where = Where{};
        if (auto it = dirs_.find(path); it != dirs_.end()) {
            where = Where{true, &it->second, it->second.origin};
            return ok;
        }
        if (path.empty()) {
            where = Where{true, nullptr, DirPath{}};
            return ok;
        }
        Where parent;
        if (auto e = resolve(DirPath(path.begin(), path.end() - 1), parent)) return e;
        if (!parent.found) return ok;
        if (parent.dir) {
            auto entry = parent.dir->find(path.back());
            // A directory made here is always taken over, so an entry found here has an origin.
            if (entry && entry->meta.is_dir() && entry->origin) where = Where{true, nullptr, entry->origin};
            return ok;
        }
        Lookup found;
        if (auto e = base_->lookup(*parent.origin, path.back(), found)) return e;
        if (found.entry && found.entry->is_dir()) where = Where{true, nullptr, joined(*parent.origin, path.back())};
        return ok;
    }

    // The directory as the overlay's own, copied from the base on first use.
    uint16_t take_over(const DirPath& path, Dir*& out) {
        Where where;
        if (auto e = resolve(path, where)) return e;
        if (!where.found) return err_path_not_found;
        if (where.dir) {
            out = where.dir;
            return ok;
        }
        std::vector<VolumeEntry> listed;
        if (auto e = base_->list(*where.origin, listed)) return e;
        Dir d;
        d.origin = where.origin;
        for (auto& item : listed) {
            if (item.name == "." || item.name == "..") continue;
            auto entry = std::make_shared<Entry>();
            entry->origin = joined(*where.origin, item.name);
            entry->original_size = item.size;
            entry->meta = std::move(item);
            d.add(std::move(entry));
        }
        out = &(dirs_[path] = std::move(d));
        return ok;
    }

    // A directory about to change; writes to a read-only medium are refused as the base refuses them.
    uint16_t changeable(const DirPath& path, Dir*& out) {
        if (base_->read_only()) return err_write_protect;
        if (auto e = take_over(path, out)) return e;
        out->entries_changed = true;
        return ok;
    }

    void dots(const Dir& d, std::vector<VolumeEntry>& entries) {
        std::vector<VolumeEntry> listed;
        if (d.origin && base_->list(*d.origin, listed) == ok)
            for (auto& item : listed)
                if (item.name == "." || item.name == "..") entries.push_back(item);
        if (entries.size() == 2) return;
        entries.clear();
        entries.push_back(stamped_now(".", attr::directory));
        entries.push_back(stamped_now("..", attr::directory));
    }

    // An entry removed: what it took on the base is free again.
    void forget(const EntryPtr& entry) {
        if (entry->original_size) removed_.emplace_back(entry->meta.is_dir(), *entry->original_size);
    }

    // Images fill up: a file may grow into its last cluster and the clusters still free.
    OverlayFile::Room room() {
        return [this](const Entry& entry) {
            auto now = space();
            if (!now) return std::numeric_limits<uint64_t>::max();
            uint64_t cluster = uint64_t(now->sectors_per_cluster) * now->bytes_per_sector;
            return uint64_t(medium_bytes(false, entry.meta.size, cluster)) + uint64_t(now->free_clusters) * cluster;
        };
    }

    // A renamed directory takes the directories taken over below it along.
    void move_dirs(const DirPath& from, const DirPath& to) {
        std::map<DirPath, Dir> moved;
        for (auto it = dirs_.begin(); it != dirs_.end();) {
            if (!starts_with(it->first, from)) {
                ++it;
                continue;
            }
            DirPath renamed = to;
            renamed.insert(renamed.end(), it->first.begin() + long(from.size()), it->first.end());
            moved[renamed] = std::move(it->second);
            it = dirs_.erase(it);
        }
        for (auto& [path, d] : moved) dirs_[path] = std::move(d);
    }

    std::unique_ptr<Volume> base_;
    std::map<DirPath, Dir> dirs_;                     // the directories taken over, by their path in the merged view
    std::vector<std::pair<bool, uint32_t>> removed_;  // base entries removed: directory?, size
};

}  // namespace

std::unique_ptr<Volume> overlay_volume(std::unique_ptr<Volume> base) {
    return std::make_unique<OverlayVolume>(std::move(base));
}

}  // namespace kaplore::dos
