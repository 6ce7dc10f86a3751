// The Java command line of a client started from its launch plan.

#include "instances/loader_start.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include "core/launch_content.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Holds a start and a launch plan made of fixed paths under /data that need not exist, because the
// tests on this class only build argument lists. LoaderStartFailures reuses the values and moves
// the paths to a real temporary folder.
class LoaderCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    start.profile.id = "alpha";
    start.profile.version = "1.20.1";
    start.profile.memory = 4;
    start.profile.runtime = "vanilla";
    start.settings.gameWidth = 854;
    start.settings.gameHeight = 480;
    start.dataFolder = "/data";
    start.session.name = "Steve";
    start.session.uuid = "0a1b";
    start.session.token = "token";
    plan.java = "/data/official-java/bin/java";
    plan.classpath = {"/data/runtimes/guard.jar", "/data/cache/libraries/a.jar", "/data/cache/minecraft.jar"};
    plan.assetsRoot = "/data/cache/assets";
    plan.assetIndex = "5";
    plan.runtimeFolder = "/data/cache";
    plan.mainClass = "net.minecraft.client.main.Main";
    plan.jvmArguments = {"-Xss1M", "-Djna.tmpdir=/data/cache/natives"};
  }
  // The third argument is the ready marker; it comes back in the command line as
  // -Dvelmora.launcherReady.
  Result<std::vector<std::string>> line() { return loader_command_line(start, plan, "/data/instances/alpha/.launch-1-2.ready"); }

  LoaderStart start;
  LoaderLaunchPlan plan;
};

TEST_F(LoaderCommandLine, PlanArgumentsFirstThenTheGuardThenTheSubstitutedGameArguments) {
  // Uses the placeholders the launcher can fill. Those without a value here, ${clientid} and
  // ${auth_xuid}, must leave an empty argument in place; dropping it would make the next option
  // name the value of --clientId.
  plan.gameArguments = {"--username", "${auth_player_name}", "--gameDir", "${game_directory}", "--assetsDir", "${assets_root}",
                        "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}",
                        "--clientId", "${clientid}", "--xuid", "${auth_xuid}", "--userType", "${user_type}",
                        "--versionType", "${version_type}", "--version", "${version_name}", "--props", "${user_properties}"};
  plan.extraGameArguments = {"--extra"};
  start.settings.gameFullscreen = true;
  auto args = line();
  ASSERT_TRUE(args.ok()) << args.error().message;
  // The order matters: Java options come before -cp and the main class, and what follows the main
  // class goes to the game. The guard is the class Java runs, so the plan's own main class travels
  // in velmora.launchTarget. The natives folder is the runtime folder plus "natives", and memory 4
  // becomes -Xmx4G. Java itself replaces %p with the process id, so it must stay as it is.
  const std::vector<std::string> expected = {
      "/data/official-java/bin/java", "-Xss1M", "-Djna.tmpdir=/data/cache/natives",
      "-XX:ErrorFile=/data/instances/alpha/hs_err_pid%p.log", "-Xmx4G", "-Dfile.encoding=UTF-8",
      "-Dvelmora.launchTarget=net.minecraft.client.main.Main", "-Dvelmora.allowMultipleInstances=false",
      "-Dvelmora.launcherReady=/data/instances/alpha/.launch-1-2.ready", "-Djava.library.path=/data/cache/natives",
      "-Dorg.lwjgl.system.SharedLibraryExtractPath=/data/cache/natives", "-Dio.netty.native.workdir=/data/cache/natives",
      "-Dminecraft.launcher.brand=Velmora", "-cp",
      "/data/runtimes/guard.jar:/data/cache/libraries/a.jar:/data/cache/minecraft.jar",
      "eu.velmora.launcher.InstanceGuard", "--username", "Steve", "--gameDir", "/data/instances/alpha", "--assetsDir",
      "/data/cache/assets", "--assetIndex", "5", "--uuid", "0a1b", "--accessToken", "token", "--clientId", "", "--xuid", "",
      "--userType", "msa", "--versionType", "release", "--version", "1.20.1", "--props", "{}", "--extra", "--width", "854",
      "--height", "480", "--fullscreen"};
  EXPECT_EQ(*args, expected);
}

// A plan argument is dropped only when it equals, value included, one the launcher adds itself. Of
// the seven given here four go, and -Xss1M, the launcher version and the differing netty folder
// stay. The launcher's netty option comes later on the line, and Java uses the last value given
// for a property, so the launcher's folder wins.
TEST_F(LoaderCommandLine, AnOptionTheLauncherGivesItselfIsGivenOnce) {
  // The version document names the launcher's own properties: some with the launcher's value, one with another.
  plan.jvmArguments = {"-Djava.library.path=/data/cache/natives", "-Xss1M", "-Dminecraft.launcher.brand=Velmora",
                       "-Dio.netty.native.workdir=/elsewhere", "-Dfile.encoding=UTF-8",
                       "-Dorg.lwjgl.system.SharedLibraryExtractPath=/data/cache/natives", "-Dminecraft.launcher.version=1"};
  auto args = line();
  ASSERT_TRUE(args.ok()) << args.error().message;
  // Only the part before -cp is compared; the class path and game arguments are covered by the
  // test above.
  const std::vector<std::string> jvm(args->begin(), std::find(args->begin(), args->end(), "-cp"));
  const std::vector<std::string> expected = {
      "/data/official-java/bin/java", "-Xss1M", "-Dio.netty.native.workdir=/elsewhere", "-Dminecraft.launcher.version=1",
      "-XX:ErrorFile=/data/instances/alpha/hs_err_pid%p.log", "-Xmx4G", "-Dfile.encoding=UTF-8",
      "-Dvelmora.launchTarget=net.minecraft.client.main.Main", "-Dvelmora.allowMultipleInstances=false",
      "-Dvelmora.launcherReady=/data/instances/alpha/.launch-1-2.ready", "-Djava.library.path=/data/cache/natives",
      "-Dorg.lwjgl.system.SharedLibraryExtractPath=/data/cache/natives", "-Dio.netty.native.workdir=/data/cache/natives",
      "-Dminecraft.launcher.brand=Velmora"};
  EXPECT_EQ(jvm, expected);
}

TEST_F(LoaderCommandLine, RowsApplyInTableOrderAlsoToInsertedText) {
  // The inserted name is itself a placeholder. The row for the player name is applied before the
  // one for the version, so the text turns from ${auth_player_name} into ${version_name} and then
  // into 1.20.1. Reordering the table changes such results.
  start.session.name = "${version_name}";
  auto args = substitute_game_arguments({"${auth_player_name}", "plain", "${auth_xuid}"}, launch_placeholders(start, plan));
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(*args, (std::vector<std::string>{"1.20.1", "plain", ""}));
}

TEST_F(LoaderCommandLine, RefusalsBeforeAnyProcessStarts) {
  // Each case changes a fresh plan and start in one way and names the exact message expected.
  struct Case {
    std::function<void(LoaderLaunchPlan&, LoaderStart&)> change;
    const char* error;
  } cases[] = {
      {[](LoaderLaunchPlan& p, LoaderStart&) { p.gameArguments = {"--quickPlayPath", "${quickPlayPath}"}; },
       "Unsupported game argument placeholder."},
      {[](LoaderLaunchPlan& p, LoaderStart&) { p.gameArguments = {"--width", "${resolution_width}"}; },
       "Unsupported game argument placeholder."},
      {[](LoaderLaunchPlan& p, LoaderStart& s) {
         // The placeholder is a known one; it is the line break in the inserted value that is
         // refused, with the same message as an unknown placeholder.
         p.gameArguments = {"${auth_player_name}"};
         s.session.name = "two\nlines";
       },
       "Unsupported game argument placeholder."},
      {[](LoaderLaunchPlan& p, LoaderStart&) { p.classpath.push_back("/data/odd:folder/x.jar"); },
       "A runtime folder contains the Java classpath separator. Move the launcher to another folder."},
      {[](LoaderLaunchPlan& p, LoaderStart&) { p.jvmArguments.push_back("-javaagent:/tmp/a.jar"); },
       "The game's metadata asks for the Java option -javaagent, which the launcher does not allow."},
  };
  for (const auto& c : cases) {
    // Only the class path and the JVM arguments are copied over, so one case's change cannot reach
    // the next, and the refusal must come from the change alone.
    LoaderLaunchPlan changed;
    changed.classpath = plan.classpath;
    changed.jvmArguments = plan.jvmArguments;
    LoaderStart s = start;
    c.change(changed, s);
    auto args = loader_command_line(s, changed, "/m");
    ASSERT_FALSE(args.ok()) << c.error;
    EXPECT_EQ(args.error().message, c.error);
  }
}

// Starts with a stand-in for Java: a script that ends at once or never confirms.
class LoaderStartFailures : public LoaderCommandLine {
 protected:
  // Runs the base setup first and then moves the folders into the temporary directory. plan.java
  // is set back to the official path here, so use_program() must come after it.
  void SetUp() override {
    LoaderCommandLine::SetUp();
    start.dataFolder = dir.path();
    plan.runtimeFolder = dir / "cache";
    plan.classpath = {dir / "guard.jar"};
  }
  // Writes the script as the plan's Java and makes it executable, so that it is run in place of a
  // real one.
  void use_program(const std::string& script) {
    plan.java = dir / "java";
    test::write_file(plan.java, script);
    ::chmod(plan.java.c_str(), 0755);
  }
  // Takes the content lock, gives it to the plan and then moves the plan into the start. The plan
  // is used up afterwards: a test that runs twice has to call SetUp() and use_program() again.
  // Exactly one progress event is expected, naming the "vanilla" runtime as "Vanilla".
  Result<RunningClient> run(ReadyWait wait = {}) {
    auto lock = lock_instance_content(dir.path());
    EXPECT_TRUE(lock.ok());
    plan.contentLock = std::move(*lock);
    std::vector<LaunchProgress> events;
    auto answer = start_loader_client(start, std::move(plan), [&](const LaunchProgress& p) { events.push_back(p); }, wait);
    EXPECT_EQ(events.size(), 1u);
    if (!events.empty()) {
      EXPECT_EQ(events[0].message, "Starting Vanilla");
    }
    return answer;
  }
  test::TempDir dir;
};

TEST_F(LoaderStartFailures, AGameThatEndsAtOnceAndOneThatNeverConfirms) {
  // The script ends without writing the ready marker. That must be reported as a failed start, and
  // what it printed must be in launcher.log, where the message sends the user.
  use_program("#!/bin/sh\necho started\nexit 3\n");
  EXPECT_EQ(run().error().message, "Minecraft could not start. Check this instance's launcher.log.");
  EXPECT_EQ(test::read_file(dir / "instances/alpha/launcher.log"), "started\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "cache/natives"));
  // The plan and its content lock are gone once the start has returned.
  EXPECT_TRUE(lock_instance_content(dir.path()).ok());

  // The first run moved the plan away, so its fields are filled again before the second.
  SetUp();
  // With exec the sleep takes over the shell's process, so ending the started process leaves no
  // sleep behind.
  use_program("#!/bin/sh\nexec sleep 30\n");
  const auto begun = std::chrono::steady_clock::now();
  // Five tries 20 ms apart give up after about 100 ms. The limit of 10 seconds is far below the
  // script's 30, so the check fails if the start waits for the program to end by itself.
  EXPECT_EQ(run(ReadyWait{5, std::chrono::milliseconds(20)}).error().message, "Minecraft did not confirm its instance lock.");
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
  EXPECT_TRUE(lock_instance_content(dir.path()).ok());
}

TEST_F(LoaderStartFailures, NothingStartsWhenTheCommandLineIsRefused) {
  // $0 is the script's own path, so running it at all would leave a file "java.ran" beside it.
  use_program("#!/bin/sh\ntouch \"$0.ran\"\n");
  plan.gameArguments = {"${quickPlayPath}"};
  auto lock = lock_instance_content(dir.path());
  plan.contentLock = std::move(*lock);
  EXPECT_EQ(start_loader_client(start, std::move(plan), nullptr).error().message, "Unsupported game argument placeholder.");
  EXPECT_FALSE(std::filesystem::exists(dir / "java.ran"));
  // The lock must be released on this early refusal too, or later work on the content would stay
  // blocked.
  EXPECT_TRUE(lock_instance_content(dir.path()).ok());
}

}  // namespace
}  // namespace velmora
