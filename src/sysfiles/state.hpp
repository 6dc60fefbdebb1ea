// The system file editors' state for one run: what is decided once and shared by the
// AUTOEXEC.BAT and CONFIG.SYS editors.
#pragma once

namespace kaplore::sysfiles {

class SysFiles {
public:
    // boot_files_reachable's answer once asked: -1 not yet, 0 prototype files, 1 edit in place.
    int boot_reachable = -1;
    // Set when the boot drive's files cannot be reached: files go to the output drive.
    bool prototype_flag = false;
};

}  // namespace kaplore::sysfiles
