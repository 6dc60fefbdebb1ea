/*
 * Writes an output file beside its target and gives it the final name only at commit, with the
 * checks and the clean-up around that. The constructor obtains a nameless file or an exclusively
 * created temporary, the caller writes through the handle, and commit puts the result in place.
 * Until committed_ is set, the destructor removes a named temporary. The sweep goes by name alone,
 * so it belongs before the first temporary in a directory.
 */
#include "install/staged.hpp"

#include <cstdio>

#include "dos/find.hpp"
#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "install/fileutil.hpp"
#include "run/run.hpp"

namespace kaplore::install {

namespace {

constexpr int staging_names = 10000;

// The separator is kept, so a file name can be appended directly: C:\APP\X.TXT gives C:\APP\,
// C:X.TXT gives C: and X.TXT gives an empty text, the current directory.
std::string directory_of(const std::string& path) {
    auto slash = path.find_last_of("\\:");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string staging_name(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "~KAP%04d.TMP", number % staging_names);
    return name;
}

}  // namespace

bool is_staging_name(const std::string& name) {
    // The size test comes first because substr(8) throws on a name shorter than eight characters.
    // Letter case does not matter: ~kap0007.tmp passes.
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
    if (!run.files->swept_directories.insert(dos::dos_upper(full)).second) return;
    // Names are collected first and removed after the search, so deleting does not disturb a find
    // in progress. The '?' marks also match letters, hence the second test: ~KAPABCD.TMP stays.
    std::vector<std::string> leftovers;
    dos::FindData found;
    for (uint16_t e = run.machine.find_first(dir + "~KAP????.TMP", 0, found); e == 0; e = run.machine.find_next(found))
        if (is_staging_name(found.name)) leftovers.push_back(dir + found.name);
    for (const auto& path : leftovers) run.machine.remove(path);
}

bool can_stage(run::Run& run, const std::string& target, uint32_t size, bool known_new) {
    if (known_new) return true;
    uint8_t attributes = 0;
    // An error here counts as no target, so only a replacement has to pass the read-only and space
    // tests.
    if (run.machine.get_attributes(target, attributes) != 0) return true;
    if (attributes & dos::attr::read_only) return false;
    // Leading blanks are skipped to reach the drive letter. The drive number counts from 1, with 0
    // for the default drive: c:\X.TXT gives 3, X.TXT gives 0.
    std::size_t first = target.find_first_not_of(" \t");
    bool has_drive = first != std::string::npos && first + 1 < target.size() && target[first + 1] == ':';
    int number = has_drive ? dos::dos_toupper((unsigned char)target[first]) - 'A' + 1 : 0;
    dos::DiskFree free;
    return run.machine.disk_free(number, free) == 0 && free.free_bytes() >= size;
}

StagedOutput::StagedOutput(run::Run& run, std::string target, bool unnamed_ok) : run_(run), target_(std::move(target)) {
    if (unnamed_ok) {
        uint16_t e = run_.machine.create_unnamed(target_, handle_);
        unnamed_ = e == 0;
        if (unnamed_) return;
        // Only this error leads on to a named temporary; after another one the object stays
        // without a handle.
        if (e != dos::err_invalid_function) {
            handle_ = -1;
            return;
        }
    }
    std::string dir = directory_of(target_);
    // Only a name already taken moves on to the next number: with ~KAP0000.TMP present, the second
    // pass tries ~KAP0001.TMP. Another error ends the search.
    for (int number = 0; number < staging_names; ++number) {
        std::string path = dir + staging_name(number);
        uint16_t e = run_.machine.create_new(path, 0, handle_);
        if (e == 0) {
            temporary_ = path;
            return;
        }
        if (e != dos::err_file_exists) break;
    }
    handle_ = -1;
}

StagedOutput::~StagedOutput() {
    // The close comes before the remove, so the temporary is not deleted while its handle is open.
    if (handle_ != -1) run_.machine.close(handle_);
    if (!committed_ && !temporary_.empty()) run_.machine.remove(temporary_);
}

bool StagedOutput::commit() {
    if (unnamed_) return commit_unnamed();
    // A caller that closed the handle itself must have called closed(), or it would be closed a
    // second time here.
    if (handle_ != -1) {
        run_.machine.close(handle_);
        handle_ = -1;
    }
    // Most targets are new: the rename alone does it, and DOS refuses it over a file that is there.
    if (run_.machine.rename(temporary_, target_) != 0) {
        uint8_t attributes = 0;
        // This tells a target in the way from other causes: with no target there is nothing to
        // remove, and the failed rename stands.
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
    // The handle is given up only on success; after a failure it stays set for the destructor to
    // close.
    handle_ = -1;
    committed_ = true;
    return true;
}

}  // namespace kaplore::install
