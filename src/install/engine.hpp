// The installation engine's state for one run: the plan parser's switches, the RAM buffer and
// the files pending in it, the open input and output, the split-file reader and the disk
// labels last read. One Engine per run (run.engine), made when the run is wired.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "install/staged.hpp"
#include "mem/allocator.hpp"
#include "script/plan.hpp"

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct ScriptContext;
}

namespace kaplore::install {

struct OutLabel;
class DiskBlockContinuation;
class DecodeAheadStage;

// Where the disk block being read links its entries.
struct BlockState {
    script::DiskDef* disk = nullptr;
    script::FileEntry* previous = nullptr;
    script::FileEntry* library = nullptr;  // the open library container
    script::EntryPtr unlinked_library;     // immediate mode: the open library while not in the plan
    bool first_member = false;             // the next entry is the library's first member
    bool library_linked = false;           // immediate mode: the open library joined the plan
};

// A user's file as an append found it: an append cut short puts it back to this length and stamp.
struct AppendStart {
    std::string path;
    uint32_t length = 0;
    uint32_t stamp = 0;  // DOS date << 16 | time; 0 when it could not be read
};

class Engine {
public:
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // --- the plan parser (disk blocks and file entries) ---
    bool immediate_disk = false;          // the disk block being read is the disk in the drive
    bool in_library = false;              // between @BEGINLIB and @ENDLIB
    bool label_missing = false;           // a disk block has not had its @LABEL yet
    int library_handle = -1;              // immediate mode: the open library
    uint32_t library_position = 0;        // immediate mode: where the next library walk starts
    bool outabs = false;                  // the entry being read has an @OUTABS line
    const char* carried_label = nullptr;  // out_label of the last dropped entry
    BlockState block;                     // the disk block being read (a split file may move it on)

    // --- the driver ---
    mem::Block<char> ram_buffer;     // "init"
    mem::Block<uint8_t> crc_buffer;  // "init 2": the chunks installed files are checked in
    std::size_t ram_pos = 0;         // write position in ram_buffer
    script::EntryPtr pending_list;   // working copies of the entries whose bytes are in ram_buffer
    // A copy completed by a flush while its file was still being read: kept alive until the
    // next copy is made, since the reader still looks at it.
    script::EntryPtr finished_copy;
    int input_handle = -1;
    std::string current_out_label;
    int files_done = 0;
    int fragment_counter = 1;  // the fragment read last; the next one must be one more
    script::ScriptContext* ctx = nullptr;
    script::FileEntry* current_library = nullptr;  // the container whose members are read

    // --- the split-file reader ---
    script::DiskDef* split_disk = nullptr;     // the disk of the fragment being read
    script::FileEntry* split_entry = nullptr;  // the entry being decompressed
    int split_handle = -1;                     // the handle of the fragment being read
    script::EntryPtr join_entry;               // immediate mode: the continuation's header
    // Immediate mode: reads the script on to where a split file continues (wired at start).
    DiskBlockContinuation* disk_blocks = nullptr;

    // --- output ---
    int out_handle = -1;  // flushram's open output, -1 when none
    // The copied file being written beside its target until complete (flushram), if any;
    // going with the engine, it takes an unfinished temporary with it.
    std::unique_ptr<StagedOutput> out_staged;
    std::string out_staged_target;
    std::string out_deleted_target;   // a user's file deleted first, where the volume could not hold both
    std::string out_replaced_target;  // the copied file being written replaces a file there
    AppendStart out_append;           // flushram's append under way
    // While set, the progress lines meant for the log wait here: they follow the line that
    // tells the fate of the file they are about.
    std::vector<std::string>* held_log = nullptr;
    // The members decoded ahead on other cores (install/decode_ahead.hpp); made on first use.
    std::shared_ptr<DecodeAheadStage> decode_ahead;

    // --- disk labels last read ---
    std::string in_product, in_version, in_label;
    char current_out_drive = 0;
    std::string current_out_label_text;

    std::size_t ram_size() const { return ram_buffer.size(); }
    char* ram_start() const { return ram_buffer.get(); }
};

// The run's engine, made on first use.
Engine& engine(run::Run& run);

// Allocates the CRC buffer (4096 bytes) and the RAM buffer: the largest free block less a
// reserve (a tenth of the free memory, at most 5000 bytes), at most 64000 bytes. Called once
// at engine start.
void allocate_ram_buffer(run::Run& run);

}  // namespace kaplore::install
