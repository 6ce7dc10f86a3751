// Linked only into velmora-launcher-test-next: the test launcher as the next release, 1.0.2, which
// the window test's update service offers to the test launcher (1.0.1) and which an update
// installs and starts.

#include "services/updater.h"

namespace {

struct NextVersion {
  NextVersion() { velmora::set_running_launcher_version("1.0.2", 0); }
} next_version;

}  // namespace
