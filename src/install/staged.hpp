// StagedOutput: an output file written under a temporary name beside its target
// (~KAPnnnn.TMP, created exclusively) and moved over the target only once complete, so a
// file is never left under its final name cut short and a user's file survives a failed
// replacement. The run-ending exception unwinds through the destructor, which removes the
// temporary. Leftovers of a killed run are swept from the directory first.
// A new target whose handle stays open until complete may instead be written as a file with
// no name at all, where the drive can hold one (a host directory): it takes its name at
// commit, and a killed run leaves nothing.
#pragma once
#include <cstdint>
#include <string>

namespace kaplore::run {
class Run;
}

namespace kaplore::install {

// The name every temporary output file has, so a later run knows its own leftovers.
bool is_staging_name(const std::string& name);
// Removes ~KAPnnnn.TMP files found in the directory of `target` (a full DOS path).
void sweep_staging_leftovers(run::Run& run, const std::string& target);

// Where a new file of `size` bytes for `target` fits: beside the target (it is new, the
// volume holds both, or its space cannot be read), only in the old file's place, or nowhere;
// read_only: the target is read-only, and DOS refuses both ways. Sizes count whole
// clusters, as the volume hands them out.
enum class Room { beside, after_delete, none, read_only };
struct RoomCheck {
    Room room = Room::beside;
    uint32_t needed = 0;  // the new file
    uint32_t free = 0;    // the volume's free space
    uint32_t freed = 0;   // what deleting the old file gives back
};
// `known_new`: the caller has just found no target, so it is not looked up again.
RoomCheck check_room(run::Run& run, const std::string& target, uint32_t size, bool known_new = false);
// The room check's answer for a file staged beside its target.
bool can_stage(run::Run& run, const std::string& target, uint32_t size, bool known_new = false);
// The old file stays where the new one cannot fit: logged, shown with the space figures; ends the run.
[[noreturn]] void keep_for_lack_of_room(run::Run& run, const std::string& target, const RoomCheck& room);

// The log's line for an output file once its fate is known ("Writing", "Left unchanged",
// "Removed (cut short)"), so the log never names as written a file that is not there.
void log_output(run::Run& run, const char* fate, const std::string& path);
// The same for a file cut short, which is never left under its name: whatever stands at
// `path` now is the old file.
void log_cut_short(run::Run& run, const std::string& path);

class StagedOutput {
public:
    // Creates the temporary in the target's directory; -1 from handle() when DOS refused.
    // `unnamed_ok`: the target is new and the handle is not closed before commit().
    StagedOutput(run::Run& run, std::string target, bool unnamed_ok = false);
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    int handle() const { return handle_; }
    const std::string& temporary() const { return temporary_; }
    // The file has no name until commit(), which also closes its handle: the caller stamps
    // it but does not close it.
    bool unnamed() const { return unnamed_; }
    // The handle was closed by the caller (after stamping it).
    void closed() { handle_ = -1; }
    // Moves the complete temporary over the target; false (temporary kept for the
    // destructor to remove, target untouched) when DOS refused.
    bool commit();
    // The caller takes the temporary over (it moves or removes it itself).
    void keep() { committed_ = true; }

private:
    bool commit_unnamed();

    run::Run& run_;
    std::string target_;
    std::string temporary_;
    int handle_ = -1;
    bool unnamed_ = false;
    bool committed_ = false;
};

}  // namespace kaplore::install
