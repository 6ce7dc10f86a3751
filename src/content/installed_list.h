#pragma once
// The installed content as the front end lists it: the index entries with project icons filled in
// from a process-wide cache and one batched catalogue request, and the update check that marks
// entries whose first compatible release is not the installed one.

#include <memory>
#include <string_view>
#include <vector>

#include "content/installed.h"
#include "modrinth/content_manager.h"
#include "util/result.h"

namespace velmora {

struct Store;

// Takes no content lock: the index as last saved. Icons never fail the answer.
Result<std::vector<Installed>> installed_with_icons(Store& store, const std::shared_ptr<ContentManager>& manager,
                                                    std::string_view instance_id);

// Two catalogue requests per checked entry, one after another; the first failure is the answer.
// Nothing is saved.
Result<std::vector<Installed>> check_content_updates(Store& store, const ContentManager& manager,
                                                     std::string_view instance_id);

// Remove and toggle around their locks: the content-operation lock (waited for), the content
// lock, and the instance lock unless a shader or resource pack changes.
Result<std::vector<Installed>> remove_installed(Store& store, ContentManager& manager, std::string_view instance_id,
                                                std::string_view project_id);
Result<std::vector<Installed>> toggle_installed(Store& store, ContentManager& manager, std::string_view instance_id,
                                                std::string_view project_id, bool enabled);

}  // namespace velmora
