// The service session: the sign-in exchange, reuse of its token, its lifetime, a 401, the answer
// reader's limits and texts, and account switches while requests run.

#include <gtest/gtest.h>

#include "community/service_request.h"
#include "velmora_fixture.h"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Works on its own copy byte by byte. The cast to unsigned char is needed because std::toupper is
// undefined for negative values, which a plain char above 0x7F can have.
std::string uppercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// One command runs the whole exchange: challenge at the service, join at the session server with
// the Minecraft token, verify at the service, then the request itself with the bearer token it
// got. The two fakes record their requests separately, so the test can prove which host saw which
// secret.
TEST_F(VelmoraTest, SignsInOnceWithoutShowingTheServiceTheMinecraftToken) {
  sign_in_steve();
  const std::string first = result_of("locker_state");
  EXPECT_NE(first.find(R"("uuid":")" + kUuidAHyphens + "\""), std::string::npos) << first;

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/v1/auth/challenge");
  // The account id goes out without hyphens, although the profile in the answer above carries the
  // hyphenated form.
  EXPECT_EQ(requests[0].body, R"({"name":"Steve_01","uuid":")" + kUuidA + "\"}");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].path, "/v1/auth/verify");
  EXPECT_EQ(requests[1].body, R"({"serverId":"velmora-1"})");
  EXPECT_FALSE(requests[0].header("Authorization") || requests[1].header("Authorization"));
  EXPECT_EQ(requests[2].method, "GET");
  EXPECT_EQ(requests[2].path, "/v1/me");
  EXPECT_EQ(requests[2].header("Authorization"), "Bearer velmora-token-2");

  auto joins = hosts.fake().requests();
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].path, "/session/minecraft/join");
  // The join is the one place where the Minecraft token belongs. Its serverId is the one the
  // challenge handed out and verify sends back, which ties the three steps together.
  EXPECT_EQ(joins[0].body, R"({"accessToken":")" + std::string(kSteveToken) + R"(","selectedProfile":")" + kUuidA +
                               R"(","serverId":"velmora-1"})");

  // The held session serves the next requests alone.
  EXPECT_EQ(result_of("shop_state"), first);
  result_of("launcher_friends");
  // Three requests from the first command plus one for each of the two later ones. A second
  // exchange would add a challenge and a verify, and a second join.
  EXPECT_EQ(service.requests().size(), 5u);
  EXPECT_EQ(velmora.joins(), 1u);
  // Searches bodies and header values of the whole recorded list, so a token slipped into a later
  // request would be found too.
  for (const auto& request : service.requests()) {
    EXPECT_EQ(request.body.find(kSteveToken), std::string::npos);
    for (const auto& [name, value] : request.headers) EXPECT_EQ(value.find(kSteveToken), std::string::npos) << name;
  }
}

// The lifetime is expiresIn less 60 s, held between 0 and 86,400 s: 61 gives 1 s, 30 gives 0 s,
// 86460 gives exactly the cap and 100000 is cut to it. A value that is absent, negative,
// fractional, null or a text counts as 3600 and gives 3540 s. The largest unsigned 64-bit number
// must reach the cap without wrapping round.
TEST_F(VelmoraTest, SessionLifetimeFollowsExpiresIn) {
  sign_in_steve();
  const struct {
    const char* expires_in;  // JSON text; null leaves it out
    std::chrono::seconds lifetime;
  } cases[] = {
      {"3600", 3540s}, {"100000", 86400s}, {"86460", 86400s}, {"61", 1s},   {"60", 0s},     {"30", 0s},
      {"0", 0s},       {nullptr, 3540s},  {"-5", 3540s},      {"12.5", 3540s}, {"\"3600\"", 3540s}, {"3600.0", 3540s},
      {"null", 3540s}, {"18446744073709551615", 86400s},
  };
  for (const auto& c : cases) {
    velmora.locked([&](VelmoraState& s) {
      // A null pointer becomes a discarded value, which stays distinct from the JSON text "null":
      // that one parses to a real null and is its own case.
      s.expires_in = c.expires_in ? nlohmann::json::parse(c.expires_in) : nlohmann::json(nlohmann::json::value_t::discarded);
    });
    // Without this, the 3540 s session of the first case would serve the following ones and their
    // expiresIn would never be read.
    clear_service_session(*auth);
    const auto before = velmora.tokens_issued();
    result_of("locker_state");
    EXPECT_EQ(velmora.tokens_issued(), before + 1) << c.expires_in;
    // A session is stored even when its lifetime is 0 s, so the slot is filled for 60, 30 and 0 as
    // well.
    auto held = held_session();
    ASSERT_TRUE(held);
    // The exact comparison needs a clock that stands still between the exchange and this line.
    EXPECT_EQ(held->expiry - clock.monotonic_now(), c.lifetime) << (c.expires_in ? c.expires_in : "absent");
  }
}

// The expiry itself no longer counts as valid: with 60 s of life, the session is reused at 59 s
// and replaced at exactly 60 s.
TEST_F(VelmoraTest, ASessionIsReusedStrictlyBeforeItsExpiry) {
  sign_in_steve();
  velmora.locked([](VelmoraState& s) { s.expires_in = 120; });  // 60 s
  result_of("locker_state");
  clock.advance(59s);
  result_of("locker_state");
  EXPECT_EQ(velmora.tokens_issued(), 1u);
  clock.advance(1s);
  result_of("locker_state");
  EXPECT_EQ(velmora.tokens_issued(), 2u);

  velmora.locked([](VelmoraState& s) { s.expires_in = 30; });  // never reused
  // The second session still came with 60 s of life, so it has to run out before the service's new
  // value of 30 is seen. From then on each of the two requests needs an exchange, which takes the
  // count from 2 to 4.
  clock.advance(61s);
  result_of("locker_state");
  result_of("locker_state");
  EXPECT_EQ(velmora.tokens_issued(), 4u);
}

// The request that meets the 401 is not repeated with a fresh token. It fails with its text and
// empties the slot, and the exchange is left to the next request.
TEST_F(VelmoraTest, A401EmptiesTheSlotAndTheNextRequestSignsInAgain) {
  sign_in_steve();
  result_of("locker_state");
  // Ends the sessions at the service while the launcher's copy is still within its lifetime, so
  // the 401 is the launcher's one sign that the token is dead.
  velmora.expire_sessions();
  EXPECT_EQ(error_of("locker_state"), "Session expired.");
  EXPECT_FALSE(held_session());
  EXPECT_EQ(velmora.tokens_issued(), 1u);
  result_of("locker_state");
  EXPECT_EQ(velmora.tokens_issued(), 2u);
  // Signing in again repeats the full exchange, including a new join at the session server.
  EXPECT_EQ(velmora.joins(), 2u);
}

TEST_F(VelmoraTest, ASessionOfAnotherAccountIsReplaced) {
  sign_in_steve();
  result_of("locker_state");
  // Steve's session has not expired here, so the replacement must come from comparing the account
  // of the session with the current one.
  sign_in_alex();
  const std::string alex = result_of("locker_state");
  EXPECT_NE(alex.find("\"name\":\"Alex_02\""), std::string::npos) << alex;
  EXPECT_EQ(velmora.tokens_issued(), 2u);
  EXPECT_EQ(held_session()->uuid, kUuidB);
}

// What every kind of answer to a request with a session reads as.
TEST_F(VelmoraTest, AnswersReadAsTheirTextsWithinTheirLimits) {
  // The first case signs in and the session then stays in the slot, because none of these answers
  // is a 401. What varies is the answer to the request itself.
  sign_in_steve();
  // Announces a length that differs from the body's real one, to provoke a refusal by announcement
  // or an answer that breaks off.
  auto with_length = [](std::string body, std::size_t declared) {
    FakeReply reply = FakeReply::json(std::move(body));
    reply.declared_length = declared;
    return reply;
  };
  // Sends no length in advance, so the limit has to be applied while the bytes arrive.
  auto chunked = [](std::string body) {
    FakeReply reply = FakeReply::json(std::move(body));
    reply.chunked = true;
    return reply;
  };
  // The target is on the service's own host, so a redirect has to be refused even when it stays
  // there.
  FakeReply moved = FakeReply::text("<html>moved</html>", 302);
  moved.headers = {{"Location", "https://api.velmora.eu/v1/elsewhere"}};
  const std::string error180(180, 'e');
  // A body that is not valid JSON gives the text with the HTTP status, while JSON without a usable
  // error gives the general text. An error over 180 bytes is replaced, not cut. A two-byte body
  // announced as 2,000,001 bytes is refused for the announcement. The 2,000,000 brackets fit the
  // size limit, so there it is the nesting that the parser must survive. Blank includes the
  // no-break space, not just ASCII white space.
  const struct {
    const char* name;
    FakeReply reply;
    std::string text;
  } cases[] = {
      {"non-JSON 200", FakeReply::text("hello"), "Velmora service unavailable (HTTP 200)."},
      {"empty 502", FakeReply::text("", 502), "Velmora service unavailable (HTTP 502)."},
      {"error of 180 bytes", refusal(400, error180), error180},
      {"error of 181 bytes", refusal(400, error180 + "e"), "Velmora request failed."},
      {"error not a text", FakeReply::json(R"({"error":5})", 400), "Velmora request failed."},
      {"array", FakeReply::json(R"(["x"])", 400), "Velmora request failed."},
      {"empty error", refusal(409, ""), "Velmora request failed."},
      {"blank error", refusal(409, " \t\u00a0"), "Velmora request failed."},
      {"redirect", moved, "Velmora service unavailable (HTTP 302)."},
      {"redirect with an error", refusal(302, "Moved."), "Moved."},
      {"declared 2,000,001", with_length("{}", 2'000'001), "Service response too large."},
      {"chunked past the limit", chunked(std::string(5'000'000, ' ')), "Service response too large."},
      {"broken off", with_length(R"({"me":{)", 4000), "Service response interrupted."},
      {"2,000,000 brackets", chunked(std::string(2'000'000, '[')), "Velmora service unavailable (HTTP 200)."},
      {"invalid UTF-8", FakeReply::json("{\"me\":\"\xC3\x28\"}"), "Velmora service unavailable (HTTP 200)."},
      {"refusal in invalid UTF-8", FakeReply::json("{\"error\":\"\xFF\"}", 400),
       "Velmora service unavailable (HTTP 400)."},
  };
  for (const auto& c : cases) {
    service.on("GET", kVelmoraServiceHost, "/v1/me", c.reply);
    EXPECT_EQ(error_of("locker_state"), c.text) << c.name;
  }
  EXPECT_EQ(service.count("GET", kVelmoraServiceHost, "/v1/elsewhere"), 0u);
  EXPECT_TRUE(held_session());  // only a 401 drops it

  // An undeclared body of exactly the limit is read; members keep the service's order.
  std::string exact = R"({"z":1,"a":{"y":[2,1.0],"b":null},"s":")";
  // The 2 is for the closing quote and brace, which brings the body to exactly 2,000,000 bytes.
  exact += std::string(2'000'000 - exact.size() - 2, 's') + "\"}";
  service.on("GET", kVelmoraServiceHost, "/v1/me", chunked(exact));
  // Comparing the text itself also shows that 1.0 does not become 1 and that "z" stays ahead of
  // "a".
  EXPECT_EQ(result_of("locker_state"), exact);
}

// The failures follow the order of the exchange, and each fault is lifted or replaced before the
// next. As no session is stored, every call starts again at the challenge.
TEST_F(VelmoraTest, ExchangeFailuresHaveTheirTextsAndStoreNothing) {
  sign_in_steve();
  // Makes the session server refuse Steve's token. That reads as an expired Minecraft session,
  // unlike an unreachable server, and verify must not be tried after it.
  velmora.expect_access_token(kUuidA, "another-token");
  EXPECT_EQ(error_of("locker_state"), "Minecraft session expired. Sign in again.");
  EXPECT_EQ(service.count("POST", kVelmoraServiceHost, "/v1/auth/verify"), 0u);
  velmora.expect_access_token(kUuidA, kSteveToken);

  hosts.fake().set_unreachable(kSessionServerHost, true);
  EXPECT_EQ(error_of("locker_state"), "Minecraft session unavailable.");
  hosts.fake().set_unreachable(kSessionServerHost, false);

  velmora.set_down(true);
  EXPECT_EQ(error_of("locker_state"), "Velmora service unavailable.");
  velmora.set_down(false);

  service.on("POST", kVelmoraServiceHost, "/v1/auth/challenge", FakeReply::json(R"({"serverId":7})"));
  EXPECT_EQ(error_of("locker_state"), "Invalid challenge.");
  service.on("POST", kVelmoraServiceHost, "/v1/auth/challenge", refusal(503, "Sign-in is paused."));
  EXPECT_EQ(error_of("locker_state"), "Sign-in is paused.");
  // The challenge has to succeed again, or the verify answer without a token would never be
  // reached.
  service.on("POST", kVelmoraServiceHost, "/v1/auth/challenge", FakeReply::json(R"({"serverId":"s1"})"));
  service.on("POST", kVelmoraServiceHost, "/v1/auth/verify", FakeReply::json(R"({"expiresIn":3600})"));
  EXPECT_EQ(error_of("locker_state"), "Invalid authorization.");
  EXPECT_FALSE(held_session());
  EXPECT_EQ(service.count("GET", kVelmoraServiceHost, "/v1/me"), 0u);
}

TEST_F(VelmoraTest, AnAccountSwitchDuringTheExchangeStoresNoSession) {
  sign_in_steve();
  // The switch happens after the join was made for Steve but before the token arrives. Storing
  // that token would leave Steve's session in the slot while Alex is the current account.
  velmora.before_next_answer("/v1/auth/verify", [this] { sign_in_alex(); });
  EXPECT_EQ(error_of("locker_state"), "Account changed.");
  EXPECT_FALSE(held_session());
  EXPECT_EQ(service.count("GET", kVelmoraServiceHost, "/v1/me"), 0u);
}

TEST_F(VelmoraTest, AnAccountSwitchWhileTheAnswerIsOnItsWayDropsTheAnswer) {
  sign_in_steve();
  // This time the session is already stored and the request has gone out, so the account must be
  // compared once more when the answer comes in.
  velmora.before_next_answer("/v1/me", [this] { sign_in_alex(); });
  EXPECT_EQ(error_of("locker_state"), "Account changed.");
  // Alex's first request signs in for Alex; Steve's session is never used for him.
  result_of("locker_state");
  EXPECT_EQ(held_session()->uuid, kUuidB);
  EXPECT_EQ(velmora.tokens_issued(), 2u);
}

TEST_F(VelmoraTest, WithoutAnAccountNothingIsSent) {
  EXPECT_EQ(error_of("locker_state"), "Sign in to a Minecraft account first.");
  // An account id passed as an argument does not stand in for a signed-in account.
  EXPECT_EQ(error_of("referral_state", {{"accountId", kUuidA}}), "Sign in to a Minecraft account first.");
  EXPECT_EQ(sent(), 0u);
}

TEST_F(VelmoraTest, APoisonedSlotIsLockerBusy) {
  sign_in_steve();
  try {
    // The guard is still alive when the exception leaves the block, and being destroyed during
    // unwinding is what poisons the slot.
    auto slot = auth->service_session.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(error_of("locker_state"), "Locker busy.");
  // The slot is consulted before the exchange, so not even a challenge goes out.
  EXPECT_EQ(sent(), 0u);
}

TEST(SameAccountId, ComparesWithoutHyphensAndLetterCase) {
  EXPECT_TRUE(same_account_id(kUuidA, kUuidAHyphens));
  EXPECT_TRUE(same_account_id(kUuidA, uppercase(kUuidAHyphens)));
  EXPECT_TRUE(same_account_id(uppercase(kUuidAHyphens), kUuidA));
  // Hyphens are ignored wherever they stand and however many there are.
  EXPECT_TRUE(same_account_id(kUuidA, "-" + kUuidA + "--"));
  // Two empty ids do not match, so a missing id can never pass for another missing one.
  EXPECT_FALSE(same_account_id("", ""));
  EXPECT_FALSE(same_account_id(kUuidA, ""));
  EXPECT_FALSE(same_account_id(kUuidA, kUuidB));
  EXPECT_FALSE(same_account_id(kUuidA, kUuidA.substr(1)));
  EXPECT_FALSE(same_account_id("\xC3\xA9", "\xC3\x89"));  // only ASCII letters fold
  // The ids need not look like UUIDs: other characters are compared as they are.
  EXPECT_TRUE(same_account_id("ab_", "AB_"));
}

}  // namespace
}  // namespace velmora::test
