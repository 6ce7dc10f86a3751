// The launcher program itself: the answers of the account modes without an account directory,
// and fatal start-up errors of the normal start, run without a display.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>

#include <string>
#include <thread>
#include <vector>

#include "auth/sign_in_only_mode.h"
#include "core/settings.h"
#include "../platform/child_wait.h"
#include "support/temp_dir.h"

extern char** environ;

namespace velmora {
namespace {

using test::read_file;
using test::TempDir;

struct LauncherRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string input;                  // standard input
  bool answer_pipe_closed = false;    // standard output is a pipe whose reader is already gone
  std::vector<std::string> wrapper;   // a program (with its arguments) that runs the launcher
  std::string exe = VELMORA_LAUNCHER_EXE;
};

RunOptions with_input(std::string input, bool answer_pipe_closed = false) {
  RunOptions options;
  options.input = std::move(input);
  options.answer_pipe_closed = answer_pipe_closed;
  return options;
}

RunOptions wrapped_in(std::vector<std::string> wrapper) {
  RunOptions options;
  options.wrapper = std::move(wrapper);
  return options;
}

// Runs the launcher with `args` and no display; its own user folders point into `home`. A run
// that has not ended after a generous bound is killed and reported.
LauncherRun run_launcher(const std::vector<std::string>& args, const TempDir& home, const RunOptions& options = {}) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "APPDATA=", "XDG_CONFIG_HOME=", "HOME=",
                             "VELMORA_LAUNCHER_DATA_DIR=", "XDG_DATA_HOME=", "LOCALAPPDATA="})
      if (var.rfind(drop, 0) == 0) var.clear();
    if (!var.empty()) env_text.push_back(var);
  }
  env_text.push_back("HOME=" + home.path().string());
  env_text.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  // The leak check of a sanitizer build cannot run under a tracer such as strace.
  if (!options.wrapper.empty()) {
    std::erase_if(env_text, [](const std::string& var) { return var.rfind("ASAN_OPTIONS=", 0) == 0; });
    const char* asan = std::getenv("ASAN_OPTIONS");
    env_text.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
  }

  std::vector<std::string> argv_text = options.wrapper;
  argv_text.push_back(options.exe);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string in_path = (home / "stdin").string();
  test::write_file(in_path, options.input);
  const std::string out_path = (home / "stdout").string(), err_path = (home / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  int answer_pipe[2] = {-1, -1};
  if (options.answer_pipe_closed) {
    if (::pipe2(answer_pipe, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
    ::close(answer_pipe[0]);  // the caller has gone before the answer is written
    posix_spawn_file_actions_adddup2(&actions, answer_pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (answer_pipe[1] >= 0) ::close(answer_pipe[1]);
  LauncherRun run;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start the launcher: " << spawned;
    return run;
  }
  int status = 0;
  const bool ended = test::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60));
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the launcher did not end: " << testing::PrintToString(args);
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  if (!options.answer_pipe_closed) run.out = read_file(out_path);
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

// The account bridge answers one document and exits 0 in every outcome: also when the caller has
// closed the answer pipe, and a zero byte does not hide what follows it.
TEST(LauncherCliTest, BridgeRequestsAreReadWholeAndTheExitCodeIsAlwaysZero) {
  TempDir home, data;
  const std::vector<std::string> bridge = {"--velmora-account-bridge", "--data-dir", data.path().string()};
  auto listed = run_launcher(bridge, home, with_input(R"({"action":"list"})"));
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.out, R"({"accounts":[],"protocol":2})");

  using namespace std::string_literals;
  auto hidden_junk = run_launcher(bridge, home, with_input("{\"action\":\"list\"}\0 anything {["s));
  EXPECT_EQ(hidden_junk.exit_code, 0);
  EXPECT_EQ(hidden_junk.out, R"({"error":"Invalid account request"})");

  auto caller_gone = run_launcher(bridge, home, with_input(R"({"action":"list"})", true));
  EXPECT_EQ(caller_gone.exit_code, 0) << "1013 is SIGPIPE";
}

// The bridge needs nothing of the window part: a copy of the executable without the window module
// next to it still answers, while the starts that open a window say what is missing.
TEST(LauncherCliTest, TheBridgeRunsWithoutTheWindowModule) {
  TempDir home, data, alone;
  RunOptions options = with_input(R"({"action":"list"})");
  options.exe = (alone / "velmora-launcher").string();
  std::filesystem::copy_file(VELMORA_LAUNCHER_EXE, options.exe);
  auto bridge = run_launcher({"--velmora-account-bridge", "--data-dir", data.path().string()}, home, options);
  EXPECT_EQ(bridge.exit_code, 0);
  EXPECT_EQ(bridge.out, R"({"accounts":[],"protocol":2})");

  auto normal = run_launcher({"--data-dir", data.path().string()}, home, options);
  EXPECT_EQ(normal.exit_code, 101);
  EXPECT_EQ(normal.err.rfind("Unable to start Velmora Launcher: The window part " +
                                 (alone / "velmora-launcher-window.so").string() + " could not be loaded: ",
                             0),
            0u)
      << normal.err;
  auto sign_in = run_launcher({"--velmora-account-login", "--data-dir", data.path().string()}, home, options);
  EXPECT_EQ(sign_in.exit_code, 0);
  EXPECT_EQ(sign_in.out, kSignInModeUnavailableDocument);

  // With the module in place the bridge still loads no window library, and a request that needs
  // no network does not load the network library either.
  options.exe = VELMORA_LAUNCHER_EXE;
  options.wrapper = {"env", "LD_DEBUG=libs"};
  auto traced = run_launcher({"--velmora-account-bridge", "--data-dir", data.path().string()}, home, options);
  EXPECT_EQ(traced.out, R"({"accounts":[],"protocol":2})");
  EXPECT_NE(traced.err.find("libc.so"), std::string::npos) << "LD_DEBUG gave no report";
  for (const char* library : {"libgtk-3", "libwebkit2gtk", "velmora-launcher-window", "libcurl", "libssl"})
    EXPECT_EQ(traced.err.find(library), std::string::npos) << library;
#ifndef __SANITIZE_ADDRESS__
  // The sanitizer build keeps every object's references, so only the release build drops ICU.
  EXPECT_EQ(traced.err.find("libicuuc"), std::string::npos);
#endif
}

// A named pipe in the key file's place must not stall the bridge while it holds accounts.lock:
// the request is answered, and the lock is free afterwards.
TEST(LauncherCliTest, APipeInsteadOfTheKeyFileIsAnsweredAtOnce) {
  TempDir home, data;
  const auto key = home / ".local" / "share" / "velmora-launcher-keys" / "vault.key";
  std::filesystem::create_directories(key.parent_path());
  ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
  test::write_file(data / "accounts.vault", std::string("VMACCT1\0", 8) + std::string(64, 'x'));
  test::write_file(data / "accounts.json", R"({"accounts":[{"name":"Steve","uuid":"0123456789abcdef0123456789abcdef","slim":false}]})");
  auto run = run_launcher({"--velmora-account-bridge", "--data-dir", data.path().string()}, home,
                          with_input(R"({"action":"select","uuid":"0123456789abcdef0123456789abcdef"})"));
  EXPECT_EQ(run.exit_code, 0);
  // The key file is what is in the way, and it is named; the vault is not to be removed.
  EXPECT_NE(run.out.find("Saved accounts could not be unlocked by this user: the key file cannot be used: " + key.string() +
                         " is a named pipe, not a regular file."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("accounts.vault"), std::string::npos) << run.out;
  EXPECT_TRUE(std::filesystem::is_fifo(key));
}

// The error that stops a start names the settings file and says what to do, after the text of
// the failure itself.
TEST(LauncherCliTest, ASettingsFailureNamesTheFileAndTheWayOut) {
  TempDir home, data;
  ASSERT_EQ(::mkfifo((data / "launcher-settings.json").c_str(), 0600), 0);
  auto run = run_launcher({"--data-dir", data.path().string()}, home);
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.err, (data / "launcher-settings.json").string() + " is a named pipe, not a regular file.\n"
                     "The settings file launcher-settings.json in " + data.path().string() +
                     " could not be used; fix it, or remove it to start with the default settings.\n");
}

// A settings file that is there but cannot be looked at or read stops the start with the system's
// reason, is left byte for byte as it was, and the advice never says to remove it: it may be whole,
// and removing it would forget every instance. Only a file that holds no valid settings is one to
// fix or remove.
TEST(LauncherCliTest, ASettingsFileThatCannotBeReadIsNeverAdvisedForRemoval) {
  if (::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  const struct {
    std::string calls;
    std::string error;
    std::string reason;
  } cases[] = {
      {"%stat,%lstat,statx,newfstatat,openat", "EIO", "Input/output error"},
      {"%stat,%lstat,statx,newfstatat", "EACCES", "Permission denied"},
      {"openat", "EIO", "Input/output error"},
      {"openat", "EMFILE", "Too many open files"},
      {"openat", "ENOMEM", "Cannot allocate memory"},
  };
  for (const auto& c : cases) {
    const std::string moment = c.calls + " " + c.error;
    TempDir home, data;
    const auto settings = data / "launcher-settings.json";
    const std::string text = serialize_settings(default_settings(), json::Layout::pretty);
    test::write_file(settings, text);
    auto run = run_launcher({"--data-dir", data.path().string()}, home,
                            wrapped_in({"strace", "-f", "-qq", "-o", "/dev/null", "-P", settings.string(), "-e",
                                        "trace=" + c.calls, "-e", "inject=" + c.calls + ":error=" + c.error}));
    EXPECT_EQ(run.exit_code, 101) << moment;
    EXPECT_NE(run.err.find(settings.string()), std::string::npos) << moment << ": " << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << moment << ": " << run.err;
    EXPECT_EQ(run.err.find("remove it"), std::string::npos) << moment << ": " << run.err;
    EXPECT_NE(run.err.find("The settings file launcher-settings.json in " + data.path().string() +
                           " could not be read and was left as it is"),
              std::string::npos)
        << moment << ": " << run.err;
    EXPECT_EQ(read_file(settings), text) << moment;
  }
}

// A start killed at any step of writing the defaults leaves no settings file that stops the
// next start: the defaults are staged and renamed, never written in place.
TEST(LauncherCliTest, AStartKilledWhileWritingTheDefaultsDoesNotBreakTheNextStart) {
  if (::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  for (const char* call : {"write", "fsync", "rename"}) {
    TempDir home, data;
    const std::string settings = (data / "launcher-settings.json").string();
    const std::string staging = (data / "launcher-settings.tmp").string();
    auto killed = run_launcher({"--data-dir", data.path().string()}, home,
                               wrapped_in({"strace", "-f", "-qq", "-o", "/dev/null", "-P", settings, "-P", staging, "-e",
                                           std::string("trace=") + call, "-e",
                                           std::string("inject=") + call + ":signal=KILL"}));
    EXPECT_NE(killed.exit_code, 101) << call << ": the start was not killed: " << killed.err;

    auto next = run_launcher({"--data-dir", data.path().string()}, home);
    EXPECT_EQ(next.exit_code, 101) << call;
    EXPECT_EQ(next.err.rfind("Unable to start Velmora Launcher: no display", 0), 0u) << call << ": " << next.err;
    EXPECT_EQ(read_file(settings), serialize_settings(default_settings(), json::Layout::pretty)) << call;
  }
}

// Launchers started together on a fresh folder all come up with the whole defaults.
TEST(LauncherCliTest, LaunchersStartedTogetherOnAFreshFolderAllReadWholeSettings) {
  for (int round = 0; round < 6; ++round) {
    TempDir data, home_a, home_b;
    LauncherRun a, b;
    std::thread first([&] { a = run_launcher({"--data-dir", data.path().string()}, home_a); });
    b = run_launcher({"--data-dir", data.path().string()}, home_b);
    first.join();
    for (const LauncherRun* run : {&a, &b}) {
      EXPECT_EQ(run->err.rfind("Unable to start Velmora Launcher: no display", 0), 0u) << round << ": " << run->err;
    }
  }
}

}  // namespace
}  // namespace velmora
