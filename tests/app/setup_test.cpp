// Choosing the start mode and the data folder, and the set-up steps after the settings are loaded.

#include "runtime/runtime_cache.h"
#include "app/setup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "../platform/child_wait.h"
#include "core/managed_states.h"
#include "app/start_modes.h"
#include "core/store.h"
#include "auth/auth.h"
#include "core/core_environment.h"
#include "core/launch_content.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"
#include "util/json_write.h"

namespace velmora {
namespace {

using test::read_file;
using test::TempDir;
using Args = std::vector<std::string>;

// Sets (or unsets, with nullopt) an environment variable for one scope.
class ScopedEnv {
 public:
  // Reads the old value before overwriting it. The name is kept as a pointer, so the text behind
  // it must outlive this object; string literals do.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  // Puts the old value back, or removes the variable again when it was not set before.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty optional means the variable was unset, which differs from set to an empty string.
  std::optional<std::string> old_;
};

TEST(StartModeTest, SignInOnlyWinsAndPositionDoesNotMatter) {
  const std::string login = "--velmora-account-login", bridge = "--velmora-account-bridge";
  EXPECT_EQ(select_start_mode({"launcher"}), StartMode::normal);
  EXPECT_EQ(select_start_mode({"launcher", "--data-dir", "/x", bridge}), StartMode::account_bridge);
  // Both orders of the two flags give sign_in_only, so the choice does not depend on which one
  // comes first.
  EXPECT_EQ(select_start_mode({"launcher", bridge, login}), StartMode::sign_in_only);
  EXPECT_EQ(select_start_mode({"launcher", login, bridge}), StartMode::sign_in_only);
  EXPECT_EQ(select_start_mode({login}), StartMode::sign_in_only);  // the program path counts too
  // Flags match only as whole, exact arguments: another letter case, an added "=1" or a leading
  // space leaves the normal mode.
  EXPECT_EQ(select_start_mode({"launcher", "--Velmora-account-login", bridge + "=1", " " + login}), StartMode::normal);
}

TEST(StartModeTest, AccountDirectoryNeedsAnAbsoluteFollowingArgument) {
  struct Case {
    Args args;
    std::optional<std::string> dir;
  };
  // The argument after the first --data-dir is taken as it is. With "--data-dir", "--data-dir",
  // "/second" the value is the text "--data-dir", which is not absolute, so the result is nullopt
  // and "/second" is not tried. The folder need not exist.
  const std::vector<Case> cases = {
      {{"l", "--velmora-account-bridge"}, std::nullopt},
      {{"l", "--velmora-account-bridge", "--data-dir"}, std::nullopt},
      {{"l", "--data-dir", "relative/dir"}, std::nullopt},
      {{"l", "--data-dir", ""}, std::nullopt},
      {{"l", "--data-dir=/abs"}, std::nullopt},
      {{"l", "--data-dir", "/first", "--data-dir", "/second"}, "/first"},
      {{"l", "--data-dir", "--data-dir", "/second"}, std::nullopt},  // the first pair decides
      {{"l", "--data-dir", "/not yet/there"}, "/not yet/there"},
  };
  for (const auto& c : cases) {
    auto dir = account_directory(c.args);
    EXPECT_EQ(dir ? std::optional<std::string>(dir->string()) : std::nullopt, c.dir) << testing::PrintToString(c.args);
  }
}

TEST(DataFolderTest, ExplicitFoldersMustBeAbsolute) {
  TempDir roaming;
  // Points the default folder into a temporary one, so the last two cases have a known path.
  ScopedEnv appdata("APPDATA", roaming.path().string());
  const std::string absolute_text = "Launcher data directory must be absolute.";
  struct Case {
    Args args;
    // nullptr means the variable is unset and leads to the default folder; an empty string counts
    // as given and is refused as not absolute.
    const char* env;
    std::string expected;  // the folder, or the error text
    bool is_default;
  };
  // The argument goes before the environment value, also when it is bad: "rel" is refused although
  // "/from/env" would do, while "/from/arg" wins over a relative environment value. A --data-dir
  // without a following argument, or written with "=", counts as not given.
  const std::vector<Case> cases = {
      {{"l", "--data-dir", "/from/arg"}, "/from/env", "/from/arg", false},
      {{"l"}, "/from/env", "/from/env", false},
      {{"l", "--data-dir", "rel"}, "/from/env", absolute_text, false},
      {{"l", "--data-dir", "/from/arg"}, "rel", "/from/arg", false},
      {{"l"}, "rel", absolute_text, false},
      {{"l"}, "", absolute_text, false},
      {{"l", "--data-dir", "/first", "--data-dir", "/second"}, nullptr, "/first", false},
      {{"l", "--data-dir"}, nullptr, (roaming / "eu.velmora.launcher-preview").string(), true},
      {{"l", "--data-dir=/x"}, nullptr, (roaming / "eu.velmora.launcher-preview").string(), true},
  };
  for (const auto& c : cases) {
    auto folder = resolve_data_folder(c.args, c.env);
    // Folds the folder and the error text into one string, so one column of the table covers both
    // outcomes.
    std::string got = folder ? folder->path.string() : folder.error().message;
    EXPECT_EQ(got, c.expected) << testing::PrintToString(c.args) << " env " << (c.env ? c.env : "unset");
    if (folder) {
      EXPECT_EQ(folder->is_default, c.is_default) << got;
    }
  }
}

TEST(DataFolderTest, PrepareStartWritesDefaultsOnlyForAMissingFile) {
  TempDir dir;
  auto data = dir / "nested" / "data";
  // The runtime cache state outlives a single prepare_start call, so each simulated start begins
  // by resetting it.
  reset_runtime_cache_for_tests();
  // With mask 022 a plain create would typically give 0755 folders and 0644 files, so the
  // owner-only checks below prove that the modes are set on purpose. The mask belongs to the whole
  // process and is put back right after the call.
  const mode_t old_mask = ::umask(022);
  auto prepared = prepare_start({"l", "--data-dir", data.string()});
  ::umask(old_mask);
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_TRUE(prepared->runtime_cache.valid());
  // Fetches the result of the cache set-up, so the runtimes folder is looked at below only once
  // that result is in.
  ASSERT_TRUE(prepared->runtime_cache.get());
  // The data folder and the settings file are the user's alone, whatever the umask.
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(data).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(data / "launcher-settings.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // No temporary file may remain next to the finished settings file.
  EXPECT_FALSE(fs::exists(data / "launcher-settings.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(data / "runtimes"));
  EXPECT_EQ(prepared->settings_path, data / "launcher-settings.json");
  EXPECT_EQ(read_file(data / "launcher-settings.json"), serialize_settings(default_settings(), json::Layout::pretty));

  // A width of 100 lies below the minimum of 854, so this start is refused; the last check shows
  // that the user's file is kept byte for byte and not replaced with defaults.
  test::write_file(data / "launcher-settings.json", R"({"gameWidth":100})");
  reset_runtime_cache_for_tests();  // a second start of the launcher
  auto refused = prepare_start({"l", "--data-dir", data.string()});
  ASSERT_FALSE(refused);
  // The specified text, then a line that names the file, its folder and what to do.
  EXPECT_EQ(refused.error().message, "Game resolution must be between 854 × 480 and 3840 × 2160.\n"
                                     "The settings file launcher-settings.json in " + data.string() +
                                     " could not be used; fix it, or remove it to start with the default settings.");
  EXPECT_EQ(read_file(data / "launcher-settings.json"), R"({"gameWidth":100})");
}

TEST(DataFolderTest, ARuntimeCacheFailureEndsTheStartBeforeASettingsFailureAndBeforeTheCommands) {
  TempDir dir;
  auto data = dir / "data";
  // A plain file under the name "runtimes" makes it impossible to create the folder there.
  test::write_file(data / "runtimes", "a file where the cache's folder belongs");
  reset_runtime_cache_for_tests();
  auto prepared = prepare_start({"l", "--data-dir", data.string()});
  // prepare_start still succeeds with good settings: the cache failure travels inside the prepared
  // value and comes out of finish_setup.
  ASSERT_TRUE(prepared) << prepared.error().message;
  test::FakeShell shell;
  auto done = finish_setup(shell, std::move(*prepared), {"l", "--data-dir", data.string()}, false);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().message.starts_with("Unable to create runtime cache: ")) << done.error().message;
  // The step ended before a store was registered, so commands have nothing to work on.
  EXPECT_FALSE(managed_states().get<Store>());

  // Now both parts fail, as the width is out of range and "runtimes" is still a file. The cache
  // error is the one reported.
  test::write_file(data / "launcher-settings.json", R"({"gameWidth":100})");
  auto refused = prepare_start({"l", "--data-dir", data.string()});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Unable to create runtime cache: ")) << refused.error().message;
  // This test has no fixture whose TearDown would empty the shared states for the next test.
  managed_states().clear();
}

class FinishSetupTest : public ::testing::Test {
 protected:
  // The managed CoreEnvironment holds a pointer to the shell member, so the states are emptied
  // here, before the fixture's members are destroyed.
  void TearDown() override { managed_states().clear(); }

  // Builds by hand what prepare_start would return, with the runtime cache part left empty, so
  // these tests reach finish_setup without touching the disk for settings or cache.
  PreparedStart prepared(const std::filesystem::path& data, bool is_default, Settings settings = default_settings()) {
    return PreparedStart{{data, is_default}, data / "launcher-settings.json", std::move(settings), {}};
  }
  std::filesystem::path bridge_file() const { return roaming / "Velmora" / "account-bridge.json"; }

  // The order of declaration matters. The folders come first because the ScopedEnv members below
  // read their paths while being constructed; destruction runs in reverse, so the variables are
  // restored before the folders go away.
  TempDir roaming, config, data_dir;
  ScopedEnv appdata{"APPDATA", roaming.path().string()};
  ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().string()};
  test::FakeShell shell;
};

TEST_F(FinishSetupTest, ExplicitFolderVisibleHardwareWindowAndNoDiscoveryFile) {
  // The second argument of prepared() marks the folder as not the default one, which is why no
  // discovery file may appear under the roaming folder.
  ASSERT_TRUE(finish_setup(shell, prepared(data_dir.path(), false), {"l", "--data-dir", data_dir.path().string()}, false));
  auto w = shell.window("main");
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.options.hardware_acceleration);
  EXPECT_TRUE(w.stepped_corners);
  // Hardware and software rendering each get their own browser data folder; the autostart test
  // expects the other name.
  EXPECT_EQ(w.options.browser_data_dir, data_dir / "webview-hardware");
  EXPECT_FALSE(std::filesystem::exists(roaming / "Velmora"));
  EXPECT_FALSE(std::filesystem::exists(config / "autostart"));
  EXPECT_EQ(shell.tray(), nullptr);

  auto store = managed_states().get<Store>();
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)->settings_path, data_dir / "launcher-settings.json");
  EXPECT_TRUE((*store)->hardware_acceleration_at_start);
  EXPECT_FALSE((*store)->client_operation);
  EXPECT_FALSE((*store)->restore_after_game);
  EXPECT_TRUE(managed_states().get<Auth>());
  auto env = managed_states().get<CoreEnvironment>();
  ASSERT_TRUE(env);
  EXPECT_EQ((*env)->shell, &shell);

  // Loader launches read the instance's installed content, not only its lock.
  auto content = managed_states().get<LaunchContent>();
  ASSERT_TRUE(content);
  const auto instance = data_dir / "instances" / "one";
  // Records project "P" as removed by the user, with the title "Sodium". The title stands only in
  // this file, so its appearance in the error below proves that the installed content was read.
  test::write_file(instance / "velmora-content.json",
                   R"({"entries":[],"removed_dependencies":[{"project_id":"P","source_id":"","title":"Sodium",)"
                   R"("version_id":"v","version_number":"1"}]})");
  auto present = (*content)->checkRequired(instance, {"P"});
  ASSERT_FALSE(present);
  EXPECT_EQ(present.error().message,
            "Sodium was removed from this instance. Install it again in Mods & more before starting Velmora.");
}

TEST_F(FinishSetupTest, AutostartSoftwareWindowAndDiscoveryFileForTheDefaultFolder) {
  Settings s = default_settings();
  s.hardwareAcceleration = false;
  s.startWithSystem = true;
  s.pixelCorners = false;
  // An earlier discovery file is in place, so the test covers replacing it and not just creating
  // it.
  test::write_file(bridge_file(), "old");
  // Default folder, the --autostart argument and true as the last parameter together stand for a
  // start by the session: the window is created hidden.
  ASSERT_TRUE(finish_setup(shell, prepared(data_dir.path(), true, s), {"l", "--autostart"}, true));
  auto w = shell.window("main");
  EXPECT_FALSE(w.visible);
  ASSERT_NE(shell.tray(), nullptr);  // the way to the hidden window
  shell.click_tray_item("show");
  EXPECT_TRUE(shell.window("main").visible);
  EXPECT_FALSE(w.options.hardware_acceleration);
  EXPECT_FALSE(w.stepped_corners);
  EXPECT_EQ(w.options.browser_data_dir, data_dir / "webview-software");
  EXPECT_FALSE((*managed_states().get<Store>())->hardware_acceleration_at_start);

  auto exe = platform::launcher_executable_path();
  ASSERT_TRUE(exe);
  // OrderedJson keeps the order in which keys are given, so the text must have "directory" before
  // "executable".
  EXPECT_EQ(read_file(bridge_file()), json::to_compact(json::OrderedJson{{"directory", data_dir.path().string()},
                                                                         {"executable", exe->string()}}));
  // The first 14 characters are the opening brace, the quoted key, the colon and the value's
  // opening quote, which pins the key order on its own.
  EXPECT_EQ(read_file(bridge_file()).substr(0, 14), R"({"directory":")");
  // startWithSystem on: the session's autostart entry is (re)written at every start.
  EXPECT_TRUE(std::filesystem::exists(config / "autostart" / "velmora-launcher.desktop"));
}

TEST_F(FinishSetupTest, AWindowThatCannotBeCreatedEndsTheStep) {
  // Takes the label "main" in advance, so that the window creation inside finish_setup is bound to
  // fail.
  ASSERT_TRUE(shell.create_window(WindowOptions{}));
  auto done = finish_setup(shell, prepared(data_dir.path(), false), {"l"}, false);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Window main already exists.");
  // The failed step leaves no store behind.
  EXPECT_FALSE(managed_states().get<Store>());
}

TEST_F(FinishSetupTest, WithoutATrayTheWatcherStillBringsTheWindowBackAfterTheGame) {
  ASSERT_TRUE(finish_setup(shell, prepared(data_dir.path(), false), {"l"}, false));
  ASSERT_EQ(shell.tray(), nullptr);
  auto store = *managed_states().get<Store>();

  // A game of instance "a": another process holds the instance lock until its input closes.
  std::filesystem::create_directories(data_dir / "instances" / "a");
  auto ready = data_dir / "ready";
  auto game = platform::start_process({{test::helper_program("lock_holder"),
                                        (data_dir / "instances/a/.velmora-instance.lock").string(), ready.string()},
                                       {}, {}, {}, true});
  ASSERT_TRUE(game) << game.error().message;
  ASSERT_TRUE(test::wait_for_file(ready));
  // The launch hid the window for it, as the "hide" after-launch action does.
  ASSERT_TRUE(shell.hide("main"));
  // Raised only after the helper holds the lock. A watcher round that found the flag set and no
  // game running would clear it and show the window at once.
  store->restore_after_game = true;

  // Keeps the payloads of this one event name, so other events cannot disturb the comparison.
  auto running_events = [&] {
    std::vector<std::string> out;
    for (const auto& e : shell.events())
      if (e.name == "running-instances") out.push_back(e.payload.dump());
    return out;
  };
  // The test calls no watcher round itself: finish_setup started the watcher, so the test has to
  // poll for its result.
  ASSERT_TRUE(test::wait_until([&] { return running_events() == std::vector<std::string>{R"(["a"])"}; }));
  // Carries out anything the watcher has posted, so a show requested too early would be seen by
  // the next check.
  shell.run_pending_tasks();
  EXPECT_FALSE(shell.window("main").visible);  // the game still runs

  game->close_input();
  ASSERT_TRUE(game->wait());
  // The show is posted as a task and runs only when this thread runs it, so each poll has to empty
  // the queue before looking.
  ASSERT_TRUE(test::wait_until([&] {
    shell.run_pending_tasks();
    return shell.window("main").visible;
  }));
  // Many rounds may have passed while waiting, yet there is one event for the start and one for
  // the end.
  EXPECT_EQ(running_events(), (std::vector<std::string>{R"(["a"])", "[]"}));
  EXPECT_FALSE(store->restore_after_game);
}

}  // namespace
}  // namespace velmora
