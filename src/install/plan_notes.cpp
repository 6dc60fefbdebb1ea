/*
 * Turns what the engine does with files into records of the run's plan listing, and does nothing
 * when the run keeps none. An entry takes two steps: note_source stores the disk and library under
 * the entry's address while they are being read, and note_planned later asks for them by that
 * address and completes the record. note_verb_file builds its record in one call, with no entry
 * behind it.
 */
#include "install/plan_notes.hpp"

#include "dos/machine.hpp"
#include "install/drive_table.hpp"
#include "install/engine.hpp"
#include "install/fileutil.hpp"
#include "run/answers.hpp"
#include "run/plan_listing.hpp"
#include "run/run.hpp"
#include "script/plan.hpp"

namespace kaplore::install {

namespace {

run::PlanListing* plan(const run::Run& run) { return run.answers ? run.answers->plan : nullptr; }

// A policy other than ask or never is listed as "always".
const char* policy(script::Overwrite overwrite) {
    switch (overwrite) {
    case script::Overwrite::ask: return "ask";
    case script::Overwrite::never: return "never";
    default: return "always";
    }
}

// The library whose member is read: the plan's container, or the one open in immediate mode.
std::string library_name(run::Run& run) {
    Engine& e = engine(run);
    if (const script::FileEntry* library = e.input().library()) return library->name.c_str();
    if (const script::FileEntry* library = e.block_input().library()) return library->name.c_str();
    return {};
}

// A path that truename cannot resolve is listed as it was given.
std::string full_path(run::Run& run, const std::string& path) {
    std::string full;
    return run.machine.truename(path, full) == 0 ? full : path;
}

}  // namespace

bool listing_plan(const run::Run& run) { return plan(run) != nullptr; }

std::string input_disk_label(run::Run& run) {
    Engine& e = engine(run);
    // The disk of the split comes first; when there is none, or it has no label, the current input
    // label stands in.
    if (const script::DiskDef* disk = e.split().disk(); disk && disk->label) return disk->label.c_str();
    return e.labels().input();
}

void note_source(run::Run& run, const script::FileEntry& entry, const script::DiskDef* disk) {
    auto* listing = plan(run);
    if (!listing) return;
    run::FileSource source;
    source.disk = disk && disk->label ? std::string(disk->label.c_str()) : input_disk_label(run);
    if (entry.kind == script::EntryKind::member) source.library = library_name(run);
    listing->source(&entry, std::move(source));
}

void note_planned(run::Run& run, const script::FileEntry& entry, const std::string& output, const char* action,
                  uint32_t stored, int fragments, const std::vector<std::string>& later_disks) {
    auto* listing = plan(run);
    if (!listing) return;
    run::PlannedFile file;
    file.source = listing->source_of(&entry);
    file.name = entry.name.c_str();
    file.output = full_path(run, output);
    script::ScriptContext* ctx = engine(run).context();
    // The output disk is listed only when the drive is not treated as fixed. The test for an empty
    // path must come before output[0] is read as the drive letter.
    if (entry.out_label && ctx && !output.empty() && !run.drive_table->treated_as_fixed(*ctx, output[0]))
        file.output_disk = entry.out_label;
    file.size = entry.expanded_size;
    file.stored = stored;
    file.fragments = fragments;
    file.disks.push_back(file.source.disk);
    // Empty labels are left out and only neighbours are compared: source disk A followed by A, B,
    // B, A is listed as A, B, A.
    for (const auto& disk : later_disks)
        if (!disk.empty() && disk != file.disks.back()) file.disks.push_back(disk);
    file.overwrite = policy(entry.overwrite);
    file.action = action;
    file.conditions = listing->conditions_of(entry.conditions);
    listing->file(std::move(file));
}

void note_verb_file(run::Run& run, const char* by, const std::string& source, const std::string& output,
                    const char* action) {
    auto* listing = plan(run);
    if (!listing) return;
    run::PlannedFile file;
    file.by = by;
    file.name = source.empty() ? std::string() : full_path(run, source);
    file.output = full_path(run, output);
    // The size is read from the output itself, so it is the size at the time of this call; a zero
    // or negative result is listed as 0.
    long size = file_size(run, file.output);
    file.size = file.stored = size > 0 ? uint32_t(size) : 0;
    file.fragments = 0;
    file.overwrite = "always";
    file.action = action;
    listing->file(std::move(file));
}

}  // namespace kaplore::install
