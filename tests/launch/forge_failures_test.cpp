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
  // The installer adds a line to runs.txt on each run, so zero lines show that the mismatch was
  // found from the archive's contents before its code was started.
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
  // verified-install.json is what lets a later launch skip the installer, so a failed run must not
  // write it. Without it the installer runs again, as the count of 2 at the end shows.
  EXPECT_FALSE(fs::exists(folder / "verified-install.json"));
  EXPECT_FALSE(fs::exists(data() / "instances/alpha/loader-version.json"));

  fake.mode = "differ";
  serve_installer(runtime, "forge", kForgeVersion, fake.jar());
  // The stored digest belongs to the previous jar. If it stayed, the launcher could keep using
  // that installer and not fetch the new one.
  fs::remove(folder / "installer.sha1");
  EXPECT_EQ(launch_error("alpha"), "Installed loader profile differs from the verified installer.");
  EXPECT_EQ(line_count(folder / "runs.txt"), 2u);
}

// Each installer runs to its end, and the loader's arguments are judged afterwards. Were the
// record or the pin written before that, the next launch could skip the installer and build on a
// loader that was refused.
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
  // A pin is a JSON string naming the loader version. This one is for Minecraft 1.19.2 while the
  // instance uses 1.20.1, so the launch stops instead of switching loaders. The array written next
  // holds the same version but is no string, so it is ignored.
  write_file(data() / "instances/alpha/loader-version.json", "\"1.19.2-43.3.0\"");
  EXPECT_EQ(launch_error("alpha"), "Saved loader version does not match this instance.");
  write_file(data() / "instances/alpha/loader-version.json", "[\"1.19.2-43.3.0\"]");  // not a pin: the catalogue decides

  fs::create_directories(folder);
  {
    auto held = platform::try_lock_file(folder / ".prepare.lock");
    ASSERT_TRUE(held.ok() && held->has_value());
    EXPECT_EQ(launch_error("alpha"), "Another launcher is installing this loader. Try again shortly.");
  }
  // Text that is not a digest cannot vouch for the installer, so it has to be replaced; after the
  // launch the file must match the stored jar.
  write_file(folder / "installer.sha1", "not a digest");
  expect_launch("alpha");
  EXPECT_EQ(read_file(folder / "installer.sha1"), sha1_hex(read_file(folder / "installer.jar")));
  EXPECT_EQ(read_file(data() / "instances/alpha/loader-version.json"), std::string("\"") + kForgeVersion + "\"");

  // A client jar copy cut short is copied again before the game uses it.
  stop_game("alpha");
  const fs::path staged = folder / "versions/1.20.1/1.20.1.jar";
  // Half a file has the right name but the wrong length and digest. It is copied again from the
  // version cache, and the run count below stays at 1, so the repair does not need the installer.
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
  // Turns the library's address into the path its checksum is served under: the scheme and host
  // are cut off by their length, a slash is put back and .sha1 is added, so a/b.jar on that host
  // gives /a/b.jar.sha1.
  const std::string digest_path = "/" + tools["url"].get<std::string>().substr(std::string("https://maven.minecraftforge.net/").size()) + ".sha1";
  runtime.serve(hosts::kForgeMaven, digest_path, std::string(40, 'b'));
  const fs::path folder = serve_forge(fake);
  EXPECT_EQ(launch_error("alpha"),
            "Installed net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar failed verification.");

  // The line break after the digest must not count as part of it, as checksum files may end with
  // one.
  runtime.serve(hosts::kForgeMaven, digest_path, sha1_hex(body) + "\n");
  expect_launch("alpha");
  stop_game("alpha");
  // Counted after a successful launch, so the next one can show that the verified digest is
  // remembered and not asked for again.
  const auto asked = runtime.service(RuntimeService::forge).count("GET", std::string(hosts::kForgeMaven), digest_path);
  expect_launch("alpha");
  EXPECT_EQ(runtime.service(RuntimeService::forge).count("GET", std::string(hosts::kForgeMaven), digest_path), asked);
}

TEST_F(ForgeLaunch, AHistoricalInstallerIsRefusedForNeoForge) {
  official.add_modern_version("1.21.1", "java-runtime-delta", 21);
  official.publish();
  // This layout, with the sections install and versionInfo, belongs to old Forge installers. Its
  // Minecraft version is the right one, 1.21.1, and it is still refused for a NeoForge instance.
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

namespace velmora::test {
namespace {

TEST_F(ForgeLaunch, HistoricalLibraryAddressesAndChecksums) {
  {
    // The block ends the lock on the settings before the launches below, which have to see the
    // changed profile.
    auto settings = store->settings.lock();
    (**settings).profiles[0] = loader_profile("alpha", "forge", "1.7.10");
  }
  official.add_legacy_version("1.7.10");
  official.publish();
  const std::string wrapper = zip_archive({test_class("net/minecraft/launchwrapper/Launch")});
  const std::string wrapper_path = *maven_artifact_path("net.minecraft:launchwrapper:1.12");
  const std::string fml = generated_body(900, 21);
  const std::string fml_path = *maven_artifact_path("a.b:fml:1.0");
  // fml is served with a checksum file and the wrapper without one, so the wrapper has to be
  // verified by the checksum inside the profile.
  runtime.serve(hosts::kForgeMaven, "/" + fml_path, fml);
  runtime.serve(hosts::kForgeMaven, "/" + fml_path + ".sha1", sha1_hex(fml));
  runtime.serve(hosts::kLibraries, "/" + wrapper_path, wrapper);

  auto installer = [&](const nlohmann::json& extra) {
    nlohmann::json libraries = {
        // Several trailing slashes after the historical host's maven; a 39-digit checksum is no checksum.
        {{"name", "a.b:fml:1.0"}, {"url", "https://files.minecraftforge.net/maven///"},
         {"checksums", {sha1_hex(fml).substr(1)}}},
        // Its own checksum makes the ".sha1" lookup unnecessary.
        {{"name", "net.minecraft:launchwrapper:1.12"}, {"checksums", {sha1_hex(wrapper)}}},
    };
    if (!extra.is_null()) libraries.push_back(extra);
    const nlohmann::json profile = {
        {"install", {{"minecraft", "1.7.10"}, {"path", std::string("net.minecraftforge:forge:") + kLegacyVersion},
                     {"filePath", "universal.jar"}}},
        {"versionInfo", {{"inheritsFrom", "1.7.10"}, {"mainClass", "net.minecraft.launchwrapper.Launch"},
                         {"minecraftArguments", "--gameDir ${game_directory} --version ${version_name}"},
                         {"libraries", libraries}}}};
    serve_installer(runtime, "forge", kLegacyVersion,
                    zip_archive({{"install_profile.json", profile.dump()}, {"universal.jar", "universal"}}));
  };
  const fs::path folder = loader_folder(std::string("forge-") + kLegacyVersion);

  installer({{"name", "e.f:elsewhere:1.0"}, {"url", "https://example.com/maven/"}});
  EXPECT_EQ(launch_error("alpha"), "Runtime downloads must use official Minecraft or loader HTTPS servers.");
  // The address of the extra library is refused, and the checksum already looked up for fml is
  // dropped with it. The next launch asks again, which is why the count below is 2.
  EXPECT_FALSE(fs::exists(folder / "legacy-checksums.json"));

  installer(nullptr);
  fs::remove(folder / "installer.sha1");
  expect_launch("alpha");
  auto& forge = runtime.service(RuntimeService::forge);
  // Looked up by the refused launch too, which kept nothing.
  EXPECT_EQ(forge.count("GET", std::string(hosts::kForgeMaven), "/" + fml_path + ".sha1"), 2u);
  EXPECT_EQ(runtime.service(RuntimeService::official).count("GET", std::string(hosts::kLibraries), "/" + wrapper_path + ".sha1"), 0u);
  EXPECT_EQ(read_file(folder / "libraries" / fml_path), fml);
  // filePath names the entry inside the installer and path tells where it goes: the loader jar is
  // taken out of the archive and stored under its Maven path, renamed from universal.jar.
  EXPECT_EQ(read_file(folder / "libraries/net/minecraftforge/forge" / kLegacyVersion / ("forge-" + std::string(kLegacyVersion) + ".jar")),
            "universal");
}

}  // namespace
}  // namespace velmora::test
