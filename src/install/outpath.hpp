// Where a plan entry is written: its output drive and its full output path.
#pragma once
#include <string>

namespace kaplore::script {
struct ScriptContext;
struct FileEntry;
}  // namespace kaplore::script

namespace kaplore::install {

// The context's output drive letter ('C' when the context has none yet).
char context_out_drive(const script::ScriptContext& ctx);
// The first letter of `out_name` for an absolute output, else the output drive.
char output_drive(const script::ScriptContext& ctx, const script::FileEntry& entry);
// `out_name` for an absolute output, else output drive, ':', @SUBDIR and `out_name`.
std::string output_path(const script::ScriptContext& ctx, const script::FileEntry& entry);

}  // namespace kaplore::install
