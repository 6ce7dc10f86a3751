#pragma once
// Installing or updating Modrinth content in an instance: the requested project with every
// required dependency (a modpack with its member files), all downloaded and verified into a
// staging folder before one commit moves the files and saves the index; a failed commit is
// rolled back.

#include <optional>
#include <string>
#include <vector>

#include "content/content_files.h"
#include "content/installed.h"
#include "modrinth/content_manager.h"
#include "util/result.h"

namespace velmora {

class Shell;
struct Store;

struct InstallRequest {
  std::string instance_id;
  std::string project_id;                 // id or slug
  std::optional<std::string> version_id;  // none: the first compatible release
  InstallMode mode = InstallMode::Install;
};

// The instance's entries after the change. Waits (in arrival order) for the content-operation
// lock; refuses at once when another launcher process changes the instance's content.
Result<std::vector<Installed>> install_content(Store& store, ContentManager& manager, Shell* shell,
                                              const InstallRequest& request);

// A dependency mod of the launcher's own Fabric mod, with the release to install.
struct BundledMod {
  std::string project_id;
  std::string version_id;
};

// Installs each mod in launch mode, in order (a Fabric instance's launch); the first failure is
// the answer.
Status install_bundled_mods(Store& store, ContentManager& manager, Shell* shell, const std::string& instance_id,
                            const std::vector<BundledMod>& mods);

}  // namespace velmora
