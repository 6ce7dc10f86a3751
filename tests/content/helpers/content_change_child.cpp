// Test helper, a launcher process that changes or lists content and can be killed part-way:
//   content_change_child <settings file> <ca file> <instance id> <project id> <what> <connect-to>...
// where <what> is a version id or "-" (install or update), "enable", "disable", "remove", "list"
// (the installed list), "index" (indexing the instance's files as an import does) or
// "datapack:<world>" (a datapack install into that world).
// The instance "<instance id>" is a Fabric 1.20.1 instance of that settings file's data folder;
// connections to the named hosts go to the loopback fakes. Prints the answer's entry count or its
// error text; exit code 0 on success, 1 on a refusal.
#include <cstdio>
#include <memory>
#include <string>

#include "content/content_install.h"
#include "content/datapack_install.h"
#include "content/imported_files.h"
#include "content/installed_list.h"
#include "core/instance_folders.h"
#include "core/settings.h"
#include "core/store.h"
#include "modrinth/content_manager.h"
#include "net/download_batch.h"
#include "net/transport.h"

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc < 6) return 64;
  net::TransportOverride transport;
  transport.ca_file = argv[2];
  for (int i = 6; i < argc; ++i) transport.connect_to.push_back(argv[i]);
  net::set_transport_override(transport);
  // Downloads are verified on a worker whatever the machine's load, so that the renames each
  // thread makes (which the kill tests count) are always the same.
  net::set_idle_core_probe([] { return std::optional<double>(64.0); });

  Settings settings = default_settings();
  Profile profile;
  profile.id = argv[3];
  profile.name = "Instance";
  profile.version = "1.20.1";
  profile.memory = 4;
  profile.runtime = "fabric";
  settings.profiles = {profile};
  settings.activeProfile = profile.id;
  settings.concurrentDownloads = 4;
  Store store(argv[1], std::move(settings));
  ContentManager manager;
  const std::string version = argv[5];
  if (version == "remove" || version == "list") {
    auto shared = std::make_shared<ContentManager>();
    auto answer = version == "remove" ? remove_installed(store, *shared, argv[3], argv[4]) : installed_with_icons(store, shared, argv[3]);
    std::printf("%s\n", answer ? std::to_string(answer->size()).c_str() : answer.error().message.c_str());
    return answer ? 0 : 1;
  }
  if (version == "index") {
    auto folder = open_instance_folder(store, argv[3]);
    Status indexed = folder ? index_imported_files(*folder) : Status(folder.error());
    std::printf("%s\n", indexed ? "indexed" : indexed.error().message.c_str());
    return indexed ? 0 : 1;
  }
  if (version.starts_with("datapack:")) {
    auto placed = install_world_datapack(store, manager, nullptr, {argv[3], version.substr(9), argv[4], std::nullopt});
    std::printf("%s\n", placed ? std::to_string(*placed).c_str() : placed.error().message.c_str());
    return placed ? 0 : 1;
  }
  if (version == "enable" || version == "disable") {
    auto toggled = toggle_installed(store, manager, argv[3], argv[4], version == "enable");
    std::printf("%s\n", toggled ? "toggled" : toggled.error().message.c_str());
    return toggled ? 0 : 1;
  }
  auto answer = install_content(store, manager, nullptr,
                                {argv[3], argv[4], version == "-" ? std::nullopt : std::optional<std::string>(version),
                                 InstallMode::Install});
  if (!answer) {
    std::printf("%s\n", answer.error().message.c_str());
    return 1;
  }
  std::printf("%zu\n", answer->size());
  return 0;
}
