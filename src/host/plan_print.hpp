// The plan of a --list run as the host prints it: a table of the files, then the system
// files' changes as unified diffs; or the same as one JSON document (--json). DOS names and
// texts are code page 437, shown as UTF-8.
#pragma once
#include <string>

#include "dos/machine.hpp"
#include "host/outcome_report.hpp"
#include "run/plan_listing.hpp"

namespace kaplore::host {

// The text of a DOS file as the machine sees it now (its drive's overlay); empty when none.
std::string dos_file_text(dos::Machine& machine, const std::string& path);

std::string plan_text(const run::PlanListing& plan, dos::Machine& machine);
// With `report`, the document ends with the run's `result`.
std::string plan_json(const run::PlanListing& plan, dos::Machine& machine, const RunReport* report = nullptr);

}  // namespace kaplore::host
