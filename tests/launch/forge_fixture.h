#pragma once
// A launch fixture with a "forge" 1.20.1 instance "alpha" and a "neoforge" 1.21.1 instance "beta",
// the official fakes, and a Forge installer shaped like the real 1.20.1 one.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "launch_fixture.h"
#include "runtime/loader_installer.h"
#include "runtime/runtime_hosts.h"
#include "support/loader_fakes.h"
#include "support/official_fakes.h"
#include "util/json_parse.h"

namespace velmora::test {

namespace hosts = velmora::runtime_hosts;

constexpr const char* kForgeVersion = "1.20.1-47.4.28";  // the loader catalogue's Forge release for 1.20.1
constexpr const char* kNeoForgeVersion = "21.1.264";     // and NeoForge's for 1.21.1
constexpr const char* kLegacyVersion = "1.7.10-10.13.4.1614-1.7.10";

// The ignore list of the real Forge 1.20.1 profile.
constexpr const char* kIgnoreList =
    "-DignoreList=bootstraplauncher,securejarhandler,asm-commons,asm-util,asm-analysis,asm-tree,asm,JarJarFileSystems,"
    "client-extra,fmlcore,javafmllanguage,lowcodelanguage,mclanguage,forge-,${version_name}.jar";

inline Profile loader_profile(const std::string& id, const std::string& runtime, const std::string& version) {
  Profile p = native_profile(id);
  p.runtime = runtime;
  p.version = version;
  return p;
}

inline std::size_t line_count(const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) return 0;
  const std::string text = read_file(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class ForgeLaunch : public LaunchFixture {
 protected:
  void SetUp() override {
    DistributionFixture::SetUp();
    Settings settings = default_settings();
    settings.profiles = {loader_profile("alpha", "forge", "1.20.1"), loader_profile("beta", "neoforge", "1.21.1")};
    settings.activeProfile = "alpha";
    settings.postLaunchAction = "stay";
    settings.allowMultipleInstances = true;
    start(std::move(settings));
  }

  // The path of a coordinate in a Maven layout.
  static std::string maven_path(const std::string& coordinate) { return *maven_artifact_path(coordinate); }
  std::filesystem::path loader_folder(const std::string& name) const { return data() / "loader-runtimes" / name; }
  std::string game_log(const std::string& id) const { return read_file(data() / "instances" / id / "launcher.log"); }
  std::size_t loader_requests(RuntimeService which) { return runtime.service(which).requests().size(); }
  void expect_launch(const std::string& id) {
    auto answer = launch(id);
    std::string seen;
    for (auto which : {RuntimeService::official, RuntimeService::forge, RuntimeService::neoforge})
      for (const auto& r : runtime.service(which).requests()) seen += r.host + r.path + "\n";
    ASSERT_TRUE(answer.ok()) << answer.error().message << "\n" << seen;
    ASSERT_TRUE(wait_until([&] { return game_log(id).find("fake game standard output") != std::string::npos; }))
        << game_log(id);
  }
  std::vector<std::string> messages_since(std::size_t first) const {
    std::vector<std::string> out;
    const auto events = progress_events();
    for (std::size_t i = first; i < events.size(); ++i) out.push_back(events[i]["message"].get<std::string>());
    return out;
  }

  // A Forge 1.20.1 installer shaped like the real one: its launch library, a library that
  // replaces an official one of the same group and artifact, its own tool library, the patched
  // client it produces and the real ignore list.
  FakeInstaller forge_installer() {
    FakeInstaller fake("1.20.1", "1.20.1-forge-47.4.28", "cpw.mods.bootstraplauncher.BootstrapLauncher");
    fake.add_library("cpw.mods:bootstraplauncher:1.1.2", "cpw/mods/bootstraplauncher/1.1.2/bootstraplauncher-1.1.2.jar",
                     zip_archive({test_class("cpw/mods/bootstraplauncher/BootstrapLauncher")}));
    fake.add_library("com.mojang:logging:1.2.0", "com/mojang/logging/1.2.0/logging-1.2.0.jar", generated_body(3000, 7));
    fake.versionJson["arguments"]["jvm"] = {"-Djava.net.preferIPv6Addresses=system", kIgnoreList,
                                            "-DlibraryDirectory=${library_directory}"};
    fake.versionJson["arguments"]["game"] = {"--launchTarget", "forgeclient", "--fml.forgeVersion", "47.4.28"};
    const std::string tools = generated_body(2000, 8);
    fake.maven["net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar"] = tools;
    fake.installProfile["libraries"].push_back(
        {{"name", "net.minecraftforge:installertools:1.3.0"},
         {"downloads",
          {{"artifact",
            {{"path", "net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar"}, {"sha1", sha1_hex(tools)},
             {"url", "https://maven.minecraftforge.net/net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar"}}}}}});
    fake.maven["net/minecraftforge/forge/1.20.1-47.4.28/forge-1.20.1-47.4.28-client.jar"] = generated_body(5000, 9);
    fake.installProfile["data"]["PATCHED"] = {{"client", "[net.minecraftforge:forge:1.20.1-47.4.28:client]"},
                                             {"server", "[net.minecraftforge:forge:1.20.1-47.4.28:server]"}};
    return fake;
  }

  // Publishes the official 1.20.1 client and the installer of the catalogue's Forge release;
  // answers the loader runtime folder.
  std::filesystem::path serve_forge(const FakeInstaller& installer) {
    official.add_modern_version("1.20.1");
    official.publish();
    serve_installer(runtime, "forge", kForgeVersion, installer.jar());
    return loader_folder(std::string("forge-") + kForgeVersion);
  }
  std::string launch_error(const std::string& id) {
    auto answer = launch(id);
    return answer.ok() ? std::string("launched") : answer.error().message;
  }

  OfficialFakes official{runtime, VELMORA_JAVA, VELMORA_TEST_JAVA_DIR};
};

}  // namespace velmora::test
