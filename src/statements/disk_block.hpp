// The disk block: @DEFINEDISK ... @ENDDISK, one distribution disk of the plan with its label,
// its libraries and its file entries. In immediate mode the entries of the disk that is in
// the drive are installed while they are read.
#pragma once

#include "install/continuation.hpp"
#include "script/plan.hpp"

namespace kaplore::run {
class Run;
}

namespace kaplore::script {
struct ScriptContext;
}  // namespace kaplore::script

namespace kaplore::statements {

using script::EntryPtr;

using script::ScriptContext;

void disk_block(run::Run& run, int fd, ScriptContext& ctx);
// Immediate mode, a split file continuing: reads on through the following disk blocks up to
// the first @FILE inside a library of a disk that is in the drive; the library's handle goes to
// `handle`. Returns that entry (null at the end of the script).
EntryPtr continue_disk_block(run::Run& run, int fd, ScriptContext& ctx, int& handle);

// continue_disk_block as the split-file reader asks for it.
class DiskBlockReader final : public install::DiskBlockContinuation {
public:
    EntryPtr continue_disk_block(run::Run& run, int script_fd, ScriptContext& ctx, int& handle) override {
        return statements::continue_disk_block(run, script_fd, ctx, handle);
    }
};

}  // namespace kaplore::statements
