// The sectors a FAT volume's directories lie in, kept while a run changes them: an entry
// rewritten many times (made, then closed with its size) costs no write of the image until the
// flush, which writes each changed sector once, neighbours together. Reads see the kept
// sectors; a write that goes straight through (a file's clusters) updates the kept sectors it
// covers, so that a flush never puts an older copy back.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "dos/image_store.hpp"

namespace kaplore::dos {

class SectorCache : public ImageStore {
public:
    static constexpr std::size_t sector_size = 512;
    // Past this many kept sectors (4 MB: thousands of new directories) they go to the image
    // at once, so that what is kept stays bounded.
    static constexpr std::size_t most_kept = 8192;

    explicit SectorCache(std::unique_ptr<ImageStore> image) : image_(std::move(image)) {}

    uint64_t size() const override { return image_->size(); }
    bool read_only() const override { return image_->read_only(); }
    bool read(uint64_t offset, void* out, std::size_t count) override;
    // Straight through to the image.
    bool write(uint64_t offset, const void* in, std::size_t count) override;
    // Kept until the flush (the sectors it covers in part are read first), or until too many are kept.
    bool keep(uint64_t offset, const void* in, std::size_t count);
    // The kept sectors into the image; false when the image refuses one (they stay kept).
    bool flush();
    std::string commit() override;

    std::size_t kept_sectors() const { return kept_.size(); }

private:
    using Sector = std::array<uint8_t, sector_size>;
    bool in_range(uint64_t offset, std::size_t count) const {
        return offset <= image_->size() && count <= image_->size() - offset;
    }
    // Calls `visit(sector bytes, offset within it, offset within the caller's range, count)` for
    // each kept sector that [offset, offset + count) overlaps.
    template <class Visit>
    void each_kept(uint64_t offset, std::size_t count, Visit visit);

    std::unique_ptr<ImageStore> image_;
    std::map<uint64_t, Sector> kept_;  // by sector number
};

}  // namespace kaplore::dos
