// Test helper: waits until its standard input ends, then prints the launcher's own path as it is
// first taken at that moment (after the test may have renamed another file over this program).
#include <unistd.h>

#include <cstdio>

#include "platform/known_folders.h"

int main() {
  char buf[256];
  while (read(0, buf, sizeof buf) > 0) {
  }
  auto path = velmora::platform::launcher_executable_path();
  if (!path) {
    std::fprintf(stderr, "%s\n", path.error().message.c_str());
    return 1;
  }
  std::fputs(path->c_str(), stdout);
  return 0;
}
