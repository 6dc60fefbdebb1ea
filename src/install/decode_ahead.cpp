#include "install/decode_ahead.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "format/ahead.hpp"
#include "format/library.hpp"
#include "format/press.hpp"
#include "format/workers.hpp"
#include "install/disks.hpp"
#include "install/engine.hpp"
#include "install/outpath.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/plan.hpp"

namespace kaplore::install {

using script::FileEntry;

class DecodeAheadStage {
public:
    DecodeAheadStage() {
        const char* setting = std::getenv("KAPLORE_DECODE_AHEAD");
        if (setting && std::string_view(setting) == "0") return;
        if (setting && std::string_view(setting) == "all") smallest_member_ = 1;
        claimed_ = format::WorkerShare::claim(std::min(format::WorkerShare::limit() - 1, most_workers));
    }
    ~DecodeAheadStage() {
        pool_.reset();
        format::WorkerShare::release(claimed_);
    }
    DecodeAheadStage(const DecodeAheadStage&) = delete;
    DecodeAheadStage& operator=(const DecodeAheadStage&) = delete;

    // Whether the workers have started (they start with the first member worth one).
    bool started() const { return pool_ != nullptr; }
    // The workers, reading pieces of `piece_buffer` bytes as the engine does; null when off.
    format::DecodeAhead* pool(std::size_t piece_buffer) {
        if (claimed_ == 0 || piece_buffer == 0) return nullptr;
        if (!pool_ || pool_->piece_buffer() != piece_buffer)
            pool_ = std::make_unique<format::DecodeAhead>(claimed_, budget, spare, piece_buffer);
        return pool_.get();
    }

    static constexpr unsigned most_workers = 3;
    static constexpr std::size_t budget = std::size_t(12) << 20;  // stored bytes and rings together
    static constexpr std::size_t spare = std::size_t(4) << 20;    // buffers kept for reuse
    static constexpr std::size_t most_streams = 8;
    static constexpr int entries_looked_at = 16;
    // Members smaller than this are not worth a worker: they decode in less time than the
    // hand-over takes.
    uint32_t smallest_member() const { return smallest_member_; }

private:
    unsigned claimed_ = 0;
    uint32_t smallest_member_ = 64 * 1024;
    std::unique_ptr<format::DecodeAhead> pool_;
};

namespace {

// A member expanded from one fragment of the open library, as the plan walk bound it, of at
// least `smallest` bytes.
bool decodable_ahead(const FileEntry& m, uint32_t smallest) {
    return m.kind == script::EntryKind::member && m.flags.compressed && !m.flags.done() && m.stored_size > 0 &&
           m.expanded_size >= std::max<uint32_t>(smallest, 1) && m.fragment == 0 &&
           m.technique == format::technique_lh5 && m.data_offset > 0;
}

format::StreamKey key_of(const FileEntry& m, int handle, uint32_t generation) {
    return {reinterpret_cast<std::uintptr_t>(&m),
            handle,
            uint32_t(m.data_offset),
            m.stored_size,
            m.expanded_size,
            generation};
}

// Whether `e` or one of the members looked at after it is worth a worker.
bool any_decodable_ahead(const FileEntry& e, uint32_t smallest) {
    int looked = 0;
    for (const FileEntry* m = &e; m && looked < DecodeAheadStage::entries_looked_at; m = m->next.get(), ++looked)
        if (decodable_ahead(*m, smallest)) return true;
    return false;
}

// Starts `e` and the members after it that are not decoding yet, as far as the pool has room;
// the streams of members no longer ahead are dropped.
void look_ahead(run::Run& run, format::DecodeAhead& pool, const FileEntry& e, int handle, uint32_t generation,
                uint32_t smallest) {
    std::vector<const FileEntry*> members;
    std::vector<format::StreamKey> wanted;
    int looked = 0;
    for (const FileEntry* m = &e;
         m && looked < DecodeAheadStage::entries_looked_at && wanted.size() < DecodeAheadStage::most_streams;
         m = m->next.get(), ++looked) {
        if (!decodable_ahead(*m, smallest)) continue;
        members.push_back(m);
        wanted.push_back(key_of(*m, handle, generation));
    }
    pool.keep_only(wanted);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (pool.holds(wanted[i])) continue;
        const FileEntry& m = *members[i];
        if (!pool.has_room(m.stored_size, m.expanded_size)) break;
        format::Buffer stored = pool.buffer(m.stored_size);
        if (!run.machine.read_unseen(handle, uint32_t(m.data_offset), stored.bytes.get(), m.stored_size)) break;
        pool.start(wanted[i], std::move(stored), m.expanded_size);
    }
}

}  // namespace

format::AheadStream* decode_ahead(run::Run& run, script::ScriptContext& ctx, const FileEntry& e, int handle) {
    Engine& engine = install::engine(run);
    if (engine.block_input().immediate() || handle < 1 || e.kind != script::EntryKind::member || !run.press) return nullptr;
    auto& stage = engine.decode_ahead_stage();
    if (!stage) stage = std::make_shared<DecodeAheadStage>();
    // A plan of small files never starts the workers: starting and ending them costs a run
    // of a hundred such files more than they would give.
    if (!stage->started() && !any_decodable_ahead(e, stage->smallest_member())) return nullptr;
    format::DecodeAhead* pool = stage->pool(run.press->input_buffer_size());
    if (!pool) return nullptr;
    std::string input = distribution_dir(run, ctx);
    int drive = input.empty() ? -1 : dos::dos_toupper((unsigned char)input[0]) - 'A';
    // Every write to the input's drive counts as a change of its disk, which drops the streams.
    if (drive < 0 || drive >= 26 || dos::dos_toupper(output_drive(ctx, e)) - 'A' == drive) return nullptr;
    uint32_t generation = run.machine.disk_changes(drive);
    uint32_t smallest = stage->smallest_member();
    look_ahead(run, *pool, e, handle, generation, smallest);
    return decodable_ahead(e, smallest) ? pool->take(key_of(e, handle, generation)) : nullptr;
}

InputAsRead::~InputAsRead() {
    if (!stream_) return;
    uint32_t position = 0;
    run_.machine.seek(handle_, int32_t(uint32_t(entry_.data_offset) + stream_->consumed()), dos::Whence::begin,
                      position);
}

}  // namespace kaplore::install
