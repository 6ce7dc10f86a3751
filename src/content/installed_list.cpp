#include "content/installed_list.h"

#include "content/change_journal.h"
#include "content/content_files.h"
#include "content/content_removal.h"
#include "content/release_plan.h"
#include "core/instance_folders.h"
#include "core/store.h"
#include "core/launch_content.h"
#include "modrinth/content_rules.h"
#include "modrinth/lookups.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora {
namespace {

constexpr std::chrono::seconds kIconRequestLimit{4};
constexpr std::int64_t kIconBackoffSeconds = 30;

// One /projects request with its own 4-second limit; nothing on any failure.
std::optional<std::vector<Project>> fetch_icon_projects(const std::vector<std::string>& ids) {
  json::Json array = json::Json::array();
  for (const auto& id : ids) array.push_back(id);
  auto options = modrinth_client_options();
  options.timeout = kIconRequestLimit;
  net::HttpClient client(options);
  net::Request request;
  request.url = modrinth_url("/projects", {{"ids", json::to_compact(array)}});
  std::string body;
  bool too_large = false;
  auto answer = client.send(request, [&](std::string_view chunk) {
    if (body.size() + chunk.size() > kModrinthBodyLimit) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  });
  if (!answer || too_large || answer->status < 200 || answer->status > 299) return std::nullopt;
  auto doc = json::parse_value(body);
  if (!doc || !doc->is_array()) return std::nullopt;
  auto projects = read_project_list(*doc);
  if (!projects) return std::nullopt;
  return std::move(*projects);
}

void fill_icons(ContentManager& manager, std::vector<Installed>& entries) {
  auto turn = manager.icon_lookup_lock.acquire();
  std::vector<std::string> missing;
  {
    auto icons = manager.project_icons.lock();
    if (!icons) return;
    for (auto& e : entries) {
      if (e.sourceId == "local" || !e.iconUrl.empty()) continue;
      auto cached = (*icons)->find(e.projectId);
      if (cached != (*icons)->end()) e.iconUrl = cached->second;
      else missing.push_back(e.projectId);
    }
  }
  if (missing.empty()) return;
  if (auto failed = manager.icon_failure_at.lock(); failed && **failed &&
                                                      whole_seconds_since(manager, ***failed) < kIconBackoffSeconds)
    return;
  auto projects = fetch_icon_projects(missing);
  if (!projects) {
    if (auto failed = manager.icon_failure_at.lock()) **failed = manager.clock.monotonic_now();
    return;
  }
  auto icons = manager.project_icons.lock();
  if (!icons) return;
  for (const auto& p : *projects) {
    const std::string icon = p.icon_url && check_modrinth_download_url(*p.icon_url) ? *p.icon_url : "";
    (**icons)[p.id] = icon;
    for (auto& e : entries) {
      if (e.projectId != p.id) continue;
      e.iconUrl = icon;
      break;
    }
  }
}

// Runs a change of one entry under the locks of remove and toggle.
template <class Change>
Result<std::vector<Installed>> change_entry(Store& store, ContentManager& manager, std::string_view instance_id,
                                            std::string_view project_id, Change change) {
  auto operation = manager.content_operation_lock.acquire();
  auto folder = open_instance_folder(store, instance_id);
  if (!folder) return folder.error();
  auto content_lock = lock_content_and_settle(*folder);
  if (!content_lock) return content_lock.error();
  auto index = load_content_index(*folder);
  if (!index) return index.error();
  const Installed* entry = find_entry(index->entries, project_id);
  if (!entry) return error_from_message("Pack not installed.");
  std::optional<platform::FileLock> instance_lock;
  if (!is_pack_content_type(entry->projectType)) {
    if (store.client_operation.load()) return error_from_message("Wait for the client launch to finish before changing mods.");
    auto taken = acquire_instance_lock(*folder);
    if (!taken) return taken.error();
    instance_lock.emplace(std::move(*taken));
  }
  return change(*folder);
}

}  // namespace

Result<std::vector<Installed>> installed_with_icons(Store& store, ContentManager& manager, std::string_view instance_id) {
  auto folder = open_instance_folder(store, instance_id);
  if (!folder) return folder.error();
  settle_if_unlocked(*folder);
  auto index = load_content_index(*folder);
  if (!index) return index.error();
  fill_icons(manager, index->entries);
  return std::move(index->entries);
}

Result<std::vector<Installed>> check_content_updates(Store& store, const ContentManager& manager,
                                                     std::string_view instance_id) {
  auto profile = find_instance_profile(store, instance_id);
  if (!profile) return profile.error();
  auto folder = open_instance_folder(store, instance_id);
  if (!folder) return folder.error();
  settle_if_unlocked(*folder);
  auto index = load_content_index(*folder);
  if (!index) return index.error();
  for (auto& e : index->entries) {
    if (e.isProtected || e.sourceId == "local") continue;
    auto project = fetch_modrinth_project(manager, e.projectId);
    if (!project) return project.error();
    auto first = first_compatible_release(manager, *project, *profile);
    if (!first) return first.error();
    if (*first && (*first)->id != e.versionId) e.updateAvailable = (*first)->id;
    else e.updateAvailable.reset();
  }
  return std::move(index->entries);
}

Result<std::vector<Installed>> remove_installed(Store& store, ContentManager& manager, std::string_view instance_id,
                                                std::string_view project_id) {
  return change_entry(store, manager, instance_id, project_id,
                      [&](const std::filesystem::path& folder) { return remove_content(folder, project_id); });
}

Result<std::vector<Installed>> toggle_installed(Store& store, ContentManager& manager, std::string_view instance_id,
                                                std::string_view project_id, bool enabled) {
  return change_entry(store, manager, instance_id, project_id,
                      [&](const std::filesystem::path& folder) { return set_content_enabled(folder, project_id, enabled); });
}

}  // namespace velmora
