#pragma once
// Runs a helper program that opens windows under a virtual X server (xvfb-run), in a process
// group of its own so that its web processes end with it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "child_wait.h"

namespace velmora::test {

struct XvfbRun {
  bool ended = false;  // false: killed at the time limit
  int status = 0;      // as waitpid reports it
  std::string output;  // its standard output
};

inline bool xvfb_available() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

inline XvfbRun run_under_xvfb(const std::string& helper, std::chrono::seconds limit = std::chrono::seconds(60)) {
  XvfbRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    setpgid(0, 0);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // GTK and WebKit keep allocations of their one-time set-up until the process ends.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan ? std::string(asan) + ":" : std::string();
    setenv("ASAN_OPTIONS", (options + "detect_leaks=0").c_str(), 1);
    std::string program = helper_program(helper);
    execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  run.ended = wait_until([&] { return waitpid(child, &run.status, WNOHANG) == child; }, limit);
  kill(-child, SIGKILL);
  if (!run.ended) waitpid(child, &run.status, 0);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  return run;
}

}  // namespace velmora::test
