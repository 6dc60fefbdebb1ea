// The check of an installed file against its CRC, with the "File damage" question.
#pragma once
#include <cstdint>
#include <string>

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct ScriptContext;
struct FileEntry;
}  // namespace kaplore::script

namespace kaplore::install {

// The CRC of the next `length` bytes of `handle` (Retry/Abort on read failures).
uint16_t crc_of_range(run::Run& run, int handle, uint32_t length);
// Checks the file open on `handle`; a damaged one asks to skip (marks it skipped) or abort.
void verify_file(run::Run& run, script::ScriptContext& ctx, script::FileEntry& entry, int handle, bool after_expansion,
                 const char* name);
// The "File damage" question: skipping marks the entry skipped, No ends the run.
void report_damage(run::Run& run, script::ScriptContext& ctx, script::FileEntry& entry);
// A stored (not compressed) sub-file whose header gives two different sizes is damaged: its
// bytes cannot be the file.
bool stored_sizes_differ(const script::FileEntry& entry);
// A member a wildcard matched whose stored name DOS refuses (a control byte, "A+B.TXT"): it
// cannot become an output file, so it is reported as damaged data, skipped or the run ended.
void skip_refused_member(run::Run& run, script::ScriptContext& ctx, const std::string& name);

}  // namespace kaplore::install
