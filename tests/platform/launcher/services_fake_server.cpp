// The outside services of the window test, as a process of its own: prints one line
// {"connect_to": ["host:443:127.0.0.1:port", ...], "ca": "<PEM file>"} naming every host it
// stands for, and serves until its standard input closes. The test launcher is started with
// those entries in VELMORA_TEST_CONNECT_TO and the authority in VELMORA_TEST_CA_FILE; the line's
// "web_proxy" and "web_cert" go to VELMORA_TEST_WEB_PROXY and VELMORA_TEST_WEB_CERT.

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue_fake.h"
#include "sign_in_services.h"
#include "net/transport.h"
#include "support/test_ca.h"
#include "util/json_values.h"

int main() {
  using namespace velmora;
  test::CatalogueFake catalogue;
  test::SignInServices sign_in;

  // Each running fake has added its hosts to this process's transport override; the last entry
  // is the catch-all to a closed port, which the test launcher adds itself.
  json::Json connect_to = json::Json::array();
  if (auto routes = net::current_transport_override())
    for (const auto& entry : routes->connect_to)
      if (!entry.starts_with("::")) connect_to.push_back(entry);
  json::Json line{{"connect_to", connect_to}, {"ca", test::TestCa::shared().pem_path().string()}};
  sign_in.describe(line);
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
  char buffer[256];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  return 0;
}
