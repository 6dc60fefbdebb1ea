// The changes a run makes to a disk image, kept beside it until the run's end puts them in
// place. The journal holds the new contents of every block the run wrote; reads see them.
// Sealing it (its index and a closing record, synced) and giving it its name beside the image
// come before the first byte reaches the image, and it is removed once the image is synced:
// a process killed while the blocks are applied leaves a sealed journal that the next open of
// the image applies again (replay_journal), so the image is always the old state or the new.
// A journal that was never sealed has no name (or a temporary one) and is dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "dos/journal_writer.hpp"

namespace kaplore::dos {

// Which journal slot holds each image block, kept as runs of blocks that are neighbours in the
// image and in the journal at once: a run's writes of a few large files are a few runs.
class SlotMap {
public:
    struct Run {
        uint64_t block = 0, slot = 0, count = 0;
        uint64_t end() const { return block + count; }
    };

    bool empty() const { return slots_ == 0; }
    uint64_t size() const { return slots_; }  // slots in use, numbered from 0
    void clear() {
        runs_.clear();
        slots_ = 0;
    }
    // The run that holds `block`, else null.
    const Run* holding(uint64_t block) const;
    // The first block past `block` that a slot holds, else `limit`.
    uint64_t next_held(uint64_t block, uint64_t limit) const;
    // The slot of `block`: the one it has, else the next one (a block keeps its slot).
    uint64_t take(uint64_t block);
    // Gives `block` the slot `slot` (the next one); false when the block has one already.
    bool add(uint64_t block, uint64_t slot);
    // Each run, in the image's block order.
    const std::map<uint64_t, Run>& runs() const { return runs_; }

private:
    void append(uint64_t block, uint64_t slot);

    std::map<uint64_t, Run> runs_;  // by first block
    uint64_t slots_ = 0;
};

class ImageJournal {
public:
    static constexpr std::size_t block_size = 512;

    // For the image at `image_path` of `image_size` bytes, read through `image_fd`.
    ImageJournal(std::string image_path, int image_fd, uint64_t image_size);
    ~ImageJournal();
    ImageJournal(const ImageJournal&) = delete;
    ImageJournal& operator=(const ImageJournal&) = delete;

    bool empty() const { return slots_.empty(); }
    // The image as this run sees it: the journal's blocks over the image's.
    bool read(uint64_t offset, void* out, std::size_t count) const;
    // The file beside the image is made at the first write.
    bool write(uint64_t offset, const void* in, std::size_t count);
    // Seals, names, applies in place through `writable_fd` and removes the journal. Empty on
    // success (the journal is empty again), else the reason: a journal that failed while it
    // was put in place stays sealed, taking no more writes, for another apply or the next open.
    std::string apply(int writable_fd);

    // Loads the sealed journal beside the image, if there is one. False with `problem` set
    // when one is there but cannot be read or is damaged.
    bool load_sealed(std::string& problem);
    bool sealed() const { return sealed_; }

private:
    bool create_file();
    bool write_blocks(uint64_t first_block, const char* bytes, std::size_t blocks);
    bool reserve(uint64_t end);
    bool seal();
    bool give_name(std::string& problem);
    bool put_in_place(int writable_fd);
    void drop_file();

    std::string image_path_;
    std::string name_;  // the sealed journal's name beside the image
    int image_fd_;
    uint64_t image_size_;
    int fd_ = -1;
    std::string temporary_name_;  // where the directory takes no unnamed file
    bool sealed_ = false;
    std::unique_ptr<JournalWriter> writer_;  // the slots' writes until the journal is sealed
    uint64_t reserved_ = 0;                  // the file's room up to here is taken on the disk
    SlotMap slots_;  // image block -> journal slot
};

// Where the journal of the image at `image_path` lives.
std::string journal_name(const std::string& image_path);
// Test hook: called as the blocks are put in place, after `done` of `total`; a hook that ends
// the process stands for a kill while the journal is applied.
void set_journal_apply_hook(void (*hook)(uint64_t done, uint64_t total));

}  // namespace kaplore::dos
