// DISK.ID reading: the input is the DISK.ID of the distribution disk (and, after a NUL byte,
// the keys), read for a disk block with a label and an output disk written.
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto [disk_id, keys] = kaplore::fuzz::split_at({reinterpret_cast<const char*>(data), size}, '\0');
    kaplore::fuzz::Installation run;
    run.a_files["KAPLORE.DAT"] =
        std::string(kaplore::fuzz::project_block) + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE A.TXT\n@ENDDISK\n";
    run.a_files["DISK.ID"] = std::string(disk_id);
    run.a_files["A.TXT"] = "text\r\n";
    run.keys = keys.empty() ? std::string("\x00\x01\x02\x00", 4) : std::string(keys);
    kaplore::fuzz::run_installer(run);
    return 0;
}
