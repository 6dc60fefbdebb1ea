#include "collection.hpp"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "common.hpp"
#include "dos/media.hpp"
#include "dos/volume.hpp"
#include "sources.hpp"

namespace kaplib {

using namespace kaplore;

struct CollectionWalk::LooseDisk {
    std::string source;
    DiskId id;
    bool identified = true;  // false: named like a disk (DISK4.IMG), its DISK.ID unreadable
};

namespace {

// A folder's entries in natural name order; none when it cannot be read. The entries keep the
// types the folder listing gave, so sorting them out costs no further look-ups.
std::vector<fs::directory_entry> sorted_entries(const fs::path& dir) {
    std::vector<std::pair<std::string, fs::directory_entry>> named;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        named.emplace_back(upper_ascii(it->path().filename().string()), *it);
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return dos::natural_less(a.first, b.first);
        return a.second.path().filename() < b.second.path().filename();
    });
    std::vector<fs::directory_entry> entries;
    entries.reserve(named.size());
    for (auto& [name, entry] : named) entries.push_back(std::move(entry));
    return entries;
}

// Files worth opening: those named like images or archives (a file of any other name is never
// sniffed, so a folder of documents costs no reads).
bool disk_like_name(const std::string& name) {
    if (dos::medium_name(name)) return true;
    auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : upper_ascii(name.substr(dot + 1));
    return ext == "7Z" || ext == "XZ" || ext == "BZ2";
}

std::string trimmed_upper(const std::string& text) {
    std::string t = text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    return upper_ascii(t);
}

// A DISK.ID is usable when none of its lines is empty, as the installer reads it.
std::optional<DiskId> usable_id(const Bytes& bytes) {
    DiskId id = parse_disk_id(bytes);
    if (trimmed_upper(id.product).empty() || trimmed_upper(id.version).empty() || trimmed_upper(id.label).empty())
        return std::nullopt;
    return id;
}

std::optional<fs::path> disk_id_in(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (upper_ascii(it->path().filename().string()) == "DISK.ID" && it->is_regular_file(ec)) return it->path();
    return std::nullopt;
}

std::optional<DiskId> folder_disk_id(const fs::path& dir) {
    auto file = disk_id_in(dir);
    if (!file) return std::nullopt;
    try {
        return usable_id(read_file(*file));
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// The DISK.ID in the root of an image (`member` of an archive, or the file itself).
std::optional<DiskId> image_disk_id(const std::string& path, const std::string& member) {
    std::string problem;
    auto volume = dos::mount_medium(path, member, false, problem);
    if (!volume) return std::nullopt;
    std::unique_ptr<dos::VolumeFile> file;
    if (volume->open({}, "DISK.ID", 0, file) != 0) return std::nullopt;
    Bytes bytes(std::min<uint64_t>(file->size(), 4096));
    std::size_t got = 0;
    uint16_t code = file->read(bytes.data(), bytes.size(), got);
    file->close();
    if (code != 0) return std::nullopt;
    bytes.resize(got);
    return usable_id(bytes);
}

bool holds_disk_id(const std::vector<std::string>& members) {
    return std::any_of(members.begin(), members.end(),
                       [](const std::string& m) { return upper_ascii(m.substr(m.rfind('/') + 1)) == "DISK.ID"; });
}

}  // namespace

Shard parse_shard(const std::string& text) {
    auto slash = text.find('/');
    try {
        if (slash != std::string::npos) {
            std::size_t k = std::stoul(text.substr(0, slash)), n = std::stoul(text.substr(slash + 1));
            if (k >= 1 && k <= n && std::to_string(k) + "/" + std::to_string(n) == text) return {k - 1, n};
        }
    } catch (const std::exception&) {
    }
    throw Failure(exit_usage, "--shard " + printable(text) + ": not K/N with 1 <= K <= N");
}

// What one folder holds: archives that are sets of their own, loose disks, and the folders to
// search next, each in name order. Reading it is all the file system work of a visit.
struct CollectionWalk::FolderScan {
    std::vector<std::string> archives;
    std::vector<LooseDisk> loose;
    std::vector<fs::path> folders;
};

namespace {

// An image with a DISK.ID is a loose disk, and so is a compressed file holding one; an archive
// of several disks is a set of its own.
void look_at_file(const fs::path& file, CollectionWalk::FolderScan& scan) {
    std::string path = file.string();
    if (!dos::is_archive(path)) {
        if (auto id = image_disk_id(path, ""))
            scan.loose.push_back({path, *id});
        else if (disk_entry_name(file.filename().string()))
            scan.loose.push_back({path, {}, false});
        return;
    }
    std::string problem;
    auto members = dos::archive_disks(path, problem);
    if (members.size() == 1) {
        if (auto id = image_disk_id(path, members.front())) scan.loose.push_back({path, *id});
        return;
    }
    bool images = std::any_of(members.begin(), members.end(), dos::medium_name);
    if (holds_disk_id(members) || (images && image_disk_id(path, members.front()))) scan.archives.push_back(path);
}

CollectionWalk::FolderScan scan_folder(const fs::path& dir) {
    CollectionWalk::FolderScan scan;
    for (const auto& entry : sorted_entries(dir)) {
        std::error_code ec;
        if (entry.is_symlink(ec)) continue;  // no loops, no sets counted twice
        if (entry.is_directory(ec)) {
            if (auto id = folder_disk_id(entry.path()))
                scan.loose.push_back({entry.path().string(), *id});
            else
                scan.folders.push_back(entry.path());
        } else if (entry.is_regular_file(ec) && disk_like_name(entry.path().filename().string())) {
            look_at_file(entry.path(), scan);
        }
    }
    return scan;
}

}  // namespace

// A folder still to visit, and its scan when a helper has started it.
struct CollectionWalk::Pending {
    fs::path dir;
    std::shared_future<FolderScan> scan;
};

// Helper threads scanning the folders on top of the stack, the one to visit next first.
class CollectionWalk::ReadAhead {
public:
    explicit ReadAhead(unsigned helpers) {
        for (unsigned h = 0; h < helpers; ++h) threads_.emplace_back([this] { work(); });
    }
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            over_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_) t.join();
    }
    std::size_t reach() const { return 4 * threads_.size(); }

    std::shared_future<FolderScan> start(const fs::path& dir) {
        auto task = std::make_shared<std::packaged_task<FolderScan()>>([dir] { return scan_folder(dir); });
        std::shared_future<FolderScan> result = task->get_future().share();
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        ready_.notify_one();
        return result;
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return !queue_.empty() || over_; });
            if (over_) return;
            auto task = std::move(queue_.back());  // the newest: nearest the top of the stack, needed first
            queue_.pop_back();
            lock.unlock();
            (*task)();
            lock.lock();
        }
    }

    std::vector<std::thread> threads_;
    std::deque<std::shared_ptr<std::packaged_task<FolderScan()>>> queue_;
    bool over_ = false;
    std::mutex mutex_;
    std::condition_variable ready_;
};

CollectionWalk::CollectionWalk(std::vector<std::string> roots, unsigned helpers)
    : roots_(std::move(roots)), read_ahead_(helpers > 0 ? std::make_unique<ReadAhead>(helpers) : nullptr) {}

CollectionWalk::~CollectionWalk() = default;

bool CollectionWalk::next(FoundSet& set) {
    while (found_.empty()) {
        if (!to_visit_.empty()) {
            Pending next = std::move(to_visit_.back());
            to_visit_.pop_back();
            FolderScan scan = next.scan.valid() ? next.scan.get() : scan_folder(next.dir);
            take(std::move(scan), next.dir.string());
        } else if (next_root_ < roots_.size()) {
            start_root(roots_[next_root_++]);
        } else {
            return false;
        }
    }
    set = std::move(found_.front());
    found_.pop_front();
    return true;
}

void CollectionWalk::start_root(const std::string& root) {
    std::error_code ec;
    auto status = fs::status(root, ec);
    if (fs::is_directory(status)) {
        if (auto id = folder_disk_id(root)) {  // the root is one disk
            std::vector<LooseDisk> loose{{root, *id}};
            return group(root, loose);
        }
        return take(scan_folder(root), root);
    }
    if (!fs::is_regular_file(status)) throw Failure(exit_usage, printable(root) + ": no such file or folder");
    FolderScan scan;
    look_at_file(root, scan);
    take(std::move(scan), root);
}

void CollectionWalk::take(FolderScan scan, const std::string& where) {
    for (auto& path : scan.archives) {
        FoundSet set;
        set.number = count_++;
        set.where = path;
        set.disks = {std::move(path)};
        found_.push_back(std::move(set));
    }
    group(where, scan.loose);
    for (auto it = scan.folders.rbegin(); it != scan.folders.rend(); ++it) to_visit_.push_back({std::move(*it), {}});
    if (!read_ahead_) return;
    // The folders next in turn are being read while this one's sets are.
    std::size_t reach = std::min(to_visit_.size(), read_ahead_->reach());
    for (std::size_t i = to_visit_.size() - reach; i < to_visit_.size(); ++i)
        if (!to_visit_[i].scan.valid()) to_visit_[i].scan = read_ahead_->start(to_visit_[i].dir);
}
void CollectionWalk::group(const std::string& where, std::vector<LooseDisk>& loose) {
    std::vector<std::pair<std::string, std::vector<LooseDisk>>> groups;  // in order of first disk
    std::vector<LooseDisk> unidentified;
    for (auto& disk : loose) {
        if (!disk.identified) {
            unidentified.push_back(std::move(disk));
            continue;
        }
        std::string key = trimmed_upper(disk.id.product) + '\n' + trimmed_upper(disk.id.version);
        auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
        if (at == groups.end()) at = groups.insert(groups.end(), {key, {}});
        at->second.push_back(std::move(disk));
    }
    // A damaged disk beside the others of the only set in its folder is that set's, and is
    // reported with it rather than passed over.
    if (groups.size() == 1)
        for (auto& d : unidentified) groups.front().second.push_back(std::move(d));
    for (auto& [key, disks] : groups) {
        std::stable_sort(disks.begin(), disks.end(), [](const LooseDisk& a, const LooseDisk& b) {
            if (a.identified != b.identified) return a.identified;
            return dos::natural_less(trimmed_upper(a.id.label), trimmed_upper(b.id.label));
        });
        FoundSet set;
        set.number = count_++;
        set.where = where;
        for (auto& d : disks) set.disks.push_back(std::move(d.source));
        found_.push_back(std::move(set));
    }
}

}  // namespace kaplib
