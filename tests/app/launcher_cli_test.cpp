// The launcher program itself: the answers of the account modes without an account directory,
// and fatal start-up errors of the normal start, run without a display.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "support/temp_dir.h"

extern char** environ;

namespace velmora {
namespace {

using test::read_file;
using test::TempDir;

struct Run {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the launcher with `args` and no display; its own user folders point into `home`.
Run run_launcher(const std::vector<std::string>& args, const TempDir& home) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "APPDATA=", "XDG_CONFIG_HOME=", "HOME=",
                             "VELMORA_LAUNCHER_DATA_DIR="})
      if (var.rfind(drop, 0) == 0) var.clear();
    if (!var.empty()) env_text.push_back(var);
  }
  env_text.push_back("HOME=" + home.path().string());
  env_text.push_back("XDG_CONFIG_HOME=" + (home / "config").string());

  std::vector<std::string> argv_text = {VELMORA_LAUNCHER_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string out_path = (home / "stdout").string(), err_path = (home / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Run run;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start the launcher: " << spawned;
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

TEST(LauncherCliTest, AccountModesWithoutAnAbsoluteDirectoryAnswerOneDocument) {
  TempDir home;
  const std::vector<std::vector<std::string>> tails = {
      {}, {"--data-dir"}, {"--data-dir", "relative/dir"}, {"--data-dir=" + home.path().string()}};
  for (std::string mode : {"--velmora-account-login", "--velmora-account-bridge"}) {
    for (const auto& tail : tails) {
      std::vector<std::string> args = {mode};
      args.insert(args.end(), tail.begin(), tail.end());
      auto run = run_launcher(args, home);
      EXPECT_EQ(run.exit_code, 0) << testing::PrintToString(args);
      EXPECT_EQ(run.out, R"({"error":"Missing account directory"})") << testing::PrintToString(args);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(home / "config"));  // nothing else was touched
}

TEST(LauncherCliTest, BothSwitchesTakeTheSignInOnlyPath) {
  TempDir home, data;
  auto login = run_launcher({"--velmora-account-login", "--data-dir", data.path().string()}, home);
  auto both = run_launcher({"--velmora-account-bridge", "--data-dir", data.path().string(), "--velmora-account-login"},
                           home);
  auto bridge = run_launcher({"--velmora-account-bridge", "--data-dir", data.path().string()}, home);
  EXPECT_EQ(both.exit_code, 0);
  EXPECT_EQ(both.out, login.out);
  EXPECT_EQ(bridge.exit_code, 0);
  EXPECT_NE(both.out.find("\"error\""), std::string::npos);
  EXPECT_NE(both.out.back(), '\n');
}

TEST(LauncherCliTest, AnInvalidSettingsFileEndsTheStartWith101AndStaysAsItWas) {
  TempDir home, data;
  std::string thirteen = R"({"profiles":[)";
  for (int i = 0; i < 13; ++i)
    thirteen += std::string(i ? "," : "") + R"({"id":"p)" + std::to_string(i) + R"(","name":"P)" + std::to_string(i) +
                R"(","version":"1.21.11","memory":5})";
  thirteen += R"(],"activeProfile":"p0"})";
  struct Case {
    std::string file;
    std::string text;
  };
  for (const auto& c : {Case{R"({"theme":5})", "invalid type: integer `5`, expected a string"},
                        Case{thirteen, "Between 1 and 12 instances are required."}}) {
    test::write_file(data / "launcher-settings.json", c.file);
    auto run = run_launcher({"--data-dir", data.path().string()}, home);
    EXPECT_EQ(run.exit_code, 101) << c.text;
    EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(data / "launcher-settings.json"), c.file);
  }
}

TEST(LauncherCliTest, AFreshDataFolderGetsTheDefaultsEvenWithoutADisplay) {
  TempDir home, data;
  auto run = run_launcher({"--data-dir", data.path().string()}, home);
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_NE(run.err.find("Unable to start Velmora Launcher"), std::string::npos) << run.err;
  EXPECT_EQ(read_file(data / "launcher-settings.json"), serialize_settings(default_settings(), json::Layout::pretty));

  auto relative = run_launcher({"--data-dir", "relative"}, home);
  EXPECT_EQ(relative.exit_code, 101);
  EXPECT_NE(relative.err.find("Launcher data directory must be absolute."), std::string::npos) << relative.err;
}

}  // namespace
}  // namespace velmora
