// The machinery of a FAT volume under its Volume calls: cluster chains (bounded, so that a
// loop or a cluster past the volume is an error and never a hang), allocation, directories
// read whole (within FAT's bound on their entries), and the mount-time check of the tree.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/fat_layout.hpp"
#include "dos/sector_cache.hpp"
#include "dos/volume.hpp"

namespace kaplore::dos {

struct DirRef {
    bool root = true;
    uint32_t cluster = 0;  // first cluster of a subdirectory
};

// FAT's bound on the entries of one directory (2 MB of them): a chain that runs on past it is
// damage, and only the entries within it are read.
constexpr uint32_t dir_entries_limit = 65536;

// A directory read whole, with the clusters it lies in (none for a FAT12 or FAT16 root).
struct DirImage {
    DirRef ref;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> clusters;
    bool cut = false;  // its chain runs past dir_entries_limit: the rest was not read
    uint32_t count() const { return uint32_t(bytes.size() / 32); }
};

// A directory the volume keeps for the run, with its names indexed: the entries DOS sees by
// name (the first of two alike), the deleted entries before the end mark, and the end mark,
// so that a lookup or a new entry does not walk the directory.
struct IndexedDir {
    DirImage image;
    std::unordered_map<std::string, uint32_t> names;
    std::set<uint32_t> holes;  // deleted entries before `end`
    uint32_t end = 0;          // the first end mark, or count()
    bool duplicates = false;   // two entries show the same name (a damaged directory)
    bool stale = true;         // rebuilt from `image` before its next use
};

// One directory entry and where it lies.
struct Slot {
    DirRef dir;
    uint32_t index = 0;
    uint64_t offset = 0;  // in the image
    std::array<uint8_t, 32> raw{};
    RawEntry entry() { return RawEntry(raw.data()); }
    ConstRawEntry entry() const { return ConstRawEntry(raw.data()); }
};

// What every handle of one open file shares: its entry, its chain and its size, so that a
// second handle, a rename or a delete sees what the first one did.
struct OpenEntry {
    Slot slot;
    std::vector<uint32_t> chain;
    uint32_t size = 0;
    bool changed = false, stamped = false;
    bool gone = false;  // deleted while open: nothing more is written for it
    bool fresh = false; // made by this run's create: its creation stamp follows its last write
};

VolumeEntry entry_of(const uint8_t* raw);
void stamp_now(uint8_t* raw);  // the last-written date and time
// The creation date and time and the last-access date, as later DOS versions write them for
// a new entry, equal to its last-written stamp (emulators show the creation date; DOS 3-6
// ignore these fields).
void stamp_created(uint8_t* raw);

class FatVolume : public Volume {
public:
    FatVolume(std::unique_ptr<ImageStore> image, FatGeometry geometry);
    // Reads the allocation table and checks the tree; false when the table cannot be read.
    bool load(std::string& problem);

    const FatGeometry& geometry() const { return geometry_; }
    ImageStore& image() const { return *image_; }
    uint16_t writable() const;          // 0, or why nothing may be written
    uint32_t allocate(uint32_t after);  // a free cluster linked after `after` (0: a new chain); 0 when full
    void release(uint32_t first);       // frees a chain
    void end_chain(uint32_t last);
    // A file's bytes, straight into the image (its journal).
    bool write_bytes(uint64_t offset, const void* in, std::size_t count);
    // A directory's bytes, kept until the volume is written back.
    bool keep_bytes(uint64_t offset, const void* in, std::size_t count);
    uint16_t write_slot(const Slot& slot);
    uint32_t free_clusters() const { return free_; }
    bool writable_now() const { return writable() == 0; }
    // The shared state of the file at `slot`: the open one if any (`fresh` replaces what it
    // holds, as a create does), else a new one.
    std::shared_ptr<OpenEntry> share(const Slot& slot, std::vector<uint32_t> chain, bool fresh);
    void erase_slot(const Slot& slot) { delete_slot(slot); }

protected:
    uint16_t chain(uint32_t first, std::vector<uint32_t>& out) const;
    // A file's chain, checked against its size and the mount-time check.
    uint16_t file_chain(const Slot& slot, std::vector<uint32_t>& out) const;
    uint16_t read_dir(DirRef ref, DirImage& out) const;
    // The directory a path names, kept indexed; `found` false when a component is missing.
    uint16_t open_dir(const DirPath& dir, IndexedDir*& out, bool& found) const;
    bool find_slot(IndexedDir& dir, std::string_view name, Slot& slot) const;
    // Calls `visit(index, raw)` for each entry DOS sees, until it returns false.
    template <class Visit>
    void for_each_entry(const DirImage& dir, Visit visit) const {
        for (uint32_t i = 0; i * 32 + 32 <= dir.bytes.size(); ++i) {
            const uint8_t* raw = &dir.bytes[std::size_t(i) * 32];
            ConstRawEntry entry(raw);
            if (entry.end()) return;
            if (!entry.shown()) continue;
            if (!visit(i, raw)) return;
        }
    }
    uint16_t free_slot(IndexedDir& dir, Slot& slot);  // a deleted or unused entry, growing a subdirectory
    uint16_t delete_slot(const Slot& slot);           // with the long-name parts before it
    uint16_t drop_long_name(const Slot& slot);
    uint16_t drop_long_name_before(IndexedDir& dir, uint32_t index);  // the parts that end at `index`
    std::string write_back();
    bool save_image(int fd, uint64_t at) override;
    std::string load_image(int fd, uint64_t at) override;

    OpenEntry* opened(uint64_t offset) const;   // the open file whose entry lies there, or null
    void moved(uint64_t from, const Slot& to);  // an open file's entry moved by a rename

    std::string label_;

private:
    std::map<uint64_t, std::weak_ptr<OpenEntry>> open_;
    uint64_t slot_offset(const DirImage& dir, uint32_t index) const;
    uint16_t kept_dir(DirRef ref, IndexedDir*& out) const;
    DirRef dir_ref(uint32_t cluster) const;  // the directory starting there (0 or FAT32's root cluster: the root)
    void reindex(IndexedDir& dir) const;
    // Entry `index` of a kept directory now holds `raw`: the index follows.
    void note_entry(IndexedDir& dir, uint32_t index, const uint8_t* raw) const;
    IndexedDir* kept(DirRef ref) const;  // null when not kept
    uint16_t mark_deleted(IndexedDir& dir, uint32_t index);
    void check_tree(DirRef ref, int depth, std::vector<uint64_t>& owner);
    void claim(const Slot& slot, const std::vector<uint32_t>& chain, std::vector<uint64_t>& owner);
    bool write_table();           // the allocation table into every copy of it in the image
    bool write_free_summary();    // FAT32: the free count and next-free hint, and their copy
    uint64_t volume_bytes() const;  // from the first sector to the last the image holds
    // Takes the bytes that differ from `fd`; `differs` tells whether any did.
    std::string take_changed_bytes(int fd, uint64_t at, bool& differs);

    std::unique_ptr<SectorCache> image_;
    FatGeometry geometry_;
    FatTable fat_;
    uint32_t free_ = 0, hint_ = 2;
    bool changed_ = false;
    bool damaged_ = false;          // the check found damage: nothing is written
    std::set<uint64_t> bad_slots_;  // entries whose clusters another entry claims too
    // Directories read so far, by first cluster (0: the root). Every change to a directory
    // goes through write_slot, mark_deleted or free_slot, which keep them current.
    mutable std::unordered_map<uint32_t, IndexedDir> dirs_;
};

}  // namespace kaplore::dos
