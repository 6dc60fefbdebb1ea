// Files of a set expanded by a few engines at once and handed back finished, in set order.
// Only a small window of files is in flight, so memory stays bounded however large the set.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "expand.hpp"
#include "output_file.hpp"

namespace kaplib {

// Expanded bytes held for the standard output until the file has checked: in memory up to a
// limit, beyond it in an unnamed temporary file.
class HeldOutput {
public:
    ~HeldOutput();
    void write(const uint8_t* data, std::size_t count);
    void replay(std::FILE* to);

private:
    void spill(const uint8_t* data, std::size_t count);

    Bytes memory_;
    std::FILE* spill_ = nullptr;
};

struct Job {
    FileInSet file;
    std::vector<std::string> notes;  // to report before the file (damage found on the way)
    std::string problem;             // "" when the file is sound
    std::string write_problem;       // "" when its output could be written
    std::size_t damaged_piece = 0;   // the piece that holds the damage in `problem`
    bool kept = false;               // an entry stood at its name and was kept (--keep-old-files)
    std::unique_ptr<OutputFile> out;
    std::unique_ptr<HeldOutput> held;
};

struct PipelineSteps {
    std::function<bool(const FileInSet&)> chosen;
    // Run on a worker: expands the job's file (sets `problem`).
    std::function<void(Job&, Expander&)> work;
    // Run on the calling thread, in set order.
    std::function<void(Job&)> finish;
    // Notes after the last file.
    std::function<void(const std::vector<std::string>&)> trailing;
};

void run_pipeline(SetWalk& walk, const PipelineSteps& steps);

}  // namespace kaplib
