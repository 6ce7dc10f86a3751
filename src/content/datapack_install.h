#pragma once
// Installing a Modrinth datapack, with every datapack it requires, into one world of an instance.

#include <cstdint>
#include <optional>
#include <string>

#include "modrinth/content_manager.h"
#include "util/result.h"

namespace velmora {

class Shell;
struct Store;

struct DatapackRequest {
  std::string instance_id;
  std::string world;
  std::string project_id;
  std::optional<std::string> version_id;
};

// The number of ZIP files placed (0 when everything was installed already). Refused at once with
// "Another content operation is running." while another content change of this process runs.
Result<std::uint64_t> install_world_datapack(Store& store, ContentManager& manager, Shell* shell,
                                             const DatapackRequest& request);

}  // namespace velmora
