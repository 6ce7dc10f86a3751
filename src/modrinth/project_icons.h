#pragma once
// Icons of installed projects: known ones come from the manager's icon map, missing ones are asked
// for in one project batch (GET /projects) at a time through the catalogue's client, given up
// after 4 seconds, and not asked for again within 30 seconds of a failed batch.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modrinth/content_manager.h"

namespace velmora {

inline constexpr std::chrono::milliseconds kIconBatchDeadline{4000};
inline constexpr std::int64_t kIconBatchBackoffSeconds = 30;

// For the given project ids (those listed without an icon), the icon addresses known after the
// look-up: an id maps to its address, or to "" when the project has no usable icon (none, or one
// not on Modrinth's HTTPS download host). Ids that stay unknown are left out. Never fails.
std::map<std::string, std::string> look_up_project_icons(const std::shared_ptr<ContentManager>& manager,
                                                         const std::vector<std::string>& project_ids);

}  // namespace velmora
