/*
 * Judges one release against one instance and turns a verdict into the JSON row of a release
 * chooser. The check goes from the content type through project and Minecraft version to the
 * loader and returns at the first failure, so its text names the earliest obstacle. release_choice
 * does no judging itself: it reports the Status it is handed, whether that came from the check or
 * was made by another caller.
 */
#include "modrinth/compatibility.h"

#include <algorithm>

#include "modrinth/content_rules.h"

namespace velmora {
namespace {

bool lists(const std::vector<std::string>& values, std::string_view wanted) {
  return std::find(values.begin(), values.end(), wanted) != values.end();
}

}  // namespace

Status check_release_compatibility(const Project& project, const Version& release, const Profile& instance) {
  if (auto supported = check_content_type_supported(project.project_type, instance.runtime); !supported)
    return supported;
  if (release.project_id != project.id || !lists(release.game_versions, instance.version))
    return error_from_message("No compatible release for Minecraft " + instance.version + ".");

  const auto type = parse_content_type(project.project_type);
  if (type == ContentType::shader) {
    if (has_shader_loader(release.loaders)) return {};
    return error_from_message("This release is not a compatible shader pack.");
  }
  std::string loader;
  if (type == ContentType::datapack) loader = "datapack";
  else if (type == ContentType::resourcepack) loader = "minecraft";
  else loader = modrinth_loader_of_runtime(instance.runtime).value_or("");
  if (lists(release.loaders, loader)) return {};
  return error_from_message("This release requires a different loader (" + loader + " required).");
}

json::OrderedJson release_choice(const Version& release, const Status& verdict) {
  json::OrderedJson choice = json::OrderedJson::object();
  choice["id"] = release.id;
  choice["name"] = release.name;
  choice["versionNumber"] = release.version_number;
  choice["published"] = release.date_published;
  choice["compatible"] = verdict.ok();
  choice["reason"] = verdict ? std::string() : verdict.error().message;
  return choice;
}

}  // namespace velmora
