/*
 * Turns front-end calls into catalogue operations. Each command reads its arguments, then fetches
 * the shared state it needs, and only then does the work, returning at the first error. A call
 * with several bad arguments therefore reports the first one read, and no lookup starts before all
 * of them have been read.
 */
#include "modrinth/commands.h"

#include "core/core_environment.h"
#include "core/store.h"
#include "modrinth/categories.h"
#include "modrinth/content_manager.h"
#include "modrinth/lookups.h"
#include "modrinth/new_instance_plan.h"
#include "modrinth/release_listing.h"
#include "modrinth/search.h"
#include "platform/open_external.h"
#include "runtime/runtime_cache.h"

namespace velmora {
namespace {

// Passes an error through unchanged and moves the JSON out on success, for the operations that
// already answer in JSON.
CommandAnswer answer_of(Result<json::OrderedJson> result) {
  if (!result) return result.error();
  return std::move(*result);
}

}  // namespace

CommandAnswer modrinth_categories_command(Invocation& inv) {
  auto project_type = inv.arg<std::string>("projectType");
  if (!project_type) return project_type.error();
  auto manager = inv.state<ContentManager>();
  if (!manager) return manager.error();
  auto categories = fetch_modrinth_categories(**manager, *project_type);
  if (!categories) return categories.error();
  // The fetch gives records, not JSON, so they are written here with the shared field table, which
  // names the type "projectType".
  return category_record().write_list(*categories);
}

CommandAnswer modrinth_search_command(Invocation& inv) {
  SearchRequest request;
  auto query = inv.arg<std::string>("query");
  if (!query) return query.error();
  auto project_type = inv.arg<std::string>("projectType");
  if (!project_type) return project_type.error();
  auto instance_id = inv.arg<std::string>("instanceId");
  if (!instance_id) return instance_id.error();
  auto offset = inv.optional_arg<std::uint32_t>("offset");
  if (!offset) return offset.error();
  auto sort = inv.optional_arg<std::string>("sort");
  if (!sort) return sort.error();
  auto categories = inv.optional_arg<std::vector<std::string>>("categories");
  if (!categories) return categories.error();
  auto game_version = inv.optional_arg<std::string>("gameVersion");
  if (!game_version) return game_version.error();
  auto loader = inv.optional_arg<std::string>("loader");
  if (!loader) return loader.error();
  auto environment = inv.optional_arg<std::string>("environment");
  if (!environment) return environment.error();
  // The values are matched to the members by position. The query, project type and instance id are
  // all read as strings, so swapping two of them would still compile and would send the wrong
  // search. Every result was tested above, so dereferencing is allowed here.
  request = SearchRequest{std::move(*query),     std::move(*project_type), std::move(*instance_id),
                          *offset,               std::move(*sort),         std::move(*categories),
                          std::move(*game_version), std::move(*loader),    std::move(*environment)};

  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto manager = inv.state<ContentManager>();
  if (!manager) return manager.error();
  return answer_of(modrinth_search(**manager, **store, request));
}

CommandAnswer modrinth_versions_command(Invocation& inv) {
  auto project_id = inv.arg<std::string>("projectId");
  if (!project_id) return project_id.error();
  auto instance_id = inv.arg<std::string>("instanceId");
  if (!instance_id) return instance_id.error();
  auto project_type = inv.optional_arg<std::string>("projectType");
  if (!project_type) return project_type.error();

  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto manager = inv.state<ContentManager>();
  if (!manager) return manager.error();
  // The listing also needs the runtimes folder, which is looked up on each call and not held in
  // the shared state.
  return answer_of(modrinth_versions(**manager, **store, runtimes_dir(),
                                     VersionsRequest{std::move(*project_id), std::move(*instance_id),
                                                     std::move(*project_type)}));
}

CommandAnswer modrinth_open_project_command(Invocation& inv) {
  auto project_id = inv.arg<std::string>("projectId");
  if (!project_id) return project_id.error();
  // The default opener, used unless the environment below supplies one.
  std::function<Status(std::string_view)> open = [](std::string_view target) {
    return platform::open_external(target);
  };
  // A missing environment is not an error here, unlike missing state in the other commands. An
  // environment whose opener is empty also leaves the default in place, so `open` can be called in
  // every case.
  if (auto env = inv.state<CoreEnvironment>(); env && (*env)->open) open = (*env)->open;
  if (auto opened = open_modrinth_project(*project_id, open); !opened) return opened.error();
  // Opening yields no data, so success is answered with null.
  return nullptr;
}

CommandAnswer modrinth_new_instance_plan_command(Invocation& inv) {
  auto project_id = inv.arg<std::string>("projectId");
  if (!project_id) return project_id.error();
  auto version_id = inv.optional_arg<std::string>("versionId");
  if (!version_id) return version_id.error();
  auto game_version = inv.optional_arg<std::string>("gameVersion");
  if (!game_version) return game_version.error();
  auto loader = inv.optional_arg<std::string>("loader");
  if (!loader) return loader.error();

  auto manager = inv.state<ContentManager>();
  if (!manager) return manager.error();
  // The chosen version is passed beside the request and not inside it, where the second member
  // stays empty. It is still intact at this point because only the other three arguments are moved
  // from.
  return answer_of(modrinth_new_instance_plan(
      **manager, runtimes_dir(), PlanRequest{std::move(*project_id), std::nullopt, std::move(*game_version), std::move(*loader)},
      *version_id));
}

}  // namespace velmora
