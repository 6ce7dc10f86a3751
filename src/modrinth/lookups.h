#pragma once
// Fetching one project, one release or a project's releases for one Minecraft version, and
// opening a project's page in the browser. Identifiers are checked before any request.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "modrinth/content_manager.h"
#include "modrinth/records.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kInvalidProject = "Invalid Modrinth project.";
inline constexpr std::string_view kInvalidVersion = "Invalid Modrinth version.";

// GET /project/{id or slug}: "Invalid Modrinth project.", the request's text, or
// "Invalid Modrinth project response.".
Result<Project> fetch_modrinth_project(const ContentManager& manager, std::string_view id);

// GET /version/{id}: "Invalid Modrinth version.", the request's text, or
// "Invalid Modrinth version response.".
Result<Version> fetch_modrinth_version(const ContentManager& manager, std::string_view id);

// GET /project/{id}/version for one Minecraft version (not validated: it only travels in the
// query), sorted newest first: "Invalid Modrinth project.", the request's text, or
// "Invalid Modrinth version list.".
Result<std::vector<Version>> fetch_modrinth_versions(const ContentManager& manager, std::string_view project_id,
                                                     std::string_view minecraft_version);

// The same request, the releases in the order the service sent them.
Result<std::vector<Version>> fetch_modrinth_release_list(const ContentManager& manager, std::string_view project_id,
                                                         std::string_view minecraft_version);

// The project's page on the Modrinth website.
std::string modrinth_project_page(std::string_view id);

// Hands the project's page to `open` (the platform's opener): "Invalid Modrinth project." without
// opening anything for a bad id, "Unable to open Modrinth." when the opener fails.
Status open_modrinth_project(std::string_view id, const std::function<Status(std::string_view)>& open);

}  // namespace velmora
