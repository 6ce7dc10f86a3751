// Close to tray, bringing the window back, the tray menu and one round of the running-game watcher.

#include "app/main_window.h"

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "platform/process.h"
#include "../platform/child_wait.h"

namespace velmora {
namespace {

// Drives the window, tray and watcher functions in-process against the fixture's fake shell and
// store. User actions enter through shell calls such as user_closes and click_tray_item, and the
// results are read back from the window state, the recorded calls and the sent events. Store flags
// such as restore_after_game are the state shared between a hide and the later return of the
// window. Watcher rounds are called by hand, with last_sent carrying the previously sent list from
// one round to the next. A show requested by the watcher takes effect only when run_pending_tasks
// runs.
class MainWindowTest : public test::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    // Routes user_closes to the code under test; the label goes along so that main can be told
    // from other windows.
    shell.set_close_request_handler([this](const std::string& label) { return on_main_window_close(shell, label); });
    ASSERT_TRUE(shell.create_window(WindowOptions{}));
  }
  // Uses the fixture's own store pointer, so it still works after managed_states().clear(). It
  // must run before the settings lock is poisoned.
  void set_close_to_tray(bool on) { (**store->settings.lock()).closeToTray = on; }
  std::vector<std::string> event_payloads() {
    std::vector<std::string> out;
    for (const auto& e : shell.events()) out.push_back(e.name + " " + e.payload.dump());
    return out;
  }
  std::vector<std::string> last_sent;
};

TEST_F(MainWindowTest, CloseGoesToTheTrayOnlyWhenAskedAndOnlyForMain) {
  WindowOptions other;
  other.label = "microsoft-sign-in";
  ASSERT_TRUE(shell.create_window(other));
  set_close_to_tray(true);
  // Set beforehand so that the close to the tray has something to clear: a window the user put
  // away must not come back after a game.
  store->restore_after_game = true;
  EXPECT_EQ(shell.user_closes("microsoft-sign-in"), CloseDecision::allow);
  EXPECT_EQ(shell.user_closes("main"), CloseDecision::prevent);
  EXPECT_FALSE(shell.window("main").visible);
  EXPECT_FALSE(store->restore_after_game);

  // A settings lock left poisoned never keeps the window from closing.
  store->settings.poison();
  EXPECT_EQ(shell.user_closes("main"), CloseDecision::allow);
  EXPECT_FALSE(shell.has_window("main"));
}

TEST_F(MainWindowTest, CloseIsNotPreventedWithoutCloseToTrayOrStore) {
  // Two separate reasons to allow the close: here the store is there but the setting was not
  // turned on, below the setting is on but no store is managed.
  EXPECT_EQ(on_main_window_close(shell, "main"), CloseDecision::allow);
  managed_states().clear();
  set_close_to_tray(true);
  EXPECT_EQ(on_main_window_close(shell, "main"), CloseDecision::allow);
}

TEST_F(MainWindowTest, TrayShowsTheWindowAgainAndQuitEnds) {
  ASSERT_TRUE(create_tray(shell));
  ASSERT_NE(shell.tray(), nullptr);
  EXPECT_EQ(shell.tray()->id, "velmora");
  EXPECT_EQ(shell.tray()->tooltip, "Velmora Launcher");
  ASSERT_EQ(shell.tray()->items.size(), 2u);
  EXPECT_EQ(shell.tray()->items[1].text, "Quit launcher");

  // Minimized as well as hidden, so that the tray item has both states to undo.
  ASSERT_TRUE(shell.minimize("main"));
  ASSERT_TRUE(shell.hide("main"));
  store->restore_after_game = true;
  shell.click_tray_item("show");
  auto w = shell.window("main");
  EXPECT_TRUE(w.visible);
  EXPECT_FALSE(w.minimized);
  EXPECT_TRUE(w.focused);
  EXPECT_FALSE(store->restore_after_game);
  auto calls = shell.calls();
  // Compares just the last three calls, since the minimize and hide above were recorded too. The
  // order counts.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"unminimize main", "show main", "focus main"}));

  ASSERT_TRUE(shell.hide("main"));
  shell.click_tray_icon();
  EXPECT_TRUE(shell.window("main").visible);
  shell.click_tray_item("other");
  // The exit code is still -1 after an unknown item, so only "quit" ends the launcher here.
  EXPECT_EQ(shell.exit_code(), -1);
  shell.click_tray_item("quit");
  EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(MainWindowTest, WatcherSendsOnlyChanges) {
  watch_running_instances_once(shell, *store, last_sent);
  EXPECT_TRUE(shell.events().empty());  // nothing runs from the start: nothing is sent

  std::filesystem::create_directories(dir / "instances" / "a");
  auto ready = dir / "ready";
  auto holder = platform::start_process(
      {{test::helper_program("lock_holder"), (dir / "instances/a/.velmora-instance.lock").string(), ready.string()},
       {}, {}, {}, true});
  ASSERT_TRUE(holder) << holder.error().message;
  // The ready file shows that the helper has the lock; without this wait a round could run too
  // early and find no game.
  ASSERT_TRUE(test::wait_for_file(ready));
  watch_running_instances_once(shell, *store, last_sent);
  // The second round sees the same list as last_sent and adds no event.
  watch_running_instances_once(shell, *store, last_sent);
  EXPECT_EQ(event_payloads(), (std::vector<std::string>{R"(running-instances ["a"])"}));

  holder->close_input();
  // Waits for the process to end, so that its lock is released before the next round looks.
  ASSERT_TRUE(holder->wait());
  watch_running_instances_once(shell, *store, last_sent);
  watch_running_instances_once(shell, *store, last_sent);
  EXPECT_EQ(event_payloads(), (std::vector<std::string>{R"(running-instances ["a"])", "running-instances []"}));

  // A list that changed only in its order counts as a change.
  std::vector<platform::ChildProcess> holders;
  for (std::string id : {"a", "b"}) {
    std::filesystem::create_directories(dir / "instances" / id);
    auto held = dir / ("held-" + id);
    auto game = platform::start_process({{test::helper_program("lock_holder"),
                                          (dir / "instances" / id / ".velmora-instance.lock").string(), held.string()},
                                         {}, {}, {}, true});
    ASSERT_TRUE(game) << game.error().message;
    ASSERT_TRUE(test::wait_for_file(held));
    holders.push_back(std::move(*game));
  }
  // Seeds the remembered list with the same two ids reversed; the round finds a, b and sends it
  // once.
  last_sent = {"b", "a"};
  watch_running_instances_once(shell, *store, last_sent);
  watch_running_instances_once(shell, *store, last_sent);
  EXPECT_EQ(event_payloads(), (std::vector<std::string>{R"(running-instances ["a"])", "running-instances []",
                                                        R"(running-instances ["a","b"])"}));

  store->running_clients.poison();  // an error skips the round: nothing is sent
  // Both helpers still hold their locks, so a working round would compare a, b with this empty
  // list and send a fourth event. The count staying at 3 shows that the round was skipped.
  last_sent = {};
  watch_running_instances_once(shell, *store, last_sent);
  EXPECT_EQ(shell.events().size(), 3u);
  for (auto& holder : holders) {
    holder.close_input();
    ASSERT_TRUE(holder.wait());
  }
}

TEST_F(MainWindowTest, WatcherRestoresTheWindowOnceNoGameRuns) {
  ASSERT_TRUE(shell.hide("main"));
  store->restore_after_game = true;
  store->client_operation = true;
  watch_running_instances_once(shell, *store, last_sent);
  // Runs whatever was posted, so the window staying hidden means that no show was requested, not
  // that one is still waiting.
  shell.run_pending_tasks();
  EXPECT_FALSE(shell.window("main").visible);  // a launch or removal still runs
  EXPECT_TRUE(store->restore_after_game);

  store->client_operation = false;
  watch_running_instances_once(shell, *store, last_sent);
  EXPECT_FALSE(store->restore_after_game);
  EXPECT_FALSE(shell.window("main").visible);  // shown on the window thread only
  shell.run_pending_tasks();
  EXPECT_TRUE(shell.window("main").visible);

  // Without the flag the window stays where the user put it.
  ASSERT_TRUE(shell.hide("main"));
  watch_running_instances_once(shell, *store, last_sent);
  shell.run_pending_tasks();
  EXPECT_FALSE(shell.window("main").visible);
}

}  // namespace
}  // namespace velmora
