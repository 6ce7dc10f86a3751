// Stands for the launcher that starts the update installer: hands its own process and the
// install.lock its starter handed down to it over to the installer (as the launcher does), then
// lives on for a moment and exits.
// update_launcher_stub <log file> <installer> <plan>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/detached_start.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  namespace platform = velmora::platform;
  auto lock = platform::adopt_lock(platform::kHandedLock, std::filesystem::path(argv[3]).parent_path() / "install.lock");
  if (!lock) return 4;
  if (!platform::start_detached_with_pidfd({argv[2], argv[3]}, argv[1], *lock)) return 3;
  lock->leave_to_others();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return 0;
}
