// Distribution and output disks: the DISK.ID label file (product, version, label) and the
// prompts that have the right disk put in.
#pragma once
#include <string>

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct ScriptContext;
struct FileEntry;
struct DiskDef;
}  // namespace kaplore::script

namespace kaplore::install {

struct DriveEntry;

// Where the distribution's files and DISK.ID are: the program's directory, or the root of the
// input drive when the input drive was chosen elsewhere.
std::string distribution_dir(run::Run& run, const script::ScriptContext& ctx);
// Reads "<prefix>DISK.ID": 1 when all three lines were read (trailing white space cut),
// -1 otherwise. Null outputs are allowed.
int read_disk_id(run::Run& run, const std::string& prefix, std::string* product, std::string* version,
                 std::string* label);
// Writes the output drive's DISK.ID with this project's name and version and `label`.
void write_disk_id(run::Run& run, script::ScriptContext& ctx, const char* label, int drive);
// Returns once the disk in the input drive carries the project's name, version and `label`.
int new_in_disk(run::Run& run, script::ScriptContext& ctx, const char* label);
// Returns the output drive's entry once an acceptable labelled disk with room is in it.
DriveEntry& new_out_disk(run::Run& run, script::ScriptContext& ctx, script::FileEntry& entry);

}  // namespace kaplore::install
