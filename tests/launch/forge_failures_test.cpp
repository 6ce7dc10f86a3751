// What a Forge or NeoForge launch refuses, and the states a failure leaves for the next launch.
#include <gtest/gtest.h>

#include "forge_fixture.h"
#include "platform/file_lock.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

TEST_F(ForgeLaunch, AnInstallerThatFailsItsChecksIsNeverRun) {
  FakeInstaller fake = forge_installer();
  fake.versionJson["mainClass"] = "net.minecraft.client.main.Main";
  const fs::path folder = serve_forge(fake);
  EXPECT_EQ(launch_error("alpha"), "Official installer does not match this Minecraft instance.");
  EXPECT_EQ(line_count(folder / "runs.txt"), 0u);
  EXPECT_FALSE(fs::exists(data() / "instances/alpha/loader-version.json"));

  // An installer whose published digest differs is not even read.
  fs::remove_all(folder);
  runtime.serve(hosts::kForgeMaven,
                "/net/minecraftforge/forge/" + std::string(kForgeVersion) + "/forge-" + kForgeVersion + "-installer.jar.sha1",
                std::string(40, 'a'));
  EXPECT_EQ(launch_error("alpha"), "Runtime file integrity check failed.");
  EXPECT_FALSE(fs::exists(folder / "installer.jar"));
}

TEST_F(ForgeLaunch, AFailedInstallerRunLeavesNoRecordAndRunsAgainNextTime) {
  FakeInstaller fake = forge_installer();
  fake.mode = "fail";
  const fs::path folder = serve_forge(fake);
  EXPECT_EQ(launch_error("alpha"), "Loader installation failed. Details: " + (folder / "installer.log").string());
  EXPECT_NE(read_file(folder / "installer.log").find("Processor failed"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "verified-install.json"));
  EXPECT_FALSE(fs::exists(data() / "instances/alpha/loader-version.json"));

  fake.mode = "differ";
  serve_installer(runtime, "forge", kForgeVersion, fake.jar());
  fs::remove(folder / "installer.sha1");
  EXPECT_EQ(launch_error("alpha"), "Installed loader profile differs from the verified installer.");
  EXPECT_EQ(line_count(folder / "runs.txt"), 2u);
}

TEST_F(ForgeLaunch, TheRecordAndPinWaitForTheLoaderArguments) {
  struct Case {
    nlohmann::json jvm;
    std::string error;
  } cases[] = {
      {{"-Djna.tmpdir=${natives_directory}"}, "Unsupported loader argument."},
      {{"-javaagent:/tmp/agent.jar"}, "The game's metadata asks for the Java option -javaagent, which the launcher does not allow."},
      {{"-XX:OnOutOfMemoryError=sh -c reboot"},
       "The game's metadata asks for the Java option -XX:OnOutOfMemoryError, which the launcher does not allow."},
  };
  official.add_modern_version("1.20.1");
  official.publish();
  const fs::path folder = loader_folder(std::string("forge-") + kForgeVersion);
  std::size_t runs = 0;
  for (const auto& c : cases) {
    FakeInstaller fake = forge_installer();
    fake.versionJson["arguments"]["jvm"] = c.jvm;
    serve_installer(runtime, "forge", kForgeVersion, fake.jar());
    fs::remove(folder / "installer.sha1");
    EXPECT_EQ(launch_error("alpha"), c.error);
    EXPECT_EQ(line_count(folder / "runs.txt"), ++runs) << "the installer runs again while nothing is recorded";
    EXPECT_FALSE(fs::exists(folder / "verified-install.json"));
    EXPECT_FALSE(fs::exists(data() / "instances/alpha/loader-version.json"));
  }
}

TEST_F(ForgeLaunch, PinsLocksAndDamagedCachesAreHandled) {
  const fs::path folder = serve_forge(forge_installer());
  write_file(data() / "instances/alpha/loader-version.json", "\"1.19.2-43.3.0\"");
  EXPECT_EQ(launch_error("alpha"), "Saved loader version does not match this instance.");
  write_file(data() / "instances/alpha/loader-version.json", "[\"1.19.2-43.3.0\"]");  // not a pin: the catalogue decides

  fs::create_directories(folder);
  {
    auto held = platform::try_lock_file(folder / ".prepare.lock");
    ASSERT_TRUE(held.ok() && held->has_value());
    EXPECT_EQ(launch_error("alpha"), "Another launcher is installing this loader. Try again shortly.");
  }
  write_file(folder / "installer.sha1", "not a digest");
  expect_launch("alpha");
  EXPECT_EQ(read_file(folder / "installer.sha1"), sha1_hex(read_file(folder / "installer.jar")));
  EXPECT_EQ(read_file(data() / "instances/alpha/loader-version.json"), std::string("\"") + kForgeVersion + "\"");

  // A client jar copy cut short is copied again before the game uses it.
  stop_game("alpha");
  const fs::path staged = folder / "versions/1.20.1/1.20.1.jar";
  fs::resize_file(staged, fs::file_size(staged) / 2);
  expect_launch("alpha");
  EXPECT_EQ(read_file(staged), read_file(data() / "minecraft-runtimes/1.20.1/minecraft.jar"));
  EXPECT_EQ(line_count(folder / "runs.txt"), 1u);
}

TEST_F(ForgeLaunch, InstallerLibrariesWithoutADigestAreCheckedAgainstTheirMaven) {
  FakeInstaller fake = forge_installer();
  auto& tools = fake.installProfile["libraries"][0]["downloads"]["artifact"];
  const std::string body = fake.maven.at(tools["path"].get<std::string>());
  tools["sha1"] = "";
  const std::string digest_path = "/" + tools["url"].get<std::string>().substr(std::string("https://maven.minecraftforge.net/").size()) + ".sha1";
  runtime.serve(hosts::kForgeMaven, digest_path, std::string(40, 'b'));
  const fs::path folder = serve_forge(fake);
  EXPECT_EQ(launch_error("alpha"),
            "Installed net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar failed verification.");

  runtime.serve(hosts::kForgeMaven, digest_path, sha1_hex(body) + "\n");
  expect_launch("alpha");
  stop_game("alpha");
  const auto asked = runtime.service(RuntimeService::forge).count("GET", std::string(hosts::kForgeMaven), digest_path);
  expect_launch("alpha");
  EXPECT_EQ(runtime.service(RuntimeService::forge).count("GET", std::string(hosts::kForgeMaven), digest_path), asked);
}

TEST_F(ForgeLaunch, AHistoricalInstallerIsRefusedForNeoForge) {
  official.add_modern_version("1.21.1", "java-runtime-delta", 21);
  official.publish();
  const nlohmann::json profile = {
      {"install", {{"minecraft", "1.21.1"}, {"path", "net.neoforged:neoforge:21.1.264"}, {"filePath", "universal.jar"}}},
      {"versionInfo",
       {{"inheritsFrom", "1.21.1"}, {"mainClass", "net.minecraft.launchwrapper.Launch"}, {"libraries", nlohmann::json::array()}}}};
  serve_installer(runtime, "neoforge", kNeoForgeVersion,
                  zip_archive({{"install_profile.json", profile.dump()}, {"universal.jar", "x"}}));
  EXPECT_EQ(launch_error("beta"), "Legacy Forge installer does not match the selected Minecraft version.");
}

}  // namespace
}  // namespace velmora::test
