// Importing a player's public skin into the library.

#include <gtest/gtest.h>

#include "skin_commands_fixture.h"
#include "util/base64.h"
#include "util/hashing.h"

namespace velmora::test {
namespace {

// 32 hex digits, the length a player id must have. The bad lookups further down are this id with
// its last digit removed, doubled or turned into a "g".
const std::string kAlexId = "1122334455667788990011223344556a";

// No account is added in these tests, so importing has to work without a sign-in.
class SkinImportTest : public SkinCommandsTest {
 protected:
  void SetUp() override {
    // Has to come first, because it sets up the fakes and connects the skin hosts to them before
    // the player is added.
    SkinCommandsTest::SetUp();
    ms.add_player("Alex_2", kAlexId);
  }
  // The name is fixed, so the outcome depends on the lookup and profile answers set just before
  // the call.
  std::string import_error() { return error_of("skin_import_player", {{"name", "Alex_2"}}); }
  void alex_skin_at(const std::string& url, bool slim = false) { hosts.set_public_profile(kAlexId, "Alex_2", url, slim); }
};

TEST_F(SkinImportTest, ImportsThePublicSkinUnderTheNameTyped) {
  const std::string png = make_png({.seed = 4});
  alex_skin_at(hosts.publish(png), true);  // an http:// address, fetched over https
  auto answer = call("skin_import_player", {{"name", "Alex_2"}});
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_EQ(answer->size(), 1u);
  // The id is the SHA-256 of the PNG bytes as downloaded, and it also names the file in skins/.
  EXPECT_EQ((*answer)[0]["id"], sha256_hex(png));
  EXPECT_EQ((*answer)[0]["name"], "Alex_2");
  EXPECT_EQ((*answer)[0]["variant"], "slim");
  EXPECT_EQ(read_file(data / "skins" / (sha256_hex(png) + ".png")), png);
  // The lookup of a public name carries no bearer token.
  EXPECT_FALSE(ms.fake().requests()[0].header("Authorization"));
}

TEST_F(SkinImportTest, ModelOtherThanSlimIsClassic) {
  const std::string png = make_png({.seed = 5});
  const std::string url = hosts.publish(png);
  // The model is compared exactly, so "SLIM" in capitals counts as classic.
  const std::string value = base64_encode(
      R"({"textures":{"SKIN":{"url":")" + url + R"(","metadata":{"model":"SLIM"}}}})");
  // The reader must step over a property with another name and an entry that is no object at all
  // before it finds the textures.
  hosts.set_profile_properties(kAlexId, R"([{"name":"other","value":"x"},7,{"name":"textures","value":")" + value + R"("}])");
  auto answer = call("skin_import_player", {{"name", "Alex_2"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)[0]["variant"], "classic");
}

// Empty, 17 characters where 16 are allowed, a hyphen and a space: the name is checked before any
// request is made.
TEST_F(SkinImportTest, BadNamesSendNothing) {
  for (const std::string& name : {std::string(""), std::string(17, 'a'), std::string("a-b"), std::string("Alex 2")})
    EXPECT_EQ(error_of("skin_import_player", {{"name", name}}), "Enter a Minecraft player name.") << name;
  EXPECT_EQ(sent(), 0u);
}

TEST_F(SkinImportTest, RefusesBadAnswersAndLeavesTheLibraryAsItWas) {
  // Listing creates the skins folder, so the comparison at the end looks into a real, empty
  // folder.
  ASSERT_TRUE(call("skin_library"));
  const std::string png = make_png();
  const std::string good = hosts.publish(png);
  std::string huge = png;
  // One byte over 256 KiB. The front is still a valid PNG, so size is the one reason to refuse it.
  huge.resize(262'145, '\0');
  hosts.fake().on("GET", SkinHosts::kTextureHost, "/texture/huge", png_reply(huge));
  // The target is a good skin on the same host. Following the redirect would therefore succeed,
  // and the count after the loop would show it.
  hosts.fake().on("GET", SkinHosts::kTextureHost, "/texture/moved",
                  redirect_reply(good));
  hosts.fake().on("GET", SkinHosts::kTextureHost, "/texture/cut",
                  cut_reply(png, png.size() + 100));
  // The answer claims image/png but starts with JPEG bytes, so the check must go by the content.
  hosts.fake().on("GET", SkinHosts::kTextureHost, "/texture/jpeg", png_reply("\xFF\xD8\xFF\xE0 jpeg"));
  const std::string source = "Invalid Minecraft texture source.";
  const struct {
    const char* what;
    std::string url;
    std::string expected;
  } cases[] = {
      {"another host", "https://skins.example/texture/a", source},
      {"a look-alike", "https://textures.minecraft.net.example/texture/a", source},
      {"user info", "https://someone@textures.minecraft.net/texture/a", source},
      {"user info naming the host", "https://textures.minecraft.net@skins.example/texture/a", source},
      {"an IP literal", "https://127.0.0.1/texture/a", source},
      {"no URL", "textures.minecraft.net/texture/a", "Invalid Minecraft texture."},
      {"a redirect", "https://textures.minecraft.net/texture/moved", "Minecraft request failed (HTTP 302)."},
      {"262,145 bytes", "https://textures.minecraft.net/texture/huge", "Minecraft response too large."},
      {"breaks off", "https://textures.minecraft.net/texture/cut", "Minecraft download interrupted."},
      {"a JPEG", "https://textures.minecraft.net/texture/jpeg", "Choose a PNG skin under 2 MB."},
  };
  for (const auto& c : cases) {
    alex_skin_at(c.url);
    EXPECT_EQ(import_error(), c.expected) << c.what;
  }
  // Cuts the path out of the published address, since the fake counts by path.
  EXPECT_EQ(hosts.fake().count("GET", SkinHosts::kTextureHost, good.substr(good.find("/texture/"))), 0u);

  // An empty lookup stands for the good answer, and empty properties leave the earlier profile in
  // place. The four lookup cases can do that because they fail before the profile matters.
  const struct {
    const char* what;
    std::string lookup;
    std::string properties;
    std::string expected;
  } answers[] = {
      {"31-digit id", R"({"id":"1122334455667788990011223344556"})", "", "Player not found."},
      {"33-digit id", R"({"id":"1122334455667788990011223344556aa"})", "", "Player not found."},
      {"id not hex", R"({"id":"1122334455667788990011223344556g"})", "", "Player not found."},
      {"lookup not JSON", "<html>", "", "Invalid Minecraft profile."},
      {"no properties", "", "[]", "Player has no public skin."},
      {"value not text", "", R"([{"name":"textures","value":5}])", "Player has no public skin."},
      {"value not base64", "", R"([{"name":"textures","value":"e30"}])", "Invalid Minecraft texture data."},
      {"value not JSON", "", R"([{"name":"textures","value":")" + base64_encode("{") + R"("}])",
       "Invalid Minecraft texture data."},
      {"no SKIN", "", R"([{"name":"textures","value":")" + base64_encode(R"({"textures":{}})") + R"("}])",
       "Player has no public skin."},
  };
  // "e30" is the Base64 of "{}" without its "=", so missing padding alone makes a value invalid.
  for (const auto& a : answers) {
    ms.fake().on("GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile/lookup/name/Alex_2",
                 FakeReply::json(a.lookup.empty() ? R"({"id":")" + kAlexId + R"("})" : a.lookup));
    if (!a.properties.empty()) hosts.set_profile_properties(kAlexId, a.properties);
    EXPECT_EQ(import_error(), a.expected) << a.what;
  }
  // A failed status is reported as such and is kept apart from "Player not found.", which is for
  // an unusable id.
  ms.fake().on("GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile/lookup/name/Alex_2", FakeReply::json("{}", 404));
  EXPECT_EQ(import_error(), "Minecraft request failed (HTTP 404).");
  // An empty map means that neither a picture nor an index was written by any of the refused
  // imports.
  EXPECT_EQ(skin_files(), (std::map<std::string, std::string>{}));
}

}  // namespace
}  // namespace velmora::test
