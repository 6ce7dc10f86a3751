// The capes of the signed-in profile: the list and the change of the cape worn.

#include <gtest/gtest.h>

#include "skin_commands_fixture.h"
#include "util/base64.h"

namespace velmora::test {
namespace {

// A PUT on this path wears a cape and a DELETE hides it, so the request counts below tell the two
// apart by method.
constexpr const char* kActivePath = "/minecraft/profile/capes/active";

// Each test starts with a signed-in profile and one valid cape picture served at `address`. It
// then gives the fake profile capes that point there, runs a command and compares the answer or
// the error text.
class CapesTest : public SkinCommandsTest {
 protected:
  void SetUp() override {
    SkinCommandsTest::SetUp();
    sign_in_steve();
    cape = make_png({.width = 64, .height = 32, .seed = 11});
    address = hosts.publish(cape);
  }
  std::string cape;
  std::string address;
};

// A missing alias becomes "Minecraft cape", and a state of "active" in lower case does not count
// as worn. The entry with the numeric id is left out without an error. Its address is on a host
// the command refuses, so it must be dropped before its picture is looked at.
TEST_F(CapesTest, ListsTheCapesWithTheirPictures) {
  EXPECT_EQ(result_of("minecraft_capes"), "[]");
  ms.set_capes({{"c1", address, "Migrator", false}, {"c2", address, "", true}});
  // A cape without an alias and one whose id is a number.
  ms.fake().on("GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile", FakeReply::json(
      R"({"id":")" + kUuidA + R"(","capes":[{"id":"c1","state":"active","url":")" + address + R"(","alias":"Migrator"},)"
      R"({"id":5,"url":"https://skins.example/x"},{"id":"c2","state":"ACTIVE","url":")" + address + R"("}]})"));
  auto list = call("minecraft_capes");
  ASSERT_TRUE(list) << list.error().message;
  const std::string image = png_data_url(cape);
  EXPECT_EQ(list->dump(), json::OrderedJson::parse(R"([{"id":"c1","name":"Migrator","active":false,"image":")" + image +
                                                   R"("},{"id":"c2","name":"Minecraft cape","active":true,"image":")" +
                                                   image + R"("}])")
                              .dump());
}

// All 150 capes share one valid picture, so only the limit can shorten the list.
TEST_F(CapesTest, LooksAtTheFirstHundredCapesOnly) {
  std::vector<FakeCape> capes;
  for (int i = 0; i < 150; ++i) capes.push_back({"c" + std::to_string(i), address, "", false});
  ms.set_capes(capes);
  auto list = call("minecraft_capes");
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(list->size(), 100u);
}

TEST_F(CapesTest, OneBadCapeFailsTheWholeList) {
  std::string huge = cape;
  // One byte over 256 KiB (262,144). The start is still the valid PNG, so the size is what counts.
  // Its address below uses http, and the size error shows that it got past the source check.
  huge.resize(262'145, '\0');
  hosts.fake().on("GET", SkinHosts::kTextureHost, "/texture/huge", png_reply(huge));
  hosts.fake().on("GET", SkinHosts::kTextureHost, "/texture/text", png_reply("not a picture"));
  const struct {
    std::string url;
    std::string expected;
  } cases[] = {
      {"https://skins.example/texture/a", "Invalid Minecraft texture source."},
      {"http://textures.minecraft.net/texture/huge", "Minecraft response too large."},
      {"https://textures.minecraft.net/texture/text", "Invalid cape texture."},
  };
  for (const auto& c : cases) {
    ms.set_capes({{"good", address, "", false}, {"bad", c.url, "", false}});
    EXPECT_EQ(error_of("minecraft_capes"), c.expected) << c.url;
  }
  ms.fake().on("GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile",
               FakeReply::json(R"({"id":")" + kUuidA + R"(","capes":[{"id":"c"}]})"));
  EXPECT_EQ(error_of("minecraft_capes"), "Cape texture is unavailable.");
  // The id is not that of the signed-in account. With no capes listed, a texture cannot be the
  // cause of the error.
  ms.fake().on("GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile",
               FakeReply::json(R"({"id":")" + kUuidB + R"(","capes":[]})"));
  EXPECT_EQ(error_of("minecraft_capes"), "Account changed.");
  std::string profile = R"({"id":")" + kUuidA + R"(","capes":[],"pad":")";
  // The 2 is for the closing quote and brace, so the text has exactly 2,000,001 bytes, one more
  // than is accepted.
  profile += std::string(2'000'001 - profile.size() - 2, 'x') + "\"}";
  ms.fake().on("GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile", FakeReply::json(profile));
  EXPECT_EQ(error_of("minecraft_capes"), "Minecraft response too large.");
  // Takes out the last x, before the quote and brace: 2,000,000 bytes of valid JSON, which are
  // accepted.
  profile.erase(profile.size() - 3, 1);
  ms.fake().on("GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile", FakeReply::json(profile));
  EXPECT_EQ(result_of("minecraft_capes"), "[]");
}

TEST_F(CapesTest, AnAccountSwitchDuringTheDownloadsDropsTheList) {
  ms.set_capes({{"c1", "https://textures.minecraft.net/texture/switch", "", true}});
  // The handler runs while the command waits for the picture, so the switch falls after the
  // profile was read. The picture is valid: only an account check after the download can give the
  // error.
  hosts.fake().on("GET", SkinHosts::kTextureHost, "/texture/switch", [&](const FakeRequest&) {
    add(Account{"Alex", kUuidB, false}, credential("mc-token-b", in(3600)));
    return png_reply(cape);
  });
  EXPECT_EQ(error_of("minecraft_capes"), "Account changed.");
}

TEST_F(CapesTest, EquippingChangesTheActiveCapeAndAnswersTheNewList) {
  ms.set_capes({{"c1", address, "One", true}, {"c2", address, "Two", false}});
  auto list = call("minecraft_equip_cape", {{"id", "c2"}});
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ((*list)[0]["active"], false);
  EXPECT_EQ((*list)[1]["active"], true);
  const auto put = ms.fake().requests();
  EXPECT_EQ(ms.fake().count("PUT", MicrosoftFakes::kMinecraftHost, kActivePath), 1u);

  list = call("minecraft_equip_cape", {{"id", nullptr}});
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ((*list)[1]["active"], false);
  EXPECT_EQ(ms.fake().count("DELETE", MicrosoftFakes::kMinecraftHost, kActivePath), 1u);
  ASSERT_TRUE(call("minecraft_equip_cape"));  // no id at all: hide
  // The DELETE is sent although no cape is worn by now: the count goes from 1 to 2.
  EXPECT_EQ(ms.fake().count("DELETE", MicrosoftFakes::kMinecraftHost, kActivePath), 2u);

  // An id the profile does not list is refused before the PUT, whose count stays at 1. An empty id
  // is not treated like null.
  EXPECT_EQ(error_of("minecraft_equip_cape", {{"id", "c3"}}), "This cape is not owned by the current account.");
  EXPECT_EQ(error_of("minecraft_equip_cape", {{"id", ""}}), "This cape is not owned by the current account.");
  EXPECT_EQ(ms.fake().count("PUT", MicrosoftFakes::kMinecraftHost, kActivePath), 1u);

  ms.fake().on("PUT", MicrosoftFakes::kMinecraftHost, kActivePath, FakeReply::json("{}", 400));
  EXPECT_EQ(error_of("minecraft_equip_cape", {{"id", "c1"}}), "Minecraft cape change failed (HTTP 400).");
}

// Once Minecraft took the change, a failure to read the capes back does not read as if the cape
// had not been saved.
TEST_F(CapesTest, AFailureAfterTheChangeSaysTheCapeWasSaved) {
  // The second picture is missing from the start, yet the change goes through: the ownership check
  // must not depend on the pictures. Only the list built afterwards fails.
  ms.set_capes({{"c1", address, "One", false}, {"c2", "https://textures.minecraft.net/texture/gone", "Two", false}});
  hosts.fake().on("GET", SkinHosts::kTextureHost, "/texture/gone", FakeReply::json("{}", 404));
  EXPECT_EQ(error_of("minecraft_equip_cape", {{"id", "c1"}}), "Cape saved, but the cape list could not be refreshed.");
  EXPECT_TRUE(ms.capes()[0].active);
}

}  // namespace
}  // namespace velmora::test
