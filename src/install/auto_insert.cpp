#include "install/auto_insert.hpp"

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "install/disks.hpp"
#include "run/answers.hpp"
#include "run/run.hpp"
#include "ui/ui.hpp"

namespace kaplore::install {

namespace {

int changer_drive(run::Run& run, char letter) {
    if (!run.answers || !run.answers->auto_inserts(letter)) return -1;
    int drive = dos::dos_toupper((unsigned char)letter) - 'A';
    return run.machine.drive_kind(drive) == dos::DriveKind::floppy ? drive : -1;
}

bool carries(run::Run& run, const std::string& prefix, const std::string& product, const std::string& version,
             const std::string& label) {
    std::string p, v, l;
    bool found = read_disk_id(run, prefix, &p, &v, &l) == 1 && dos::dos_iequals(p, product.c_str()) &&
                 dos::dos_iequals(v, version.c_str()) && dos::dos_iequals(l, label.c_str());
    run.ui->dosprob(nullptr);  // a medium without DISK.ID is no error of the run
    return found;
}

}  // namespace

bool insert_labelled_disk(run::Run& run, const std::string& prefix, const std::string& product,
                          const std::string& version, const std::string& label) {
    if (prefix.size() < 2 || prefix[1] != ':') return false;
    int drive = changer_drive(run, prefix[0]);
    if (drive < 0) return false;
    dos::Machine& machine = run.machine;
    int before = machine.inserted_medium(drive);
    if (before >= 0 && carries(run, prefix, product, version, label)) return true;
    for (int medium = 0; medium < machine.media_count(drive); ++medium) {
        if (medium == before) continue;
        machine.insert_medium(drive, medium);
        if (carries(run, prefix, product, version, label)) {
            run.answers->note("disk \"" + label + "\" inserted into drive " + std::string(1, char('A' + drive)) + ":");
            return true;
        }
    }
    // The loop left its last candidate in the drive, so the former medium goes back before the
    // failed search is reported.
    machine.insert_medium(drive, before);
    return false;
}

bool insert_blank_disk(run::Run& run, char letter, const std::string& label) {
    int drive = changer_drive(run, letter);
    if (drive < 0) return false;
    // A formatted disk without DISK.ID in the drive already is what a blank request takes;
    // only when there is none does the run make one.
    std::string root = std::string(1, char('A' + drive)) + ":\\";
    bool unlabelled = run.machine.inserted_medium(drive) >= 0 && run.machine.medium_ready(drive) &&
                      read_disk_id(run, root, nullptr, nullptr, nullptr) != 1;
    run.ui->dosprob(nullptr);
    if (unlabelled) return true;
    if (!run.answers->make_blank_medium) return false;
    std::string dir = run.answers->make_blank_medium(label);
    if (dir.empty()) return false;
    int medium = run.machine.add_medium(drive, dir);
    if (medium < 0) return false;
    run.machine.insert_medium(drive, medium);
    run.answers->note("blank disk for \"" + label + "\" inserted into drive " + std::string(1, char('A' + drive)) +
                      ": (" + dir + ")");
    return true;
}

}  // namespace kaplore::install
