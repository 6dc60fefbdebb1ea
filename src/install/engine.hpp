// The installation engine's state for one run, in the objects that keep it: the RAM buffer and
// the files pending in it, what is read (the driver's open input, the split file, the disk
// block being read), the output file being written and the disk labels last read. One Engine
// per run (run.engine), made when the run is wired.
#pragma once
#include <memory>
#include <string>

#include "install/continuation.hpp"
#include "install/input_files.hpp"
#include "install/output_file.hpp"
#include "install/ram_buffer.hpp"

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct ScriptContext;
}

namespace kaplore::install {

class DecodeAheadStage;

// The labels of the distribution disk and of the output disk last made current.
class DiskLabels {
public:
    // The label of the distribution disk's DISK.ID as last read.
    const std::string& input() const { return input_; }
    void input_read(const std::string& label) { input_ = label; }
    // The output-disk label made current last (empty before the first).
    bool output_is(const char* label) const { return output_ == label; }
    void output_chosen(const char* label) { output_ = label; }

private:
    std::string input_;
    std::string output_;
};

class Engine {
public:
    Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The context of the script the engine installs for, null before the first disk block.
    script::ScriptContext* context() const { return ctx_; }
    void serve(script::ScriptContext& ctx) { ctx_ = &ctx; }

    RamBuffer& ram() { return ram_; }
    DriverInput& input() { return input_; }
    SplitFile& split() { return split_; }
    BlockInput& block_input() { return block_input_; }
    OutputFile& output() { return output_; }
    DiskLabels& labels() { return labels_; }

    // Immediate mode: reads the script on to where a split file continues.
    DiskBlockContinuation& disk_blocks() const { return *disk_blocks_; }
    // Wired at start, by the floor that reads the disk blocks; the run owns it.
    void read_disk_blocks_with(DiskBlockContinuation& disk_blocks) { disk_blocks_ = &disk_blocks; }

    // The members decoded ahead on other cores (install/decode_ahead.hpp); made there on first use.
    std::shared_ptr<DecodeAheadStage>& decode_ahead_stage() { return decode_ahead_; }

private:
    script::ScriptContext* ctx_ = nullptr;
    DiskBlockContinuation* disk_blocks_ = nullptr;
    RamBuffer ram_;
    DriverInput input_;
    SplitFile split_;
    BlockInput block_input_;
    OutputFile output_;
    DiskLabels labels_;
    std::shared_ptr<DecodeAheadStage> decode_ahead_;
};

// The run's engine, made on first use.
Engine& engine(run::Run& run);

// Allocates the CRC buffer (4096 bytes) and the RAM buffer: the largest free block less a
// reserve (a tenth of the free memory, at most 5000 bytes), at most 64000 bytes. Called once
// at engine start.
void allocate_ram_buffer(run::Run& run);

}  // namespace kaplore::install
