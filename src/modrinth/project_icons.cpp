/*
 * Answers from the manager's shared icon map first and asks the service for the remaining ids in
 * one request. look_up_project_icons takes turns through icon_lookup_lock, so a caller that had to
 * wait finds what the one before it stored. The map and the failure time have locks of their own,
 * which are not held during the request. fetch_batch turns failure and lateness into the same
 * empty result, and that starts the backoff.
 */
#include "modrinth/project_icons.h"

#include <algorithm>
#include <future>
#include <thread>

#include "modrinth/content_rules.h"
#include "modrinth/records.h"
#include "util/json_write.h"

namespace velmora {
namespace {

// The batch answer, or nothing when it failed or did not arrive within 4 seconds. The request
// runs on its own thread so that a late answer is abandoned, not waited for.
std::optional<std::vector<Project>> fetch_batch(const std::shared_ptr<ContentManager>& manager,
                                                const std::vector<std::string>& ids) {
  json::Json list = json::Json::array();
  for (const auto& id : ids) list.push_back(id);
  auto done = std::make_shared<std::promise<std::optional<std::vector<Project>>>>();
  auto answer = done->get_future();
  // The thread may outlive this call, so it owns the query text and copies of both shared
  // pointers; a reference to a local would dangle.
  std::thread([manager, done, query = json::to_compact(list)] {
    auto document = modrinth_get(*manager, "/projects", {{"ids", query}});
    std::optional<std::vector<Project>> projects;
    if (document) {
      if (auto read = read_project_list(*document)) projects = std::move(*read);
    }
    done->set_value(std::move(projects));
  }).detach();
  if (answer.wait_for(kIconBatchDeadline) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

}  // namespace

std::map<std::string, std::string> look_up_project_icons(const std::shared_ptr<ContentManager>& manager,
                                                         const std::vector<std::string>& project_ids) {
  std::map<std::string, std::string> known;
  auto turn = manager->icon_lookup_lock.acquire();

  std::vector<std::string> missing;
  if (auto icons = manager->project_icons.lock()) {
    for (const auto& id : project_ids) {
      if (auto found = (*icons)->find(id); found != (*icons)->end()) known[id] = found->second;
      else if (std::find(missing.begin(), missing.end(), id) == missing.end()) missing.push_back(id);
    }
  }
  if (missing.empty()) return known;

  // Tests that the lock was obtained and that a failure time is stored. At 29 whole seconds the
  // known icons are returned without a request; at 30 a new batch goes out.
  if (auto failed = manager->icon_failure_at.lock(); failed && **failed) {
    if (whole_seconds_since(*manager, ***failed) < kIconBatchBackoffSeconds) return known;
  }

  auto projects = fetch_batch(manager, missing);
  if (!projects) {
    if (auto failed = manager->icon_failure_at.lock()) **failed = manager->clock.monotonic_now();
    return known;
  }
  // An id the answer leaves out is not stored, so a later call asks for it again.
  if (auto icons = manager->project_icons.lock()) {
    for (const auto& project : *projects) {
      std::string icon;
      // A missing or refused address is stored as an empty text, which counts as known and
      // prevents another request for that project.
      if (project.icon_url && check_modrinth_download_url(*project.icon_url)) icon = *project.icon_url;
      (**icons)[project.id] = icon;
      known[project.id] = icon;
    }
  }
  return known;
}

}  // namespace velmora
