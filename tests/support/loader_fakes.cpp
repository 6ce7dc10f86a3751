#include "support/loader_fakes.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "runtime/official_client_files.h"
#include "runtime/official_java.h"
#include "runtime/runtime_hosts.h"

namespace velmora::test {
namespace {

namespace hosts = velmora::runtime_hosts;
using nlohmann::json;

std::string read_binary(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing test file " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

json artifact(const std::string& path, const std::string& body, const std::string& url) {
  return {{"path", path}, {"sha1", sha1_hex(body)}, {"size", body.size()}, {"url", url}};
}

}  // namespace

ZipFile test_class(const std::string& name) {
  return ZipFile{name + ".class", read_binary(std::filesystem::path(VELMORA_TEST_JAVA_DIR) / (name + ".class"))};
}

std::string jar_of(const std::vector<ZipFile>& files) { return zip_archive(files); }

ServedLibrary library_of(const std::string& name, std::string body) {
  std::string path;
  std::string rest = name;
  std::vector<std::string> parts;
  for (std::size_t at; (at = rest.find(':')) != std::string::npos; rest = rest.substr(at + 1)) parts.push_back(rest.substr(0, at));
  parts.push_back(rest);
  std::string group = parts[0];
  for (char& c : group)
    if (c == '.') c = '/';
  path = group + "/" + parts[1] + "/" + parts[2] + "/" + parts[1] + "-" + parts[2] + ".jar";
  return {name, path, std::move(body)};
}

OfficialClient::OfficialClient(std::string v, std::vector<ServedLibrary> libs, bool legacy_arguments)
    : version(std::move(v)), libraries(std::move(libs)) {
  clientJar = jar_of({test_class("net/minecraft/client/main/Main")});
  json list = json::array();
  for (const auto& library : libraries)
    list.push_back({{"name", library.name},
                    {"downloads",
                     {{"artifact", artifact(library.path, library.body,
                                            "https://" + std::string(hosts::kLibraries) + "/" + library.path)}}}});
  const std::string index = R"({"objects":{}})";
  document = {
      {"id", version},
      {"type", "release"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"javaVersion", {{"component", "java-runtime-delta"}, {"majorVersion", 21}}},
      {"assetIndex",
       {{"id", "5"}, {"sha1", sha1_hex(index)}, {"size", index.size()},
        {"url", "https://" + std::string(hosts::kVersionMeta) + "/v1/packages/" + sha1_hex(index) + "/5.json"}}},
      {"downloads",
       {{"client", artifact("", clientJar, "https://" + std::string(hosts::kVersionData) + "/v1/objects/" +
                                               sha1_hex(clientJar) + "/client.jar")}}},
      {"libraries", list},
  };
  document["downloads"]["client"].erase("path");
  if (legacy_arguments) {
    document["minecraftArguments"] =
        "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir "
        "${assets_root} --assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} "
        "--userType ${user_type}";
  } else {
    document["arguments"] = {
        {"game", json::array({"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir",
                              "${game_directory}", "--assetsDir", "${assets_root}", "--assetIndex",
                              "${assets_index_name}", "--uuid", "${auth_uuid}", "--accessToken",
                              "${auth_access_token}"})},
        {"jvm", json::array({"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"})},
    };
  }
}

void OfficialClient::serve(RuntimeServiceFakes& fakes) const {
  const std::string body = document.dump();
  const std::string doc_path = "/v1/packages/" + sha1_hex(body) + "/" + version + ".json";
  fakes.serve(hosts::kVersionMeta, doc_path, body);
  const json manifest = {
      {"versions", json::array({{{"id", version},
                                 {"type", "release"},
                                 {"url", "https://" + std::string(hosts::kVersionMeta) + doc_path},
                                 {"sha1", sha1_hex(body)}}})}};
  fakes.serve(hosts::kVersionMeta, std::string(kVersionManifestPath), manifest.dump());
  const std::string index = R"({"objects":{}})";
  fakes.serve(hosts::kVersionMeta, "/v1/packages/" + sha1_hex(index) + "/5.json", index);
  fakes.serve(hosts::kVersionData, "/v1/objects/" + sha1_hex(clientJar) + "/client.jar", clientJar);
  for (const auto& library : libraries) fakes.serve(hosts::kLibraries, "/" + library.path, library.body);
}

void serve_java_runtimes(RuntimeServiceFakes& fakes, const std::map<std::string, std::string>& components) {
  json linux = json::object();
  auto object_url = [&](const std::string& body, const std::string& name) {
    fakes.serve(hosts::kVersionData, "/v1/objects/" + sha1_hex(body) + "/" + name, body);
    return json{{"raw", {{"sha1", sha1_hex(body)}, {"size", body.size()},
                         {"url", "https://" + std::string(hosts::kVersionData) + "/v1/objects/" + sha1_hex(body) + "/" + name}}}};
  };
  for (const auto& [component, java_version] : components) {
    const std::string java = "#!/bin/sh\nexec '" + std::string(VELMORA_JAVA) + "' \"$@\"\n";
    const std::string release = "JAVA_VERSION=\"" + java_version + "\"\n";
    const json manifest = {{"files",
                            {{"bin", {{"type", "directory"}}},
                             {"bin/java", {{"type", "file"}, {"executable", true}, {"downloads", object_url(java, "java")}}},
                             {"release", {{"type", "file"}, {"executable", false}, {"downloads", object_url(release, "release")}}}}}};
    const std::string body = manifest.dump();
    const std::string path = "/v1/packages/" + sha1_hex(body) + "/manifest.json";
    fakes.serve(hosts::kVersionMeta, path, body);
    linux[component] = json::array(
        {{{"manifest", {{"sha1", sha1_hex(body)}, {"size", body.size()}, {"url", "https://" + std::string(hosts::kVersionMeta) + path}}},
          {"version", {{"name", java_version}}}}});
  }
  const json catalogue = {{"linux", linux}, {"windows-x64", json::object()}};
  fakes.serve(hosts::kVersionMeta, std::string(kJavaRuntimeCataloguePath), catalogue.dump());
}

FakeInstaller::FakeInstaller(std::string mc, std::string profile_id, std::string main_class)
    : minecraft(std::move(mc)), id(std::move(profile_id)) {
  installProfile = {{"spec", 1}, {"profile", "forge"}, {"version", id}, {"minecraft", minecraft},
                    {"json", "/version.json"}, {"libraries", json::array()}, {"data", json::object()}};
  versionJson = {{"id", id},
                 {"inheritsFrom", minecraft},
                 {"type", "release"},
                 {"mainClass", main_class},
                 {"libraries", json::array()},
                 {"arguments", {{"game", json::array()}, {"jvm", json::array()}}}};
}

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
  return jar_of(files);
}

std::string serve_installer(RuntimeServiceFakes& fakes, const std::string& kind, const std::string& version,
                            const std::string& archive) {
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
