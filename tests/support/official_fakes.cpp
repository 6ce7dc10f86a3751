/*
 * Serves a small but consistent set of Minecraft, Java and Fabric downloads, built from the leaves
 * up: a body is served first, and its address and SHA-1 then go into the JSON that points to it.
 * Game versions and Java components gather in versions_ and catalogue_components_, and reach the
 * version list and Java catalogue when publish() runs, so call it after adding them;
 * replace_version() calls it itself. Fabric documents are served at once and need no publish().
 * library_paths_ collects the paths of the served library jars from both the game and Fabric.
 */
#include "support/official_fakes.h"

#include "runtime/minecraft_client.h"
#include "runtime/official_client_files.h"
#include "runtime/official_java.h"
#include "runtime/runtime_hosts.h"
#include "support/temp_dir.h"
#include "support/velmora_packages.h"

namespace velmora::test {
namespace {

namespace hosts = velmora::runtime_hosts;
using json::Json;

// The path must begin with a slash, since none is put between host and path.
std::string https(std::string_view host, const std::string& path) { return "https://" + std::string(host) + path; }

// The name is part of both the entry and its text, so jars with different names have different
// bytes and digests.
std::string small_jar(const std::string& name) { return zip_archive({{"fake/" + name + ".txt", "library " + name}}); }

// A lone allow rule limits the entry to that system: under Mojang's rules, a platform that matches
// no rule is refused.
Json os_rule(const std::string& os) { return Json::array({{{"action", "allow"}, {"os", {{"name", os}}}}}); }

}  // namespace

std::string fake_game_jar(const std::filesystem::path& classes) {
  // Main.class comes from the compiled test classes, so a real Java can start the jar; it must
  // already exist below `classes`.
  return zip_archive({
      {"net/minecraft/client/main/Main.class", read_file(classes / "net/minecraft/client/main/Main.class")},
      {"assets/minecraft/lang/en_us.json", "{}"},
  });
}

OfficialFakes::OfficialFakes(RuntimeServiceFakes& services, std::filesystem::path java, std::filesystem::path classes)
    : services_(services), java_(std::move(java)), classes_(std::move(classes)) {
  // Both components are registered here but stay out of the catalogue until publish(). Their
  // release files differ on purpose in form: this one has LF line ends and a JAVA_RUNTIME_VERSION,
  // the legacy one has CRLF and no such key, so a parser has to cope with both.
  serve_java_component("java-runtime-gamma", "JAVA_VERSION=\"17.0.8\"\nJAVA_RUNTIME_VERSION=\"17.0.8+7\"\n", false);
  serve_java_component("jre-legacy", "JAVA_VERSION=\"1.8.0_51\"\r\nOS_NAME=\"Linux\"\r\n", true);
}

// Callers copy the returned url and sha1 into the enclosing JSON, which is why the inner file has
// to be served before the text that names it is dumped.
ServedFile OfficialFakes::serve_file(std::string_view host, const std::string& path, std::string body) {
  return services_.serve(host, path, std::move(body));
}

Json OfficialFakes::library(const std::string& name, const std::string& path, std::string body, Json rules, bool served) {
  // Digest and size are taken before the body is moved into serve_file(), after which it can no
  // longer be read.
  const std::string sha1 = sha1_hex(body);
  const std::size_t size = body.size();
  // Files for other platforms are never served: a request for one fails the test's launch.
  if (served) {
    serve_file(hosts::kLibraries, "/" + path, std::move(body));
    library_paths_.push_back(path);
  }
  Json entry = {{"name", name},
                {"downloads",
                 {{"artifact", {{"path", path}, {"sha1", sha1}, {"size", size}, {"url", https(hosts::kLibraries, "/" + path)}}}}}};
  // A null `rules` leaves the key out altogether, which means the library applies on every
  // platform.
  if (!rules.is_null()) entry["rules"] = std::move(rules);
  return entry;
}

// Builds what modern and legacy versions share and serves the client jar, logging configuration
// and assets on the way. The result is not yet a complete version: the caller adds javaVersion,
// libraries and the launch arguments, then dumps and serves it.
Json OfficialFakes::common_parts(const std::string& id, const std::string& asset_index) {
  Json document = {{"id", id}, {"type", "release"}, {"mainClass", "net.minecraft.client.main.Main"},
                   {"minimumLauncherVersion", 21}, {"releaseTime", "2023-06-12T13:25:51+00:00"}, {"assets", asset_index}};
  // The jar is built twice, once for the digest in the address and once as the body; the
  // document's digest and size come from the served copy.
  const auto client = serve_file(hosts::kVersionData, "/v1/objects/" + sha1_hex(fake_game_jar(classes_)) + "/client.jar",
                                 fake_game_jar(classes_));
  // The server entry has a made-up digest and nothing is served at its address, so a launcher that
  // fetches it gets no valid file.
  document["downloads"] = {
      {"client", {{"sha1", client.sha1}, {"size", client.body.size()}, {"url", client.url}}},
      {"server", {{"sha1", std::string(40, 'e')}, {"size", 10}, {"url", https(hosts::kVersionData, "/v1/objects/x/server.jar")}}}};

  const std::string log_config = "<Configuration status=\"WARN\"><Appenders/></Configuration>\n";
  const auto logging = serve_file(hosts::kVersionData, "/v1/objects/" + sha1_hex(log_config) + "/client-1.12.xml", log_config);
  // ${path} is left for the launcher to replace with the place where it stored the configuration
  // file.
  document["logging"] = {{"client",
                          {{"argument", "-Dlog4j.configurationFile=${path}"},
                           {"type", "log4j2-xml"},
                           {"file", {{"id", "client-1.12.xml"}, {"sha1", logging.sha1}, {"size", log_config.size()}, {"url", logging.url}}}}}};

  Json objects = Json::object();
  for (int i = 0; i < 4; ++i) {
    // The index name's length shifts the second argument so that two indexes don't share bodies:
    // "5" gives 91 to 94 and "1.12" gives 94 to 97. Where both use 94, the first argument differs
    // (1600 against 700).
    const std::string body = generated_body(700 + 300 * i, 90 + i + static_cast<int>(asset_index.size()));
    const std::string hash = sha1_hex(body);
    // Assets are addressed by content: the first two hex digits of the hash form the directory and
    // the full hash is the file name. The readable name appears only as a key in the index.
    serve_file(hosts::kResources, "/" + hash.substr(0, 2) + "/" + hash, body);
    objects["minecraft/sounds/" + asset_index + "-" + std::to_string(i) + ".ogg"] = {{"hash", hash}, {"size", body.size()}};
  }
  // Dumped once and reused, so the digest, the size and the served bytes all describe the same
  // text.
  const std::string index = Json{{"objects", objects}}.dump();
  const auto served_index = serve_file(hosts::kVersionMeta, "/v1/packages/" + sha1_hex(index) + "/" + asset_index + ".json", index);
  document["assetIndex"] = {{"id", asset_index}, {"sha1", served_index.sha1}, {"size", index.size()},
                            {"totalSize", 4000}, {"url", served_index.url}};
  return document;
}

// Adds a version with the structured "arguments" form and natives listed as ordinary libraries
// with rules. `component` is written as given, so it must be one the constructor registers or one
// added through add_java_component(). The returned JSON equals what was served; changing it has no
// effect until it is passed to replace_version().
Json OfficialFakes::add_modern_version(const std::string& id, const std::string& component, int major) {
  Json document = common_parts(id, "5");
  document["javaVersion"] = {{"component", component}, {"majorVersion", major}};
  // On 64-bit Linux the first three libraries apply and are served; the macOS and 32-bit Windows
  // ones are listed with real digests but not served. Each call appends the three served paths to
  // library_paths_ again, so adding two modern versions leaves duplicates there.
  document["libraries"] = Json::array({
      library("com.mojang:logging:1.1.1", "com/mojang/logging/1.1.1/logging-1.1.1.jar", small_jar("logging")),
      library("org.lwjgl:lwjgl:3.3.1", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", small_jar("lwjgl")),
      library("org.lwjgl:lwjgl:3.3.1:natives-linux", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar",
              small_jar("lwjgl-natives-linux"), os_rule("linux")),
      library("org.lwjgl:lwjgl:3.3.1:natives-macos", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-macos.jar",
              small_jar("lwjgl-natives-macos"), os_rule("osx"), false),
      library("org.lwjgl:lwjgl:3.3.1:natives-windows-x86", "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows-x86.jar",
              small_jar("lwjgl-natives-windows-x86"),
              Json::array({{{"action", "allow"}, {"os", {{"name", "windows"}, {"arch", "x86"}}}}}), false),
  });
  const Json game_texts = {"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir",
                           "${game_directory}", "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}",
                           "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}", "--clientId", "${clientid}",
                           "--xuid", "${auth_xuid}", "--userType", "${user_type}", "--versionType", "${version_type}"};
  Json game = game_texts;
  // These three entries depend on launcher features and must be dropped when the feature is off.
  // "value" is a plain string here and an array in the next two, so a reader has to accept both
  // shapes.
  game.push_back({{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}}, {"value", "--demo"}});
  game.push_back({{"rules", {{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}}},
                  {"value", {"--width", "${resolution_width}", "--height", "${resolution_height}"}}});
  game.push_back({{"rules", {{{"action", "allow"}, {"features", {{"has_quick_plays_support", true}}}}}},
                  {"value", {"--quickPlayPath", "${quickPlayPath}"}}});
  // On 64-bit Linux none of the three conditional entries applies, which leaves the eight plain
  // strings. "-cp" and "${classpath}" are separate elements and must stay separate arguments.
  Json jvm = Json::array({
      {{"rules", os_rule("osx")}, {"value", {"-XstartOnFirstThread"}}},
      {{"rules", os_rule("windows")}, {"value", "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump"}},
      {{"rules", {{{"action", "allow"}, {"os", {{"arch", "x86"}}}}}}, {"value", "-Xss1M"}},
      "-Djava.library.path=${natives_directory}", "-Djna.tmpdir=${natives_directory}",
      "-Dorg.lwjgl.system.SharedLibraryExtractPath=${natives_directory}", "-Dio.netty.native.workdir=${natives_directory}",
      "-Dminecraft.launcher.brand=${launcher_name}", "-Dminecraft.launcher.version=${launcher_version}", "-cp", "${classpath}",
  });
  document["arguments"] = {{"game", game}, {"jvm", jvm}};
  const std::string body = document.dump(2);
  // An id added twice keeps the later document. The address holds the digest of the body, so
  // changed content also gets a new address.
  versions_[id] = serve_file(hosts::kVersionMeta, "/v1/packages/" + sha1_hex(body) + "/" + id + ".json", body);
  return document;
}

// Adds a version in the older form: one flat argument string, natives as classifiers of a library,
// and the jre-legacy component that the constructor registers.
Json OfficialFakes::add_legacy_version(const std::string& id) {
  Json document = common_parts(id, "1.12");
  document["javaVersion"] = {{"component", "jre-legacy"}, {"majorVersion", 8}};
  // Holds two native libraries to unpack and a META-INF entry that the "extract" exclusion below
  // tells the launcher to leave out.
  const std::string natives = zip_archive({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                                           {"liblwjgl64.so", "native library bytes"},
                                           {"libopenal64.so", "another native library"}});
  const std::string natives_path = "org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-linux.jar";
  // Served directly and not through library(), so this archive does not appear in library_paths_.
  serve_file(hosts::kLibraries, "/" + natives_path, natives);
  // Describes a file without serving it. The Linux archive is served above; the osx and windows
  // entries have correct digests but no file behind them.
  auto classifier = [&](const std::string& path, const std::string& body) {
    return Json{{"path", path}, {"sha1", sha1_hex(body)}, {"size", body.size()}, {"url", https(hosts::kLibraries, "/" + path)}};
  };
  // The second library's rules are read in order and the last match wins: Linux matches just the
  // general allow and keeps it, while osx matches the later disallow too and leaves it out. The
  // third has no "artifact", so it adds natives but no jar to the classpath.
  document["libraries"] = Json::array({
      library("com.mojang:patchy:1.3.9", "com/mojang/patchy/1.3.9/patchy-1.3.9.jar", small_jar("patchy")),
      library("org.lwjgl.lwjgl:lwjgl:2.9.4", "org/lwjgl/lwjgl/lwjgl/2.9.4/lwjgl-2.9.4.jar", small_jar("lwjgl2"),
              Json::array({{{"action", "allow"}}, {{"action", "disallow"}, {"os", {{"name", "osx"}}}}})),
      {{"name", "org.lwjgl.lwjgl:lwjgl-platform:2.9.4"},
       {"extract", {{"exclude", {"META-INF/"}}}},
       {"natives", {{"linux", "natives-linux"}, {"osx", "natives-osx"}, {"windows", "natives-windows"}}},
       {"downloads",
        {{"classifiers",
          {{"natives-linux", classifier(natives_path, natives)},
           {"natives-osx", classifier("org/lwjgl/osx.jar", "osx")},
           {"natives-windows", classifier("org/lwjgl/windows.jar", "windows")}}}}}},
  });
  // A single string to be split at spaces. This form carries no JVM arguments, so the launcher has
  // to supply the classpath and natives directory options itself.
  document["minecraftArguments"] =
      "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir ${assets_root} "
      "--assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} --userType ${user_type} "
      "--versionType ${version_type}";
  const std::string body = document.dump(2);
  versions_[id] = serve_file(hosts::kVersionMeta, "/v1/packages/" + sha1_hex(body) + "/" + id + ".json", body);
  return document;
}

// Serves any text as the version's document, valid JSON or not, and publishes at once. With an
// empty `sha1` the list gives the body's real digest; otherwise it gives `sha1`, which lets a test
// announce a digest that the download does not match.
void OfficialFakes::replace_version(const std::string& id, std::string body, std::string sha1) {
  const std::string digest = sha1_hex(body);
  versions_[id] = serve_file(hosts::kVersionMeta, "/v1/packages/" + digest + "/" + id + ".json", std::move(body));
  // Must follow the assignment above, which would overwrite it, and come before publish(), which
  // copies it into the list. The address keeps the real digest either way.
  if (!sha1.empty()) versions_[id].sha1 = sha1;
  publish();
}

void OfficialFakes::add_java_component(const std::string& component, const std::string& release, json::Json extra) {
  // Passing false selects the modern layout, and with it the catalogue version name "17.0.8",
  // whatever `release` says.
  serve_java_component(component, release, false, std::move(extra));
}

// Serves the files of one Java component and then the manifest listing them, and records the
// manifest under the component's name. Registering a name again replaces its record, so a test can
// override the constructor's defaults before publish().
void OfficialFakes::serve_java_component(const std::string& component, const std::string& release, bool legacy,
                                         json::Json extra) {
  Json files = Json::object();
  auto add_file = [&](const std::string& path, const std::string& body, bool executable) {
    // files.size() is read before this file's own entry is inserted, so the number counts the
    // entries already there: with "bin" present, bin/java of java-runtime-gamma ends in
    // "java-runtime-gamma-1" and release in "-2".
    const auto served = serve_file(hosts::kVersionData, "/v1/objects/" + sha1_hex(body) + "/" + component + "-" +
                                                            std::to_string(files.size()), body);
    // The raw download is the usable one. The lzma entry has a made-up digest and no file is
    // served at its address.
    files[path] = {{"type", "file"},
                   {"executable", executable},
                   {"downloads",
                    {{"raw", {{"sha1", served.sha1}, {"size", body.size()}, {"url", served.url}}},
                     {"lzma", {{"sha1", std::string(40, 'a')}, {"size", 3}, {"url", served.url + ".lzma"}}}}}};
  };
  files["bin"] = {{"type", "directory"}};
  // The fake runtime hands over to the real Java at java_ with its arguments unchanged; exec keeps
  // the same process, so signals and the exit status are Java's own. The path stands in single
  // quotes and so must not contain one.
  add_file("bin/java", "#!/bin/sh\nexec '" + java_.string() + "' \"$@\"\n", true);
  add_file("release", release, false);
  add_file("lib/modules", generated_body(3000, legacy ? 3 : 4), false);
  if (legacy) {
    add_file("bin/jcontrol", "#!/bin/sh\nexit 0\n", true);
    // A link target is relative to the link's own directory, so this one leads to bin/jcontrol.
    files["bin/ControlPanel"] = {{"type", "link"}, {"target", "jcontrol"}};
  } else {
    files["legal"] = {{"type", "directory"}};
    files["legal/java.base"] = {{"type", "directory"}};
    add_file("legal/java.base/ASSEMBLY_EXCEPTION", "assembly exception text", false);
    files["legal/java.xml"] = {{"type", "directory"}};
    // Climbs out of legal/java.xml and resolves to legal/java.base/ASSEMBLY_EXCEPTION, which
    // covers targets with ".." that still stay inside the runtime.
    files["legal/java.xml/ASSEMBLY_EXCEPTION"] = {{"type", "link"}, {"target", "../java.base/ASSEMBLY_EXCEPTION"}};
  }
  // Applied last so that `extra` can replace a standard entry such as "release" as well as add new
  // ones. Entries are copied as they are, and any file they point to has to be served by the test.
  for (auto& [name, entry] : extra.items()) files[name] = entry;
  const std::string manifest = Json{{"files", files}}.dump();
  const auto served = serve_file(hosts::kVersionMeta, "/v1/packages/" + sha1_hex(manifest) + "/manifest.json", manifest);
  catalogue_components_[component] = Json::array(
      {{{"availability", {{"group", 1}, {"progress", 100}}},
        {"manifest", {{"sha1", served.sha1}, {"size", manifest.size()}, {"url", served.url}}},
        {"version", {{"name", legacy ? "8u51" : "17.0.8"}, {"released", "2023-07-18T00:00:00+00:00"}}}}});
}

// Rebuilds both lists in full from the recorded state, so it can be called again after each
// change.
void OfficialFakes::publish() {
  Json list = Json::array();
  for (const auto& [id, served] : versions_)
    list.push_back({{"id", id}, {"type", "release"}, {"url", served.url}, {"sha1", served.sha1}, {"complianceLevel", 1},
                    {"time", "2024-01-01T00:00:00+00:00"}, {"releaseTime", "2023-06-12T13:25:51+00:00"}});
  // "latest" names 1.20.1 whatever has been added, so a test that follows it must add that
  // version.
  serve_file(hosts::kVersionMeta, std::string(kVersionManifestPath),
             Json{{"latest", {{"release", "1.20.1"}, {"snapshot", "1.20.1"}}}, {"versions", list}}.dump());
  // Components for other systems are present with no builds, the shape a reader meets when a
  // runtime is not offered for a platform.
  Json catalogue = {{"gamecore", Json::object()},
                    {"linux", catalogue_components_},
                    {"mac-os", {{"java-runtime-gamma", Json::array()}}},
                    {"windows-x64", {{"java-runtime-gamma", Json::array()}}}};
  // Changes the catalogue's copy and not catalogue_components_. It also empties a component
  // registered under this name, so tests need another name for one they want to install.
  catalogue["linux"]["java-runtime-alpha"] = Json::array();
  serve_file(hosts::kVersionMeta, std::string(kJavaRuntimeCataloguePath), catalogue.dump());
}

// Serves the loader list, profiles and jars for one game version. The game version itself has to
// be added separately, since the profiles inherit from it. With no loaders the list is an empty
// array, though the two shared libraries are still served.
void OfficialFakes::add_fabric_loaders(const std::string& minecraft, const std::vector<std::pair<std::string, bool>>& loaders) {
  Json list = Json::array();
  const std::string asm_body = small_jar("asm");
  const std::string asm_path = "org/ow2/asm/asm/9.7.1/asm-9.7.1.jar";
  serve_file(hosts::kFabricMaven, "/" + asm_path, asm_body);
  const std::string intermediary = small_jar("intermediary-" + minecraft);
  const std::string intermediary_path = "net/fabricmc/intermediary/" + minecraft + "/intermediary-" + minecraft + ".jar";
  serve_file(hosts::kFabricMaven, "/" + intermediary_path, intermediary);
  // This checksum file has the "digest, two spaces, file name" form, while the loader's below is
  // the bare digest, so a reader has to take the first word of either.
  serve_file(hosts::kFabricMaven, "/" + intermediary_path + ".sha1",
             sha1_hex(intermediary) + "  intermediary-" + minecraft + ".jar\n");
  library_paths_.push_back(asm_path);
  library_paths_.push_back(intermediary_path);
  for (const auto& [version, stable] : loaders) {
    list.push_back({{"loader", {{"separator", "."}, {"build", 1}, {"maven", "net.fabricmc:fabric-loader:" + version},
                                {"version", version}, {"stable", stable}}},
                    {"intermediary", {{"maven", "net.fabricmc:intermediary:" + minecraft}, {"version", minecraft}, {"stable", true}}}});
    // KnotClient.class is the compiled test class and the profile's main class, so a launched game
    // really starts from this jar.
    const std::string loader = zip_archive({{"net/fabricmc/loader/impl/launch/knot/KnotClient.class",
                                             read_file(classes_ / "net/fabricmc/loader/impl/launch/knot/KnotClient.class")}});
    const std::string loader_path = "net/fabricmc/fabric-loader/" + version + "/fabric-loader-" + version + ".jar";
    serve_file(hosts::kFabricMaven, "/" + loader_path, loader);
    serve_file(hosts::kFabricMaven, "/" + loader_path + ".sha1", sha1_hex(loader));
    library_paths_.push_back(loader_path);
    // The libraries give Maven coordinates and a repository but no path, so the launcher derives
    // it: net.fabricmc:fabric-loader:0.16.10 becomes
    // net/fabricmc/fabric-loader/0.16.10/fabric-loader-0.16.10.jar. Only asm carries its digest
    // here; the other two rely on their .sha1 files. The repeated slashes after one repository
    // must not end up in the request, and the spaces in the JVM argument must not split it.
    const Json profile = {
        {"id", "fabric-loader-" + version + "-" + minecraft},
        {"inheritsFrom", minecraft},
        {"releaseTime", "2025-01-01T00:00:00+0000"},
        {"time", "2025-01-01T00:00:00+0000"},
        {"type", "release"},
        {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
        {"arguments", {{"game", Json::array()}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}},
        {"libraries",
         {{{"name", "org.ow2.asm:asm:9.7.1"}, {"url", "https://maven.fabricmc.net/"}, {"sha1", sha1_hex(asm_body)},
           {"size", asm_body.size()}, {"md5", "x"}},
          {{"name", "net.fabricmc:intermediary:" + minecraft}, {"url", "https://maven.fabricmc.net/"}},
          {{"name", "net.fabricmc:fabric-loader:" + version}, {"url", "https://maven.fabricmc.net///"}}}},
    };
    serve_file(hosts::kFabricMeta, "/v2/versions/loader/" + minecraft + "/" + version + "/profile/json", profile.dump());
  }
  // Served after the loop, when the list holds every loader in the order given.
  serve_file(hosts::kFabricMeta, "/v2/versions/loader/" + minecraft, list.dump());
}

}  // namespace velmora::test
