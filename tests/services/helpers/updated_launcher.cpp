// Stands for the launcher an update installs. Run as <dir>/velmora-launcher --data-dir <data>:
// writes its arguments to <data>/started-with.txt, then confirms its start to the installer;
// with a file "exit-at-once" in its folder it exits at once with code 3 instead.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/detached_start.h"

int main(int argc, char** argv) {
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  if (std::filesystem::exists(self.parent_path() / "exit-at-once")) return 3;
  if (argc < 3) return 2;
  std::ofstream(std::filesystem::path(argv[2]) / "started-with.txt") << argv[1] << ' ' << argv[2] << '\n';
  velmora::platform::confirm_start_to_installer();
  return 0;
}
