// launch_instance of clients prepared from the official metadata ("vanilla", "fabric-standalone",
// "fabric"): the fakes of the official and Fabric services to a fake game started by the real JVM
// through the instance guard.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "content/required_projects.h"
#include "core/app_config.h"
#include "core/launch_content.h"
#include "launch_fixture.h"
#include "support/official_fakes.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::read_file;

// Starts from the shared native profile for this id and overwrites version and runtime, so the
// other fields stay as the launch fixture defines them.
Profile loader_profile(const std::string& id, const std::string& version, const std::string& runtime) {
  Profile p = test::native_profile(id);
  p.version = version;
  p.runtime = runtime;
  return p;
}

// What the fake game wrote about its start.
struct LaunchRecord {
  // Kept in the order the lines were written, because the tests compare positions as well as
  // values.
  std::vector<std::string> args;
  std::map<std::string, std::string> properties;
};

// Parses the game's text record line by line and ignores lines with other prefixes. "arg "
// followed by nothing yields an empty argument, which matters because --clientId and --xuid are
// expected with empty values.
LaunchRecord read_record(const fs::path& file) {
  LaunchRecord record;
  std::istringstream lines(read_file(file));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("arg ")) record.args.push_back(line.substr(4));
    if (line.starts_with("prop ")) {
      // The first '=' splits the line, so a value may contain more of them. For "prop a=b" it is
      // found at 6: the key is substr(5, 1) = "a" and the value starts at 7. Blanks around a value
      // are kept, and the FabricMcEmu check depends on that.
      const auto eq = line.find('=');
      record.properties[line.substr(5, eq - 5)] = line.substr(eq + 1);
    }
  }
  return record;
}

class LoaderLaunchTest : public test::LaunchFixture {
 protected:
  void SetUp() override {
    // Runs the DistributionFixture step directly, because the launcher is started at the end of
    // this method with the settings built here.
    DistributionFixture::SetUp();
    // Registers the official and Fabric answers on the inherited runtime fakes. The versions and
    // loaders are added first and published together, before the launcher starts and can ask for
    // them.
    official = std::make_unique<test::OfficialFakes>(runtime, VELMORA_JAVA, VELMORA_TEST_JAVA_DIR);
    official->add_modern_version("1.20.1");
    official->add_legacy_version("1.12.2");
    official->add_modern_version("1.21.11", "java-runtime-delta", 21);
    // The order and the flags decide the Fabric test. 0.17.0 comes first but is flagged false,
    // 0.13.3 is flagged true yet is not the expected choice either, and 0.16.10 is expected ahead
    // of the later 0.16.9.
    official->add_fabric_loaders("1.20.1", {{"0.17.0", false}, {"0.13.3", true}, {"0.16.10", true}, {"0.16.9", true}});
    official->add_fabric_loaders("1.21.11", {{"0.16.10", true}});
    official->publish();
    Settings settings = default_settings();
    settings.profiles = {loader_profile("alpha", "1.20.1", "vanilla"), loader_profile("beta", "1.12.2", "vanilla"),
                         loader_profile("gamma", "1.20.1", "fabric-standalone")};
    settings.activeProfile = "alpha";
    settings.postLaunchAction = "stay";
    // The two sizes differ so that swapped values would show. They come back as the --width and
    // --height arguments of the game.
    settings.gameWidth = 854;
    settings.gameHeight = 480;
    start(std::move(settings));
  }
  // Leaves a stop file for gamma and delta before the base teardown, so that a game still running
  // after a failed assertion is told to end too. The existence check avoids creating folders for
  // instances the test did not use.
  void TearDown() override {
    for (const char* id : {"gamma", "delta"})
      if (fs::exists(data() / "instances" / id)) test::write_file(data() / "instances" / id / "stop", "");
    LaunchFixture::TearDown();
  }

  // Gives an empty text when there is no log yet, so it can be streamed into the message of a
  // launch that failed before writing one.
  std::string launch_log(const std::string& id) const {
    const auto log = data() / "instances" / id / "launcher.log";
    return fs::exists(log) ? read_file(log) : "";
  }
  // The game writes its record after the guard confirmed the start, so the test waits for it.
  LaunchRecord record(const std::string& id) const {
    // The wait is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    // After a timeout of 30 seconds the test is marked failed, but reading still goes on.
    const fs::path file = data() / "instances" / id / "launch-record.txt";
    EXPECT_TRUE(test::wait_until([&] { return fs::exists(file); }, std::chrono::seconds(30)));
    return read_record(file);
  }
  // Counts exact path matches over both services, so a caller need not know which of them serves a
  // file. The comparison adds 1 for a match and 0 otherwise.
  std::size_t requests_for(std::string_view path) const {
    std::size_t n = 0;
    for (auto which : {test::RuntimeService::official, test::RuntimeService::fabric})
      for (const auto& r : runtime_service(which).requests()) n += r.path == path;
    return n;
  }
  // In a const method the inherited fakes are const too, while service() is called on a mutable
  // object. The cast is defined because the member itself is not const, and the result is handed
  // out as const again.
  const test::HttpsFake& runtime_service(test::RuntimeService which) const {
    return const_cast<test::RuntimeServiceFakes&>(runtime).service(which);
  }

  // Created in SetUp, once the base fixture is ready. As a member of the derived class it is
  // destroyed before the inherited fakes it was given.
  std::unique_ptr<test::OfficialFakes> official;
};

// Launches alpha three times on the same data folder: a first full download, a start from intact
// files, and a start with one damaged library. The later request counts rely on the earlier
// launches, so the order matters.
TEST_F(LoaderLaunchTest, VanillaStartsTheRealMainClassThroughTheGuardWithEverySubstitution) {
  auto answer = launch("alpha");
  ASSERT_TRUE(answer.ok()) << answer.error().message << "\n" << launch_log("alpha");
  const fs::path cache = fs::canonical(data()) / "minecraft-runtimes/1.20.1";
  const auto started = record("alpha");
  EXPECT_EQ(started.properties.at("velmora.launchTarget"), "net.minecraft.client.main.Main");
  // The guard is expected under its canonical path, while the libraries and the client jar are
  // expected as plain paths below data().
  const std::string guard = fs::canonical(release() / "loader-instance-guard.jar").string();
  const fs::path libraries = data() / "minecraft-runtimes/1.20.1/libraries";
  // Compares the whole class path, so an extra, missing or reordered entry fails. The guard comes
  // first and the client jar last. For this version the natives jar stays on the class path,
  // unlike for 1.12.2.
  EXPECT_EQ(started.properties.at("java.class.path"),
            guard + ":" + (libraries / "com/mojang/logging/1.1.1/logging-1.1.1.jar").string() + ":" +
                (libraries / "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar").string() + ":" +
                (libraries / "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar").string() + ":" +
                (data() / "minecraft-runtimes/1.20.1/minecraft.jar").string());
  const std::string natives = (data() / "minecraft-runtimes/1.20.1/natives").string();
  EXPECT_EQ(started.properties.at("jna.tmpdir"), natives);
  EXPECT_EQ(started.properties.at("java.library.path"), natives);
  EXPECT_EQ(started.properties.at("minecraft.launcher.brand"), "Velmora");
  EXPECT_EQ(started.properties.at("minecraft.launcher.version"), std::string(kAppVersion));
  EXPECT_EQ(started.properties.at("log4j.configurationFile"),
            (data() / "minecraft-runtimes/1.20.1/logging/client-1.12.xml").string());
  // The access token is not known in advance, so index 13 is copied from the recorded arguments
  // and compares equal to itself. The check after the comparison then makes sure that it is not
  // the unreplaced placeholder. The empty strings after --clientId and --xuid show that empty
  // values are passed on, not dropped.
  const std::vector<std::string> expected_args = {
      "--username", "Steve_01", "--version", "1.20.1", "--gameDir", (data() / "instances/alpha").string(),
      "--assetsDir", (data() / "minecraft-runtimes/1.20.1/assets").string(), "--assetIndex", "5", "--uuid",
      "0a46fc85654be9ab03e7805a8788162e", "--accessToken", started.args[13], "--clientId", "", "--xuid", "",
      "--userType", "msa", "--versionType", "release", "--width", "854", "--height", "480"};
  EXPECT_EQ(started.args, expected_args);
  EXPECT_NE(started.args[13], "${auth_access_token}");

  // The official Java 17 component: executable program, links inside its folder, and it runs.
  const fs::path component = data() / "runtimes/official-java/java-runtime-gamma";
  struct stat info {};
  ASSERT_EQ(::stat((component / "bin/java").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  // Compares the stored link text, so the link must stay relative. Seen from legal/java.xml it
  // leads to legal/java.base, and reading through it on the next line shows that the target was
  // installed as well.
  EXPECT_EQ(fs::read_symlink(component / "legal/java.xml/ASSEMBLY_EXCEPTION"), "../java.base/ASSEMBLY_EXCEPTION");
  EXPECT_EQ(read_file(component / "legal/java.xml/ASSEMBLY_EXCEPTION"), "assembly exception text");
  EXPECT_TRUE(fs::is_directory(data() / "instances/alpha/mods"));
  EXPECT_TRUE(fs::is_directory(data() / "instances/alpha/config"));
  // preparing and downloading are each expected twice, so this fixes the order of the whole launch
  // and not just the set of stages.
  EXPECT_EQ(stages(), (std::vector<std::string>{"preparing", "authentication", "downloading", "preparing", "downloading",
                                                "starting", "running"}));
  // The last event reports the running game, so the start message is in the one before it.
  EXPECT_EQ(progress_events()[progress_events().size() - 2]["message"], "Starting Vanilla");

  // Once it ended: a second launch asks nothing; a damaged library is fetched again, alone.
  stop_game("alpha");
  // These counters are cleared, so the launch must leave them at zero. The launcher's own service
  // keeps its earlier requests and is compared with a saved count.
  runtime.service(test::RuntimeService::official).clear_requests();
  const auto before = velmora.request_count();
  ASSERT_TRUE(launch("alpha").ok()) << launch_log("alpha");
  EXPECT_EQ(runtime.request_count(), 0u);
  EXPECT_EQ(velmora.request_count(), before);
  stop_game("alpha");

  const fs::path damaged = libraries / "org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar";
  std::string bytes = read_file(damaged);
  // Flipping one bit in the middle keeps the size, so the damage can be found by content alone.
  bytes[bytes.size() / 2] ^= 1;
  test::write_file(damaged, bytes);
  ASSERT_TRUE(launch("alpha").ok()) << launch_log("alpha");
  // The second launch asked nothing after the counters were cleared, so the single request here
  // belongs to the repair.
  const auto requests = runtime.service(test::RuntimeService::official).requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar");
  EXPECT_EQ(requests[0].header("User-Agent"), "VelmoraLauncher/Preview");
}

TEST_F(LoaderLaunchTest, AnOldReleaseRunsOnTheLegacyJavaWithItsNativesExtracted) {
  auto answer = launch("beta");
  ASSERT_TRUE(answer.ok()) << answer.error().message << "\n" << launch_log("beta");
  const auto started = record("beta");
  EXPECT_EQ(started.properties.at("velmora.launchTarget"), "net.minecraft.client.main.Main");
  EXPECT_EQ(started.args.back(), "480");
  // The search compares whole arguments, so the version "1.12.2" does not satisfy it.
  EXPECT_NE(std::find(started.args.begin(), started.args.end(), "1.12"), started.args.end());
  for (const auto& arg : started.args) EXPECT_EQ(arg.find("${"), std::string::npos) << arg;
  // For this version the natives jar is left off the class path. Its library is unpacked into the
  // natives folder, without the archive's META-INF.
  EXPECT_EQ(started.properties.at("java.class.path").find("natives-linux"), std::string::npos);

  const fs::path natives = data() / "minecraft-runtimes/1.12.2/natives";
  EXPECT_EQ(read_file(natives / "liblwjgl64.so"), "native library bytes");
  EXPECT_FALSE(fs::exists(natives / "META-INF"));
  const fs::path legacy = data() / "runtimes/official-java/jre-legacy";
  EXPECT_EQ(fs::read_symlink(legacy / "bin/ControlPanel"), "jcontrol");
  EXPECT_TRUE(fs::status(legacy / "bin/jcontrol").permissions() != fs::perms::none &&
              (fs::status(legacy / "bin/jcontrol").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST_F(LoaderLaunchTest, FabricStandaloneTakesTheFirstStableLoaderAndRecordsFetchedDigests) {
  auto answer = launch("gamma");
  ASSERT_TRUE(answer.ok()) << answer.error().message << "\n" << launch_log("gamma");
  const auto started = record("gamma");
  EXPECT_EQ(started.properties.at("velmora.launchTarget"), "net.fabricmc.loader.impl.launch.knot.KnotClient");
  // The blanks at both ends are part of the expected value.
  EXPECT_EQ(started.properties.at("FabricMcEmu"), " net.minecraft.client.main.Main ");
  const std::string classpath = started.properties.at("java.class.path");
  const fs::path libraries = data() / "fabric-runtimes/1.20.1/libraries";
  // Searching for both paths joined by ':' requires the loader jar to stand directly before the
  // client jar.
  EXPECT_NE(classpath.find((libraries / "net/fabricmc/fabric-loader/0.16.10/fabric-loader-0.16.10.jar").string() + ":" +
                           (data() / "fabric-runtimes/1.20.1/minecraft.jar").string()),
            std::string::npos);
  EXPECT_EQ(progress_events()[progress_events().size() - 2]["message"], "Starting Fabric");
  // The standalone runtime must not receive the mod, in contrast to the "fabric" runtime of delta.
  EXPECT_FALSE(fs::exists(data() / "instances/gamma/mods/velmora-mod.jar"));

  auto profile = json::Json::parse(read_file(data() / "fabric-runtimes/1.20.1/fabric.json"));
  EXPECT_EQ(profile["id"], "fabric-loader-0.16.10-1.20.1");
  // The profile gives asm's digest; the other two came from their .sha1 files and are kept.
  EXPECT_EQ(profile["velmoraVerifiedHashes"].size(), 2u);
  // The digest given by the profile makes this request needless, while intermediary has no such
  // digest and is asked for once.
  EXPECT_EQ(requests_for("/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar.sha1"), 0u);
  EXPECT_EQ(requests_for("/net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar.sha1"), 1u);

  stop_game("gamma");
  // The count must not grow during the second launch, so the loader list, the profile and the
  // digests are all taken from disk.
  const auto served = runtime.request_count();
  ASSERT_TRUE(launch("gamma").ok()) << launch_log("gamma");
  EXPECT_EQ(runtime.request_count(), served);
}

TEST_F(LoaderLaunchTest, FabricWithTheModEnsuresItsRequiredProjectsAndWritesTheMod) {
  // This release's bundle, naming the mod the common package carries (its digest in capitals).
  std::string digest = sha256_hex("mod bytes");
  // The cast to unsigned char is needed because toupper is undefined for negative values. Capitals
  // matter here because file_matches refuses a digest in capitals, so the bundle's digest must be
  // accepted in either case.
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  test::write_file(release() / "fabric-support.json",
                   R"({"modFile":"fabric/velmora-mod.jar","sha256":")" + digest +
                       R"(","versions":{"1.21.11":{"java":"native-1.21.11/java/bin/java.exe","dependencies":[)"
                       R"({"projectId":"fabric-api","versionNumber":"0.141.6+1.21.11"},{"projectId":"sodium","versionNumber":"0.8"}]}}})");
  std::vector<std::string> ensured;
  // Copies the installed functions and replaces just one, so the rest of the launch stays real.
  // The replacement writes to the local list by reference and may therefore run only while this
  // test body does.
  auto content = std::make_shared<LaunchContent>(installed_launch_content());
  content->ensureRequired = [&](std::string_view id, const std::vector<RequiredProject>& projects) -> Status {
    // Flattens the call into one list: the instance id first, then "project@version" in the order
    // received. This also reveals a second call.
    ensured.push_back(std::string(id));
    for (const auto& p : projects) ensured.push_back(p.projectId + "@" + p.versionNumber);
    return {};
  };
  managed_states().put(content);
  {
    // delta is added here, so the other tests run without it. The braces release the settings lock
    // before the launch needs the new profile.
    auto settings = store->settings.lock();
    (**settings).profiles.push_back(loader_profile("delta", "1.21.11", "fabric"));
  }
  // An existing file of the same name must be replaced with the release's mod, not kept.
  test::write_file(data() / "instances/delta/mods/velmora-mod.jar", "an older copy");

  auto answer = launch("delta");
  ASSERT_TRUE(answer.ok()) << answer.error().message << "\n" << launch_log("delta");
  EXPECT_EQ(ensured, (std::vector<std::string>{"delta", "fabric-api@0.141.6+1.21.11", "sodium@0.8"}));
  EXPECT_EQ(read_file(data() / "instances/delta/mods/velmora-mod.jar"), "mod bytes");
  const auto all = stages();
  EXPECT_NE(std::find(all.begin(), all.end(), "dependencies"), all.end());
  EXPECT_EQ(progress_events()[progress_events().size() - 2]["message"], "Starting Fabric + Velmora Mod");
  const auto started = record("delta");
  // This version takes its guard from its own native folder, not the loader guard of the vanilla
  // launch. It must still come first on the class path.
  EXPECT_TRUE(started.properties.at("java.class.path")
                  .starts_with(fs::canonical(release() / "native-1.21.11/instance-guard.jar").string() + ":"));
  // The start has returned: the plan, and the content lock it held, are gone.
  EXPECT_TRUE(lock_instance_content(data() / "instances/delta").ok());
  // The game is told to end only after the content lock was checked, so that check does not depend
  // on the game having stopped.
  test::write_file(data() / "instances/delta/stop", "");
}

}  // namespace
}  // namespace velmora
