/*
 * Answers drive questions from the run's drive table; drive_available checks the index first, so
 * anything outside 0..25 counts as absent and is never looked up.
 */
#include "vars/drives.hpp"

#include "install/drive_table.hpp"
#include "run/run.hpp"

namespace kaplore::vars {

bool drive_available(run::Run& run, int index) {
    return index >= 0 && index < 26 && run.drive_table->at(index).present();
}

int drive_removable(run::Run& run, int index) {
    if (!drive_available(run, index)) return -1;
    return run.drive_table->at(index).removable;
}

bool drive_remote(run::Run& run, int index) {
    return drive_available(run, index) && run.drive_table->at(index).network();
}

}  // namespace kaplore::vars
