// The shared table of outside picture addresses against the core's rules, and the build's
// addresses against the window's picture policy.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/app_config.h"
#include "platform/web_content.h"
#include "services/remote_pictures.h"
#include "support/temp_dir.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

// Holds the rules for picture addresses together from three sides. A JSON table drives the core's
// accept functions for news and server pictures, fixed examples show what news_picture makes of
// paths and addresses, and the build's address bases are looked up in kPictureHosts. No state
// passes between the tests.
TEST(RemotePictures, CoreAgreesWithTheSharedTable) {
  auto table = json::parse_value(test::read_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/data/remote-pictures.json"));
  ASSERT_TRUE(table);
  const auto& cases = (*table)["cases"];
  // Guards against a table that was emptied or cut short, with which the loop would pass unseen.
  ASSERT_GT(cases.size(), 20u);
  for (const auto& c : cases) {
    const std::string url = c["url"];
    const std::string kind = c["kind"];
    const bool accepted = c["accepted"];
    ASSERT_TRUE(kind == "news" || kind == "server") << kind;
    const bool core = kind == "news" ? is_news_picture_address(url) : is_server_picture_address(url);
    EXPECT_EQ(core, accepted) << kind << " " << url;
    // A path with a single leading slash is left out because news_picture turns it into a full
    // address, so it never comes back unchanged.
    if (kind == "news" && !(url.starts_with("/") && !url.starts_with("//"))) {
      // What the feed keeps of an entry's full address is either the address itself or nothing.
      EXPECT_EQ(news_picture(url), accepted ? url : "") << url;
    }
  }
}

TEST(RemotePictures, NewsPicturePathsBecomeAddressesOnTheContentHost) {
  EXPECT_EQ(news_picture("/content/a.jpg"), "https://launchercontent.mojang.com/content/a.jpg");
  // Two leading slashes name another host, so this is refused, not joined to the content host like
  // a path.
  EXPECT_EQ(news_picture("//other.test/a.jpg"), "");
  EXPECT_EQ(news_picture(""), "");
  EXPECT_EQ(news_picture("https://launchercontent.mojang.com/x.jpg"), "https://launchercontent.mojang.com/x.jpg");
}

std::string origin_of(std::string_view address) {
  const auto host_start = address.find("://") + 3;
  return std::string(address.substr(0, address.find('/', host_start)));
}

TEST(RemotePictures, PictureAddressesLieOnHostsTheWindowPolicyAllows) {
  const auto allowed = [](const std::string& origin) {
    return std::find(std::begin(kPictureHosts), std::end(kPictureHosts), origin) != std::end(kPictureHosts);
  };
  EXPECT_TRUE(allowed(std::string(kLauncherContentBase)));
  EXPECT_EQ(kLauncherContentBase, "https://" + std::string(kLauncherContentHost));
  EXPECT_TRUE(allowed(origin_of(kServerMediaBase)));
  // Paths are appended to the base as they are, so the slash between them has to come from the
  // base.
  EXPECT_TRUE(kServerMediaBase.ends_with('/'));
}

}  // namespace
}  // namespace velmora
