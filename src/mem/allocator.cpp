/*
 * Hands out zero-filled host blocks while charging the emulated machine's memory budget for each,
 * so a run meets the shortage the budget dictates. A header in front of each block keeps its
 * charge, a table record keeps its tag and origin, and the slot map and free-slot heap lead from a
 * block to its record. All three must change together in allocation and release. The table is set
 * up on the first allocation, and a shortage under a tag or a bad release ends the run with a
 * message.
 */
#include "mem/allocator.hpp"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "dos/machine.hpp"
#include "dos/memory.hpp"
#include "run/run.hpp"

namespace kaplore::mem {

namespace {

// The block header in front of every allocation remembers its size for the memory budget.
struct alignas(std::max_align_t) Header {
    // The charged figure, not the host size: s_free gives back exactly this amount.
    std::size_t bytes;
};

// Decides whether the listing may quote a block as a string. An empty string does not count, and
// 257 characters still pass while 258 do not.
bool holds_text(const void* block) {
    auto* p = static_cast<const unsigned char*>(block);
    if (*p == 0) return false;
    for (int n = 0; p[n] != 0; ++n) {
        if (n >= 257) return false;
        unsigned char c = p[n];
        bool printable = c >= 0x20 && c <= 0x7E;
        bool space = c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        if (!printable && !space) return false;
    }
    return true;
}

}  // namespace

Allocator::~Allocator() {
    // Whatever the run still holds goes back to the host with it.
    for (auto& record : table_)
        if (record.address) std::free(static_cast<Header*>(record.address) - 1);
    // A table that was never created was never charged, so nothing is given back for it.
    if (!table_.empty()) run_.machine.memory().give(table_bytes);
}

void Allocator::init_blocks() {
    if (table_.empty()) {
        // The table lives in the program's memory too, at its DOS size.
        if (!run_.machine.memory().take(table_bytes)) run::fatal_text(run_, "s_calloc:init_blocks");
        table_.resize(initial_records);
    }
    for (auto& record : table_) record = BlockRecord{};
    free_every_slot();
    initialised_ = true;
}

// Rebuilds both lookups to match a table whose records were just cleared.
void Allocator::free_every_slot() {
    slot_of_.clear();
    free_slots_ = {};
    for (std::size_t i = 0; i < table_.size(); ++i) free_slots_.push(i);
}

std::size_t Allocator::take_slot() {
    if (free_slots_.empty()) {
        // A full table grows, so every block stays recorded and releasable.
        std::size_t old = table_.size();
        // Slots are indexes, so the map stays valid when the vector moves. Growth from 1024 to
        // 2048 records is not charged; the destructor gives back the initial table's figure only.
        table_.resize(old * 2);
        for (std::size_t i = old; i < table_.size(); ++i) free_slots_.push(i);
    }
    std::size_t slot = free_slots_.top();
    free_slots_.pop();
    return slot;
}

void* Allocator::s_calloc(uint16_t count, uint16_t size, const char* tag, const char* file, int line) {
    // Widened before multiplying, so 300 x 300 asks for 90000 bytes instead of wrapping at 16 bits
    // to 24464.
    std::size_t bytes = std::size_t(count) * size;
    return s_calloc_charged(bytes, bytes, tag, file, line);
}

void* Allocator::s_calloc_charged(std::size_t host_bytes, std::size_t charged_bytes, const char* tag, const char* file,
                                  int line) {
    if (!initialised_) init_blocks();
    std::size_t bytes = charged_bytes;
    void* raw = nullptr;
    // The budget is asked first; if the host then fails, the charge is returned, and both failures
    // continue as one shortage.
    if (run_.machine.memory().take(bytes)) {
        raw = std::calloc(1, sizeof(Header) + host_bytes);
        if (!raw) run_.machine.memory().give(bytes);
    }
    if (!raw) {
        if (!tag) return nullptr;
        run_.note_ending(run::Ending::error, std::string("FATAL ERROR: Out of memory in s_calloc, caller: ") + tag);
        run_.err << "FATAL ERROR: Out of memory in s_calloc, caller: " << tag << "\n"
                 << "Press any key to continue ..." << std::flush;
        run_.wait_any_key();
        // Must not return, since the code below writes through `raw`.
        run_.orderly_exit();
    }
    static_cast<Header*>(raw)->bytes = bytes;
    void* block = static_cast<Header*>(raw) + 1;

    std::size_t slot = take_slot();
    // The record's size is 16 bits and signed, so a charge of 40000 is listed as -25536. The
    // header keeps the full value for the release.
    table_[slot] = BlockRecord{block, int16_t(uint16_t(bytes)), int16_t(line), file, tag};
    slot_of_[block] = slot;
    return block;
}

void Allocator::s_free(void** pointer, const char* file, int line) {
    if (!*pointer) {
        run_.err << "File: " << (file ? file : "") << "   Line: " << unsigned(line) << "\n"
                 << "Attempt to free unallocated memory"
                 << "Press any key to continue ..." << std::flush;
        run_.wait_any_key();
        run::Run::exit_now(255, run::Outcome{run::Ending::error, "Attempt to free unallocated memory"});
    }
    // The map is consulted before the header is touched, so a pointer this allocator did not hand
    // out, or has already released, is never read through.
    if (auto found = slot_of_.find(*pointer); found != slot_of_.end()) {
        table_[found->second] = BlockRecord{};
        free_slots_.push(found->second);
        slot_of_.erase(found);
        auto* header = static_cast<Header*>(*pointer) - 1;
        run_.machine.memory().give(header->bytes);
        std::free(header);
        *pointer = nullptr;
        return;
    }
    run_.err << "\nFATAL INTERNAL MEMORY ERROR\n"
             << "Was not allocated by smart_calloc()"
             << "\n"
             << "Press any key to exit ..." << std::flush;
    run_.wait_any_key();
    run::Run::exit_now(1, run::Outcome{run::Ending::error, "FATAL INTERNAL MEMORY ERROR Was not allocated by smart_calloc()"});
}

char* Allocator::s_strdup(const char* text, const char* file, int line) {
    std::size_t length = std::strlen(text);
    // The tag makes a shortage fatal, so the copy below needs no null check.
    auto* copy = static_cast<char*>(s_calloc(uint16_t(length + 1), 1, "permanent", file, line));
    std::memcpy(copy, text, length + 1);
    return copy;
}

std::size_t Allocator::live_blocks() const {
    std::size_t n = 0;
    for (auto& record : table_) n += record.address != nullptr;
    return n;
}

// Lists in slot order, which is not allocation order once freed slots have been reused.
std::string Allocator::s_report_blocks() const {
    std::string listing = "The following blocks are still allocated:\n";
    char line[400];
    for (auto& record : table_) {
        if (!record.address) continue;
        std::snprintf(line, sizeof line, "Block pointer %p, size %d\n", record.address, record.size);
        listing += line;
        if (holds_text(record.address))
            listing += "  Pointer points to \"" + std::string(static_cast<const char*>(record.address)) + "\"\n";
        if (record.file) {
            std::snprintf(line, sizeof line, "  Block allocated in file %s, line %d\n", record.file, record.line);
            listing += line;
        }
        if (record.tag) listing += "  Context for block's use: \"" + std::string(record.tag) + "\"\n";
        listing += "\n";
    }
    return listing;
}

}  // namespace kaplore::mem
