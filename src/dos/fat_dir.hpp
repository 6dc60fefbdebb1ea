// The machinery of a FAT volume under its Volume calls: cluster chains (bounded, so that a
// loop or a cluster past the volume is an error and never a hang), allocation, directories
// read whole, and the mount-time check of the tree.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/fat_layout.hpp"
#include "dos/volume.hpp"

namespace kaplore::dos {

struct DirRef {
    bool root = true;
    uint32_t cluster = 0;  // first cluster of a subdirectory
};

// A directory read whole, with the clusters it lies in (none for the root).
struct DirImage {
    DirRef ref;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> clusters;
};

// One directory entry and where it lies.
struct Slot {
    DirRef dir;
    uint32_t index = 0;
    uint64_t offset = 0;  // in the image
    std::array<uint8_t, 32> raw{};
};

// What every handle of one open file shares: its entry, its chain and its size, so that a
// second handle, a rename or a delete sees what the first one did.
struct OpenEntry {
    Slot slot;
    std::vector<uint32_t> chain;
    uint32_t size = 0;
    bool changed = false, stamped = false;
    bool gone = false;  // deleted while open: nothing more is written for it
};

VolumeEntry entry_of(const uint8_t* raw);
void stamp_now(uint8_t* raw);  // the last-written date and time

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
    bool write_bytes(uint64_t offset, const void* in, std::size_t count);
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
    // The directory a path names; `found` false when a component is missing.
    uint16_t open_dir(const DirPath& dir, DirImage& out, bool& found) const;
    bool find_slot(const DirImage& dir, std::string_view name, Slot& slot) const;
    // Calls `visit(index, raw)` for each entry DOS sees, until it returns false.
    template <class Visit>
    void for_each_entry(const DirImage& dir, Visit visit) const {
        for (uint32_t i = 0; i * 32 + 32 <= dir.bytes.size(); ++i) {
            const uint8_t* raw = &dir.bytes[std::size_t(i) * 32];
            if (raw[0] == fat_entry::end) return;
            if (raw[0] == fat_entry::deleted || raw[11] == fat_entry::long_name || (raw[11] & attr::volume)) continue;
            if (!visit(i, raw)) return;
        }
    }
    uint16_t free_slot(DirImage& dir, Slot& slot);  // a deleted or unused entry, growing a subdirectory
    uint16_t delete_slot(const Slot& slot);         // with the long-name parts before it
    uint16_t drop_long_name(const Slot& slot);
    std::string write_back();

    OpenEntry* opened(uint64_t offset) const;   // the open file whose entry lies there, or null
    void moved(uint64_t from, const Slot& to);  // an open file's entry moved by a rename

    std::string label_;

private:
    std::map<uint64_t, std::weak_ptr<OpenEntry>> open_;
    uint64_t slot_offset(const DirImage& dir, uint32_t index) const;
    void check_tree(DirRef ref, int depth, std::vector<uint64_t>& owner);
    void claim(const Slot& slot, const std::vector<uint32_t>& chain, std::vector<uint64_t>& owner);

    std::unique_ptr<ImageStore> image_;
    FatGeometry geometry_;
    FatTable fat_;
    uint32_t free_ = 0, hint_ = 2;
    bool changed_ = false;
    bool damaged_ = false;          // the check found damage: nothing is written
    std::set<uint64_t> bad_slots_;  // entries whose clusters another entry claims too
};

}  // namespace kaplore::dos
