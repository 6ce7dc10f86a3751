#include "core/command_spec.h"

#include <algorithm>

namespace velmora {

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
  if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const CommandSpec& spec, std::string_view n) { return spec.name < n; });
  if (it == table.end() || it->name != name) return nullptr;
  return &*it;
}

std::string_view feature_unavailable_text(Feature feature) {
  switch (feature) {
    case Feature::core:
      return "This launcher function is not available in this build yet.";
    case Feature::accounts:
      return "Accounts and sign-in are not available in this build yet.";
    case Feature::runtimes:
      return "Game runtime downloads are not available in this build yet.";
    case Feature::instances:
      return "Instances and game launching are not available in this build yet.";
    case Feature::catalogue:
      return "The Modrinth catalogue is not available in this build yet.";
    case Feature::content:
      return "Installed content is not available in this build yet.";
    case Feature::import_export:
      return "Import and export are not available in this build yet.";
    case Feature::community:
      return "Skins, cosmetics and community features are not available in this build yet.";
    case Feature::services:
      return "Updates, news and music are not available in this build yet.";
  }
  return "This launcher function is not available in this build yet.";
}

}  // namespace velmora
