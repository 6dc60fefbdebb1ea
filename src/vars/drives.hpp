// What the variables need to know about drives: presence and whether a drive is removable.
#pragma once

namespace kaplore::run { class Run; }

namespace kaplore::vars {

// Drive index 0 = A:. Whether the drive is present.
bool drive_available(run::Run& run, int index);
// 1 removable, 0 fixed, -1 network, absent or unknown.
int drive_removable(run::Run& run, int index);
// Whether the drive is a network drive.
bool drive_remote(run::Run& run, int index);

}  // namespace kaplore::vars
