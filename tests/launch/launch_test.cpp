// launch_instance through the dispatch: a fresh data folder to a fake game started by the real
// JVM through the instance guard.

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "instances/launch.h"
#include "launch_fixture.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::read_file;

using LaunchTest = test::LaunchFixture;

TEST_F(LaunchTest, FreshDataFolderToARunningGameThenASecondLaunchWithoutRequests) {
  auto answer = launch("alpha");
  ASSERT_TRUE(answer.ok()) << answer.error().message << "\n"
                           << (std::filesystem::exists(data() / "instances/alpha/launcher.log")
                                   ? read_file(data() / "instances/alpha/launcher.log") : "");
  EXPECT_TRUE(answer->is_null());
  // stages() folds repeats, so the second preparing is a real return to that stage, between
  // verifying and starting.
  EXPECT_EQ(stages(), (std::vector<std::string>{"preparing", "authentication", "downloading", "verifying", "preparing",
                                                "starting", "running"}));
  const auto events = progress_events();
  EXPECT_EQ(events.front()["message"], "Preparing instance");
  EXPECT_TRUE(events.front()["completed"].is_null());
  EXPECT_EQ(events.back()["message"], "Client process started");
  for (const auto& e : shell.events()) {
    if (e.name != "launch-progress") continue;
    std::vector<std::string> keys;
    for (const auto& [key, value] : e.payload.items()) keys.push_back(key);
    // The order counts too, not just the set of keys, so the loop reads the shell's payload itself
    // and not the json::Json copies of progress_events().
    EXPECT_EQ(keys, (std::vector<std::string>{"instanceId", "stage", "message", "completed", "total"}));
  }
  EXPECT_EQ(microsoft.logins(), 1u);
  EXPECT_EQ(running_instance_ids(*store).value(), std::vector<std::string>{"alpha"});
  EXPECT_FALSE(store->client_operation.load());
  EXPECT_EQ(shell.exit_code(), -1);

  auto file = json::parse_value(read_file(settings_path()));
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE((*file)["profiles"][0]["lastPlayed"].is_number_unsigned());
  EXPECT_TRUE((**store->settings.lock()).profiles[0].lastPlayed.has_value());

  // The same instance again while it runs; then, once it ended, a launch that needs nothing.
  EXPECT_EQ(launch("alpha").error().message, "This instance is already running.");
  // The two refusals differ: alpha is itself running, while beta is held back by the
  // multiple-instances setting, which this fixture leaves at its default and ForgeLaunch turns on.
  EXPECT_EQ(launch("beta").error().message, "A client is already running. Enable multiple instances to start another.");
  stop_game("alpha");
  const auto served = requests();
  const auto times = file_times();
  ASSERT_TRUE(launch("alpha").ok());
  EXPECT_EQ(requests(), served);
  EXPECT_EQ(file_times(), times);
}

TEST_F(LaunchTest, ConcurrentLaunchAndRemovalAreRefusedWithoutEvents) {
  // Hold the first launch at the package download so the others arrive while it runs.
  std::promise<void> release;
  // Shared, because the handler keeps a copy and has to be copyable itself; a plain future can
  // only be moved.
  auto released = release.get_future().share();
  auto java = distribution.packages.at("java21");
  velmora.fake().on("GET", test::kVelmoraHost, "/downloads/" + java.package.sha256, [&, released](const test::FakeRequest&) {
    released.wait();
    test::FakeReply reply;
    reply.content_type = "application/octet-stream";
    reply.body = java.archive;
    return reply;
  });
  auto first = invoke("launch_instance", {{"instanceId", "alpha"}, {"localTest", false}});
  // One request at the package service means the first launch has reached the download and is held
  // there, so the refusals below do not depend on timing.
  ASSERT_TRUE(test::wait_until([&] { return velmora.request_count() == 1; }));
  const auto events_before = progress_events().size();
  EXPECT_EQ(launch("beta").error().message, kClientAlreadyStarting);
  EXPECT_EQ(invoke("remove_instance", {{"instanceId", "beta"}}).get().error().message,
            "Wait for the current client operation to finish.");
  EXPECT_EQ(progress_events().size(), events_before);
  // The localTest refusal wins over the busy one, although the first launch is still held.
  EXPECT_EQ(invoke("launch_instance", {{"instanceId", "alpha"}, {"localTest", true}}).get().error().message,
            "Sign in with Microsoft to launch Minecraft.");
  // Has to come before first.get(), which would otherwise wait for a launch that itself waits for
  // this.
  release.set_value();
  ASSERT_TRUE(first.get().ok());
  EXPECT_FALSE(store->client_operation.load());
}

TEST_F(LaunchTest, FailuresAreReportedAsTheErrorStage) {
  auto answer = launch("nobody");
  EXPECT_EQ(answer.error().message, "Instance not found.");
  EXPECT_EQ(stages(), (std::vector<std::string>{"preparing", "error"}));
  EXPECT_EQ(progress_events().back()["message"], "Instance not found.");
  // A failed launch must give the operation back, or the next launch below would be refused as
  // already starting.
  EXPECT_FALSE(store->client_operation.load());

  // Nothing is installed yet, so alpha has to download and meets the stopped server.
  velmora.fake().stop();
  EXPECT_EQ(launch("alpha").error().message, "Velmora download server is unavailable. Please try again.");
  EXPECT_EQ(progress_events().back()["stage"], "error");
}

TEST_F(LaunchTest, CloseEndsTheLauncherAfterTheAnswerWhileTheGameRuns) {
  (**store->settings.lock()).postLaunchAction = "close";
  ASSERT_TRUE(launch("alpha").ok());
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::wait_until([&] { return shell.exit_code() != -1; }, 5s));
  const auto waited = std::chrono::steady_clock::now() - answered;
  EXPECT_EQ(shell.exit_code(), 0);
  // The clock starts once launch() has its answer, so at least 300 ms must lie between answer and
  // exit. The game runs in a process of its own and is still listed afterwards.
  EXPECT_GE(waited, 300ms);
  EXPECT_LE(waited, 1500ms);
  EXPECT_EQ(running_instance_ids(*store).value(), std::vector<std::string>{"alpha"});
}

TEST_F(LaunchTest, HideHidesTheWindowUntilTheGameEnds) {
  WindowOptions window;
  ASSERT_TRUE(shell.create_window(window).ok());
  (**store->settings.lock()).postLaunchAction = "hide";
  ASSERT_TRUE(launch("alpha").ok());
  EXPECT_FALSE(shell.window("main").visible);
  EXPECT_TRUE(store->restore_after_game.load());
  stop_game("alpha");
  std::vector<std::string> last;
  // One pass of the watcher is made by hand, and then the shell's pending tasks are run. Both last
  // and the running list are empty by now, so the window has to come back without any change in
  // the list.
  watch_running_instances_once(shell, *store, last);
  shell.run_pending_tasks();
  EXPECT_TRUE(shell.window("main").visible);
  EXPECT_FALSE(store->restore_after_game.load());
}

TEST_F(LaunchTest, ClientJarChangedAfterThePackageCheckIsRefusedAtTheStart) {
  // Once everything is installed, one asset object goes missing; the resources service changes
  // client.jar (keeping its size) while it answers for that object: after the packages were found
  // intact, before the start.
  ASSERT_TRUE(launch("alpha").ok());
  stop_game("alpha");
  // The map is sorted by name, so this is minecraft/sounds/0.ogg.
  const std::string body = assets.begin()->second;
  const std::string hash = test::sha1_hex(body);
  const auto build = release() / "native-1.21.11";
  std::filesystem::remove(build / "assets" / "objects" / hash.substr(0, 2) / hash);
  runtime.service(test::RuntimeService::official)
      .on("GET", std::string(runtime_hosts::kResources), "/" + hash.substr(0, 2) + "/" + hash,
          [&](const test::FakeRequest&) {
            std::string jar = read_file(build / "client.jar");
            // Flips the lowest bit of one byte. The size stays the same, so a comparison of sizes
            // alone would let the changed jar through.
            jar[100] ^= 1;
            test::write_file(build / "client.jar", jar);
            test::FakeReply reply;
            reply.content_type = "application/octet-stream";
            reply.body = body;
            return reply;
          });
  const auto served = runtime.request_count();
  EXPECT_EQ(launch("alpha").error().message, "Client build verification failed. Restage the native runtime.");
  // Exactly one more request, for the removed asset, shows that the launch got as far as the
  // handler above before it was refused.
  EXPECT_EQ(runtime.request_count(), served + 1);
  EXPECT_TRUE(running_instance_ids(*store).value().empty());
}

}  // namespace
}  // namespace velmora
