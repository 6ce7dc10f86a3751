#pragma once
// Documents and files of the official Minecraft services and the Fabric meta service and maven,
// shaped like the real ones and served by the runtime service fakes with their real digests:
// the version manifest, version documents of a modern release (arguments object, rules, natives
// as artifacts, logging) and of an old one (minecraftArguments, natives classifiers), asset
// indexes and objects, the Java runtime catalogue with Linux component manifests (links and
// executable files among them), and Fabric loader lists, profiles and libraries.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/runtime_fakes.h"
#include "util/json_values.h"

namespace velmora::test {

// The Linux Java runtime components the fakes publish: "java-runtime-gamma" reports 17.0.8 and
// "jre-legacy" 1.8.0_51; both run the machine's Java through their bin/java.
class OfficialFakes {
 public:
  OfficialFakes(RuntimeServiceFakes& services, std::filesystem::path java, std::filesystem::path test_classes);

  // A version document like the real 1.20.1 one (Java 17 "java-runtime-gamma"), with its files.
  json::Json add_modern_version(const std::string& id, const std::string& component = "java-runtime-gamma",
                                int major = 17);
  // A version document like the real 1.12.2 one (Java 8 "jre-legacy").
  json::Json add_legacy_version(const std::string& id);
  // Serves the version manifest listing every added version, and the Java runtime catalogue.
  void publish();
  // Serves `body` as the version's document from now on (with its digest in the manifest,
  // or `sha1` instead when given) and publishes again.
  void replace_version(const std::string& id, std::string body, std::string sha1 = {});
  // A Linux component reporting `release`, with `extra` files (member name -> entry) besides
  // bin/java, release and lib/modules; publish() lists it.
  void add_java_component(const std::string& component, const std::string& release, json::Json extra);

  // The Fabric loader list (in this order, stable or not) and the profile of every listed loader.
  void add_fabric_loaders(const std::string& minecraft, const std::vector<std::pair<std::string, bool>>& loaders);

  // Paths below the libraries folder of the official libraries and the Fabric libraries served.
  const std::vector<std::string>& library_paths() const { return library_paths_; }
  std::string manifest_url(const std::string& id) const { return versions_.at(id).url; }

 private:
  ServedFile serve_file(std::string_view host, const std::string& path, std::string body);
  json::Json library(const std::string& name, const std::string& path, std::string body, json::Json rules = nullptr,
                     bool served = true);
  json::Json common_parts(const std::string& id, const std::string& asset_index);
  void serve_java_component(const std::string& component, const std::string& release, bool legacy,
                            json::Json extra = json::Json::object());

  RuntimeServiceFakes& services_;
  std::filesystem::path java_;
  std::filesystem::path classes_;
  std::map<std::string, ServedFile> versions_;
  json::Json catalogue_components_ = json::Json::object();
  std::vector<std::string> library_paths_;
};

// The game jar: the fake game's main class (and the fake Fabric entry point).
std::string fake_game_jar(const std::filesystem::path& test_classes);

}  // namespace velmora::test
