// Linked only into velmora-launcher-test: before main runs, every HTTPS connection of the process
// is sent to a closed port on the loopback address, so a window test never reaches an outside
// service (each such command fails at once with its connection text). With
// VELMORA_TEST_CRASH_MESSAGE set, the recent-crash list starts with one record carrying that
// message, for the page's crash announcement.

#include <cstdlib>

#include "instances/recent_crashes.h"
#include "net/transport.h"

namespace {

struct TestLauncherHooks {
  TestLauncherHooks() {
    velmora::net::set_transport_override({{"::127.0.0.1:1"}, ""});
    if (const char* message = std::getenv("VELMORA_TEST_CRASH_MESSAGE")) {
      velmora::CrashRecord record;
      record.id = 1;
      record.instanceId = "default";
      record.exitCode = 1;
      record.message = message;
      velmora::add_recent_crash(record);
    }
  }
};

const TestLauncherHooks hooks;

}  // namespace
