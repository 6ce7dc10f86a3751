#pragma once
// Loader installers made at test time for the Forge and NeoForge fakes: a runnable fake installer
// (a real JAR whose program is velmora.fakeloader.Installer) and its place on the loader's maven.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/runtime_fakes.h"
#include "support/velmora_packages.h"

namespace velmora::test {

// A compiled test class as a ZIP entry ("a/b/C" -> a/b/C.class from the test Java folder).
ZipFile test_class(const std::string& name);

// A runnable installer. The files below `maven` (relative Maven paths) are what it installs into
// libraries/; `versionJson` lists them with their SHA-1 (use add_library).
struct FakeInstaller {
  std::string minecraft;
  std::string id;
  std::string mode = "ok";  // "ok", "fail", "hang", "differ"
  nlohmann::json installProfile;
  nlohmann::json versionJson;
  std::map<std::string, std::string> maven;

  FakeInstaller(std::string minecraft, std::string id, std::string main_class);
  // Installs `body` at the coordinate's path and lists it in version.json.
  void add_library(const std::string& coordinate, const std::string& path, const std::string& body);
  std::string jar() const;
};

// Serves an installer archive and its ".sha1" at the loader's maven path; answers the installer URL.
std::string serve_installer(RuntimeServiceFakes& fakes, const std::string& kind, const std::string& version,
                            const std::string& archive);

}  // namespace velmora::test
