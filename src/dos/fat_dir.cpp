/*
 * Reads and checks a FAT volume inside an image, finds and changes its directory entries and
 * cluster chains, and puts the changes back. load() comes first: it fills the in-memory table,
 * counts free clusters and walks the tree for damage. Lookups go from open_dir through kept_dir to
 * find_slot, over directories kept in dirs_ with an index by name; code that changes an entry must
 * update the image and the kept copy alike. Table changes stay in memory, flagged by changed_,
 * until write_table puts them into the sector cache. open_ maps an entry's offset to the state
 * that the file's open handles share.
 */
#include "dos/fat_dir.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "dos/dostime.hpp"
#include "dos/host_io.hpp"

namespace kaplore::dos {

using namespace fat_entry;

namespace {
constexpr int max_depth = 32;  // deeper trees than DOS paths can name are not checked further
}

VolumeEntry entry_of(const uint8_t* raw) {
    ConstRawEntry raw_entry(raw);
    VolumeEntry entry;
    entry.name = raw_entry.name();
    // The top two attribute bits are dropped, and a directory reports size 0 whatever its size
    // field holds.
    entry.attributes = raw_entry.attributes() & 0x3F;
    entry.time = raw_entry.time();
    entry.date = raw_entry.date();
    entry.size = entry.is_dir() ? 0 : raw_entry.size();
    return entry;
}

void stamp_now(uint8_t* raw) {
    uint16_t date = 0, time = 0;
    to_dos_time(std::time(nullptr), date, time);
    RawEntry entry(raw);
    entry.set_time(time);
    entry.set_date(date);
}

// Copies the entry's own time and date into the creation and access fields, so the entry must have
// been stamped before this is called.
void stamp_created(uint8_t* raw) {
    RawEntry entry(raw);
    entry.set_created(0, entry.time(), entry.date());
    entry.set_accessed_date(entry.date());
}

// Nothing is read here; the volume is usable only after load() has returned true.
FatVolume::FatVolume(std::unique_ptr<ImageStore> image, FatGeometry geometry)
    : image_(std::make_unique<SectorCache>(std::move(image))), geometry_(std::move(geometry)) {}

// Returns false only when the table or the root directory cannot be read. Damage found further
// down still mounts the volume, but sets damaged_, and writable() then refuses changes.
bool FatVolume::load(std::string& problem) {
    // The sectors the clusters' entries lie in: a FAT32 table may be declared far larger.
    uint64_t needed = (uint64_t(geometry_.clusters) + 2) * uint64_t(geometry_.bits) / 8 + 1;
    // With 2847 clusters of 12 bits, 2849 entries need 4274 bytes, the extra one covering an entry
    // that ends in mid-byte, and so 9 sectors of 512.
    uint64_t sectors = std::min<uint64_t>(geometry_.sectors_per_fat,
                                          (needed + geometry_.bytes_per_sector - 1) / geometry_.bytes_per_sector);
    std::vector<uint8_t> table(std::size_t(sectors) * geometry_.bytes_per_sector);
    // A negative active_fat means that the copies are kept in step, so the first one is read.
    if (!image_->read(geometry_.fat_offset(std::max(geometry_.active_fat, 0)), table.data(), table.size())) {
        problem = "its allocation table lies past the end of the image";
        return false;
    }
    fat_.load(std::move(table), geometry_);
    // Adds to free_ without clearing it, so whoever loads a second time must set it to 0 first, as
    // load_image does.
    for (uint32_t c = 2; c < geometry_.clusters + 2; ++c)
        if (fat_.get(c) == 0) ++free_;
    // The label in the geometry is the fallback; a label entry in the root directory replaces it
    // below.
    label_ = geometry_.label;
    DirImage root;
    if (read_dir(DirRef{}, root) != ok) {
        problem = geometry_.root_is_chain() ? "its root directory's chain is broken"
                                            : "its root directory lies past the end of the image";
        return false;
    }
    for (uint32_t i = 0; i * 32 + 32 <= root.bytes.size(); ++i) {
        const uint8_t* raw = &root.bytes[std::size_t(i) * 32];
        ConstRawEntry entry(raw);
        if (entry.end()) break;
        // The parts of a long name carry the label attribute too and have to be ruled out before
        // the label test means anything.
        if (!entry.deleted() && !entry.long_name_part() && entry.label()) {
            std::string text(reinterpret_cast<const char*>(raw), 11);
            while (!text.empty() && text.back() == ' ') text.pop_back();
            label_ = text;
            break;
        }
    }
    // A volume cut short reads what is there; writing could only make it worse.
    if (image_->size() < geometry_.base + uint64_t(geometry_.total_sectors) * geometry_.bytes_per_sector)
        damaged_ = true;
    // One value per cluster number: 0 for unclaimed, else the offset of the claiming entry plus 1.
    // Two more than the cluster count, because numbering starts at 2.
    std::vector<uint64_t> owner(std::size_t(geometry_.clusters) + 2, 0);
    check_tree(DirRef{}, 0, owner);
    return true;
}

// Handles to the same entry get the same state, so a change of size or chain through one is seen
// by the others. Without `fresh`, a live state is returned as it is and `chain` is ignored; with
// it, a live state is reset in place. Records whose handles have all gone are swept out on each
// call.
std::shared_ptr<OpenEntry> FatVolume::share(const Slot& slot, std::vector<uint32_t> chain, bool fresh) {
    std::erase_if(open_, [](const auto& entry) { return entry.second.expired(); });
    auto state = open_[slot.offset].lock();
    if (state && !fresh) return state;
    // A file deleted while open keeps its handles to itself: a new file in its entry is another.
    if (!state || state->gone) state = std::make_shared<OpenEntry>();
    state->slot = slot;
    state->chain = std::move(chain);
    state->size = slot.entry().size();
    state->gone = false;
    open_[slot.offset] = state;
    return state;
}

// The pointer does not keep the state alive: it is good only while some handle still holds the
// entry.
OpenEntry* FatVolume::opened(uint64_t offset) const {
    auto it = open_.find(offset);
    return it == open_.end() ? nullptr : it->second.lock().get();
}

// Call this after an entry has been moved or renamed; otherwise the open handles would write back
// to the old slot, and a new file there would be given their state.
void FatVolume::moved(uint64_t from, const Slot& to) {
    auto it = open_.find(from);
    if (it == open_.end()) return;
    auto state = it->second.lock();
    if (from != to.offset) open_.erase(it);
    if (!state) return;
    state->slot.dir = to.dir, state->slot.index = to.index, state->slot.offset = to.offset;
    // Only the 11 name bytes are taken over; size, first cluster and times stay as the open state
    // has them.
    std::copy(to.raw.begin(), to.raw.begin() + 11, state->slot.raw.begin());
    open_[to.offset] = state;
}

uint16_t FatVolume::writable() const {
    // Write protection is reported ahead of damage when both apply.
    if (image_->read_only()) return err_write_protect;
    if (damaged_) return err_general_failure;
    return ok;
}

// On an error `out` still holds the sound clusters up to the fault, which release() relies on. A
// first cluster of 0 is an empty chain, not an error.
uint16_t FatVolume::chain(uint32_t first, std::vector<uint32_t>& out) const {
    out.clear();
    if (first == 0) return ok;
    uint32_t c = first;
    while (true) {
        if (!geometry_.valid_cluster(c)) return err_sector_not_found;      // past the volume
        // A sound chain cannot hold more clusters than the volume has, so this ends the walk when
        // links run in a circle.
        if (out.size() >= geometry_.clusters) return err_general_failure;  // a loop
        out.push_back(c);
        uint32_t next = fat_.get(c);
        if (fat_.end_of_chain(next)) return ok;
        if (!geometry_.valid_cluster(next)) return err_general_failure;  // free, bad or reserved mid-chain
        c = next;
    }
}

uint16_t FatVolume::file_chain(const Slot& slot, std::vector<uint32_t>& out) const {
    if (bad_slots_.count(slot.offset)) return err_general_failure;
    if (auto e = chain(geometry_.first_cluster(slot.raw.data()), out)) return e;
    uint64_t cs = geometry_.cluster_bytes();
    // With 1024-byte clusters a size of 1025 needs 2 clusters. A size of 0 needs none, so an empty
    // file that still has a chain is refused too.
    uint64_t needed = (uint64_t(slot.entry().size()) + cs - 1) / cs;
    if (out.size() != needed) return err_general_failure;  // the chain disagrees with the size
    return ok;
}

// Takes the next free cluster from hint_ onwards and links it behind `after`, which must be the
// last of its chain, or 0 to start a new one. Returns 0 when the volume is full. The cluster's old
// contents stay, so the caller has to overwrite them.
uint32_t FatVolume::allocate(uint32_t after) {
    if (free_ == 0) return 0;
    uint32_t total = geometry_.clusters;
    for (uint32_t n = 0; n < total; ++n) {
        // Wraps round within the clusters: with 10 of them (2 to 11) and a hint of 9, the order is
        // 9, 10, 11, 2, 3 and on. hint_ must be at least 2, or the subtraction wraps.
        uint32_t c = 2 + (hint_ - 2 + n) % total;
        if (fat_.get(c) != 0) continue;
        // Marked as an end before it is linked, so the longer chain is terminated and the cluster
        // no longer counts as free.
        fat_.set(c, fat_.end_mark());
        if (after) fat_.set(after, c);
        --free_;
        hint_ = c;
        changed_ = true;
        return c;
    }
    return 0;
}

void FatVolume::release(uint32_t first) {
    // A pointer that kept_dir() gave for this directory is invalid from here on.
    dirs_.erase(first);  // a removed directory: its clusters may come back as anything
    std::vector<uint32_t> clusters;
    // The whole list is gathered before anything is cleared, because zeroing an entry destroys the
    // link to the next one.
    chain(first, clusters);  // as far as it is sound
    for (auto c : clusters) {
        fat_.set(c, 0);
        ++free_;
    }
    changed_ = true;
}

// Cuts the chain after `last` but does not free what followed; a caller that wants those clusters
// back must note the next one beforehand.
void FatVolume::end_chain(uint32_t last) {
    fat_.set(last, fat_.end_mark());
    changed_ = true;
}

bool FatVolume::write_bytes(uint64_t offset, const void* in, std::size_t count) {
    // Set before the write, so that write_back() has work to do even when the write fails part of
    // the way.
    changed_ = true;
    return image_->write(offset, in, count);
}

bool FatVolume::keep_bytes(uint64_t offset, const void* in, std::size_t count) {
    changed_ = true;
    return image_->keep(offset, in, count);
}

// A root directory of fixed size is read in one piece and leaves `clusters` empty; any other
// directory is read cluster by cluster along its chain. slot_offset() makes the same distinction.
uint16_t FatVolume::read_dir(DirRef ref, DirImage& out) const {
    out = DirImage{};
    out.ref = ref;
    if (ref.root && !geometry_.root_is_chain()) {
        out.bytes.resize(geometry_.root_bytes());
        return image_->read(geometry_.root_offset(), out.bytes.data(), out.bytes.size())
                   ? uint16_t(ok)
                   : uint16_t(err_sector_not_found);
    }
    if (auto e = chain(ref.root ? geometry_.root_cluster : ref.cluster, out.clusters)) return e;
    uint32_t cs = geometry_.cluster_bytes();
    std::size_t most = (std::size_t(dir_entries_limit) * 32 + cs - 1) / cs;
    // Longer chains are cut to the entry limit, rounded up to whole clusters. check_tree() counts
    // a cut directory as damage.
    out.cut = out.clusters.size() > most;
    if (out.cut) out.clusters.resize(most);
    out.bytes.resize(std::size_t(cs) * out.clusters.size());
    for (std::size_t i = 0; i < out.clusters.size(); ++i)
        if (!image_->read(geometry_.cluster_offset(out.clusters[i]), &out.bytes[i * cs], cs))
            return err_sector_not_found;
    return ok;
}

namespace {

bool shown(const uint8_t* raw) { return ConstRawEntry(raw).shown(); }

// 0 is free to stand for the root, since data clusters are numbered from 2.
uint32_t dir_key(DirRef ref) { return ref.root ? 0 : ref.cluster; }

// What a check finds claiming a cluster of a FAT32 root: no entry lies at this offset.
constexpr uint64_t root_owner = UINT64_MAX - 1;

// Entry `index` (before the end mark) into the index; the first of two alike keeps the name.
void take(IndexedDir& dir, uint32_t index) {
    const uint8_t* raw = &dir.image.bytes[std::size_t(index) * 32];
    // A deleted entry goes into `holes`, where free_slot() looks for room, and not into `names`.
    if (ConstRawEntry(raw).deleted()) dir.holes.insert(index);
    if (!shown(raw)) return;
    auto [at, fresh] = dir.names.emplace(from_raw(raw), index);
    // The lower index is taken explicitly, because entries are not only added in order: a refilled
    // hole may lie before its namesake.
    if (!fresh) {
        dir.duplicates = true;
        at->second = std::min(at->second, index);
    }
}

// The end mark moves on past entries that now hold something.
void extend(IndexedDir& dir) {
    while (dir.end < dir.image.count() && dir.image.bytes[std::size_t(dir.end) * 32] != end) take(dir, dir.end++);
}

}  // namespace

DirRef FatVolume::dir_ref(uint32_t cluster) const {
    // A ".." entry that leads to the root holds cluster 0. The root's own cluster on a chained
    // root is mapped to the same reference, so the root is not kept twice under two keys.
    bool root = cluster == 0 || (geometry_.root_is_chain() && cluster == geometry_.root_cluster);
    return root ? DirRef{} : DirRef{false, cluster};
}

// Looks only among the directories already kept and reads nothing; null means not read yet.
IndexedDir* FatVolume::kept(DirRef ref) const {
    auto it = dirs_.find(dir_key(ref));
    return it == dirs_.end() ? nullptr : &it->second;
}

uint16_t FatVolume::kept_dir(DirRef ref, IndexedDir*& out) const {
    out = kept(ref);
    if (!out) {
        IndexedDir dir;
        if (auto e = read_dir(ref, dir.image)) return e;  // not kept: read again next time
        out = &(dirs_[dir_key(ref)] = std::move(dir));
    }
    // `stale` concerns the index alone; the kept bytes are current, so nothing has to be read from
    // the image.
    if (out->stale) reindex(*out);
    return ok;
}

void FatVolume::reindex(IndexedDir& dir) const {
    dir.names.clear();
    dir.holes.clear();
    dir.duplicates = false;
    // extend() starts at `end`, so it must be back at 0 for the scan to cover the whole directory.
    dir.end = 0;
    extend(dir);
    dir.stale = false;
}

// Puts changed entry bytes into the kept copy and mends the index instead of rebuilding it. What
// is needed depends on whether the entry lies before, at or past the end mark; `index` must be
// within the bytes held.
void FatVolume::note_entry(IndexedDir& dir, uint32_t index, const uint8_t* raw) const {
    uint8_t* at = &dir.image.bytes[std::size_t(index) * 32];
    // A stale index is rebuilt later anyway, and an entry past the end mark does not exist for
    // DOS, so the bytes alone are enough.
    if (dir.stale || index > dir.end) {
        std::copy(raw, raw + fat_entry::size, at);
        return;
    }
    if (index < dir.end) {
        // A name given up may uncover another entry of the same name; an end mark written
        // before the end cuts the directory short: both are rare, and read again.
        bool uncovers = shown(at) && dir.duplicates;
        // The old name has to leave the index before the bytes are overwritten, as it is read from
        // them. With A.TXT in entries 3 and 7 the index names 3: giving up 7 leaves it alone,
        // giving up 3 removes it, and the rebuild then finds 7.
        if (shown(at)) {
            auto it = dir.names.find(from_raw(at));
            if (it != dir.names.end() && it->second == index) dir.names.erase(it);
        }
        dir.holes.erase(index);
        std::copy(raw, raw + fat_entry::size, at);
        if (uncovers || ConstRawEntry(raw).end()) {
            dir.stale = true;
            return;
        }
        take(dir, index);
        return;
    }
    // The entry takes the place of the end mark, which moves on to the next end byte.
    std::copy(raw, raw + fat_entry::size, at);  // at the end mark
    extend(dir);
}

// A missing component, or one that is a file, is not an error: the result is ok with `found`
// false. An error means that a directory could not be read. An empty path gives the root.
uint16_t FatVolume::open_dir(const DirPath& dir, IndexedDir*& out, bool& found) const {
    found = false;
    if (auto e = kept_dir(DirRef{}, out)) return e;
    for (auto& component : dir) {
        Slot slot;
        if (!find_slot(*out, component, slot) || !slot.entry().directory()) return ok;
        uint32_t cluster = geometry_.first_cluster(slot.raw.data());
        if (auto e = kept_dir(dir_ref(cluster), out)) return e;
    }
    found = true;
    return ok;
}

// Matches the name exactly as from_raw() spells it. The slot receives a copy of the entry, so
// changes to it take effect only through write_slot().
bool FatVolume::find_slot(IndexedDir& dir, std::string_view name, Slot& slot) const {
    if (dir.stale) reindex(dir);
    auto it = dir.names.find(std::string(name));
    if (it == dir.names.end()) return false;
    const uint8_t* raw = &dir.image.bytes[std::size_t(it->second) * 32];
    slot.dir = dir.image.ref;
    slot.index = it->second;
    slot.offset = slot_offset(dir.image, it->second);
    std::copy(raw, raw + fat_entry::size, slot.raw.begin());
    return true;
}

uint64_t FatVolume::slot_offset(const DirImage& dir, uint32_t index) const {
    uint64_t at = uint64_t(index) * 32;
    if (dir.ref.root && !geometry_.root_is_chain()) return geometry_.root_offset() + at;
    uint32_t cs = geometry_.cluster_bytes();
    // With 1024-byte clusters, entry 40 is at byte 1280, which is byte 256 of the directory's
    // second cluster.
    return geometry_.cluster_offset(dir.clusters[at / cs]) + at % cs;
}

uint16_t FatVolume::write_slot(const Slot& slot) {
    // The image comes first: when that fails, the kept directory still shows the old entry. A
    // directory that is not kept needs no update, as it will be read when it is asked for.
    if (!keep_bytes(slot.offset, slot.raw.data(), 32)) return err_write_fault;
    if (auto* dir = kept(slot.dir)) note_entry(*dir, slot.index, slot.raw.data());
    return ok;
}

// Finds room for one entry and hands it back zeroed. The entry itself is not written, so the slot
// stays free until the caller fills it in and calls write_slot().
uint16_t FatVolume::free_slot(IndexedDir& dir, Slot& slot) {
    if (dir.stale) reindex(dir);
    // The lowest hole is used first, and the end mark only when there is none, so a directory does
    // not grow while it has gaps.
    uint32_t index = dir.holes.empty() ? dir.end : *dir.holes.begin();
    auto& image = dir.image;
    if (index == image.count()) {
        if (image.ref.root && !geometry_.root_is_chain()) return err_access_denied;  // the root directory is full
        // Tested before allocate(), so a directory at its limit does not take a cluster it cannot
        // use.
        if (index >= dir_entries_limit) return err_access_denied;
        uint32_t cluster = allocate(image.clusters.back());
        if (!cluster) return err_access_denied;
        // A new cluster still holds whatever was there before, which would show as entries; zeros
        // make each of its slots an end mark.
        std::vector<uint8_t> zeros(geometry_.cluster_bytes(), 0);
        if (!keep_bytes(geometry_.cluster_offset(cluster), zeros.data(), zeros.size())) return err_write_fault;
        image.clusters.push_back(cluster);
        image.bytes.insert(image.bytes.end(), zeros.begin(), zeros.end());
    }
    // What lies past the end mark is unused whatever it holds: once this entry takes the
    // mark's place, the mark moves on to the next one, or those bytes would show as entries.
    if (index == dir.end && index + 1 < image.count() && image.bytes[std::size_t(index + 1) * 32] != end) {
        uint8_t mark = end;
        if (!keep_bytes(slot_offset(image, index + 1), &mark, 1)) return err_write_fault;
        image.bytes[std::size_t(index + 1) * 32] = end;
    }
    // A file deleted by a system that knows no long names leaves its long name's parts
    // before the slot: the new entry would take that name (or carry a wrong checksum).
    if (auto e = drop_long_name_before(dir, index)) return e;
    slot.dir = image.ref;
    slot.index = index;
    slot.offset = slot_offset(image, index);
    slot.raw.fill(0);
    return ok;
}

uint16_t FatVolume::mark_deleted(IndexedDir& dir, uint32_t index) {
    uint8_t mark = deleted;
    if (!keep_bytes(slot_offset(dir.image, index), &mark, 1)) return err_write_fault;
    // The mark is set in a copy because note_entry() still needs the old bytes in the image to
    // find which name to drop.
    std::array<uint8_t, 32> raw;
    std::copy_n(&dir.image.bytes[std::size_t(index) * 32], 32, raw.begin());
    RawEntry(raw.data()).set_mark(deleted);
    note_entry(dir, index, raw.data());
    return ok;
}

uint16_t FatVolume::drop_long_name(const Slot& slot) {
    IndexedDir* dir = nullptr;
    if (auto e = kept_dir(slot.dir, dir)) return e;
    return drop_long_name_before(*dir, slot.index);
}

uint16_t FatVolume::drop_long_name_before(IndexedDir& dir, uint32_t index) {
    // Walks back from the entry just before `index` and stops at the first that is not a live
    // long-name part. With parts in 4 and 5 and the short entry in 6, it frees 5, then 4, and
    // stops at 3. For index 0 the loop does not run.
    for (uint32_t i = index; i-- > 0;) {
        const uint8_t* raw = &dir.image.bytes[std::size_t(i) * 32];
        ConstRawEntry entry(raw);
        if (!entry.long_name_part() || entry.deleted()) break;
        if (auto e = mark_deleted(dir, i)) return e;
    }
    return ok;
}

// The long name's parts go first, then the entry. The file's clusters are not freed here; that is
// release()'s work.
uint16_t FatVolume::delete_slot(const Slot& slot) {
    if (auto e = drop_long_name(slot)) return e;
    IndexedDir* dir = nullptr;
    if (auto e = kept_dir(slot.dir, dir)) return e;
    return mark_deleted(*dir, slot.index);
}

void FatVolume::claim(const Slot& slot, const std::vector<uint32_t>& chain, std::vector<uint64_t>& owner) {
    for (auto c : chain) {
        // A cluster that another entry holds already makes both entries bad, so file_chain()
        // refuses both files. The offset is stored plus 1 so that offset 0 differs from unclaimed,
        // hence the minus 1 when it is read back.
        if (owner[c] && owner[c] != slot.offset + 1) {
            damaged_ = true;
            bad_slots_.insert(owner[c] - 1);
            bad_slots_.insert(slot.offset);
        }
        owner[c] = slot.offset + 1;
    }
}

// Claims the clusters of everything below `ref` and marks the volume damaged for broken chains,
// sizes that do not match and shared clusters. A directory that was cut is still checked as far as
// it was read.
void FatVolume::check_tree(DirRef ref, int depth, std::vector<uint64_t>& owner) {
    DirImage dir;
    if (read_dir(ref, dir) != ok || dir.cut) {
        damaged_ = true;
        if (!dir.cut) return;
    }
    if (ref.root && geometry_.root_is_chain()) {  // a chain of its own that no file may share
        Slot root;
        // One below the largest value, so that the plus 1 in claim() does not wrap to 0.
        root.offset = root_owner;
        claim(root, dir.clusters, owner);
    }
    std::vector<Slot> subdirs;
    for_each_entry(dir, [&](uint32_t index, const uint8_t* raw) {
        auto name = from_raw(raw);
        // These two point at directories claimed elsewhere and would look like shared clusters.
        if (name == "." || name == "..") return true;
        Slot slot;
        slot.dir = ref;
        slot.index = index;
        slot.offset = slot_offset(dir, index);
        std::copy(raw, raw + fat_entry::size, slot.raw.begin());
        std::vector<uint32_t> clusters;
        bool is_dir = ConstRawEntry(raw).directory();
        // A directory's size field does not describe its length, so only its chain is checked; a
        // file's chain must fit its size as well.
        uint16_t e = is_dir ? chain(geometry_.first_cluster(raw), clusters) : file_chain(slot, clusters);
        if (e != ok || (is_dir && clusters.empty())) {
            damaged_ = true;
            bad_slots_.insert(slot.offset);
            return true;
        }
        if (clusters.empty()) return true;  // an empty file owns no cluster
        // Has to be asked before claim(), which fills in the owner. A directory whose first
        // cluster is already taken is not entered again, so a tree that loops back on itself ends.
        bool seen = owner[clusters.front()] != 0;
        claim(slot, clusters, owner);
        if (is_dir && !seen) subdirs.push_back(slot);
        return true;
    });
    if (depth >= max_depth) return;
    dir = DirImage{};  // what a deep tree holds at once: one directory, not one a level
    for (auto& slot : subdirs) check_tree(dir_ref(geometry_.first_cluster(slot.raw.data())), depth + 1, owner);
}

bool FatVolume::write_table() {
    // The sectors that hold changed entries, in every copy the volume keeps in step.
    auto changed = fat_.changed();
    if (!changed.empty()) {
        std::size_t sector = geometry_.bytes_per_sector ? geometry_.bytes_per_sector : 512;
        // Widens the changed bytes to whole sectors: with 512-byte sectors, 700 to 1030 becomes
        // 512 to 1536. The end is held to the table's own length.
        std::size_t first = changed.first / sector * sector;
        std::size_t end = std::min(fat_.bytes().size(), (changed.end + sector - 1) / sector * sector);
        for (uint32_t copy = 0; copy < geometry_.fats; ++copy) {
            if (geometry_.active_fat >= 0 && copy != uint32_t(geometry_.active_fat)) continue;  // not mirrored
            if (!image_->write(geometry_.fat_offset(copy) + first, fat_.bytes().data() + first, end - first))
                return false;
        }
        // Cleared only once every copy has been written; after a failure the range is still marked
        // and the next call writes it again.
        fat_.written_back();
    }
    return write_free_summary();
}

namespace {
constexpr uint32_t info_lead = 0x41615252, info_middle = 0x61417272, info_trail = 0xAA550000;
}

bool FatVolume::write_free_summary() {
    // Only FAT32 volumes have this summary, so for the others there is nothing to do and that
    // counts as success.
    if (geometry_.bits != 32 || geometry_.info_sector == 0) return true;
    // The summary and its copy beside the boot sector's backup, each only where it is one.
    for (uint32_t at : {geometry_.info_sector, geometry_.backup_sector ? geometry_.backup_sector + geometry_.info_sector : 0u}) {
        // Past the reserved sectors lie the table and the data, where nothing may be overwritten.
        // With the summary in sector 1 and the backup in 6, the second place tried is 7.
        if (at == 0 || at >= geometry_.reserved) continue;
        std::array<uint8_t, 512> info{};
        uint64_t offset = geometry_.sector_offset(at);
        if (!image_->read(offset, info.data(), info.size())) return false;
        if (get32(&info[0]) != info_lead || get32(&info[484]) != info_middle || get32(&info[508]) != info_trail)
            continue;
        put32(&info[488], free_);
        put32(&info[492], hint_);
        if (!image_->write(offset + 488, &info[488], 8)) return false;
    }
    return true;
}

// An empty string means success or nothing to write. The table goes into the sector cache before
// commit(), so that the commit covers it.
std::string FatVolume::write_back() {
    if (!changed_) return {};
    if (!write_table()) return "cannot write the allocation table back into the image";
    changed_ = false;
    return image_->commit();
}

uint64_t FatVolume::volume_bytes() const {
    uint64_t wanted = uint64_t(geometry_.total_sectors) * geometry_.bytes_per_sector;
    // An image that ends before the volume begins holds 0 bytes of it; the plain subtraction would
    // wrap to a huge number.
    uint64_t held = image_->size() > geometry_.base ? image_->size() - geometry_.base : 0;
    return std::min(wanted, held);
}

namespace {

constexpr std::size_t image_chunk = 1 << 16;

}  // namespace

bool FatVolume::save_image(int fd, uint64_t at) {
    // Pending table changes exist only in fat_, and without this the copy would have new data
    // under an old table. changed_ stays set, so the image itself is still written back later.
    if (changed_ && !write_table()) return false;
    std::vector<uint8_t> buffer(image_chunk);
    uint64_t size = volume_bytes();
    for (uint64_t done = 0; done < size;) {
        std::size_t n = std::size_t(std::min<uint64_t>(buffer.size(), size - done));
        if (!image_->read(geometry_.base + done, buffer.data(), n) || !pwrite_full(fd, buffer.data(), n, at + done))
            return false;
        done += n;
    }
    return true;
}

// Brings over only the chunks that differ, so a run that changed nothing leaves the image
// untouched. When it stops on a problem, earlier chunks may already have been written; `differs`
// tells the caller so.
std::string FatVolume::take_changed_bytes(int fd, uint64_t at, bool& differs) {
    std::vector<uint8_t> theirs(image_chunk), ours(image_chunk);
    uint64_t size = volume_bytes();
    for (uint64_t done = 0; done < size;) {
        std::size_t n = std::size_t(std::min<uint64_t>(theirs.size(), size - done));
        if (!pread_full(fd, theirs.data(), n, at + done)) return "the emulator's copy of the image is cut short";
        if (!image_->read(geometry_.base + done, ours.data(), n)) return "the image cannot be read";
        if (std::memcmp(theirs.data(), ours.data(), n) != 0) {
            // Reached only when something differs, so a write-protected image whose copy came back
            // unchanged is no problem.
            if (image_->read_only()) return "the image is write-protected; the emulator's changes are dropped";
            if (!image_->write(geometry_.base + done, theirs.data(), n)) return "the image cannot be written";
            differs = true;
        }
        done += n;
    }
    return {};
}

std::string FatVolume::load_image(int fd, uint64_t at) {
    bool differs = false;
    std::string problem = take_changed_bytes(fd, at, differs);
    // Decided by `differs` and not by `problem`: after a partial copy the image has changed and
    // must be read again all the same.
    if (!differs) return problem;
    // Read again as at mount: files still open keep the chains they had.
    changed_ = true;
    // The kept directories, bad entries and counters describe the old contents. They must go
    // before load(), which adds to free_ and sets the damage marks afresh.
    dirs_.clear();
    bad_slots_.clear();
    damaged_ = false;
    free_ = 0;
    hint_ = 2;
    std::string reading;
    if (!load(reading)) {
        // With no table or root to rely on, writable() has to refuse further changes.
        damaged_ = true;
        return "the emulator left the image unreadable: " + reading;
    }
    return problem;
}

}  // namespace kaplore::dos
