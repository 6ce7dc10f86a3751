// Linked only into velmora-launcher-test: before main runs, every HTTPS connection of the process
// is sent to a closed port on the loopback address, so a window test never reaches an outside
// service (each such command fails at once with its connection text). With
// VELMORA_TEST_CRASH_MESSAGE set, the recent-crash list starts with one record carrying that
// message, for the page's crash announcement. With VELMORA_TEST_MODRINTH_PORT and
// VELMORA_TEST_CA_FILE set (the window test's Modrinth fake), Modrinth's API and download host go
// to that loopback port instead, trusting the fake's certificate authority.

#include <cstdlib>
#include <string>

#include "instances/recent_crashes.h"
#include "net/transport.h"

namespace {

struct TestLauncherHooks {
  TestLauncherHooks() {
    velmora::net::TransportOverride routes{{"::127.0.0.1:1"}, ""};
    const char* port = std::getenv("VELMORA_TEST_MODRINTH_PORT");
    const char* ca = std::getenv("VELMORA_TEST_CA_FILE");
    if (port && ca) {
      const std::string to = std::string(":443:127.0.0.1:") + port;
      routes.connect_to = {"api.modrinth.com" + to, "cdn.modrinth.com" + to, "::127.0.0.1:1"};
      routes.ca_file = ca;
    }
    velmora::net::set_transport_override(routes);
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
