// Linked only into velmora-launcher-test: before main runs, every HTTPS connection of the process
// is sent to a closed port on the loopback address, so a window test never reaches an outside
// service (each such command fails at once with its connection text). With
// VELMORA_TEST_CONNECT_TO (a JSON array of connect-to entries, each naming a loopback port, as the
// services fake prints them) and VELMORA_TEST_CA_FILE set, those hosts go to the window test's fakes
// instead, trusting the fakes' certificate authority. Outside-page views (the sign-in window),
// which do not use that HTTP client, go through a proxy on a closed loopback port, or with
// VELMORA_TEST_WEB_PROXY ("http://127.0.0.1:port") through the services fake's proxy, accepting
// the server certificates of VELMORA_TEST_WEB_CERT for their own names. With
// VELMORA_TEST_CRASH_MESSAGE set, the recent-crash list starts with one record carrying that
// message, for the page's crash announcement. With VELMORA_TEST_PACKAGES set (the "groups" of a
// distribution manifest, as the services fake prints them), the launcher's own packages are those
// the fakes serve instead of the release's.

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "instances/recent_crashes.h"
#include "net/transport.h"
#include "runtime/distribution.h"
#include "runtime/package_files.h"
#include "platform/outside_page_network.h"
#include "util/json_parse.h"

namespace {

// "host:443:127.0.0.1:port" and nothing else: the fakes only ever stand in for a real host's
// HTTPS port, on this machine.
bool loopback_entry(const std::string& entry) {
  static const std::regex pattern(R"([a-z0-9.-]+:443:127\.0\.0\.1:[0-9]{1,5})");
  return std::regex_match(entry, pattern);
}

[[noreturn]] void refuse(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::abort();
}

// The proxy of outside-page views: only ever a port on this machine.
velmora::OutsidePageNetwork outside_page_routes() {
  velmora::OutsidePageNetwork network{"http://127.0.0.1:1", ""};
  const char* proxy = std::getenv("VELMORA_TEST_WEB_PROXY");
  const char* certificates = std::getenv("VELMORA_TEST_WEB_CERT");
  if (!proxy) return network;
  static const std::regex pattern(R"(http://127\.0\.0\.1:[0-9]{1,5})");
  if (!std::regex_match(proxy, pattern)) refuse("VELMORA_TEST_WEB_PROXY is not http://127.0.0.1:port");
  if (!certificates || certificates[0] != '/') refuse("VELMORA_TEST_WEB_CERT must name a PEM file by its full path");
  network.proxy_uri = proxy;
  network.certificate_file = certificates;
  return network;
}

struct TestLauncherHooks {
  TestLauncherHooks() {
    velmora::net::TransportOverride routes{{}, ""};
    const char* entries = std::getenv("VELMORA_TEST_CONNECT_TO");
    const char* ca = std::getenv("VELMORA_TEST_CA_FILE");
    if (entries && ca) {
      auto list = velmora::json::parse_value(entries);
      if (!list || !list->is_array()) {
        std::fprintf(stderr, "VELMORA_TEST_CONNECT_TO is not a JSON array\n");
        std::abort();
      }
      for (const auto& entry : *list) {
        if (!entry.is_string() || !loopback_entry(entry.get<std::string>())) {
          std::fprintf(stderr, "VELMORA_TEST_CONNECT_TO holds an entry that is not host:443:127.0.0.1:port\n");
          std::abort();
        }
        routes.connect_to.push_back(entry.get<std::string>());
      }
      routes.ca_file = ca;
    }
    routes.connect_to.push_back("::127.0.0.1:1");
    velmora::net::set_transport_override(routes);
    if (const char* packages = std::getenv("VELMORA_TEST_PACKAGES")) {
      auto manifest = velmora::read_distribution_manifest(
          std::string(R"({"schema":1,"catalog":{},"fabric":{},"loaders":{},"groups":)") + packages + "}");
      if (!manifest) {
        std::fprintf(stderr, "VELMORA_TEST_PACKAGES is not a list of packages: %s\n", manifest.error().message.c_str());
        std::abort();
      }
      velmora::set_distribution_packages(std::move(manifest->groups));
    }
    velmora::set_outside_page_network(outside_page_routes());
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
