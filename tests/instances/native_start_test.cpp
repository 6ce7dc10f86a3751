// Starting native games with the machine's real Java through the real instance guard jar.

#include <gtest/gtest.h>

#include <algorithm>

#include "game_fixture.h"
#include "core/instance_folders.h"
#include "instances/recent_crashes.h"
#include "core/running_instances.h"

namespace velmora {
namespace {

using test::read_file;
using test::write_file;

using NativeStartTest = test::GameFixture;

// Collects the ready markers in a folder. A name such as ".launch-1-2.ready" has the extension
// ".ready" despite its leading dot. The folder has to exist, as the iterator throws otherwise.
std::vector<std::filesystem::path> markers_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".ready") out.push_back(entry.path());
  }
  return out;
}

TEST_F(NativeStartTest, GameRunsThroughTheGuardHoldingTheLockUntilItEnds) {
  std::vector<LaunchProgress> events;
  // Returns once the guard has confirmed its lock, so the lock can be checked right away. The
  // marker used for confirming must already be gone by then.
  auto client = start_native_client(start_of("alpha"), [&](const LaunchProgress& p) { events.push_back(p); });
  ASSERT_TRUE(client.ok()) << client.error().message << "\n" << read_file(instance("alpha") / "launcher.log");
  EXPECT_EQ(client->instanceId, "alpha");
  EXPECT_TRUE(markers_in(instance("alpha")).empty());
  // The lock is seen both by a second process and by an attempt to take it from this one.
  EXPECT_TRUE(held_seen_from_other_process("alpha"));
  EXPECT_EQ(acquire_instance_lock(instance("alpha")).error().message, kInstanceLockBusy);

  // The confirmation says nothing about the game's output, which can arrive later, so the log is
  // polled for both streams.
  ASSERT_TRUE(test::wait_until([&] {
    auto log = read_file(instance("alpha") / "launcher.log");
    return log.find("fake game standard output") != std::string::npos &&
           log.find("fake game standard error") != std::string::npos;
  }));
  std::vector<std::string> stages;
  for (const auto& e : events) stages.push_back(e.stage);
  // The fixture's jar is only 18 bytes, so verifying is reported just twice before the later
  // stages.
  EXPECT_EQ(stages, (std::vector<std::string>{"verifying", "verifying", "preparing", "starting"}));

  // The instance is now known through its held lock and through the client list, and must still be
  // listed once.
  store->running_clients.lock().value()->push_back(*client);
  EXPECT_EQ(running_instance_ids(*store).value(), std::vector<std::string>{"alpha"});

  // The records are not tied to this fixture's store and may already hold crashes of earlier
  // tests, so only the difference counts.
  const auto crashes_before = recent_crash_records().size();
  // The fake game in "wait" mode runs until this file appears and then ends normally.
  write_file(instance("alpha") / "stop", "");
  ASSERT_TRUE(test::wait_until([&] { return running_instance_ids(*store).value().empty(); }));
  EXPECT_FALSE(held_seen_from_other_process("alpha"));
  EXPECT_EQ(recent_crash_records().size(), crashes_before);  // exit code 0 is no crash
  EXPECT_TRUE(acquire_instance_lock(instance("alpha")).ok());
  // The game printed its whole command line there, its token hidden as the game does: the token
  // reached the process in no other argument.
  const auto log = read_file(instance("alpha") / "launcher.log");
  EXPECT_NE(log.find("--accessToken [hidden] --width"), std::string::npos) << log;
  EXPECT_NE(log.find("-Dvelmora.launcherReady="), std::string::npos) << log;
  EXPECT_EQ(log.find(test::kTestToken), std::string::npos) << log;
}

TEST_F(NativeStartTest, LockIsFreeAfterTheGameIsKilled) {
  auto client = start_native_client(start_of("alpha"), {});
  ASSERT_TRUE(client.ok()) << client.error().message;
  EXPECT_TRUE(held_seen_from_other_process("alpha"));
  // A killed process runs no cleanup of its own, so the lock has to go away with the process.
  // wait() comes before the probe, so the process has surely ended by then.
  ASSERT_TRUE(client->process->kill().ok());
  auto status = client->process->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->signaled);
  EXPECT_FALSE(held_seen_from_other_process("alpha"));
}

TEST_F(NativeStartTest, GuardThatCannotTakeTheLockEndsWithoutMarker) {
  std::filesystem::create_directories(instance("alpha"));
  // The test itself holds the lock for the whole start. The guard then ends by itself, which gives
  // the "could not start" error and not the one for a missing confirmation.
  auto ours = acquire_instance_lock(instance("alpha"));
  ASSERT_TRUE(ours.ok());
  auto client = start_native_client(start_of("alpha"), {});
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error().message, kClientCouldNotStart);
  EXPECT_TRUE(markers_in(instance("alpha")).empty());
}

TEST_F(NativeStartTest, StartThatNeverConfirmsIsTerminated) {
  auto start = start_of("alpha");
  // Replaces the guard with a class that keeps running but never confirms, so only the time limit
  // can end the start.
  start.build.mainClass = "SilentGuard";
  const auto began = std::chrono::steady_clock::now();
  // Ten tries 100 ms apart make about one second. The lower bound of 900 ms leaves some slack and
  // shows that the start does not give up early; the upper one shows that it does not wait for the
  // program.
  auto client = start_native_client(start, {}, ReadyWait{10, std::chrono::milliseconds(100)});
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error().message, kClientDidNotConfirm);
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(NativeStartTest, TwoLauncherProcessesStartingOneInstanceRunOneGame) {
  std::filesystem::create_directories(instance("shared"));
  const std::string sha = sha256_hex(client_jar);
  std::vector<platform::ChildProcess> launchers;
  // Both launchers are started without waiting in between, so they really compete for the instance
  // "shared", the id fixed in the helper.
  for (int i = 0; i < 2; ++i) {
    platform::ProcessOptions options;
    options.argv = {test::helper_program("instance_game_start"), data().string(), build_folder().string(), VELMORA_JAVA,
                    sha, "instance-guard.jar", VELMORA_TEST_JAVA_DIR};
    options.output_file = dir / ("launcher-" + std::to_string(i) + ".out");
    auto child = platform::start_process(options);
    ASSERT_TRUE(child.ok());
    launchers.push_back(std::move(*child));
  }
  // Gives an empty text until the launcher has written its line. Polling is needed because the
  // winning launcher does not exit while its game runs.
  auto answer = [&](int i) {
    auto path = dir / ("launcher-" + std::to_string(i) + ".out");
    return std::filesystem::exists(path) ? read_file(path) : std::string();
  };
  ASSERT_TRUE(test::wait_until([&] { return !answer(0).empty() && !answer(1).empty(); }));
  std::vector<std::string> answers = {answer(0), answer(1)};
  // Either launcher may win, so the answers are sorted to compare them with a fixed list, refusal
  // first.
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{std::string(kClientCouldNotStart) + "\n", "started\n"}));
  EXPECT_TRUE(held_seen_from_other_process("shared"));

  // The winner waits for its game, so without this file the waits below would not return.
  write_file(instance("shared") / "stop", "");
  for (auto& launcher : launchers) EXPECT_TRUE(launcher.wait().ok());
  EXPECT_FALSE(held_seen_from_other_process("shared"));
}

TEST_F(NativeStartTest, ChangedClientJarIsRefusedBeforeAnyProcessStarts) {
  auto start = start_of("alpha");
  std::string changed = client_jar;
  // Flips the lowest bit of the fourth byte, turning 'e' into 'd'. The size stays the same, so
  // only the hash can reveal the change.
  changed[3] ^= 1;
  write_file(build_folder() / "client.jar", changed);
  auto client = start_native_client(start, {});
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error().message, "Client build verification failed. Restage the native runtime.");
  // launcher.log receives the game's output, so its absence shows that no process was started.
  EXPECT_FALSE(std::filesystem::exists(instance("alpha") / "launcher.log"));

  start.build.sha256 = sha256_hex(client_jar);
  // The right hash in capital letters is refused as well: the comparison is exact and expects
  // lower-case hex.
  std::transform(start.build.sha256.begin(), start.build.sha256.end(), start.build.sha256.begin(), ::toupper);
  write_file(build_folder() / "client.jar", client_jar);
  EXPECT_EQ(start_native_client(start, {}).error().message,
            "Client build verification failed. Restage the native runtime.");

  std::filesystem::remove(build_folder() / "client.jar");
  EXPECT_EQ(start_native_client(start, {}).error().message, "Client build is missing.");
}

TEST_F(NativeStartTest, VerificationReportsEveryFourMebibytes) {
  // The 10 MiB jar does not match the hash from start_of(), so the start fails after verifying and
  // no later stage is reported.
  write_file(build_folder() / "client.jar", std::string(10 * 1024 * 1024, 'x'));
  std::vector<LaunchProgress> events;
  auto client = start_native_client(start_of("alpha"), [&](const LaunchProgress& p) { events.push_back(p); });
  ASSERT_FALSE(client.ok());
  std::vector<std::uint64_t> completed;
  for (const auto& e : events) {
    EXPECT_EQ(e.stage, "verifying");
    EXPECT_EQ(e.message, "Verifying native client");
    EXPECT_EQ(e.total, std::optional<std::uint64_t>(10485760));
    // A missing count becomes the largest number, so it cannot pass for the expected 0.
    completed.push_back(e.completed.value_or(~0ull));
  }
  // Progress is reported at 0, after the first 64 KiB block, then each time 4 MiB more are done,
  // and at the end: 65536 + 4194304 = 4259840, and another 4194304 make 8454144.
  EXPECT_EQ(completed, (std::vector<std::uint64_t>{0, 65536, 4259840, 8454144, 10485760}));
}

TEST(NativeJvmArguments, FollowTheSettingsAndEndWithTheAccount) {
  Profile profile = test::test_profile("alpha");
  NativeBuild build{"/b", "eu.velmora.launcher.InstanceGuard", {"a.jar", "lib/b.jar"}, "29", ""};
  Settings settings = default_settings();
  MinecraftSession session;
  session.name = "Tester";
  session.uuid = "u";
  session.token = "t";
  auto args = native_jvm_arguments(profile, build, "/d/instances/alpha", settings, session);
  // The class path entries stay relative, so Java looks them up from the folder it is started in,
  // while the assets path gets the build folder in front. The account type closes the list.
  EXPECT_EQ(args, (std::vector<std::string>{
                      "-Xmx2G", "-Dfile.encoding=UTF-8", "-Dvelmora.allowMultipleInstances=false", "-cp",
                      "a.jar:lib/b.jar", "eu.velmora.launcher.InstanceGuard", "--username", "Tester", "--version",
                      profile.version, "--gameDir", "/d/instances/alpha", "--assetsDir", "/b/assets", "--assetIndex",
                      "29", "--accessToken", "t", "--width", "1280", "--height", "800", "--uuid", "u", "--userType",
                      "msa"}));
  settings.gameFullscreen = true;
  settings.allowMultipleInstances = true;
  args = native_jvm_arguments(profile, build, "/d/instances/alpha", settings, session);
  EXPECT_EQ(args[2], "-Dvelmora.allowMultipleInstances=true");
  EXPECT_EQ(std::count(args.begin(), args.end(), "--fullscreen"), 1);
  // --fullscreen goes between the window size and the account, not at the end.
  EXPECT_EQ(*(std::find(args.begin(), args.end(), "--fullscreen") + 1), "--uuid");
}

}  // namespace
}  // namespace velmora
