// The launcher program names itself by its file: a start that settles an update installation
// renames another file over the running launcher, and what it then writes about itself (the
// account-bridge discovery file, the autostart entry) still names the launcher's file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../platform/child_wait.h"
#include "core/app_config.h"
#include "core/settings_save.h"
#include "platform/autostart.h"
#include "platform/process.h"
#include "platform/window_module.h"
#include "services/install_steps.h"
#include "services/update_install.h"
#include "support/temp_dir.h"
#include "util/hashing.h"
#include "util/json_write.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// A launcher folder holding a copy of the real launcher and its window part, and a home whose
// default data folder holds an installation of an update to that launcher, stopped part-way.
struct StoppedInstallation {
  test::TempDir dir;
  fs::path app = dir / "app";
  fs::path launcher = app / "velmora-launcher";
  fs::path config = dir / "home" / "config";
  fs::path data = config / kAppIdentifier;
  fs::path stage = data / "updates" / "stable-1.0.2-1";
  std::string running = read_file(VELMORA_LAUNCHER_EXE);
  // Another build of the launcher: the same program with a byte more at its end.
  std::string other = running + "\n";

  // `journal_state` "rolling back" puts `other` back as the old file; "finishing" moves it in as
  // the new one. Either way the running launcher's file is renamed over.
  explicit StoppedInstallation(const std::string& journal_state) {
    const bool finishing = journal_state == "finishing";
    fs::create_directories(app);
    fs::copy_file(VELMORA_LAUNCHER_EXE, launcher);
    fs::copy_file(fs::path(VELMORA_LAUNCHER_EXE).parent_path() / platform::kWindowModuleName,
                  app / platform::kWindowModuleName);
    const fs::path backup = app / "update-archive" / "1" / "velmora-launcher";
    write_file(backup, finishing ? running : other);
    write_file(stage / "velmora-launcher", finishing ? other : running);
    json::OrderedJson entry = json::OrderedJson::object();
    entry["backup"] = backup.string();
    entry["sha256"] = sha256_hex(finishing ? other : running);
    entry["source"] = (stage / "velmora-launcher").string();
    entry["target"] = launcher.string();
    write_file(stage / "install-plan.json", json::to_pretty(install_plan_json(1, launcher, data, {entry})));
    write_file(stage / "install-pending.txt", "Update installation started");
    EXPECT_TRUE(installer::write_journal(stage, installer::Journal{journal_state, {}, {}}));

    Settings settings = default_settings();
    settings.startWithSystem = true;
    EXPECT_TRUE(write_settings_file(data / "launcher-settings.json", settings, false));
  }

  // Starts the launcher from the launcher folder under a virtual display, with the default data
  // folder, and ends it once it has written the discovery file (or after a generous bound).
  bool start_until_discovery_file(const fs::path& bridge_file) {
    platform::ProcessOptions options;
    options.argv = {"env", "-u", "APPDATA", "-u", "LOCALAPPDATA", "-u", "USERPROFILE", "-u",
                    "VELMORA_LAUNCHER_DATA_DIR", "-u", "no_proxy", "-u", "NO_PROXY", "xvfb-run", "-a", "-s",
                    "-screen 0 1024x768x24", launcher.string()};
    // Every HTTPS request of the launcher goes to a closed port on this machine.
    options.extra_env = {{"HOME", (dir / "home").string()},       {"XDG_CONFIG_HOME", config.string()},
                         {"XDG_DATA_HOME", (dir / "home/data").string()}, {"https_proxy", "http://127.0.0.1:1"},
                         {"HTTPS_PROXY", "http://127.0.0.1:1"},   {"ASAN_OPTIONS", "detect_leaks=0"}};
    options.output_file = dir / "launcher.log";
    options.own_process_group = true;
    auto started = platform::start_process(options);
    if (!started) return false;
    const bool written = test::wait_until([&] { return fs::exists(bridge_file); }, std::chrono::seconds(90));
    (void)started->kill();
    (void)started->wait();
    return written;
  }
};

TEST(LauncherOwnPath, AStartThatSettlesAnInstallationNamesTheLauncherFile) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  for (const std::string state : {"rolling back", "finishing"}) {
    StoppedInstallation f(state);
    const fs::path bridge_file = f.config / "Velmora" / "account-bridge.json";
    ASSERT_TRUE(f.start_until_discovery_file(bridge_file))
        << state << ": the launcher wrote no discovery file: " << read_file(f.dir / "launcher.log");
    // The start settled the installation: the launcher's file is another one now.
    EXPECT_EQ(read_file(f.launcher), f.other) << state;
    EXPECT_EQ(read_file(bridge_file), json::to_compact(json::OrderedJson{{"directory", f.data.string()},
                                                                         {"executable", f.launcher.string()}}))
        << state;
    EXPECT_EQ(read_file(f.config / "autostart" / "velmora-launcher.desktop"), platform::autostart_entry_text(f.launcher))
        << state;
  }
}

}  // namespace
}  // namespace velmora
