// get_state, save_settings, reset_settings and the window and folder commands, driven through the
// process-wide dispatch with recording fakes for the window, start with the session and the opener.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/main_window.h"
#include "core_fixture.h"
#include "instances/recent_crashes.h"
#include "platform/process.h"
#include "../platform/child_wait.h"

namespace velmora {
namespace {

using json::Json;
using test::CoreFixture;
using test::read_file;

// Everything but the id, name and runtime stays at the default, so the profile's version is the
// default profile's.
Profile make_profile(std::string id, std::string name, std::string runtime = "native") {
  Profile p = default_profile();
  p.id = std::move(id);
  p.name = std::move(name);
  p.runtime = std::move(runtime);
  return p;
}

// The name is built from the id, so several of these in one record do not clash, and even
// "Instance extra10" with 16 characters stays below the limit of 24.
Json to_json_profile(const std::string& id) {
  return Json::parse(serialize_profile(make_profile(id, "Instance " + id), json::Layout::compact));
}

// Goes through the real serializer, so a request has the same fields as a saved record and a test
// changes only what it is about.
Json to_json(const Settings& s) { return Json::parse(serialize_settings(s, json::Layout::compact)); }

// OrderedJson keeps the order of insertion, so comparing this list checks the order of the keys as
// well as their names.
std::vector<std::string> keys_of(const json::OrderedJson& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// ---- get_state ----

using GetStateTest = CoreFixture;

TEST_F(GetStateTest, AnswersEveryKeyInOrderWithNothingRunning) {
  auto answer = call("get_state");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  const auto& state = answer.value();
  EXPECT_EQ(keys_of(state), (std::vector<std::string>{"settings", "versions", "account", "loginConfigured", "running",
                                                      "runningInstances", "launching", "restartRequired", "dataPath",
                                                      "crashes"}));
  // Both sides are compact text, so this compares key order and number format too, not just
  // values.
  EXPECT_EQ(state["settings"].dump(), serialize_settings(default_settings(), json::Layout::compact));
  ASSERT_TRUE(state["versions"].is_array());
  ASSERT_FALSE(state["versions"].empty());  // one entry per version of the client catalogue
  EXPECT_EQ(keys_of(state["versions"][0]),
            (std::vector<std::string>{"version", "ready", "reason", "fabricReady", "fabricReason", "runtimes"}));
  ASSERT_FALSE(state["versions"][0]["runtimes"].empty());
  EXPECT_EQ(keys_of(state["versions"][0]["runtimes"][0]),
            (std::vector<std::string>{"runtime", "ready", "reason", "loaderVersion"}));
  EXPECT_TRUE(state["account"].is_null());
  EXPECT_EQ(state["loginConfigured"], true);  // no auth-config.json: the built-in application id
  EXPECT_TRUE(state["running"].is_null());
  EXPECT_EQ(state["runningInstances"].dump(), "[]");
  EXPECT_TRUE(state["launching"].is_null());
  EXPECT_EQ(state["restartRequired"], false);
  EXPECT_EQ(state["dataPath"], dir.path().string());
  // Only the type is checked: crash records are added without a store, so those of another test in
  // the same process may still be listed.
  EXPECT_TRUE(state["crashes"].is_array());
}

// The locks are held by real child processes, because the state must notice instances run by
// someone other than this process. They are started as b, then a, so that the sorted answer cannot
// come from the starting order.
TEST_F(GetStateTest, ListsInstancesLockedByOtherProcessesSorted) {
  std::vector<platform::ChildProcess> holders;
  for (std::string id : {"b", "a"}) {
    // The folder must exist before the helper can create the lock file in it.
    std::filesystem::create_directories(dir / "instances" / id);
    auto ready = dir / ("ready-" + id);
    auto child = platform::start_process(
        {{test::helper_program("lock_holder"), (dir / "instances" / id / ".velmora-instance.lock").string(),
          ready.string()},
         {},
         {},
         {},
         true});
    ASSERT_TRUE(child) << child.error().message;
    holders.push_back(std::move(*child));
    // The helper's ready file shows that it has got as far as holding the lock; asking for the
    // state earlier would be a race.
    ASSERT_TRUE(test::wait_for_file(ready));
  }
  // A folder whose name is not an instance id never counts, locked or not.
  std::filesystem::create_directories(dir / "instances" / "c");

  // Only the two folders with a holder are listed; c exists but nobody holds a lock in it.
  auto state = call("get_state");
  ASSERT_TRUE(state.ok()) << state.error().message;
  EXPECT_EQ(state.value()["runningInstances"].dump(), R"(["a","b"])");
  // With several instances running, the single value is the first of the sorted list.
  EXPECT_EQ(state.value()["running"], "a");

  // Each holder is waited for before the state is asked again, since its lock is certain to be
  // released only once the process has ended.
  for (auto& h : holders) {
    h.close_input();
    ASSERT_TRUE(h.wait());
  }
  state = call("get_state");
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state.value()["runningInstances"].dump(), "[]");
  EXPECT_TRUE(state.value()["running"].is_null());
}

TEST_F(GetStateTest, LaunchingOnlyWhileAClientOperationRuns) {
  **store->launch_progress.lock() = LaunchProgress{"default", "assets", "Downloading assets", std::nullopt, std::nullopt};
  // The guard in the line above was a temporary and is already released, so get_state can take the
  // lock. The stored progress stays hidden because no client operation is running.
  EXPECT_TRUE(call("get_state").value()["launching"].is_null());

  // The same stored progress now shows up, so the flag alone decides. Counts that are not set are
  // written as null instead of being left out.
  store->client_operation = true;
  EXPECT_EQ(call("get_state").value()["launching"].dump(),
            R"({"instanceId":"default","stage":"assets","message":"Downloading assets","completed":null,"total":null})");
  **store->launch_progress.lock() = LaunchProgress{"default", "libraries", "m", 3, 40};
  EXPECT_EQ(call("get_state").value()["launching"].dump(),
            R"({"instanceId":"default","stage":"libraries","message":"m","completed":3,"total":40})");

  // A progress lock left poisoned reads as no progress, not as an error.
  store->launch_progress.poison();
  auto state = call("get_state");
  ASSERT_TRUE(state.ok());
  EXPECT_TRUE(state.value()["launching"].is_null());

  store->client_operation = false;
  EXPECT_TRUE(call("get_state").value()["launching"].is_null());
}

// Saving the first value again takes the request back, so the answer compares the saved value with
// a fixed one and does not merely remember that something changed.
TEST_F(GetStateTest, RestartRequiredFollowsTheSavedHardwareAcceleration) {
  Settings s = default_settings();
  s.hardwareAcceleration = false;
  ASSERT_TRUE(call("save_settings", {{"settings", to_json(s)}}).ok());
  EXPECT_EQ(call("get_state").value()["restartRequired"], true);
  s.hardwareAcceleration = true;
  ASSERT_TRUE(call("save_settings", {{"settings", to_json(s)}}).ok());
  EXPECT_EQ(call("get_state").value()["restartRequired"], false);
}

// A poisoned lock stands for one that cannot be taken. Each lock has its own text, which tells the
// user what is busy.
TEST_F(GetStateTest, BusyLocksAnswerTheirTexts) {
  store->running_clients.poison();
  EXPECT_EQ(error_of("get_state"), "Instance is busy.");
  // A fresh start replaces the poisoned store; otherwise the first lock would keep answering and
  // the settings lock would not be reached.
  start(default_settings());
  store->settings.poison();
  EXPECT_EQ(error_of("get_state"), "Settings are busy.");
  // Asked twice because the poison lasts: a failed call must not clear it.
  EXPECT_EQ(error_of("get_state"), "Settings are busy.");
}

TEST_F(GetStateTest, ListsTheSixteenNewestCrashesOldestFirst) {
  // Twenty records for sixteen places: ids ending in 000 to 003 drop out and 004 to 019 stay. Odd
  // ones carry an exit code and even ones none, so the first listed, 004, shows null and the last,
  // 019, shows the number.
  for (int i = 0; i < 20; ++i)
    add_recent_crash(CrashRecord{static_cast<unsigned __int128>(1700000000000LL + i), "default",
                                 i % 2 ? std::optional<std::int32_t>(-1073741819) : std::nullopt, "crash"});
  auto crashes = call("get_state").value()["crashes"];
  ASSERT_EQ(crashes.size(), 16u);
  EXPECT_EQ(crashes.front().dump(), R"({"id":1700000000004,"instanceId":"default","exitCode":null,"message":"crash"})");
  EXPECT_EQ(crashes.back().dump(),
            R"({"id":1700000000019,"instanceId":"default","exitCode":-1073741819,"message":"crash"})");
}

// ---- save_settings and reset_settings ----

class SaveSettingsTest : public CoreFixture {
 protected:
  // Two instances are needed, so that one can be dropped or changed while a valid one remains. The
  // copies are taken after start, as they describe the state that a refused save must leave
  // behind.
  void SetUp() override {
    Settings s = default_settings();
    s.profiles.push_back(make_profile("modded", "Modded", "fabric"));
    start(std::move(s));
    before_file = read_file(settings_path());
    before = *store->settings_copy();
  }
  // Nothing changed: the file byte for byte, the store, start with the session.
  void expect_unchanged() {
    EXPECT_EQ(read_file(settings_path()), before_file);
    EXPECT_EQ(*store->settings_copy(), before);
  }
  // A separate copy, so a test can edit its proposal without touching the record it later compares
  // with.
  Settings proposal() const { return clone_settings(before); }

  std::string before_file;
  Settings before;
};

// Each case makes one change to an otherwise valid record, so the text that comes back belongs to
// that change.
TEST_F(SaveSettingsTest, RefusedRecordsChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"name with two leading blanks", [](Json& s) { s["profiles"][0]["name"] = "  Velmora"; },
       "Instance names must be unique and contain 1–24 characters."},
      {"version changed", [](Json& s) { s["profiles"][0]["version"] = "1.20.4"; },
       "An instance version or runtime cannot be changed. Create a new instance."},
      {"runtime left out of a fabric instance", [](Json& s) { s["profiles"][1].erase("runtime"); },
       "An instance version or runtime cannot be changed. Create a new instance."},
      {"instance dropped", [](Json& s) { s["profiles"].erase(1); },
       "Use Remove instance to remove a launcher entry."},
      {"thirteen instances",
       [](Json& s) {
         // Two instances are there already, and eleven more make thirteen, one above the limit.
         for (int i = 0; i < 11; ++i) s["profiles"].push_back(to_json_profile("extra" + std::to_string(i)));
       },
       "Between 1 and 12 instances are required."},
      {"new instance of a version nobody offers",
       [](Json& s) {
         // The new instance is valid apart from its version, so nothing else can be the reason for
         // the refusal.
         Json fresh = to_json_profile("fresh");
         fresh["version"] = "9.9";
         s["profiles"].push_back(fresh);
       },
       "Velmora Client is unavailable for Minecraft 9.9. Refresh the runtime list."},
      {"bad resolution", [](Json& s) { s["gameWidth"] = 800; },
       "Game resolution must be between 854 × 480 and 3840 × 2160."},
      {"undecodable record", [](Json& s) { s["theme"] = 5; },
       "invalid args `settings` for command `save_settings`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    Json s = to_json(before);
    // Every refused record also asks for start with the session. If the switch were made before
    // the checks, the list of autostart calls would not be empty at the end.
    s["startWithSystem"] = true;
    c.change(s);
    EXPECT_EQ(error_of("save_settings", {{"settings", s}}), c.text) << c.what;
    expect_unchanged();
  }
  EXPECT_TRUE(autostart_calls.empty());
}

// A download count out of range is corrected and the save succeeds, unlike a bad resolution, which
// refuses the whole record.
TEST_F(SaveSettingsTest, ClampsTheDownloadCountAndWritesThePrettyFile) {
  // Below the range 0 becomes 1, above it 99 becomes 16, and 16 itself is kept.
  for (auto [sent, stored] : {std::pair{0, 1}, std::pair{99, 16}, std::pair{16, 16}}) {
    Json s = to_json(before);
    s["concurrentDownloads"] = sent;
    auto answer = call("save_settings", {{"settings", s}});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    EXPECT_TRUE(answer.value().is_null());
    Settings expected = proposal();
    expected.concurrentDownloads = static_cast<std::uint8_t>(stored);
    EXPECT_EQ(*store->settings_copy(), expected);
    // The file is written in the pretty layout, while answers use the compact one.
    EXPECT_EQ(read_file(settings_path()), serialize_settings(expected, json::Layout::pretty));
  }
  // The staging file must be gone after a successful save, as it takes the place of the settings
  // file.
  EXPECT_FALSE(std::filesystem::exists(dir / "launcher-settings.tmp"));
  EXPECT_TRUE(autostart_calls.empty());
}

// Three saves give two switches: on, then nothing for the theme change while the setting stays on,
// then off.
TEST_F(SaveSettingsTest, SwitchesStartWithTheSessionOnlyWhenItChanges) {
  Settings s = proposal();
  s.startWithSystem = true;
  ASSERT_TRUE(call("save_settings", {{"settings", to_json(s)}}).ok());
  s.theme = "dark";
  ASSERT_TRUE(call("save_settings", {{"settings", to_json(s)}}).ok());
  s.startWithSystem = false;
  ASSERT_TRUE(call("save_settings", {{"settings", to_json(s)}}).ok());
  EXPECT_EQ(autostart_calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(*store->settings_copy(), s);
}

TEST_F(SaveSettingsTest, AFailedAutostartSwitchStoresNothing) {
  autostart_failure = "Unable to enable Windows startup.";
  Settings s = proposal();
  s.startWithSystem = true;
  EXPECT_EQ(error_of("save_settings", {{"settings", to_json(s)}}), "Unable to enable Windows startup.");
  // One call and no second one to undo it: a switch that failed has nothing to take back. It is
  // tried before the file is written, which is why the file is still the old one.
  EXPECT_EQ(autostart_calls, (std::vector<bool>{true}));
  expect_unchanged();
}

TEST_F(SaveSettingsTest, AFailedWriteSwitchesAutostartBack) {
  // The staging file cannot be written: a folder with content stands in its place.
  test::write_file(dir / "launcher-settings.tmp" / "x", "x");
  Settings s = proposal();
  s.startWithSystem = true;
  EXPECT_FALSE(error_of("save_settings", {{"settings", to_json(s)}}).empty());
  // On and off again: the switch had already been made when the write failed, so it is reversed to
  // match the settings that are still in force.
  EXPECT_EQ(autostart_calls, (std::vector<bool>{true, false}));
  expect_unchanged();

  // The rename cannot replace the settings file: it is a folder with content now.
  std::filesystem::remove_all(dir / "launcher-settings.tmp");
  // The file has to go first, because a folder of the same name is put in its place.
  std::filesystem::remove(settings_path());
  test::write_file(settings_path() / "x", "x");
  // The same proposal counts as a change again, since the failed save left the stored setting off.
  EXPECT_FALSE(error_of("save_settings", {{"settings", to_json(s)}}).empty());
  // The list keeps growing over the test: the first pair is from the failed staging file, the
  // second from the failed rename.
  EXPECT_EQ(autostart_calls, (std::vector<bool>{true, false, true, false}));
  // Only the store is compared, because the settings path is a folder now and cannot be read as a
  // file.
  EXPECT_EQ(*store->settings_copy(), before);
}

// Both commands must give up before any side effect, so neither the file nor the autostart setting
// may have been touched.
TEST_F(SaveSettingsTest, BusySettingsRefuseSaveAndReset) {
  store->settings.poison();
  EXPECT_EQ(error_of("save_settings", {{"settings", to_json(before)}}), "Settings are busy.");
  EXPECT_EQ(error_of("reset_settings"), "Settings are busy.");
  EXPECT_EQ(read_file(settings_path()), before_file);
  EXPECT_TRUE(autostart_calls.empty());
}

// Changes values of both kinds: the theme, width and start with the session must go back to their
// defaults, while the instances, the active one, the channel and the statistics choice must
// survive.
TEST_F(SaveSettingsTest, ResetKeepsInstancesChannelAndStatistics) {
  Settings changed = proposal();
  changed.activeProfile = "modded";
  changed.releaseChannel = "preview";
  changed.anonymousStatistics = false;
  changed.theme = "dark";
  changed.gameWidth = 1920;
  changed.startWithSystem = true;
  // Shows that instances are kept whole, with their play data, and not rebuilt from the defaults.
  changed.profiles[0].lastPlayed = 1700000000000;
  ASSERT_TRUE(call("save_settings", {{"settings", to_json(changed)}}).ok());

  auto answer = call("reset_settings");
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  // Starts from the defaults and puts back only what is kept, so a setting wrongly carried over
  // shows up as a difference.
  Settings expected = default_settings();
  expected.profiles = changed.profiles;
  expected.activeProfile = "modded";
  expected.releaseChannel = "preview";
  expected.anonymousStatistics = false;
  EXPECT_EQ(answer.value().dump(), serialize_settings(expected, json::Layout::compact));
  EXPECT_EQ(*store->settings_copy(), expected);
  EXPECT_EQ(read_file(settings_path()), serialize_settings(expected, json::Layout::pretty));
  // The save switched autostart on, and the reset switches it off because the default is off.
  EXPECT_EQ(autostart_calls, (std::vector<bool>{true, false}));
}

// Saving settings has an effect on the open window: its outline follows the stored choice without
// a restart.
TEST_F(SaveSettingsTest, TheWindowOutlineFollowsSavedPixelCorners) {
  ASSERT_TRUE(shell.create_window(WindowOptions{}));
  ASSERT_TRUE(shell.window("main").stepped_corners);
  Settings off = proposal();
  off.pixelCorners = false;
  ASSERT_TRUE(call("save_settings", {{"settings", to_json(off)}}).ok());
  EXPECT_FALSE(shell.window("main").stepped_corners);

  // A refused record leaves the outline as it was.
  Json refused = to_json(proposal());
  // 800 is below the smallest width of 854, so the record is refused although its pixel corners
  // are on again.
  refused["gameWidth"] = 800;
  EXPECT_FALSE(error_of("save_settings", {{"settings", refused}}).empty());
  EXPECT_FALSE(shell.window("main").stepped_corners);

  // A window that cannot follow does not undo the save.
  shell.fail_next_window_operation("The window is gone.");
  // The window is adjusted only as a follow-up, so its failure is not reported and the store and
  // the outline differ afterwards.
  ASSERT_TRUE(call("save_settings", {{"settings", to_json(proposal())}}).ok());
  EXPECT_TRUE(store->settings_copy()->pixelCorners);
  EXPECT_FALSE(shell.window("main").stepped_corners);

  // Stores the setting as off first, so that the reset has a real change to pass on to the window.
  ASSERT_TRUE(call("save_settings", {{"settings", to_json(off)}}).ok());
  ASSERT_TRUE(call("reset_settings").ok());  // the default has them on
  EXPECT_TRUE(shell.window("main").stepped_corners);
}

// ---- window_action ----

class WindowActionTest : public CoreFixture {
 protected:
  // The close handler is the launcher's own function, set before the window exists, so closing the
  // fake window runs the real decision between hiding and closing.
  void SetUp() override {
    CoreFixture::SetUp();
    shell.set_close_request_handler([this](const std::string& label) { return on_main_window_close(shell, label); });
    ASSERT_TRUE(shell.create_window(WindowOptions{}));
  }
  CommandAnswer act(std::string action) { return call("window_action", {{"action", action}}); }
};

// The words are matched exactly: another case, a trailing blank or a plausible word such as
// "restore" is refused.
TEST_F(WindowActionTest, OnlyTheFourActionsAreKnown) {
  for (std::string action : {"Maximize", "", "MINIMIZE", "close ", "restore", "hide"})
    EXPECT_EQ(error_of("window_action", {{"action", action}}), "Unknown window action.") << action;
  // The one recorded call comes from SetUp, so none of the refused words reached the window.
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"create_window main"}));
  EXPECT_EQ(error_of("window_action"), "invalid args `action` for command `window_action`: command window_action missing required key action");
}

// There is no separate action for going back: sending "maximize" to a maximized window restores
// it.
TEST_F(WindowActionTest, MaximizeTogglesAndMinimizeAndDragAct) {
  ASSERT_TRUE(act("maximize").ok());
  EXPECT_TRUE(shell.window("main").maximized);
  ASSERT_TRUE(act("maximize").ok());
  EXPECT_FALSE(shell.window("main").maximized);
  ASSERT_TRUE(act("minimize").ok());
  EXPECT_TRUE(shell.window("main").minimized);
  EXPECT_TRUE(act("drag").value().is_null());
  EXPECT_EQ(shell.calls().back(), "start_drag main");
}

TEST_F(WindowActionTest, FailuresOfWindowOperationsAreAnswered) {
  shell.fail_next_window_operation("The window is gone.");
  EXPECT_EQ(error_of("window_action", {{"action", "minimize"}}), "The window is gone.");
  // When asking whether the window is maximized fails, it is maximized.
  shell.fail_next_window_operation("No answer.");
  // The staged failure hits the first operation, the question whether the window is maximized. It
  // is taken as a no, and the maximizing that follows works.
  ASSERT_TRUE(act("maximize").ok());
  EXPECT_TRUE(shell.window("main").maximized);
}

TEST_F(WindowActionTest, CloseHidesInTheTrayWhenAsked) {
  Settings s = default_settings();
  s.closeToTray = true;
  ASSERT_TRUE(call("save_settings", {{"settings", to_json(s)}}).ok());
  // Set beforehand to show that hiding clears it: after the user closes the window, the end of a
  // game must find no request to bring it back.
  store->restore_after_game = true;
  ASSERT_TRUE(act("close").ok());
  ASSERT_TRUE(shell.has_window("main"));
  EXPECT_FALSE(shell.window("main").visible);
  EXPECT_FALSE(store->restore_after_game);

  // With the setting off, the same action removes the window altogether instead of hiding it.
  s.closeToTray = false;
  ASSERT_TRUE(call("save_settings", {{"settings", to_json(s)}}).ok());
  ASSERT_TRUE(act("close").ok());
  EXPECT_FALSE(shell.has_window("main"));
}

// ---- open_data_folder, open_quindarell_website, quit, restart ----

using FolderCommandsTest = CoreFixture;

// A missing id and a null id mean the same, the data folder itself. Opening it must not create the
// folder for instances as a side effect.
TEST_F(FolderCommandsTest, OpensTheDataFolderWithoutOrWithNullId) {
  ASSERT_TRUE(call("open_data_folder").ok());
  ASSERT_TRUE(call("open_data_folder", {{"instanceId", nullptr}}).ok());
  EXPECT_EQ(opened, (std::vector<std::string>{dir.path().string(), dir.path().string()}));
  EXPECT_FALSE(std::filesystem::exists(dir / "instances"));
}

// The id has to match a known instance before a path is built from it. Otherwise "../default"
// would lead out of the instances folder, and an empty id would mean that folder itself.
TEST_F(FolderCommandsTest, UnknownInstancesCreateNothing) {
  for (std::string id : {"nope", "Default", "../default", ""})
    EXPECT_EQ(error_of("open_data_folder", {{"instanceId", id}}), "Unknown instance.") << id;
  EXPECT_FALSE(std::filesystem::exists(dir / "instances"));
  EXPECT_TRUE(opened.empty());
}

TEST_F(FolderCommandsTest, CreatesAndOpensTheInstanceFolder) {
  auto target = dir / "instances" / "default";
  ASSERT_TRUE(call("open_data_folder", {{"instanceId", "default"}}).ok());
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(opened, (std::vector<std::string>{target.string()}));

  // The folder is removed again, so finding it afterwards proves that it is created before the
  // opener runs and stays when opening fails.
  open_failure = "No program opens folders here.";
  std::filesystem::remove(target);
  EXPECT_EQ(error_of("open_data_folder", {{"instanceId", "default"}}), "No program opens folders here.");
  EXPECT_TRUE(std::filesystem::is_directory(target));  // left in place

  // The opener is still set to fail, yet the settings text is answered: the id is looked up in the
  // settings before anything is opened.
  store->settings.poison();
  EXPECT_EQ(error_of("open_data_folder", {{"instanceId", "default"}}), "Settings are busy.");
}

TEST_F(FolderCommandsTest, WebsiteFailureHasItsOwnText) {
  ASSERT_TRUE(call("open_quindarell_website").ok());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://velmora.eu/"}));
  // The opener's own text is replaced by a fixed one here, whereas open_data_folder passes it on
  // unchanged.
  open_failure = "xdg-open: not found";
  EXPECT_EQ(error_of("open_quindarell_website"), "Unable to open the website.");
}

TEST_F(FolderCommandsTest, QuitEndsWithZeroAndRestartAsksTheShellWithoutAnswering) {
  EXPECT_TRUE(call("quit_launcher").value().is_null());
  EXPECT_EQ(shell.exit_code(), 0);
  // restart_launcher never answers: the launcher goes away and starts again.
  bool answered = false;
  // Sent directly instead of through the call helper, which returns an answer and would have none
  // to return here.
  EXPECT_TRUE(dispatch_command(Invoke{"restart_launcher", json::Json::object(), "main",
                                      [&](CommandAnswer) { answered = true; }}));
  // The restart is only requested from the shell, so the test process itself keeps running.
  EXPECT_TRUE(shell.restart_requested());
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace velmora
