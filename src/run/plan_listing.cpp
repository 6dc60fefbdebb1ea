/*
 * Collects what a listing run would write, for the host to read afterwards. Lookups that find
 * nothing return empty values, so callers need not check first.
 */
#include "run/plan_listing.hpp"

namespace kaplore::run {

uint32_t PlanListing::conditions(FileConditions conditions) {
    if (conditions.groups.empty() && conditions.options.empty()) return 0;
    // The index is the position plus one, which keeps 0 free for "none": the first stored
    // conditions get 1. Equal conditions are not merged.
    conditions_.push_back(std::move(conditions));
    return uint32_t(conditions_.size());
}

FileConditions PlanListing::conditions_of(uint32_t index) const {
    return index == 0 || index > conditions_.size() ? FileConditions{} : conditions_[index - 1];
}

FileSource PlanListing::source_of(const void* entry) const {
    auto found = sources_.find(entry);
    return found == sources_.end() ? FileSource{} : found->second;
}

void PlanListing::file(PlannedFile file) {
    // Only entries with a verb are merged, by verb and output path; the plan's own files are added
    // each time.
    if (!file.by.empty())
        for (auto& known : files_)
            if (known.by == file.by && known.output == file.output) {
                known.size = file.size;
                known.stored = file.stored;
                return;
            }
    files_.push_back(std::move(file));
}

void PlanListing::system_file_changed(const std::string& path, const std::string& backup) {
    auto before = before_.find(path);
    // The first change to a path is the one kept, with its backup; later ones add nothing.
    for (auto& file : system_files_)
        if (file.path == path) return;
    system_files_.push_back({path, before == before_.end() ? std::string() : before->second, backup});
}

}  // namespace kaplore::run
