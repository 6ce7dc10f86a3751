// The outside services of the window test, as a process of its own: prints one line
// {"connect_to": ["host:443:127.0.0.1:port", ...], "ca": "<PEM file>", ...} naming every host it
// stands for (and what the launch and sign-in services add, see launch_services.h and
// sign_in_services.h), and serves until its standard input closes. The test launcher is started
// with those entries in VELMORA_TEST_CONNECT_TO and the authority in VELMORA_TEST_CA_FILE; the
// line's "web_proxy" and "web_cert" go to VELMORA_TEST_WEB_PROXY and VELMORA_TEST_WEB_CERT.
// Each line on standard input is a control line for the fakes (e.g. "publish <project> <version>"
// for the Modrinth catalogue); it is answered with one line on standard output once done.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_fake.h"
#include "launch_services.h"
#include "sign_in_services.h"
#include "support/media_fakes.h"
#include "skin_services.h"
#include "update_services.h"
#include "social_services.h"
#include "velmora_services.h"
#include "net/transport.h"
#include "support/test_ca.h"
#include "util/json_values.h"

int main(int argc, char** argv) {
  using namespace velmora;
  test::CatalogueFake catalogue;
  test::LaunchServices launch(VELMORA_JAVA, VELMORA_TEST_JAVA_DIR, VELMORA_GUARD_JAR);
  // --by-hand: for a person trying the launcher against the fakes (scripts/try-with-fakes.sh); the
  // sign-in page then answers at once instead of waiting for the window test.
  const bool by_hand = argc > 1 && std::string_view(argv[1]) == "--by-hand";
  test::SignInServices sign_in(!by_hand);
  test::MediaServices media(launch.velmora_fake(), test::playable_catalogue_track(VELMORA_WEB_OUT));
  test::SkinServices skins(sign_in.microsoft(), test::SignInServices::kProfileId, test::SignInServices::kPlayerName);
  test::UpdateServices updates(launch.velmora_fake());
  test::VelmoraServices velmora(launch.velmora_fake(), skins.session_server(), test::SignInServices::kProfileId,
                                test::SignInServices::kPlayerName);
  test::SocialServices social(velmora.fake(), test::SignInServices::kProfileId);

  // Each running fake has added its hosts to this process's transport override; the last entry
  // is the catch-all to a closed port, which the test launcher adds itself.
  json::Json connect_to = json::Json::array();
  if (auto routes = net::current_transport_override())
    for (const auto& entry : routes->connect_to)
      if (!entry.starts_with("::")) connect_to.push_back(entry);
  json::Json line{{"connect_to", connect_to}, {"ca", test::TestCa::shared().pem_path().string()}};
  launch.describe(line);
  sign_in.describe(line);
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
  for (std::string command; std::getline(std::cin, command);) {
    std::optional<std::string> answer = catalogue.control(command);
    if (!answer) answer = updates.control(command);
    if (!answer) answer = skins.control(command);
    if (!answer) answer = velmora.control(command);
    if (!answer) answer = social.control(command);
    std::printf("%s\n", answer.value_or("refused: unknown control line").c_str());
    std::fflush(stdout);
  }
  // Ends at once, leaving only the authority's folder behind to remove: the fakes keep idle
  // connections open for minutes, and stopping them one by one would wait for those.
  std::error_code ignored;
  std::filesystem::remove_all(test::TestCa::shared().pem_path().parent_path(), ignored);
  std::_Exit(0);
}
