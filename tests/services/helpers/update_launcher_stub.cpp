// Stands for the launcher that starts the update installer: hands its own process over to the
// installer (as the launcher does), then lives on for a moment and exits.
// update_launcher_stub <log file> <installer> <plan>

#include <chrono>
#include <thread>

#include "platform/detached_start.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  if (!velmora::platform::start_detached_with_pidfd({argv[2], argv[3]}, argv[1])) return 3;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return 0;
}
