/*
 * Carries out DOS file and directory operations on a FAT volume inside a disk image. fat_volume
 * finds the volume and loads it; path operations then find a directory, take a 32-byte slot from
 * it, edit that copy and write it back. Open files go through FatFile, whose handles share one
 * state per file holding its cluster chain and size. Writes put data into clusters at once, but
 * the directory entry learns the first cluster and size only on close. Operations on a file that
 * may be open therefore consult that shared state before the entry.
 */
#include "dos/fat_volume.hpp"

#include <array>
#include <ctime>
#include <set>

#include "dos/dostime.hpp"
#include "dos/fat_dir.hpp"

namespace kaplore::dos {

using namespace fat_entry;

namespace {

// The attribute bits a caller may set. The directory and volume-label bits are left out, so no
// request can turn a file into either.
constexpr uint8_t settable = attr::read_only | attr::hidden | attr::system | attr::archive;

// One handle on an open file. The chain, size and slot copy sit in the shared OpenEntry, so
// handles on one file see each other's writes, while the position and the closed flag belong to
// each handle.
class FatFile : public VolumeFile {
public:
    FatFile(FatVolume& volume, std::shared_ptr<OpenEntry> state, bool created)
        : v_(volume), st_(std::move(state)), created_(created) {}
    // Still open when the machine is put away: a file this run created is not left half
    // written in the image; others are closed as DOS closes a program's files.
    ~FatFile() override {
        // This handle still holds its own reference, so a count of 1 means that no other handle is
        // left. The file is erased only then; in all other cases the destructor is an ordinary
        // close.
        bool last = st_.use_count() == 1;
        if (closed_ || !created_ || !last || st_->gone || !v_.writable_now()) {
            close();
            return;
        }
        closed_ = true;
        if (!st_->chain.empty()) v_.release(st_->chain.front());
        v_.erase_slot(st_->slot);
    }

    // Adds to got without resetting it, so the caller passes 0. Reading at or past the end returns
    // ok with nothing added. A chain shorter than the size gives an error, and got keeps what was
    // read before it.
    uint16_t read(void* buffer, std::size_t count, std::size_t& got) override {
        auto* out = static_cast<uint8_t*>(buffer);
        uint32_t cs = v_.geometry().cluster_bytes();
        while (got < count && pos_ < st_->size) {
            uint32_t index = pos_ / cs, within = pos_ % cs;
            if (index >= st_->chain.size()) return err_sector_not_found;
            std::size_t wanted = std::min<std::size_t>(count - got, std::size_t(st_->size - pos_));
            std::size_t n = run_bytes(index, within, wanted);
            if (!v_.image().read(v_.geometry().cluster_offset(st_->chain[index]) + within, out + got, n))
                return err_sector_not_found;
            got += n, pos_ += uint32_t(n);
        }
        return ok;
    }

    // Clusters are allocated first and filled afterwards. At position 1500 with 1000 bytes and
    // clusters of 1024, the write ends at 2500 and needs 3 clusters. A position past the end also
    // takes clusters for the gap. Like got in read, written must start at 0.
    uint16_t write(const void* buffer, std::size_t count, std::size_t& written) override {
        if (auto e = writable()) return e;
        auto* in = static_cast<const uint8_t*>(buffer);
        uint32_t cs = v_.geometry().cluster_bytes();
        auto& chain = st_->chain;
        // The clusters the whole write needs, as far as the disk holds them (a short count).
        std::size_t needed = count ? std::size_t((uint64_t(pos_) + count + cs - 1) / cs) : 0;
        while (chain.size() < needed) {
            // 0 starts a new chain; otherwise the new cluster is linked after the last one. A
            // result of 0 means that none was free, and the write goes on with what it has.
            uint32_t next = v_.allocate(chain.empty() ? 0 : chain.back());
            if (!next) break;
            chain.push_back(next);
        }
        while (written < count) {
            uint32_t index = pos_ / cs, within = pos_ % cs;
            if (chain.size() <= index) break;
            std::size_t n = run_bytes(index, within, count - written);
            if (!v_.write_bytes(v_.geometry().cluster_offset(chain[index]) + within, in + written, n)) {
                // Once some bytes are in, the failure is reported as a short count with ok; the
                // error code is returned only when nothing was written.
                keep_only_needed();
                st_->changed = true;
                return written ? uint16_t(ok) : uint16_t(err_write_fault);
            }
            written += n, pos_ += uint32_t(n);
            st_->size = std::max(st_->size, pos_);
        }
        keep_only_needed();  // a short count on a full disk: no cluster beyond what was written
        st_->changed = true;
        return ok;
    }

    uint16_t truncate() override {
        if (auto e = writable()) return e;
        uint32_t cs = v_.geometry().cluster_bytes();
        auto& chain = st_->chain;
        std::size_t keep = (std::size_t(pos_) + cs - 1) / cs;
        if (keep < chain.size()) {
            // Releasing from the first unneeded cluster frees the rest of the chain. The last kept
            // cluster must then be marked as the end, or it would still link to a freed one. At
            // position 0 nothing is kept and there is no end to mark.
            v_.release(chain[keep]);
            if (keep > 0) v_.end_chain(chain[keep - 1]);
            chain.resize(keep);
        }
        st_->size = pos_;
        st_->changed = true;
        return ok;
    }

    uint32_t position() const override { return pos_; }
    void seek(uint32_t position) override { pos_ = position; }
    uint32_t size() const override { return st_->size; }

    void get_time(uint16_t& date, uint16_t& time) override {
        date = st_->slot.entry().date();
        time = st_->slot.entry().time();
    }

    void set_time(uint16_t date, uint16_t time) override {
        st_->slot.entry().set_date(date);
        st_->slot.entry().set_time(time);
        // Makes close keep this time instead of the current one, even if the file is written to
        // afterwards.
        st_->stamped = true;
    }

    uint16_t close() override {
        if (closed_) return ok;
        closed_ = true;
        auto& st = *st_;
        // A removed file's slot may already belong to another file, so it is not written. A handle
        // that changed nothing leaves the entry alone too.
        if (st.gone || (!st.changed && !st.stamped)) return ok;
        auto& raw = st.slot.raw;
        if (st.changed && !st.stamped) stamp_now(raw.data());
        if (st.fresh) stamp_created(raw.data());
        RawEntry entry = st.slot.entry();
        if (st.changed) entry.set_attributes(entry.attributes() | attr::archive);
        // Only here does the entry receive the chain built up by the writes; an empty file gets
        // cluster 0.
        v_.geometry().set_first_cluster(raw.data(), st.chain.empty() ? 0 : st.chain.front());
        entry.set_size(st.size);
        st.changed = st.stamped = false;
        return v_.write_slot(st.slot);
    }

private:
    uint16_t writable() const {
        if (st_->gone) return err_access_denied;
        return v_.writable();
    }

    // Up to `wanted` bytes from `within` cluster `index` of the chain on, over the clusters
    // that follow it on the disk: one read or write of the image for all of them.
    std::size_t run_bytes(uint32_t index, uint32_t within, std::size_t wanted) const {
        // The caller makes sure that index lies within the chain. With clusters of 1024, chain 5,
        // 6, 7, 20, index 0, within 476 and 5000 bytes wanted, the run is 548 + 1024 + 1024 = 2596
        // bytes and stops before cluster 20.
        const auto& chain = st_->chain;
        uint32_t cs = v_.geometry().cluster_bytes();
        std::size_t n = std::min<std::size_t>(wanted, cs - within);
        for (std::size_t next = index + 1; n < wanted && next < chain.size() && chain[next] == chain[next - 1] + 1;
             ++next)
            n = std::min<std::size_t>(wanted, n + cs);
        return n;
    }

    // The chain as long as the file's size needs, and no longer: the clusters taken for a
    // write that went only part of the way go back.
    void keep_only_needed() {
        uint32_t cs = v_.geometry().cluster_bytes();
        auto& chain = st_->chain;
        // Rounds up to whole clusters: a size of 1500 with clusters of 1024 keeps 2, and a size of
        // 0 keeps none.
        std::size_t keep = (uint64_t(st_->size) + cs - 1) / cs;
        if (keep >= chain.size()) return;
        v_.release(chain[keep]);
        if (keep > 0) v_.end_chain(chain[keep - 1]);
        chain.resize(keep);
    }

    FatVolume& v_;
    std::shared_ptr<OpenEntry> st_;
    uint32_t pos_ = 0;
    // created_ matters only to the destructor, and closed_ makes a second close harmless.
    bool created_ = false, closed_ = false;
};

// The volume operations, built on FatVolume's table, directory and slot functions. A Slot is a
// copy of an entry together with its place in the image, so an edit to it counts only after
// write_slot.
class FatVolumeImpl : public FatVolume {
    // The directory a create, rename, mkdir or rmdir changes: the volume writable, `dir` found.
    uint16_t dir_to_change(const DirPath& dir, IndexedDir*& out) const {
        if (auto e = writable()) return e;
        bool found = false;
        if (auto e = open_dir(dir, out, found)) return e;
        return found ? uint16_t(ok) : uint16_t(err_path_not_found);
    }

public:
    using FatVolume::FatVolume;

    bool ready() const override { return true; }
    bool read_only() const override { return image().read_only(); }
    std::string label() const override { return label_; }

    std::optional<VolumeSpace> space() const override {
        VolumeSpace s;
        s.sectors_per_cluster = uint16_t(geometry().sectors_per_cluster);
        s.bytes_per_sector = uint16_t(geometry().bytes_per_sector);
        s.total_clusters = geometry().clusters;
        s.free_clusters = free_clusters();
        return s;
    }

    // Reads from the volume's own start, so for a partitioned disk this is the partition's boot
    // sector and not the partition table.
    bool boot_sector(std::vector<uint8_t>& sector) const override {
        sector.assign(geometry().bytes_per_sector, 0);
        return image().read(geometry().base, sector.data(), sector.size());
    }

    // Absence is no error here: a missing directory returns ok with parent_found false, and a
    // missing name returns ok with no entry. An empty name asks for the directory itself, which is
    // answered with a made-up "." entry because a root has none of its own.
    uint16_t lookup(const DirPath& dir, std::string_view name, Lookup& out) override {
        out = Lookup{};
        IndexedDir* d = nullptr;
        bool found = false;
        if (auto e = open_dir(dir, d, found)) return e;
        if (!found) return ok;
        out.parent_found = true;
        if (name.empty()) {
            out.entry = VolumeEntry{".", attr::directory, 0, 0, 0};
            return ok;
        }
        Slot slot;
        if (find_slot(*d, name, slot)) out.entry = entry_of(slot.raw.data());
        return ok;
    }

    uint16_t list(const DirPath& dir, std::vector<VolumeEntry>& entries) override {
        entries.clear();
        IndexedDir* d = nullptr;
        bool found = false;
        if (auto e = open_dir(dir, d, found)) return e;
        if (!found) return err_path_not_found;
        for_each_entry(d->image, [&](uint32_t, const uint8_t* raw) {
            entries.push_back(entry_of(raw));
            return true;
        });
        return ok;
    }

    // The access mode is ignored. The chain is followed before a handle is made, so a file whose
    // chain cannot be read does not open.
    uint16_t open(const DirPath& dir, std::string_view name, uint8_t, std::unique_ptr<VolumeFile>& file) override {
        Slot slot;
        if (auto e = find_file(dir, name, slot)) return e;
        std::vector<uint32_t> chain;
        if (auto e = file_chain(slot, chain)) return e;
        file = std::make_unique<FatFile>(*this, share(slot, std::move(chain), false), false);
        return ok;
    }

    uint16_t create(const DirPath& dir, std::string_view name, uint8_t attributes, bool must_be_new,
                    std::unique_ptr<VolumeFile>& file) override {
        IndexedDir* d = nullptr;
        if (auto e = dir_to_change(dir, d)) return e;
        Slot slot;
        bool fresh = !find_slot(*d, name, slot);
        // An existing file keeps its slot, name and creation time and loses only its clusters. A
        // new one clears its slot first, so that nothing of an earlier entry there remains.
        if (!fresh) {
            if (must_be_new) return err_file_exists;
            if (slot.entry().directory()) return err_access_denied;
            if (auto e = release_file(slot)) return e;
        } else {
            if (auto e = free_slot(*d, slot)) return e;
            slot.raw.fill(0);
            slot.entry().set_name(name);
        }
        slot.entry().set_attributes(uint8_t((attributes & settable) | attr::archive));
        geometry().set_first_cluster(slot.raw.data(), 0);
        slot.entry().set_size(0);
        stamp_now(slot.raw.data());
        if (fresh) stamp_created(slot.raw.data());
        // The entry goes out with size 0 and no cluster, so the name is in the directory while the
        // file is still being written.
        if (auto e = write_slot(slot)) return e;
        file = std::make_unique<FatFile>(*this, share(slot, {}, true), true);
        // opened finds the state only after share has set it up, so this has to follow. fresh
        // makes close stamp the creation time again.
        if (fresh) opened(slot.offset)->fresh = true;
        return ok;
    }

    uint16_t remove(const DirPath& dir, std::string_view name) override {
        if (auto e = writable()) return e;
        Slot slot;
        if (auto e = find_file(dir, name, slot)) return e;
        if (auto e = release_file(slot)) return e;
        // Handles still open must neither write data nor put the entry back on close; gone stops
        // both.
        if (auto* open = opened(slot.offset)) open->gone = true;
        return delete_slot(slot);
    }

    uint16_t rename(const DirPath& dir, std::string_view name, const DirPath& to_dir,
                    std::string_view to_name) override {
        if (auto e = writable()) return e;
        IndexedDir *from = nullptr, *to = nullptr;
        bool found = false;
        if (auto e = open_dir(dir, from, found)) return e;
        if (!found) return err_path_not_found;
        Slot source;
        if (!find_slot(*from, name, source)) return err_file_not_found;
        if (auto e = open_dir(to_dir, to, found)) return e;
        if (!found) return err_path_not_found;
        if (dir == to_dir) {
            // The name changes in its own slot. A long name stored with the entry would no longer
            // match it, so it goes first.
            if (auto e = drop_long_name(source)) return e;
            source.entry().set_name(to_name);
            moved(source.offset, source);
            return write_slot(source);
        }
        Slot target;
        if (auto e = free_slot(*to, target)) return e;
        target.raw = source.raw;
        target.entry().set_name(to_name);
        // The new entry is written before the old one is deleted, so a failure here leaves the
        // file under its old name. Open handles are pointed at the new slot in between, or their
        // close would write to the old place.
        if (auto e = write_slot(target)) return e;
        moved(source.offset, target);
        return delete_slot(source);
    }

    uint16_t mkdir(const DirPath& dir, std::string_view name) override {
        IndexedDir* parent = nullptr;
        if (auto e = dir_to_change(dir, parent)) return e;
        Slot slot;
        if (auto e = free_slot(*parent, slot)) return e;
        uint32_t cluster = allocate(0);
        if (!cluster) return err_access_denied;
        // A zero first byte ends a directory, so without this step old data in the cluster could
        // be read as entries.
        if (auto e = zero_cluster(cluster)) return e;
        std::array<uint8_t, 32> dot{};
        auto make = [&](std::string_view n, uint32_t c) {
            dot.fill(0);
            RawEntry entry(dot.data());
            entry.set_name(n);
            entry.set_attributes(attr::directory);
            stamp_now(dot.data());
            stamp_created(dot.data());
            geometry().set_first_cluster(dot.data(), c);
        };
        make(".", cluster);
        if (!keep_bytes(geometry().cluster_offset(cluster), dot.data(), 32)) return err_write_fault;
        // A parent that is the root is recorded as cluster 0, even on FAT32, where the root has a
        // cluster number of its own.
        make("..", parent->image.ref.root ? 0 : parent->image.ref.cluster);
        if (!keep_bytes(geometry().cluster_offset(cluster) + 32, dot.data(), 32)) return err_write_fault;
        make(name, cluster);
        std::copy(dot.begin(), dot.end(), slot.raw.begin());
        // The parent's entry comes last, so it never names a directory whose "." and ".." are not
        // yet in place.
        return write_slot(slot);
    }

    uint16_t rmdir(const DirPath& dir, std::string_view name) override {
        IndexedDir* parent = nullptr;
        if (auto e = dir_to_change(dir, parent)) return e;
        Slot slot;
        if (!find_slot(*parent, name, slot) || !slot.entry().directory()) return err_path_not_found;
        uint32_t cluster = geometry().first_cluster(slot.raw.data());
        // Unlike an empty file, a directory has at least one cluster, so 0 is refused here along
        // with numbers outside the volume.
        if (!geometry().valid_cluster(cluster)) return err_general_failure;
        DirImage inner;
        if (auto e = read_dir(DirRef{false, cluster}, inner)) return e;
        bool empty = true;
        // The dot entries do not count as contents. The first other name clears empty, and
        // returning it ends the walk.
        for_each_entry(inner, [&](uint32_t, const uint8_t* raw) {
            auto n = from_raw(raw);
            if (n != "." && n != "..") empty = false;
            return empty;
        });
        if (!empty) return err_access_denied;
        release(cluster);
        return delete_slot(slot);
    }

    uint16_t set_attributes(const DirPath& dir, std::string_view name, uint8_t attributes) override {
        IndexedDir* d = nullptr;
        if (auto e = dir_to_change(dir, d)) return e;
        Slot slot;
        if (!find_slot(*d, name, slot)) return err_file_not_found;
        RawEntry entry = slot.entry();
        // The directory bit comes from the entry and not from the caller, so a directory stays one
        // whatever is asked for.
        entry.set_attributes(uint8_t((attributes & settable) | (entry.attributes() & attr::directory)));
        // An open file has its own copy of the slot, and its close would otherwise write the old
        // attributes back.
        if (auto* open = opened(slot.offset)) open->slot.entry().set_attributes(entry.attributes());
        return write_slot(slot);
    }

    std::string commit() override { return write_back(); }

private:
    uint16_t find_file(const DirPath& dir, std::string_view name, Slot& slot) {
        IndexedDir* d = nullptr;
        bool found = false;
        if (auto e = open_dir(dir, d, found)) return e;
        if (!found) return err_path_not_found;
        if (!find_slot(*d, name, slot)) return err_file_not_found;
        if (slot.entry().directory()) return err_access_denied;
        return ok;
    }

    // Frees a file's clusters. An open file's own chain is the true one: the entry on disk
    // names its first cluster only once the file is closed.
    uint16_t release_file(const Slot& slot) {
        if (auto* open = opened(slot.offset)) {
            if (!open->chain.empty()) release(open->chain.front());
            // The handles share this state. A chain left here would let them write into clusters
            // already freed, or free them a second time.
            open->chain.clear();
            open->size = 0;
            return ok;
        }
        std::vector<uint32_t> chain;
        if (auto e = file_chain(slot, chain)) return e;
        if (!chain.empty()) release(chain.front());
        return ok;
    }

    uint16_t zero_cluster(uint32_t cluster) {
        std::vector<uint8_t> zeros(geometry().cluster_bytes(), 0);
        return keep_bytes(geometry().cluster_offset(cluster), zeros.data(), zeros.size()) ? uint16_t(ok)
                                                                                          : uint16_t(err_write_fault);
    }
};

}  // namespace

// Owns the image from the start, so it is destroyed when either step fails and null is returned.
// It moves into the volume only after the geometry has been read from it, and load must succeed
// before the volume is handed out.
std::unique_ptr<Volume> fat_volume(std::unique_ptr<ImageStore> image, std::string& problem, int partition) {
    FatGeometry geometry;
    if (!find_fat_volume(*image, geometry, problem, partition)) return nullptr;
    auto volume = std::make_unique<FatVolumeImpl>(std::move(image), geometry);
    if (!volume->load(problem)) return nullptr;
    return volume;
}

}  // namespace kaplore::dos
