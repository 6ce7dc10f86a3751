/*
 * Erases unwanted elements from index lists and release plans in a single pass each. An empty list
 * or one without a match is left as it is, but after an erasure, pointers and iterators into the
 * list may no longer be used.
 */
#include "content/list_filters.h"

#include <algorithm>

#include "content/content_files.h"

namespace velmora {

void drop_removed_records_for(std::vector<RemovedDependency>& records, const ReleasePlan& plan) {
  std::erase_if(records, [&](const RemovedDependency& r) {
    return std::any_of(plan.begin(), plan.end(), [&](const PlannedPack& p) { return p.entry.projectId == r.project_id; });
  });
}

void drop_matching_plans(ReleasePlan& plan) {
  std::erase_if(plan, [](const PlannedPack& p) { return !is_pack_content_type(p.entry.projectType); });
}

void drop_entry(std::vector<Installed>& entries, std::string_view project_id) {
  std::erase_if(entries, [&](const Installed& e) { return e.projectId == project_id; });
}

void drop_entries_in(std::vector<Installed>& entries, const std::set<std::string>& project_ids) {
  std::erase_if(entries, [&](const Installed& e) { return project_ids.count(e.projectId) > 0; });
}

}  // namespace velmora
