// The disk changer of an unattended run (--auto-insert): when the installer asks for a disk
// by its label, the floppy drive takes the medium whose DISK.ID carries that label, product
// and version. DISK.ID is read through the machine's own DOS calls, whatever the media are.
#pragma once
#include <string>

namespace kaplore::run {
class Run;
}

namespace kaplore::install {

// Puts into the drive of `prefix` ("A:\" or a directory on it) the medium whose
// "<prefix>DISK.ID" names this product, version and label, trying the inserted one first.
// False when the drive does not change its own media or no medium carries the label (the
// medium inserted before is put back then).
bool insert_labelled_disk(run::Run& run, const std::string& prefix, const std::string& product,
                          const std::string& version, const std::string& label);

// Readies output floppy drive `letter` of a disk changer for the new disk `label`: the medium
// inserted when it has no DISK.ID yet, else a fresh empty one (--blank-media); false when
// neither is there.
bool insert_blank_disk(run::Run& run, char letter, const std::string& label);

}  // namespace kaplore::install
