/*
 * Checks how a Modrinth GET is encoded and which message each kind of bad answer turns into. The
 * tests put a faulty reply on a path of the fake, call through `get_text`, and compare the
 * resulting JSON text or error message. Limits are tested on both sides of the boundary, and
 * request counts show that redirects are not followed.
 */
#include <gtest/gtest.h>

#include "modrinth_fixture.h"
#include "support/runtime_fakes.h"

namespace velmora {
namespace {

using test::FakeReply;

class ModrinthClient : public test::ModrinthFixture {
 protected:
  // The JSON is written out again from the parsed value, so blanks around it in the reply do not
  // appear in the result.
  std::string get_text(const std::string& path, const QueryPairs& query = {}) {
    auto answer = modrinth_get(*manager, path, query);
    return answer.ok() ? answer->dump() : answer.error().message;
  }
  // A JSON text of exactly `size` bytes: a string padded with blanks after it.
  static std::string json_of_size(std::size_t size) {
    // The quoted string takes 102 bytes, so `size` must be at least that or the subtraction below
    // wraps round. Trailing blanks are legal JSON and leave the value a plain string.
    std::string text = "\"" + std::string(100, 'x') + "\"";
    text.append(size - text.size(), ' ');
    return text;
  }
};

TEST_F(ModrinthClient, SendsItsUserAgentAndFormEncodedPairsInOrder) {
  modrinth.fault("/v2/search", FakeReply::json(R"({"hits":[]})"));
  EXPECT_EQ(get_text("/search", {{"query", "a b&c=ü"}, {"z", "*-._~"}, {"a", ""}}), R"({"hits":[]})");
  auto sent = modrinth.requests("/v2/search");
  ASSERT_EQ(sent.size(), 1u);
  // A blank becomes "+", "ü" its two UTF-8 bytes, and "~" is escaped while "*-._" stay. The pairs
  // are not sorted, and an empty value still sends "a=".
  EXPECT_EQ(sent[0].query, "query=a+b%26c%3D%C3%BC&z=*-._%7E&a=");
  EXPECT_EQ(sent[0].header("User-Agent"), "VelmoraLauncher/Preview (Modrinth integration)");
  EXPECT_EQ(modrinth_url("/tag/category", {}), "https://api.modrinth.com/v2/tag/category");
}

TEST_F(ModrinthClient, StatusAndBodyFailuresHaveTheirTexts) {
  struct Case {
    FakeReply reply;
    std::string expected;
  };
  FakeReply moved = FakeReply::json("{}", 301);
  moved.headers = {{"Location", "https://api.modrinth.com/v2/elsewhere"}};
  FakeReply found = FakeReply::json("{}", 302);
  found.headers = {{"Location", "https://api.modrinth.com/v2/elsewhere"}};
  FakeReply cut = FakeReply::json(R"({"hits":[1,2,3]})");
  // The reply promises 400 bytes and delivers 16. Those 16 are complete JSON, so only the length
  // reveals the break.
  cut.declared_length = 400;
  // Only whitespace may follow the JSON value, and a bare number is a valid answer at this level.
  std::vector<Case> cases = {
      {FakeReply::json("{}", 429), "Modrinth rate limit reached. Try again shortly."},
      {FakeReply::json("{}", 500), "Modrinth request failed (HTTP 500)."},
      {FakeReply::json("{}", 404), "Modrinth request failed (HTTP 404)."},
      {moved, "Modrinth request failed (HTTP 301)."},
      {found, "Modrinth request failed (HTTP 302)."},
      {FakeReply::json(""), "Invalid Modrinth response."},
      {FakeReply::json("{} {}"), "Invalid Modrinth response."},
      {FakeReply::json("[1]x"), "Invalid Modrinth response."},
      {FakeReply::json("<html>"), "Invalid Modrinth response."},
      {FakeReply::json("{\"a\":1}\n\n  \n"), "{\"a\":1}"},
      {FakeReply::json("7"), "7"},
      {cut, "Modrinth response interrupted."},
  };
  for (auto& c : cases) {
    modrinth.fault("/v2/tag/category", c.reply);
    EXPECT_EQ(get_text("/tag/category"), c.expected) << c.reply.status << " " << c.reply.body;
  }
  EXPECT_EQ(modrinth.count("/v2/elsewhere"), 0u);
}

TEST_F(ModrinthClient, BodyLimitIsExactlyEightMebibytesWhateverTheChunking) {
  // A chunked reply declares no total length, so the limit must also hold for the bytes counted
  // while reading.
  for (bool chunked : {false, true}) {
    FakeReply exact = FakeReply::json(json_of_size(8 * 1024 * 1024));
    exact.chunked = chunked;
    modrinth.fault("/v2/tag/category", exact);
    auto read = modrinth_get(*manager, "/tag/category");
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_TRUE(read->is_string());

    FakeReply over = FakeReply::json(json_of_size(8 * 1024 * 1024 + 1));
    over.chunked = chunked;
    modrinth.fault("/v2/tag/category", over);
    EXPECT_EQ(get_text("/tag/category"), "Modrinth response is too large.") << chunked;
  }
}

TEST_F(ModrinthClient, NoAnswerHeadMeansUnavailable) {
  auto options = modrinth_client_options();
  EXPECT_EQ(options.timeout, std::chrono::seconds(90));
  EXPECT_FALSE(options.follow_redirects);
  EXPECT_EQ(options.user_agent, "VelmoraLauncher/Preview (Modrinth integration)");

  // A service that never answers within the (shortened) time limit.
  options.timeout = std::chrono::milliseconds(800);
  // A separate manager takes the shortened limit: 800 ms against a reply held back for 20 seconds.
  // The fixture's own manager keeps its options for the check below.
  ContentManager impatient(clock, options);
  FakeReply stalled = FakeReply::json("{}");
  stalled.delay = std::chrono::seconds(20);
  modrinth.fault("/v2/tag/category", stalled);
  auto answer = modrinth_get(impatient, "/tag/category");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, "Modrinth is unavailable. Try again.");

  // With the server stopped no connection can succeed, which must read the same as a timeout.
  // Requests to the fake cannot follow in this test.
  modrinth.https().stop();
  EXPECT_EQ(get_text("/tag/category"), "Modrinth is unavailable. Try again.");
}

}  // namespace
}  // namespace velmora
