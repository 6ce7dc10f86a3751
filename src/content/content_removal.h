#pragma once
// Removing an installed project (a modpack together with the members nothing else needs) and
// enabling or disabling one by renaming its file to or from the ".disabled" name. The caller
// holds the content lock (and the instance lock when the type needs it).

#include <filesystem>
#include <string_view>
#include <vector>

#include "content/installed.h"
#include "util/result.h"

namespace velmora {

Result<std::vector<Installed>> remove_content(const std::filesystem::path& instance_folder, std::string_view project_id);

Result<std::vector<Installed>> set_content_enabled(const std::filesystem::path& instance_folder, std::string_view project_id,
                                                   bool enabled);

}  // namespace velmora
