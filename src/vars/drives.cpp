#include "vars/drives.hpp"

#include "run/run.hpp"

namespace kaplore::vars {

bool drive_available(run::Run& run, int index) {
    return index >= 0 && index < 26 && run.machine.drive_present(index);
}

int drive_removable(run::Run& run, int index) {
    if (!drive_available(run, index)) return -1;
    switch (run.machine.drive_kind(index)) {
    case dos::DriveKind::floppy: return 1;
    case dos::DriveKind::hard: return 0;
    default: return -1;
    }
}

bool drive_remote(run::Run& run, int index) {
    return drive_available(run, index) && run.machine.drive_kind(index) == dos::DriveKind::network;
}

}  // namespace kaplore::vars
