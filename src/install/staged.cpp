/*
 * Writes a new file beside its target and gives it the target's name only at commit, so that until
 * then the old file stays as it was. check_room works out whether both fit on the drive.
 * StagedOutput creates an unnamed file or a numbered temporary, commit puts it in place, and the
 * destructor closes and removes what was not committed. Temporaries left behind in a directory are
 * swept the first time it is seen.
 */
#include "install/staged.hpp"

#include <algorithm>
#include <cstdio>

#include "dos/find.hpp"
#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "install/drive_table.hpp"
#include "install/fileutil.hpp"
#include "run/answers.hpp"
#include "run/run.hpp"

namespace kaplore::install {

namespace {

constexpr int staging_names = 10000;

// A colon ends the directory too: C:NAME gives "C:", and a bare name gives an empty string.
std::string directory_of(const std::string& path) {
    auto slash = path.find_last_of("\\:");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The remainder keeps the number to four digits, so 7 gives ~KAP0007.TMP, the twelve characters
// is_staging_name expects.
std::string staging_name(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "~KAP%04d.TMP", number % staging_names);
    return name;
}

// The drive letter a DOS path names, or the current drive's.
char drive_letter_of(run::Run& run, const std::string& path) {
    std::size_t first = path.find_first_not_of(" \t");
    bool has_drive = first != std::string::npos && first + 1 < path.size() && path[first + 1] == ':';
    return has_drive ? char(dos::dos_toupper((unsigned char)path[first])) : char('A' + run.machine.current_drive());
}

// With clusters of 4096 bytes, 5000 bytes take 8192. The sum is made in 64 bits because it could
// wrap in 32, and the result is capped at the largest 32-bit value.
uint32_t whole_clusters(uint32_t bytes, uint32_t cluster) {
    if (cluster == 0) return bytes;
    uint64_t rounded = (uint64_t(bytes) + cluster - 1) / cluster * cluster;
    return uint32_t(std::min<uint64_t>(rounded, UINT32_MAX));
}

}  // namespace

// The search pattern's question marks also match letters, so the digits are checked here before a
// file is deleted.
bool is_staging_name(const std::string& name) {
    if (name.size() != 12 || dos::dos_upper(name.substr(0, 4)) != "~KAP" || dos::dos_upper(name.substr(8)) != ".TMP")
        return false;
    for (int i = 4; i < 8; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

void sweep_staging_leftovers(run::Run& run, const std::string& target) {
    std::string dir = directory_of(target), full;
    // The files of a plan mostly go to one directory in turn: its text names it again.
    bool absolute = dir.size() >= 3 && dir[1] == ':' && dir[2] == '\\';
    if (absolute && dir == run.files->last_swept) return;
    if (run.machine.truename(dir.empty() ? "." : dir, full) != 0) full = dir;
    if (absolute) run.files->last_swept = dir;
    // The resolved upper-case path is the key, so two spellings of one directory are swept once. A
    // later sweep could delete a temporary this run is still writing.
    if (!run.files->swept_directories.insert(dos::dos_upper(full)).second) return;
    // Names are gathered first and removed afterwards, so that deleting does not disturb the
    // search in progress.
    std::vector<std::string> leftovers;
    dos::FindData found;
    for (uint16_t e = run.machine.find_first(dir + "~KAP????.TMP", 0, found); e == 0; e = run.machine.find_next(found))
        if (is_staging_name(found.name)) leftovers.push_back(dir + found.name);
    for (const auto& path : leftovers) run.machine.remove(path);
}

// A target that is new, or whose attributes or free space cannot be read, comes back with the
// default room.
RoomCheck check_room(run::Run& run, const std::string& target, uint32_t size, bool known_new) {
    RoomCheck check;
    check.needed = size;
    if (known_new) return check;
    uint8_t attributes = 0;
    if (run.machine.get_attributes(target, attributes) != 0) return check;
    if (attributes & dos::attr::read_only) {
        check.room = Room::read_only;
        return check;
    }
    dos::DiskFree free;
    if (run.machine.disk_free(drive_letter_of(run, target) - 'A' + 1, free) != 0) return check;
    uint32_t cluster = uint32_t(free.sectors_per_cluster) * free.bytes_per_sector;
    check.needed = whole_clusters(size, cluster);
    check.free = free.free_bytes();
    if (check.free >= check.needed) return check;
    long old = file_size(run, target);
    // With 4096-byte clusters, a new file of 8000 bytes needs 8192. If 4096 are free and the old
    // file has 5000 bytes, deleting it frees 8192, and the result is after_delete; with nothing
    // free and an old file of 4096 bytes it is none.
    check.freed = old > 0 ? whole_clusters(uint32_t(old), cluster) : 0;
    check.room = uint64_t(check.free) + check.freed >= check.needed ? Room::after_delete : Room::none;
    return check;
}

bool can_stage(run::Run& run, const std::string& target, uint32_t size, bool known_new) {
    return check_room(run, target, size, known_new).room == Room::beside;
}

void keep_for_lack_of_room(run::Run& run, const std::string& target, const RoomCheck& room) {
    log_output(run, "Left unchanged", target);
    run.drive_table->report_no_room(drive_letter_of(run, target), room.needed, room.free, room.freed, target);
}

void log_output(run::Run& run, const char* fate, const std::string& path) {
    if (run.answers) run.answers->note(std::string(fate) + ": " + path);
}

// The wording depends on whether a file is there now, so a partial output must be gone before this
// call.
void log_cut_short(run::Run& run, const std::string& path) {
    if (run.answers) log_output(run, file_exists(run, path) ? "Left unchanged" : "Removed (cut short)", path);
}

StagedOutput::StagedOutput(run::Run& run, std::string target, bool unnamed_ok) : run_(run), target_(std::move(target)) {
    if (unnamed_ok) {
        uint16_t e = run_.machine.create_unnamed(target_, handle_);
        unnamed_ = e == 0;
        if (unnamed_) return;
        // Only this error falls back to a named temporary; after another one the object stays
        // without a handle.
        if (e != dos::err_invalid_function) {
            handle_ = -1;
            return;
        }
    }
    std::string dir = directory_of(target_);
    for (int number = 0; number < staging_names; ++number) {
        std::string path = dir + staging_name(number);
        uint16_t e = run_.machine.create_new(path, 0, handle_);
        if (e == 0) {
            temporary_ = path;
            return;
        }
        // A name in use leads to the next number; another error ends the search, and the handle is
        // then set to -1.
        if (e != dos::err_file_exists) break;
    }
    handle_ = -1;
}

StagedOutput::~StagedOutput() {
    if (handle_ != -1) run_.machine.close(handle_);
    if (!committed_ && !temporary_.empty()) run_.machine.remove(temporary_);
}

bool StagedOutput::commit() {
    if (unnamed_) return commit_unnamed();
    if (handle_ != -1) {
        run_.machine.close(handle_);
        handle_ = -1;
    }
    // Most targets are new: the rename alone does it, and DOS refuses it over a file that is there.
    if (run_.machine.rename(temporary_, target_) != 0) {
        // If no target is there, the rename failed for some other reason and nothing is deleted.
        // Otherwise the old file makes way and the rename is tried once more.
        uint8_t attributes = 0;
        if (run_.machine.get_attributes(target_, attributes) != 0) return false;
        if (run_.machine.remove(target_) != 0) return false;
        if (run_.machine.rename(temporary_, target_) != 0) return false;
    }
    committed_ = true;
    return true;
}

bool StagedOutput::commit_unnamed() {
    if (handle_ == -1) return false;
    uint16_t e = run_.machine.commit_unnamed(handle_);
    if (e == dos::err_file_exists) {
        // A file took the name meanwhile: it is replaced, as a staged replacement would be.
        uint8_t attributes = 0;
        if (run_.machine.get_attributes(target_, attributes) != 0 || run_.machine.remove(target_) != 0) return false;
        e = run_.machine.commit_unnamed(handle_);
    }
    if (e != 0) return false;
    // The handle is given up without a close once the commit succeeds; after a failure it stays
    // set, and the destructor closes it.
    handle_ = -1;
    committed_ = true;
    return true;
}

}  // namespace kaplore::install
