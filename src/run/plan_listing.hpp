// The plan of a --list run: the install engine tells it each file where it writes or skips
// it, the system-file editors each system file they change; the host prints it when the run
// has ended. The drives of such a run keep their writes in memory.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kaplore::run {

// What a file entry of the script depends on: its @GROUP words (any letter of a word) and
// its @OPTION numbers, every one of them required.
struct FileConditions {
    std::vector<std::string> groups;
    std::vector<uint16_t> options;
};

// Where the engine read a file from.
struct FileSource {
    std::string disk;     // the distribution disk's label
    std::string library;  // empty for a file stored as it is
};

struct PlannedFile {
    FileSource source;
    std::string name;         // the library member, or the stored file (a verb's: the file copied)
    std::string output;       // the DOS path written
    std::string output_disk;  // the label of the output floppy it goes to; empty on a fixed disk
    uint32_t size = 0;        // expanded
    uint32_t stored = 0;
    int fragments = 1;
    std::vector<std::string> disks;  // every disk a fragment was read from
    std::string overwrite;           // the script's policy: "always", "ask" or "never"
    std::string action;              // "write", "overwrite", "append" or "skip"
    FileConditions conditions;
    std::string by;  // the verb or action that wrote it ("@COPY", "@WRITE"); empty for the plan's files
};

struct ChangedSystemFile {
    std::string path;    // the DOS path written
    std::string before;  // its text before the run; empty for a new file
    std::string backup;  // where the original was kept; empty for none
};

class PlanListing {
public:
    // The index that stands for these conditions in a plan entry (0: none).
    uint32_t conditions(FileConditions conditions);
    FileConditions conditions_of(uint32_t index) const;

    // The source of the entry at `entry` (the engine's record, for as long as it lives).
    void source(const void* entry, FileSource source) { sources_[entry] = std::move(source); }
    FileSource source_of(const void* entry) const;

    // A verb's file written again (@WRITE line by line) stays one entry, with its last size.
    void file(PlannedFile file);
    const std::vector<PlannedFile>& files() const { return files_; }

    // The text of a system file as the editors found it, kept by its DOS path.
    void system_file_before(const std::string& path, std::string text) { before_.emplace(path, std::move(text)); }
    void system_file_changed(const std::string& path, const std::string& backup);
    const std::vector<ChangedSystemFile>& system_files() const { return system_files_; }

private:
    std::vector<FileConditions> conditions_;
    std::map<const void*, FileSource> sources_;
    std::vector<PlannedFile> files_;
    std::map<std::string, std::string> before_;
    std::vector<ChangedSystemFile> system_files_;
};

}  // namespace kaplore::run
