// The sign-in window of the real GTK shell under a virtual X server (skipped without xvfb-run).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "child_wait.h"

namespace velmora {
namespace {

TEST(SignInWindow, BlocksPlainHttpFirstPageClosesByLabelAndKeepsTheLoopRunning) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);  // its own group, so leftover web processes go with it
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // GTK and WebKit keep allocations of their one-time set-up until the process ends.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan ? std::string(asan) + ":" : std::string();
    setenv("ASAN_OPTIONS", (options + "detect_leaks=0").c_str(), 1);
    std::string probe = test::helper_program("sign_in_window_probe");
    execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", probe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string output;
  int status = 0;
  bool ended = test::wait_until([&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(60));
  kill(-child, SIGKILL);
  if (!ended) waitpid(child, &status, 0);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  ASSERT_TRUE(ended) << output;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

  EXPECT_NE(output.find("created ok\n"), std::string::npos) << output;
  EXPECT_NE(output.find("second_create refused\n"), std::string::npos) << output;
  EXPECT_NE(output.find("first_navigation http://127.0.0.1:"), std::string::npos) << output;
  EXPECT_NE(output.find("first_decision block\n"), std::string::npos) << output;
  EXPECT_NE(output.find("request_bytes 0\n"), std::string::npos) << output;
  EXPECT_NE(output.find("destroyed 1\n"), std::string::npos) << output;
  EXPECT_NE(output.find("window_present no\n"), std::string::npos) << output;
  EXPECT_NE(output.find("loop_alive_after_close yes\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace velmora
