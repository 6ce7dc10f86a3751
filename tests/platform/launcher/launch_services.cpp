/*
 * Sets up fakes of the game, loader and package services for one game version and describes the
 * generated packages as JSON. The constructor generates the packages and registers what is served.
 * describe() reads the same distribution, so the hashes and sizes it reports belong to the
 * packages being served.
 */
#include "launch_services.h"

namespace velmora::test {

namespace {

json::Json package_json(const Package& package) {
  json::Json files = json::Json::array();
  for (const auto& file : package.files) files.push_back({{"path", file.path}, {"size", file.size}, {"sha256", file.sha256}});
  return {{"sha256", package.sha256}, {"size", package.size}, {"files", files}};
}

}  // namespace

// runtime_ is declared before official_ and so exists when official_ is built on it; the member
// order must stay. The version and its loaders are added before publish() is called.
LaunchServices::LaunchServices(const std::filesystem::path& java, const std::filesystem::path& test_classes,
                               const std::filesystem::path& guard_jar)
    : official_(runtime_, java, test_classes),
      distribution_(native_distribution(java, guard_jar, test_classes / "net/minecraft/client/main/Main.class", {})) {
  official_.add_modern_version("1.21.11", "java-runtime-delta", 21);
  official_.add_fabric_loaders("1.21.11", {{"0.16.10", true}});
  official_.publish();
  runtime_.serve_forge_versions({"1.21.11-61.2.4"});
  runtime_.serve_neoforge_versions({"21.11.48"});
  runtime_.serve_fabric_game_versions({"1.21.11"});
  for (const auto& [name, generated] : distribution_.packages) velmora_.serve(generated);
}

void LaunchServices::describe(json::Json& line) const {
  json::Json packages = json::Json::object();
  for (const auto& [name, generated] : distribution_.packages) packages[name] = package_json(generated.package);
  line["packages"] = packages;
  const json::Json dependencies = json::Json::array({{{"projectId", "fabric-api"}, {"versionNumber", "1.0.0"}},
                                                     {{"projectId", "sodium"}, {"versionNumber", "1.0.0"}}});
  // The mod is the one the generated "common" package carries.
  const std::string mod = "fabric/velmora-mod.jar";
  // Looked up in the generated package, so the digest follows the mod's content when that changes.
  std::string digest;
  for (const auto& file : distribution_.packages.at("common").package.files)
    if (file.path == mod) digest = file.sha256;
  const json::Json bundle = {
      {"modFile", mod},
      {"sha256", digest},
      {"versions", {{"1.21.11", {{"java", "native-1.21.11/java/bin/java.exe"}, {"dependencies", dependencies}}}}}};
  // Stored as text inside the line, so its reader has to parse it a second time.
  line["fabric_bundle"] = bundle.dump();
}

}  // namespace velmora::test
