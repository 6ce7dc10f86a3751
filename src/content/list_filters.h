#pragma once
// The four list filters that installing and removing content apply to the content index and to
// a release plan. Each changes the list in place and keeps the order of what it keeps.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "content/installed.h"
#include "content/release_plan.h"

namespace velmora {

// Removes every record whose project id is the project id of one of the planned packs.
void drop_removed_records_for(std::vector<RemovedDependency>& records, const ReleasePlan& plan);

// Keeps only the planned shader packs and resource packs (content type exactly "shader" or
// "resourcepack").
void drop_matching_plans(ReleasePlan& plan);

// Removes every entry of the project.
void drop_entry(std::vector<Installed>& entries, std::string_view project_id);

// Removes every entry whose project is in `project_ids`.
void drop_entries_in(std::vector<Installed>& entries, const std::set<std::string>& project_ids);

}  // namespace velmora
