/*
 * Fetches projects and releases by id and opens project pages. Each fetch follows the same path:
 * check the id, send one GET through the manager's client, then read the JSON into records. A
 * request failure is passed on with its own text, while a document of the wrong shape gets a text
 * naming what was asked for. The sorted release list is built on the unsorted one.
 */
#include "modrinth/lookups.h"

#include "modrinth/content_rules.h"
#include "modrinth/modrinth_hosts.h"
#include "util/json_write.h"

namespace velmora {

Result<Project> fetch_modrinth_project(const ContentManager& manager, std::string_view id) {
  // This check has to come before the path is built, because the id is added to it without
  // escaping.
  if (!is_modrinth_id(id)) return error_from_message(kInvalidProject);
  auto document = modrinth_get(manager, "/project/" + std::string(id));
  if (!document) return document.error();
  auto project = read_project(*document);
  if (!project) return error_from_message("Invalid Modrinth project response.");
  return std::move(*project);
}

Result<Version> fetch_modrinth_version(const ContentManager& manager, std::string_view id) {
  if (!is_modrinth_id(id)) return error_from_message(kInvalidVersion);
  auto document = modrinth_get(manager, "/version/" + std::string(id));
  if (!document) return document.error();
  auto version = read_version(*document);
  if (!version) return error_from_message("Invalid Modrinth version response.");
  return std::move(*version);
}

Result<std::vector<Version>> fetch_modrinth_versions(const ContentManager& manager, std::string_view project_id,
                                                     std::string_view minecraft_version) {
  auto versions = fetch_modrinth_release_list(manager, project_id, minecraft_version);
  // An error is returned untouched; there is a list to sort only on success.
  if (versions) sort_newest_first(*versions);
  return versions;
}

Result<std::vector<Version>> fetch_modrinth_release_list(const ContentManager& manager, std::string_view project_id,
                                                         std::string_view minecraft_version) {
  if (!is_modrinth_id(project_id)) return error_from_message(kInvalidProject);
  // The service expects this parameter as a JSON array in text form, so "1.20.1" is sent as
  // ["1.20.1"] and then form-encoded with the other pairs.
  const std::string game_versions = json::to_compact(json::Json::array({std::string(minecraft_version)}));
  auto document = modrinth_get(manager, "/project/" + std::string(project_id) + "/version",
                               {{"game_versions", game_versions}, {"include_changelog", "false"}});
  if (!document) return document.error();
  auto versions = read_version_list(*document);
  if (!versions) return error_from_message("Invalid Modrinth version list.");
  return std::move(*versions);
}

std::string modrinth_project_page(std::string_view id) {
  return std::string(modrinth_hosts::kWebsite) + "/project/" + std::string(id);
}

Status open_modrinth_project(std::string_view id, const std::function<Status(std::string_view)>& open) {
  if (!is_modrinth_id(id)) return error_from_message(kInvalidProject);
  // An empty function is tested first, since calling it would throw. The page address is a
  // temporary that lives only until the call returns, so the opener must not keep the view. Its
  // own error text is replaced by this one.
  if (!open || !open(modrinth_project_page(id))) return error_from_message("Unable to open Modrinth.");
  return {};
}

}  // namespace velmora
