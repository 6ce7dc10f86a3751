// Uploading and applying skins, and the pictures of the account's skin and of player heads.

#include <gtest/gtest.h>

#include "skin_commands_fixture.h"
#include "util/base64.h"
#include "util/hashing.h"

namespace velmora::test {
namespace {

// Tests count POSTs to this path to tell a skin that was uploaded from one that was refused
// locally.
constexpr const char* kSkinsPath = "/minecraft/profile/skins";

using SkinUploadTest = SkinCommandsTest;

TEST_F(SkinUploadTest, UploadRecordsTheNewSkinAndThePictureFollows) {
  sign_in_steve();
  const std::string png = make_png({.seed = 8});
  auto account = call("upload_skin", {{"png", base64_encode(png)}, {"variant", "slim"}});
  ASSERT_TRUE(account) << account.error().message;
  EXPECT_EQ(account->dump(), R"({"name":"Steve_01","uuid":")" + kUuidA + R"(","slim":true})");
  // Taking the last request means the upload must be the final call to these services; a later one
  // would fail the header check.
  const auto upload = ms.fake().requests().back();
  EXPECT_EQ(upload.header("Authorization").value_or(""), "Bearer mc-token");
  // The address ends in the SHA-256 of the PNG bytes, so it can be worked out from the picture
  // alone. The session has to hold the https form.
  const std::string https_address = "https://textures.minecraft.net/texture/" + sha256_hex(png);
  EXPECT_EQ(snapshot().session->skin, https_address);
  // Wrapping the data URL in a JSON value before dump gives it the quotes and escapes that the
  // command's answer has.
  EXPECT_EQ(result_of("player_skin"), json::OrderedJson(png_data_url(png)).dump());
  EXPECT_EQ(result_of("player_head_skin", {{"uuid", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"}}),
            json::OrderedJson(png_data_url(png)).dump());
}

TEST_F(SkinUploadTest, RefusedPicturesAreNeverSent) {
  // The text "x" is no valid picture either, so this answer shows that the account is checked
  // before the PNG.
  EXPECT_EQ(error_of("upload_skin", {{"png", "x"}, {"variant", "classic"}}), "Sign in to a Minecraft account first.");
  sign_in_steve();
  // Drops the sign-in traffic, so the count at the end covers the refused uploads alone.
  ms.fake().clear_requests();
  const std::string png = make_png();
  std::string big = png;
  big.resize(2'097'153, '\0');
  // The limits on text and on bytes are separate. 2,097,153 bytes make 699,051 × 4 = 2,796,204
  // base64 characters, which pass a text limit of 2,800,000 and must be caught after decoding.
  // 2,800,000 characters decode to 2,100,000 bytes, also too many. 2,800,001 is not a multiple of
  // 4 and could not decode, so its size text shows that the length is checked first.
  const struct {
    const char* what;
    std::string text;
    std::string variant;
    std::string expected;
  } cases[] = {
      {"2,800,001 characters", std::string(2'800'001, 'A'), "classic", "Choose a PNG skin under 2 MB."},
      {"2,097,153 bytes", base64_encode(big), "classic", "Choose a PNG skin under 2 MB."},
      {"2,800,000 characters", std::string(2'800'000, 'A'), "classic", "Choose a PNG skin under 2 MB."},
      {"a data URL", png_data_url(png), "classic", "Invalid PNG skin."},
      {"white space", base64_encode(png) + " ", "classic", "Invalid PNG skin."},
      {"64 x 48", base64_encode(with_header_size(png, 64, 48)), "classic", "Skin size must be 64 × 64 or 64 × 32 pixels."},
      {"64 x 32 slim", base64_encode(make_png({.height = 32})), "slim", "A 64 × 32 skin requires Classic arms."},
      {"variant slim in capitals", base64_encode(png), "Slim", "Choose Classic or Slim."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of("upload_skin", {{"png", c.text}, {"variant", c.variant}}), c.expected) << c.what;
  // Checked once after the loop, so a single upload from any case fails the test.
  EXPECT_EQ(ms.fake().count("POST", MicrosoftFakes::kMinecraftHost, kSkinsPath), 0u);
}

TEST_F(SkinUploadTest, AnswersOfTheSkinServiceHaveTheirOwnTexts) {
  // A known skin is in the session beforehand, so each failed upload can be shown to leave it
  // alone.
  sign_in_steve("https://textures.minecraft.net/texture/before");
  const std::string b64 = base64_encode(make_png());
  std::string too_large(2'000'001, ' ');
  // This entry is valid in itself. Under the other account's id it must still be refused, which
  // pins the refusal on the id.
  const std::string active = R"({"state":"ACTIVE","url":"http://textures.minecraft.net/texture/x"})";
  // The cases follow the reply inward: status, size, JSON, account id, active skin, then the host
  // of its address. The texts that begin with "Skin saved" belong to replies where the upload went
  // through but the profile in the answer could not be used.
  const struct {
    const char* what;
    FakeReply reply;
    std::string expected;
  } cases[] = {
      {"401", FakeReply::json("{}", 401), "Minecraft session expired. Sign in again."},
      {"403", FakeReply::json("{}", 403), "Minecraft session expired. Sign in again."},
      {"429", FakeReply::json("{}", 429), "Too many skin changes. Try again later."},
      {"400", FakeReply::json("{}", 400), "Minecraft could not save this skin. Try another PNG."},
      {"a redirect", redirect_reply("https://api.minecraftservices.com/x"),
       "Minecraft could not save this skin. Try another PNG."},
      {"2,000,001 bytes", FakeReply::json(too_large), "Download too large."},
      {"not JSON", FakeReply::json("<html>"), "Skin saved, but the profile could not be refreshed. Sign in again."},
      {"another account", FakeReply::json(R"({"id":")" + kUuidB + R"(","skins":[)" + active + "]}"),
       "Skin saved, but the profile could not be refreshed. Sign in again."},
      {"no active skin", FakeReply::json(R"({"id":")" + kUuidA + R"(","skins":[{"state":"INACTIVE","url":"x"}]})"),
       "Skin saved, but the preview is unavailable. Sign in again."},
      {"skin on another host",
       FakeReply::json(R"({"id":")" + kUuidA + R"(","skins":[{"state":"ACTIVE","url":"https://skins.example/x"}]})"),
       "Skin preview unavailable."},
  };
  for (const auto& c : cases) {
    // The same route gets a new reply on each pass, so the case under test must replace the one
    // before it.
    ms.fake().on("POST", MicrosoftFakes::kMinecraftHost, kSkinsPath, c.reply);
    EXPECT_EQ(error_of("upload_skin", {{"png", b64}, {"variant", "classic"}}), c.expected) << c.what;
    EXPECT_EQ(snapshot().session->skin, "https://textures.minecraft.net/texture/before") << c.what;
  }
}

TEST_F(SkinUploadTest, ApplyingUploadsTheVerifiedLibrarySkin) {
  sign_in_steve();
  const std::string png = make_png({.height = 32, .seed = 6});
  // Library ids are the SHA-256 of the PNG bytes, not of the base64 text that skin_save receives.
  const std::string id = sha256_hex(png);
  ASSERT_TRUE(call("skin_save", {{"name", "Mine"}, {"png", base64_encode(png)}, {"variant", "classic"}}));
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Capitals keep the id well formed, yet it matches no entry because case counts. The
  // 63-character id below fails on its shape instead, with a different text.
  EXPECT_EQ(error_of("skin_apply", {{"id", upper}}), "Skin not found.");
  EXPECT_EQ(error_of("skin_apply", {{"id", id.substr(1)}}), "Invalid skin ID.");
  auto account = call("skin_apply", {{"id", id}});
  ASSERT_TRUE(account) << account.error().message;
  // skin_apply takes no variant, so the arms come from what skin_save stored.
  EXPECT_EQ((*account)["slim"], false);
  // Must be zero before player_skin is asked: the new skin is taken from the upload's own answer,
  // not from a lookup of the public profile.
  EXPECT_EQ(hosts.fake().count("GET", SkinHosts::kSessionHost, "/session/minecraft/profile/" + kUuidA), 0u);
  EXPECT_EQ(result_of("player_skin"), json::OrderedJson(png_data_url(png)).dump());

  // The replacement is a sound PNG too, so only the mismatch between its hash and the id can cause
  // the refusal. Clearing the requests next keeps the successful upload above out of the final
  // count.
  write_file(data / "skins" / (id + ".png"), make_png({.seed = 7}));
  ms.fake().clear_requests();
  EXPECT_EQ(error_of("skin_apply", {{"id", id}}), "Saved skin changed outside the launcher.");
  EXPECT_EQ(ms.fake().count("POST", MicrosoftFakes::kMinecraftHost, kSkinsPath), 0u);
}

TEST_F(SkinUploadTest, ThePlayerSkinComesOnlyFromTheTextureHost) {
  EXPECT_EQ(error_of("player_skin"), "Sign in to a Minecraft account first.");
  EXPECT_EQ(sent(), 0u);
  const std::string big = make_png({.width = 128, .height = 128});
  // Padded to one byte over 2,000,000. The start is still a real PNG, so the refusal is about size
  // and not about the signature.
  std::string too_large = big;
  too_large.resize(2'000'001, '\0');
  hosts.fake().on("GET", SkinHosts::kTextureHost, "/texture/seven", png_reply(std::string("\x89PNG\r\n\x1a", 7)));
  hosts.fake().on("GET", SkinHosts::kTextureHost, "/texture/large", png_reply(too_large));
  hosts.fake().on("GET", SkinHosts::kTextureHost, "/texture/gone", FakeReply::json("{}", 404));
  const struct {
    std::string skin;
    std::string expected;
  } cases[] = {
      {"", "Skin unavailable."},
      {"https://skins.example/texture/a", "Invalid skin source."},
      {"https://textures.minecraft.net/texture/seven", "Invalid skin."},
      {"https://textures.minecraft.net/texture/large", "Download too large."},
      {"https://textures.minecraft.net/texture/gone", "Download unavailable."},
  };
  for (const auto& c : cases) {
    {
      // The inner braces release the lock before sign_in_steve runs. The session is reset so that
      // no case inherits the skin of the previous one.
      auto locked = auth->state.lock();
      (*locked)->session.reset();
    }
    sign_in_steve(c.skin);
    EXPECT_EQ(error_of("player_skin"), c.expected) << c.skin;
  }
  sign_in_steve(hosts.publish(big));  // http://, a 128 × 128 picture answered as it is
  // The account's own skin is passed on without the size rule that uploads and player heads apply.
  EXPECT_EQ(result_of("player_skin"), json::OrderedJson(png_data_url(big)).dump());
}

TEST_F(SkinUploadTest, PlayerHeadsCheckTheIdTheProfileAndThePicture) {
  const std::string wide = make_png({.height = 32});
  hosts.set_public_profile(kUuidB, "b", hosts.publish(wide), true);
  // The id goes to the session server as given, without its hyphens.
  hosts.set_public_profile("FFEEDDCCBBAA99887766554433221100", "b", hosts.publish(wide), true);
  // The id in capitals needs its own profile above because only hyphens are removed and case is
  // kept.
  for (const std::string& id : {kUuidB, std::string("ffeeddcc-bbaa-9988-7766-554433221100"), std::string("FFEEDDCCBBAA99887766554433221100")})
    EXPECT_EQ(result_of("player_head_skin", {{"uuid", id}}), json::OrderedJson(png_data_url(wide)).dump()) << id;
  hosts.fake().clear_requests();
  // One character too few, then one too many; both are refused before any request.
  EXPECT_EQ(error_of("player_head_skin", {{"uuid", kUuidB.substr(1)}}), "Invalid player ID.");
  EXPECT_EQ(error_of("player_head_skin", {{"uuid", kUuidB + "0"}}), "Invalid player ID.");
  EXPECT_EQ(sent(), 0u);

  hosts.set_public_profile(kUuidB, "b", hosts.publish(make_png({.width = 128, .height = 128})), false);
  EXPECT_EQ(error_of("player_head_skin", {{"uuid", kUuidB}}), "Skin size must be 64 × 64 or 64 × 32 pixels.");
  // From here each step replaces the profile with one that fails later or earlier in the chain: a
  // value that is not base64, then one that decodes to JSON with a cape but no skin.
  hosts.set_profile_properties(kUuidB, R"([{"name":"textures","value":"%%%"}])");
  EXPECT_EQ(error_of("player_head_skin", {{"uuid", kUuidB}}), "Invalid texture data.");
  hosts.set_profile_properties(kUuidB, R"([{"name":"textures","value":")" + base64_encode(R"({"textures":{"CAPE":{}}})") + R"("}])");
  EXPECT_EQ(error_of("player_head_skin", {{"uuid", kUuidB}}), "No public skin.");
  // The host begins with the texture host's name but goes on, so a prefix comparison would wrongly
  // accept it.
  hosts.set_public_profile(kUuidB, "b", "http://textures.minecraft.net.example/x", false);
  EXPECT_EQ(error_of("player_head_skin", {{"uuid", kUuidB}}), "Invalid Minecraft texture source.");
  // 256 × 1024 = 262,144, so this reply is one byte over. Profiles have a smaller limit than
  // pictures and their own text.
  std::string profile(262'145, ' ');
  hosts.fake().on("GET", SkinHosts::kSessionHost, "/session/minecraft/profile/" + kUuidB, FakeReply::json(profile));
  EXPECT_EQ(error_of("player_head_skin", {{"uuid", kUuidB}}), "Minecraft response too large.");
  hosts.fake().on("GET", SkinHosts::kSessionHost, "/session/minecraft/profile/" + kUuidB, FakeReply::json("nope"));
  EXPECT_EQ(error_of("player_head_skin", {{"uuid", kUuidB}}), "Invalid skin profile.");
}

}  // namespace
}  // namespace velmora::test
