/*
 * Builds installer archives for a pretend mod loader and publishes them on the fake download
 * hosts. A FakeInstaller starts with minimal JSON documents that tests may extend; jar() packs
 * their current state with a compiled test class, and serve_installer() puts the resulting bytes
 * at the path for the chosen loader, with a matching checksum.
 */
#include "support/loader_fakes.h"

#include "runtime/runtime_hosts.h"
#include "support/temp_dir.h"

namespace velmora::test {
namespace {

namespace hosts = velmora::runtime_hosts;
using nlohmann::json;

// Hash and size are computed from the body itself, so the entry agrees with the bytes that are
// served or packed.
json artifact(const std::string& path, const std::string& body, const std::string& url) {
  return {{"path", path}, {"sha1", sha1_hex(body)}, {"size", body.size()}, {"url", url}};
}

}  // namespace

// The name uses slashes, as both the archive entry and the path below the test class directory
// need: "velmora/fakeloader/Installer" becomes "velmora/fakeloader/Installer.class".
ZipFile test_class(const std::string& name) {
  return ZipFile{name + ".class", read_file(std::filesystem::path(VELMORA_TEST_JAVA_DIR) / (name + ".class"))};
}

FakeInstaller::FakeInstaller(std::string mc, std::string profile_id, std::string main_class)
    : minecraft(std::move(mc)), id(std::move(profile_id)) {
  // Reads the members id and minecraft, because the constructor parameters they came from have
  // been moved from.
  installProfile = {{"spec", 1}, {"profile", "forge"}, {"version", id}, {"minecraft", minecraft},
                    {"json", "/version.json"}, {"libraries", json::array()}, {"data", json::object()}};
  versionJson = {{"id", id},
                 {"inheritsFrom", minecraft},
                 {"type", "release"},
                 {"mainClass", main_class},
                 {"libraries", json::array()},
                 {"arguments", {{"game", json::array()}, {"jvm", json::array()}}}};
}

// The download URL is left empty; the bytes travel inside the installer, where jar() stores them
// under "maven/" plus this path. Call it before jar(), which packs only what has been added so
// far.
void FakeInstaller::add_library(const std::string& coordinate, const std::string& path, const std::string& body) {
  maven[path] = body;
  versionJson["libraries"].push_back(
      {{"name", coordinate}, {"downloads", {{"artifact", artifact(path, body, "")}}}});
}

std::string FakeInstaller::jar() const {
  std::vector<ZipFile> files = {
      {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: velmora.fakeloader.Installer\r\n\r\n"},
      test_class("velmora/fakeloader/Installer"),
      {"install_profile.json", installProfile.dump(2)},
      {"version.json", versionJson.dump(2)},
      {"fake-installer.txt", "minecraft " + minecraft + "\nid " + id + "\nmode " + mode + "\n"},
  };
  for (const auto& [path, body] : maven) files.push_back({"maven/" + path, body});
  return zip_archive(files);
}

std::string serve_installer(RuntimeServiceFakes& fakes, const std::string& kind, const std::string& version,
                            const std::string& archive) {
  // Any kind other than "forge" is treated as NeoForge. For Forge, version "1.20.1-47.2.0" appears
  // twice in the path, as the directory and in "forge-1.20.1-47.2.0-installer.jar".
  const bool forge = kind == "forge";
  const std::string host(forge ? hosts::kForgeMaven : hosts::kNeoForgeMaven);
  const std::string path = forge ? "/net/minecraftforge/forge/" + version + "/forge-" + version + "-installer.jar"
                                 : "/releases/net/neoforged/neoforge/" + version + "/neoforge-" + version +
                                       "-installer.jar";
  fakes.serve(host, path, archive);
  fakes.serve(host, path + ".sha1", sha1_hex(archive));
  return "https://" + host + path;
}

}  // namespace velmora::test
