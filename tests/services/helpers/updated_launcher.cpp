// Stands for the launcher an update installs. Run as <dir>/velmora-launcher --data-dir <data>:
// writes its arguments to <data>/started-with.txt and the descriptors it was started with beyond
// the standard ones and the confirmation pipe to <data>/inherited-descriptors.txt (one target a
// line), then confirms its start to the installer; with a file "exit-at-once" in its folder it
// exits at once with code 3 instead.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/detached_start.h"

namespace {

std::string inherited_descriptors() {
  const char* confirm = std::getenv(velmora::platform::kUpdateConfirmVariable);
  const int confirm_fd = confirm ? std::atoi(confirm) : -1;
  std::string listed;
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return "unreadable\n";
  while (const dirent* entry = ::readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd < 3 || fd == confirm_fd || fd == ::dirfd(folder)) continue;
    std::error_code ec;
    listed += std::to_string(fd) + " " + std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string() + "\n";
  }
  ::closedir(folder);
  return listed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  if (std::filesystem::exists(self.parent_path() / "exit-at-once")) return 3;
  if (argc < 3) return 2;
  const std::filesystem::path data = argv[2];
  const std::string inherited = inherited_descriptors();
  std::ofstream(data / "inherited-descriptors.txt") << inherited;
  std::ofstream(data / "started-with.txt") << argv[1] << ' ' << argv[2] << '\n';
  velmora::platform::confirm_start_to_installer();
  return 0;
}
