// Forge and NeoForge instances through the launch command: the official client from the fakes,
// the loader installed by a fake installer that the real Java runs, and the fake game started
// through the instance guard with the loader's main class.
#include <gtest/gtest.h>

#include "forge_fixture.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

// Three launches share one loader folder, and the lines of runs.txt tell them apart: 1 after the
// first, still 1 after the second, 2 once an installed library was changed. line_count gives 0 for
// a missing file, so the first check also fails when the installer never ran.
TEST_F(ForgeLaunch, AForgeInstanceInstallsOnceThenStartsWithoutTheInstaller) {
  official.add_modern_version("1.20.1");
  official.publish();
  serve_installer(runtime, "forge", kForgeVersion, forge_installer().jar());
  const fs::path folder = loader_folder(std::string("forge-") + kForgeVersion);

  expect_launch("alpha");
  EXPECT_EQ(line_count(folder / "runs.txt"), 1u);
  auto messages = messages_since(0);
  EXPECT_NE(std::find(messages.begin(), messages.end(), std::string("Installing Forge ") + kForgeVersion), messages.end());
  EXPECT_NE(read_file(folder / "installer.log").find("Installed 1.20.1-forge-47.4.28"), std::string::npos);
  EXPECT_EQ(read_file(data() / "instances/alpha/loader-version.json"), std::string("\"") + kForgeVersion + "\"");
  // The record's keys are paths relative to the loader folder. The four looked up have different
  // origins: the version file, a launch library, a tool library of the install profile and the
  // client the installer produces.
  auto record = json::parse_value(read_file(folder / "verified-install.json"));
  ASSERT_TRUE(record.ok());
  for (const char* key : {"versions/1.20.1-forge-47.4.28/1.20.1-forge-47.4.28.json",
                          "libraries/cpw/mods/bootstraplauncher/1.1.2/bootstraplauncher-1.1.2.jar",
                          "libraries/net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar",
                          "libraries/net/minecraftforge/forge/1.20.1-47.4.28/forge-1.20.1-47.4.28-client.jar"})
    EXPECT_TRUE(record->contains(key)) << key;

  // The loader's class, its properties substituted, the client under the name its ignore list
  // gives, and the official logging library left out for the loader's own.
  const std::string log = game_log("alpha");
  EXPECT_NE(log.find("loader main cpw.mods.bootstraplauncher.BootstrapLauncher"), std::string::npos) << log;
  EXPECT_NE(log.find("ignoreList=bootstraplauncher,"), std::string::npos);
  // kIgnoreList ends in forge-,${version_name}.jar. The expected text shows that ${version_name}
  // became 1.20.1, not the loader's id 1.20.1-forge-47.4.28, and the newline pins it to the end of
  // the property.
  EXPECT_NE(log.find(",forge-,1.20.1.jar\n"), std::string::npos) << log;
  // The last ignore entry works by file name, so the client has to be passed as 1.20.1.jar; under
  // the name minecraft.jar the entry would not match it.
  EXPECT_NE(log.find((folder / "versions/1.20.1/1.20.1.jar").string()), std::string::npos);
  EXPECT_EQ(log.find("minecraft.jar"), std::string::npos);
  EXPECT_NE(log.find("logging-1.2.0.jar"), std::string::npos);
  EXPECT_EQ(log.find("logging-1.1.1.jar"), std::string::npos);
  EXPECT_NE(log.find("lwjgl-3.3.1.jar"), std::string::npos);

  // A second launch verifies what is installed: no installer run, no request to the maven.
  stop_game("alpha");
  // Events pile up over the whole test, so the count is taken just before the second launch;
  // messages_since(events) then leaves out the Installing message of the first.
  const std::size_t events = progress_events().size();
  const std::size_t forge_requests = loader_requests(RuntimeService::forge);
  expect_launch("alpha");
  EXPECT_EQ(line_count(folder / "runs.txt"), 1u);
  EXPECT_EQ(loader_requests(RuntimeService::forge), forge_requests);
  for (const auto& message : messages_since(events)) EXPECT_EQ(message.find("Installing"), std::string::npos);

  // A library changed after the installation makes the next launch run the installer again.
  stop_game("alpha");
  // The Forge request count must stay the same through this repair too, so the installer that runs
  // again is not fetched from the Forge service a second time.
  write_file(folder / "libraries/com/mojang/logging/1.2.0/logging-1.2.0.jar", "changed");
  expect_launch("alpha");
  EXPECT_EQ(line_count(folder / "runs.txt"), 2u);
  EXPECT_EQ(loader_requests(RuntimeService::forge), forge_requests);
}

// Unlike in the Forge case, the loader's own jar holds both the start class and
// net.minecraft.client.main.Main, so the game can start with no separate client jar.
TEST_F(ForgeLaunch, ANeoForgeInstanceStartsWithoutTheClientJarOnItsClassPath) {
  official.add_modern_version("1.21.1", "java-runtime-delta", 21);
  official.publish();
  FakeInstaller fake("1.21.1", "neoforge-21.1.264", "net.neoforged.fml.startup.Client");
  // The loader brings the game it patched.
  fake.add_library("net.neoforged.fancymodloader:loader:4.0.41",
                   "net/neoforged/fancymodloader/loader/4.0.41/loader-4.0.41.jar",
                   zip_archive({test_class("net/neoforged/fml/startup/Client"), test_class("net/minecraft/client/main/Main")}));
  fake.versionJson["arguments"]["game"] = {"--fml.neoForgeVersion", "21.1.264", "--fml.mcVersion", "1.21.1"};
  serve_installer(runtime, "neoforge", kNeoForgeVersion, fake.jar());

  expect_launch("beta");
  const fs::path folder = loader_folder(std::string("neoforge-") + kNeoForgeVersion);
  EXPECT_EQ(line_count(folder / "runs.txt"), 1u);
  const std::string log = game_log("beta");
  EXPECT_NE(log.find("loader main net.neoforged.fml.startup.Client"), std::string::npos) << log;
  EXPECT_EQ(log.find("minecraft.jar"), std::string::npos);
  EXPECT_EQ(log.find("1.21.1.jar"), std::string::npos);
  EXPECT_EQ(read_file(data() / "instances/beta/loader-version.json"), std::string("\"") + kNeoForgeVersion + "\"");

  stop_game("beta");
  const std::size_t requests = loader_requests(RuntimeService::neoforge);
  expect_launch("beta");
  EXPECT_EQ(line_count(folder / "runs.txt"), 1u);
  EXPECT_EQ(loader_requests(RuntimeService::neoforge), requests);
}

// This install profile carries its version inside, under versionInfo, and the launcher lays out
// the libraries itself: the universal jar comes out of the installer archive, the others from the
// library hosts. The missing installer.log is the evidence that no installer ran; the 1.20.1 test
// finds one there.
TEST_F(ForgeLaunch, AHistoricalForgeInstallerIsNeverRun) {
  {
    // The braces let go of the settings lock before the launch, which needs these settings too.
    // Index 0 is alpha, the first profile ForgeLaunch sets up.
    auto settings = store->settings.lock();
    (**settings).profiles[0] = loader_profile("alpha", "forge", "1.7.10");
  }
  official.add_legacy_version("1.7.10");
  official.publish();
  const std::string wrapper = zip_archive({test_class("net/minecraft/launchwrapper/Launch")});
  const std::string wrapper_path = maven_path("net.minecraft:launchwrapper:1.12");
  runtime.serve(hosts::kLibraries, "/" + wrapper_path, wrapper);
  // Two forms of checksum file are served: here the hash is followed by two spaces and a file
  // name, while patchy's below is the bare hash. The later check of legacy-checksums.json expects
  // the hash alone.
  runtime.serve(hosts::kLibraries, "/" + wrapper_path + ".sha1", sha1_hex(wrapper) + "  launchwrapper-1.12.jar\n");
  const std::string patchy = generated_body(1400, 13);
  const std::string patchy_path = maven_path("com.mojang:patchy:1.1");
  runtime.serve(hosts::kForgeMaven, "/" + patchy_path, patchy);
  runtime.serve(hosts::kForgeMaven, "/" + patchy_path + ".sha1", sha1_hex(patchy));

  // The libraries cover four cases: the Forge jar packed in the installer, one with no url, one
  // with a url of its own, and one with clientreq false, which must not reach the client's class
  // path.
  const nlohmann::json profile = {
      {"install",
       {{"profileName", "Forge"}, {"target", "1.7.10-Forge10.13.4.1614-1.7.10"}, {"minecraft", "1.7.10"},
        {"path", std::string("net.minecraftforge:forge:") + kLegacyVersion},
        {"filePath", std::string("forge-") + kLegacyVersion + "-universal.jar"}}},
      {"versionInfo",
       {{"id", "1.7.10-Forge10.13.4.1614-1.7.10"},
        {"inheritsFrom", "1.7.10"},
        {"mainClass", "net.minecraft.launchwrapper.Launch"},
        {"minecraftArguments",
         "--username ${auth_player_name} --version ${version_name} --gameDir ${game_directory} --assetsDir "
         "${assets_root} --assetIndex ${assets_index_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} "
         "--userProperties ${user_properties} --userType ${user_type} --tweakClass "
         "cpw.mods.fml.common.launcher.FMLTweaker"},
        {"libraries",
         nlohmann::json::array(
             {{{"name", std::string("net.minecraftforge:forge:") + kLegacyVersion},
               {"url", "http://files.minecraftforge.net/maven/"}},
              {{"name", "net.minecraft:launchwrapper:1.12"}},
              {{"name", "com.mojang:patchy:1.1"}, {"url", "http://files.minecraftforge.net/maven/"}},
              {{"name", "com.typesafe:config:1.2.1"}, {"url", "http://files.minecraftforge.net/maven/"},
               {"clientreq", false}, {"serverreq", true}}})}}}};
  const std::string universal = generated_body(4000, 14);
  serve_installer(runtime, "forge", kLegacyVersion,
                  zip_archive({{"install_profile.json", profile.dump(2)},
                          {std::string("forge-") + kLegacyVersion + "-universal.jar", universal}}));

  expect_launch("alpha");
  const fs::path folder = loader_folder(std::string("forge-") + kLegacyVersion);
  EXPECT_FALSE(fs::exists(folder / "installer.log"));
  // Inside the archive the jar has the suffix -universal, but it is stored at the Maven path of
  // its coordinate, where the suffix is gone. The bytes have to be those of the archive entry.
  EXPECT_EQ(read_file(folder / ("libraries/net/minecraftforge/forge/" + std::string(kLegacyVersion) + "/forge-" +
                                kLegacyVersion + ".jar")),
            universal);
  const std::string log = game_log("alpha");
  EXPECT_NE(log.find("loader main net.minecraft.launchwrapper.Launch"), std::string::npos) << log;
  EXPECT_NE(log.find("patchy-1.1.jar"), std::string::npos);
  // The loader's patchy 1.1 takes the place of the official 1.3.9 although its number is lower:
  // being named by the loader decides, not the newer version.
  EXPECT_EQ(log.find("patchy-1.3.9.jar"), std::string::npos);
  EXPECT_NE(log.find("lwjgl-2.9.4.jar"), std::string::npos);
  EXPECT_EQ(log.find("config-1.2.1.jar"), std::string::npos);
  EXPECT_NE(log.find("minecraft.jar"), std::string::npos);
  auto checksums = json::parse_value(read_file(folder / "legacy-checksums.json"));
  ASSERT_TRUE(checksums.ok());
  EXPECT_EQ((*checksums)["net.minecraft:launchwrapper:1.12"], sha1_hex(wrapper));
  EXPECT_EQ(runtime.service(RuntimeService::forge).count("GET", std::string(hosts::kForgeMaven), "/" + patchy_path), 1u);

  // The second launch looks nothing up again.
  stop_game("alpha");
  // From here on this local count hides the fixture member official, so the fakes can no longer be
  // reached by that name in this test.
  const std::size_t official = runtime.service(RuntimeService::official).requests().size();
  const std::size_t forge = loader_requests(RuntimeService::forge);
  expect_launch("alpha");
  EXPECT_EQ(runtime.service(RuntimeService::official).requests().size(), official);
  EXPECT_EQ(loader_requests(RuntimeService::forge), forge);
}

}  // namespace
}  // namespace velmora::test
