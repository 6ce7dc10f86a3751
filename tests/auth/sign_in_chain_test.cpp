/*
 * Runs the Xbox sign-in chain against fake Microsoft services and checks what is sent, what comes
 * back and how each failure reads. One run hands the Microsoft access token to user
 * authentication, that token to XSTS authorization, the XSTS token and user hash to the Minecraft
 * login, and the Minecraft token to the profile request. A test first sets the replies it needs on
 * the fakes, then calls run(), then compares the recorded requests or the result. Profile parsing
 * is also tested by itself, without any service.
 */
#include "auth/sign_in_chain.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/account_fixture.h"
#include "support/microsoft_fakes.h"

namespace velmora {
namespace {

using test::FakeReply;
using test::FakeRequest;
using test::kNowSecs;
using test::MicrosoftFakes;

constexpr const char* kGuidClient = "0123abcd-0000-4000-8000-00000000abcd";
// Sixteen characters without dashes make this the legacy kind. Its access token goes into
// RpsTicket bare, while the dashed id above gets the d= prefix.
constexpr const char* kLegacyClient = "000000004C1F7A2E";

class SignInChainTest : public ::testing::Test, public test::AccountFixture {
 protected:
  // Members are built in declaration order and destroyed in reverse, so the fakes exist before
  // open() runs and outlive the fixture's own hold on auth.
  MicrosoftFakes ms;
  std::shared_ptr<Auth> auth = open();

  // The refresh token is in none of the request bodies the chain sends; it comes back unchanged in
  // the credential, as does the client id.
  Result<SignedInAccount> run(const std::string& client_id = kGuidClient, const std::string& refresh = "M.r") {
    return sign_in_with_xbox(*auth, "ms-access", client_id, refresh);
  }
  // A success turns into a text that matches no expected error, so a step that wrongly passes
  // fails the comparison instead of reading an error that is not there.
  std::string error_of(const Result<SignedInAccount>& r) { return r ? "(ok)" : r.error().message; }
  nlohmann::json body_of(const char* host, const char* path) {
    // Returns the first match, so after several runs in one test this is the oldest request. With
    // no match the result is JSON null, and a lookup in it compares unequal to the expected text.
    for (const auto& r : ms.fake().requests())
      if (r.host == host && r.path == path) return nlohmann::json::parse(r.body);
    return nullptr;
  }
};

TEST_F(SignInChainTest, WholeChainYieldsTheAccountAndCredential) {
  ms.set_profile("ABCDEF0123456789abcdef0123456789", "Alex_2", true, "https://textures.example/a.png");
  auto result = run(kGuidClient, "M.refresh-in");
  ASSERT_TRUE(result.ok()) << error_of(result);
  EXPECT_EQ(result->account, (Account{"Alex_2", "ABCDEF0123456789abcdef0123456789", true}));
  // The expiry is absolute: the fixed test clock plus 86,400 seconds less the 60-second margin
  // that LifetimeFromExpiresIn pins down.
  EXPECT_EQ(result->credential, (Credential{kGuidClient, "M.refresh-in", "mc-token-1", "https://textures.example/a.png",
                                            static_cast<std::uint64_t>(kNowSecs) + 86'340}));

  // The requests as the services expect them; member order ascending.
  auto requests = ms.fake().requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].body,
            R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=ms-access","SiteName":"user.auth.xboxlive.com"},)"
            R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
  EXPECT_EQ(requests[1].body, R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-user-token"]},)"
                              R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
  EXPECT_EQ(requests[2].body, R"({"identityToken":"XBL3.0 x=uhs-1;xsts-token"})");
  EXPECT_EQ(requests[3].header("Authorization").value_or(""), "Bearer mc-token-1");
  EXPECT_FALSE(requests[0].header("User-Agent")) << "the sign-in client sends no user agent";

  ASSERT_TRUE(run(kLegacyClient).ok());
  // Requests accumulate over runs. The first run left indexes 0 to 3, so 4 is the user
  // authentication of the second.
  EXPECT_EQ(ms.fake().requests()[4].body.find(R"("RpsTicket":"ms-access")") != std::string::npos, true);
}

TEST_F(SignInChainTest, LifetimeFromExpiresIn) {
  // The lifetime is expires_in less 60, held between 0 and 86,400. 3600 gives 3540; 90000 gives
  // 89,940 and is cut to 86,400, so the cap comes after the subtraction; 45 stops at 0 and does
  // not wrap round. A negative, fractional, quoted or null value counts as 3600.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"3600", 3540}, {"90000", 86400}, {"45", 0}, {"60", 0}, {"-5", 3540}, {"3600.5", 3540}, {"\"3600\"", 3540},
      {"null", 3540},
  };
  for (const auto& [value, lifetime] : cases) {
    ms.set_expires_in(value);
    auto result = run();
    ASSERT_TRUE(result.ok()) << value << ": " << error_of(result);
    EXPECT_EQ(result->credential.expires_at, static_cast<std::uint64_t>(kNowSecs) + lifetime) << value;
  }
  EXPECT_EQ(minecraft_token_lifetime(nlohmann::json::object()), 3540u);
}

TEST_F(SignInChainTest, EachStepFailsWithItsOwnText) {
  // Only a 403 from the Minecraft login gets this long text. A 429 from the same address, or a 403
  // from the profile, gets the short form with the status.
  const std::string denied =
      "Minecraft denied access for this application (HTTP 403). The selected application may need Minecraft Java API "
      "approval. Your Microsoft sign-in succeeded; retrying your password will not fix this.";
  // The body itself is tiny; the announced length alone, one byte over the limit, must be enough
  // to refuse it.
  FakeReply too_long = FakeReply::json(R"({"Token":"t"})");
  too_long.declared_length = 2'000'001;
  // Each case replaces one reply and leaves the other steps working, so the text must come from
  // the step named by host and path. The 17-character name and the dashed uuid show that a profile
  // with all its fields present is still checked for form.
  struct Case {
    const char* method;
    const char* host;
    const char* path;
    FakeReply reply;
    std::string text;
  } cases[] = {
      {"POST", MicrosoftFakes::kUserAuthHost, "/user/authenticate", FakeReply::json("{}", 401),
       "Xbox authentication failed (HTTP 401)."},
      {"POST", MicrosoftFakes::kXsts, "/xsts/authorize",
       FakeReply::json(R"({"Identity":"0","XErr":2148916233,"Message":"","Redirect":"https://start.ui.xboxlive.com"})", 403),
       "Xbox authorization failed (HTTP 403)."},
      {"POST", MicrosoftFakes::kXsts, "/xsts/authorize", FakeReply::text("", 403), "Xbox authorization failed (HTTP 403)."},
      {"POST", MicrosoftFakes::kMinecraftHost, "/authentication/login_with_xbox", FakeReply::json("{}", 403), denied},
      {"POST", MicrosoftFakes::kMinecraftHost, "/authentication/login_with_xbox", FakeReply::json("{}", 429),
       "Minecraft authentication failed (HTTP 429)."},
      {"GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile", FakeReply::json("{}", 403),
       "Minecraft profile failed (HTTP 403)."},
      {"POST", MicrosoftFakes::kUserAuthHost, "/user/authenticate", FakeReply::json(R"({"Token":""})"),
       "The sign-in service returned an incomplete response."},
      {"POST", MicrosoftFakes::kUserAuthHost, "/user/authenticate", FakeReply::text("<html>"),
       "Invalid account service response."},
      {"POST", MicrosoftFakes::kUserAuthHost, "/user/authenticate", FakeReply::filler(2'000'001),
       "Invalid account service response."},
      {"POST", MicrosoftFakes::kUserAuthHost, "/user/authenticate", FakeReply::filler(2'000'001, true),
       "Invalid account service response."},
      {"POST", MicrosoftFakes::kUserAuthHost, "/user/authenticate", too_long, "Invalid account service response."},
      {"POST", MicrosoftFakes::kXsts, "/xsts/authorize", FakeReply::json(R"({"Token":"x","DisplayClaims":{"xui":[]}})"),
       "Xbox account information is missing."},
      {"POST", MicrosoftFakes::kXsts, "/xsts/authorize", FakeReply::json(R"({"Token":"x","DisplayClaims":{"xui":{}}})"),
       "Xbox account information is missing."},
      {"POST", MicrosoftFakes::kXsts, "/xsts/authorize", FakeReply::json(R"({"DisplayClaims":{"xui":[{"uhs":"u"}]}})"),
       "The sign-in service returned an incomplete response."},
      {"POST", MicrosoftFakes::kMinecraftHost, "/authentication/login_with_xbox", FakeReply::json(R"({"access_token":5})"),
       "The sign-in service returned an incomplete response."},
      {"GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile",
       FakeReply::json(R"({"id":"0a1b2c3d4e5f60718293a4b5c6d7e8f9","name":"Seventeen_chars_x"})"), "Invalid Minecraft profile."},
      {"GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile",
       FakeReply::json(R"({"id":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9","name":"Steve"})"), "Invalid Minecraft profile."},
      {"GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile", FakeReply::json(R"({"name":"Steve"})"),
       "The sign-in service returned an incomplete response."},
  };
  for (const auto& c : cases) {
    // Without this the reply of the previous case would stay in place, and a failing user
    // authentication would hide every later step.
    ms.restore_routes();
    ms.fake().on(c.method, c.host, c.path, c.reply);
    EXPECT_EQ(error_of(run()), c.text) << c.host << c.path << " " << c.reply.status;
  }
}

TEST_F(SignInChainTest, BodyOfExactlyTheLimitIsRead) {
  std::string body = R"({"Token":"xbl-user-token","DisplayClaims":{"xui":[{"uhs":""}]},"pad":")";
  // The 2 makes room for the closing quote and brace, so prefix, padding and ending come to
  // exactly 2,000,000 bytes. One byte more is the refused case in the test above.
  body += std::string(2'000'000 - body.size() - 2, 'x') + "\"}";
  ASSERT_EQ(body.size(), 2'000'000u);
  ms.fake().on("POST", MicrosoftFakes::kUserAuthHost, "/user/authenticate", FakeReply::json(body));
  ms.fake().on("POST", MicrosoftFakes::kXsts, "/xsts/authorize",
               FakeReply::json(R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":""}]}})"));
  auto result = run();
  ASSERT_TRUE(result.ok()) << error_of(result);
  // An empty user hash is passed on as it is, leaving nothing between x= and the semicolon. Only a
  // missing one is an error.
  EXPECT_EQ(body_of(MicrosoftFakes::kMinecraftHost, "/authentication/login_with_xbox")["identityToken"],
            "XBL3.0 x=;xsts-token");
}

TEST_F(SignInChainTest, UnreachableServicesAndBrokenBodies) {
  FakeReply broken = FakeReply::json(R"({"Token":"abc"})");
  broken.declared_length = 500;  // the connection closes before the announced length arrived
  // The body has 15 bytes where 500 are announced. That is within the size limit, so reading
  // starts and the failure is an interruption, not an invalid response.
  ms.fake().on("POST", MicrosoftFakes::kUserAuthHost, "/user/authenticate", broken);
  EXPECT_EQ(error_of(run()), "Account service interrupted.");

  // Stopping comes last because no request can be answered afterwards. The first step fails to
  // connect, hence the text that names Xbox.
  ms.fake().stop();
  EXPECT_EQ(error_of(run()), "Unable to contact Xbox.");
}

TEST(MinecraftProfileParse, SkinRules) {
  auto parse = [](const char* skins) {
    return parse_minecraft_profile(nlohmann::json::parse(
        std::string(R"({"id":"0a1b2c3d4e5f60718293a4b5c6d7e8f9","name":"Steve_01","skins":)") + skins + "}"));
  };
  // The first ACTIVE entry decides both fields: u0 is skipped as inactive, u1 is taken, and the
  // later CLASSIC entry does not undo slim.
  auto two = parse(R"([{"state":"INACTIVE","url":"u0","variant":"SLIM"},{"state":"ACTIVE","url":"u1","variant":"SLIM"},)"
                   R"({"state":"ACTIVE","url":"u2","variant":"CLASSIC"}])");
  ASSERT_TRUE(two.ok());
  EXPECT_TRUE(two->slim);
  EXPECT_EQ(two->skin, "u1");
  // The variant is compared with case, so a lowercase slim does not count. A missing url leaves
  // the skin empty and is no error.
  auto lower = parse(R"([{"state":"ACTIVE","variant":"slim"}])");
  EXPECT_FALSE(lower->slim);
  EXPECT_EQ(lower->skin, "");
  // A url of the wrong type is treated like a missing one, and the variant of the same entry still
  // counts.
  auto no_url = parse(R"([{"state":"ACTIVE","url":7,"variant":"SLIM"}])");
  EXPECT_TRUE(no_url->slim);
  EXPECT_EQ(no_url->skin, "");
  // Skins that are not a list still give a profile, with the default model.
  EXPECT_FALSE(parse(R"("none")")->slim);
  EXPECT_TRUE(is_plain_uuid("ABCDEF0123456789abcdef0123456789"));
  // The two refused values are a g at the end of 32 characters, and 31 hex digits. Upper and lower
  // case may be mixed.
  EXPECT_FALSE(is_plain_uuid("ABCDEF0123456789abcdef012345678g"));
  EXPECT_FALSE(is_plain_uuid("ABCDEF0123456789abcdef012345678"));
}

}  // namespace
}  // namespace velmora
