#pragma once
// What the Forge and NeoForge tests serve: an official client of one Minecraft version (version
// manifest, version document, client jar holding the fake game, libraries, an asset index), and
// loader installers made at test time: a runnable fake installer (a real JAR whose program is
// velmora.fakeloader.Installer) or a historical one carrying `versionInfo` and a universal jar.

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

// A library the official fakes serve under libraries.minecraft.net.
struct ServedLibrary {
  std::string name;  // group:artifact:version
  std::string path;
  std::string body;
};
ServedLibrary library_of(const std::string& name, std::string body);

// The official client of `version`: its document (javaVersion 21, so the launcher's own Java
// package runs it), the client jar with the fake game's main class and `libraries`. Changes to
// `document` before serve() are served.
struct OfficialClient {
  std::string version;
  nlohmann::json document;
  std::string clientJar;
  std::vector<ServedLibrary> libraries;

  OfficialClient(std::string version, std::vector<ServedLibrary> libraries, bool legacy_arguments = false);
  void serve(RuntimeServiceFakes& fakes) const;
};

// Mojang's Java runtime catalogue for Linux listing each component (name -> the JAVA_VERSION its
// release file gives) with a manifest of bin/java (a script that runs the machine's Java, marked
// executable) and the release file.
void serve_java_runtimes(RuntimeServiceFakes& fakes, const std::map<std::string, std::string>& components);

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

// A ZIP of the given entries (stored uncompressed when `store` is true).
std::string jar_of(const std::vector<ZipFile>& files);

}  // namespace velmora::test
