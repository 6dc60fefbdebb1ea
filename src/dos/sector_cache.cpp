/*
 * Lays a map of changed 512-byte sectors over an image. keep() puts changes into the map, read()
 * copies them over what the image returns, and write() goes to the image and then refreshes the
 * kept sectors it overlaps. flush() moves the map into the image in ascending order, and commit()
 * must flush before the image commits its own work.
 */
#include "dos/sector_cache.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kaplore::dos {

// With sectors 1 and 2 kept, offset 1000 and count 100 give two visits: 24 bytes from 488 within
// sector 1 at range offset 0, then 76 bytes from the start of sector 2 at range offset 24.
template <class Visit>
void SectorCache::each_kept(uint64_t offset, std::size_t count, Visit visit) {
    if (count == 0 || kept_.empty()) return;
    uint64_t end = offset + count;
    for (auto it = kept_.lower_bound(offset / sector_size); it != kept_.end() && it->first * sector_size < end; ++it) {
        uint64_t start = it->first * sector_size;
        uint64_t from = std::max(offset, start), to = std::min(end, start + sector_size);
        visit(it->second, std::size_t(from - start), std::size_t(from - offset), std::size_t(to - from));
    }
}

bool SectorCache::read(uint64_t offset, void* out, std::size_t count) {
    if (!image_->read(offset, out, count)) return false;
    auto* bytes = static_cast<uint8_t*>(out);
    each_kept(offset, count, [&](const Sector& sector, std::size_t within, std::size_t at, std::size_t n) {
        std::memcpy(bytes + at, sector.data() + within, n);
    });
    return true;
}

bool SectorCache::write(uint64_t offset, const void* in, std::size_t count) {
    // The image comes first: if it refuses the write, the kept sectors stay as they were.
    if (!image_->write(offset, in, count)) return false;
    auto* bytes = static_cast<const uint8_t*>(in);
    each_kept(offset, count, [&](Sector& sector, std::size_t within, std::size_t at, std::size_t n) {
        std::memcpy(sector.data() + within, bytes + at, n);
    });
    return true;
}

bool SectorCache::keep(uint64_t offset, const void* in, std::size_t count) {
    if (image_->read_only() || !in_range(offset, count)) return false;
    auto* bytes = static_cast<const uint8_t*>(in);
    uint64_t end = offset + count;
    for (uint64_t number = offset / sector_size; number * sector_size < end; ++number) {
        uint64_t start = number * sector_size;
        auto it = kept_.find(number);
        if (it == kept_.end()) {
            Sector sector{};
            // A sector the write covers only in part, or the image's short last one: what it holds now.
            auto held = std::size_t(std::min<uint64_t>(sector_size, image_->size() - start));
            // In a 1300-byte image the last sector holds 276 bytes, so a write of 1024 to 1300
            // covers it whole and needs no read.
            bool whole = offset <= start && end >= start + held;
            if (!whole && !image_->read(start, sector.data(), held)) return false;
            it = kept_.emplace(number, sector).first;
        }
        uint64_t from = std::max(offset, start), to = std::min(end, start + sector_size);
        std::memcpy(it->second.data() + (from - start), bytes + (from - offset), std::size_t(to - from));
    }
    // The 8193rd kept sector triggers the flush, whose failure becomes this call's result.
    return kept_.size() <= most_kept || flush();
}

// Kept sectors 4, 5, 6 and 9 make two writes: 1536 bytes at 2048 and 512 at 4608.
bool SectorCache::flush() {
    std::vector<uint8_t> run;
    for (auto it = kept_.begin(); it != kept_.end();) {
        uint64_t first = it->first;
        run.clear();
        auto next = it;
        for (uint64_t number = first; next != kept_.end() && next->first == number; ++next, ++number)
            run.insert(run.end(), next->second.begin(), next->second.end());
        uint64_t start = first * sector_size;
        // Cuts off the padding of a short last sector, which would run past the image's end.
        auto n = std::size_t(std::min<uint64_t>(run.size(), image_->size() - start));
        if (!image_->write(start, run.data(), n)) return false;
        // Erased only after the write succeeded, so a failure keeps this run and those after it
        // for another flush.
        it = kept_.erase(it, next);
    }
    return true;
}

std::string SectorCache::commit() {
    if (!flush()) return "cannot write the directories back into the image";
    return image_->commit();
}

}  // namespace kaplore::dos
