/*
 * Sends HTTPS requests through HttpClient to a local fake server and checks where answers end and
 * failures begin. Any HTTP status, even 418, is a successful result; a refused URL, a failed
 * connection, a broken body or an exceeded limit is an error with a FailureKind and the status
 * received so far, 0 if there was none. Tests register replies with fake.on, send, and then often
 * read the fake's log to prove what did or did not go out. Clients are not told about the fake:
 * routing is set outside them, so the URLs are the real ones and the fake must outlive the sends.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/transport.h"
#include "support/https_fake.h"
#include "support/test_ca.h"

namespace velmora::net {
namespace {

using test::FakeReply;
using test::FakeRequest;
using test::HttpsFake;

constexpr const char* kHost = "api.minecraftservices.com";
const std::string kProfileUrl = "https://api.minecraftservices.com/minecraft/profile";

// The three empty members are headers, body and content type, in that order; the POST requests
// further down fill them.
Request get(std::string url) { return Request{Method::Get, std::move(url), {}, {}, {}}; }

// Starts from the default options, so a test names just the one it depends on. The change has to
// run before the client is built from them.
template <class Change>
HttpClient client_with(Change change) {
  ClientOptions options;
  change(options);
  return HttpClient(options);
}

TEST(HttpClient, ReachesTheFakeThroughTheRealUrl) {
  HttpsFake fake({kHost, "sessionserver.mojang.com"});
  FakeReply reply = FakeReply::json(R"({"id":"abc","name":"Steve"})");
  reply.headers.push_back({"X-Request-Id", "r-1"});
  fake.on("GET", kHost, "/minecraft/profile", reply);
  // Same path as on the first host but another status, so an answer picked by path alone would
  // show up as 200 instead of 418.
  fake.on("GET", "sessionserver.mojang.com", "/minecraft/profile", FakeReply::json("{}", 418));

  HttpClient client;
  // The route was registered without a query and still matches; the log keeps path and query
  // apart.
  auto result = client.send(get(kProfileUrl + "?at=1&b=two"));
  ASSERT_TRUE(result.ok()) << result.error().detail;
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, R"({"id":"abc","name":"Steve"})");
  // Header names are found whatever their case, and a missing header is nullopt, not an empty
  // string.
  EXPECT_EQ(result->headers.find("content-type"), "application/json");
  EXPECT_EQ(result->headers.find("x-REQUEST-id"), "r-1");
  EXPECT_EQ(result->headers.find("X-Missing"), std::nullopt);

  // One server, two hosts told apart by the Host header.
  auto other = client.send(get("https://sessionserver.mojang.com/minecraft/profile"));
  ASSERT_TRUE(other.ok()) << other.error().detail;
  EXPECT_EQ(other->status, 418);

  auto log = fake.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].host, kHost);
  EXPECT_EQ(log[0].path, "/minecraft/profile");
  EXPECT_EQ(log[0].query, "at=1&b=two");
  EXPECT_EQ(log[0].param("b"), "two");
}

TEST(HttpClient, CertificateProblemsFailAsTls) {
  test::TestCa rogue("Rogue CA");
  struct Case {
    const char* name;
    test::HttpsFakeOptions options;
    std::string url;
  };
  // The options are the hosts served, the names in the certificate and the signing CA. The first
  // case has the right name but a foreign signer; the second has the usual signer, but the
  // certificate names kHost while the URL asks for the session server.
  std::vector<Case> cases = {
      {"issuer not trusted", {{kHost}, {}, &rogue}, kProfileUrl},
      {"certificate for another host", {{kHost, "sessionserver.mojang.com"}, {kHost}, nullptr},
       "https://sessionserver.mojang.com/session/minecraft/profile/abc"},
  };
  HttpClient client;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case because the certificate belongs to the fake. The client is shared,
    // so one failure must not affect the next.
    HttpsFake fake(c.options);
    fake.on("GET", "sessionserver.mojang.com", "/session/minecraft/profile/abc", FakeReply::json("{}"));
    fake.on("GET", kHost, "/minecraft/profile", FakeReply::json("{}"));
    auto result = client.send(get(c.url));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, FailureKind::Tls) << result.error().detail;
    // The handshake fails before any request is written: there is no status, and the log stays
    // empty, so headers such as a bearer token never reach the wrong server.
    EXPECT_EQ(result.error().status, 0);
    EXPECT_TRUE(fake.requests().empty());
  }
}

TEST(HttpClient, RefusesAnythingButHttpsBeforeConnecting) {
  HttpsFake fake({kHost});
  HttpClient client;
  // Covers other schemes, a missing scheme, text that is no URL, an empty string, a missing host
  // and a line break that would start a header of its own.
  for (std::string url : {"http://api.minecraftservices.com/minecraft/profile", "ftp://api.minecraftservices.com/x",
                          "file:///etc/passwd", "api.minecraftservices.com/minecraft/profile", "not a url", "", "https://",
                          "https://api.minecraftservices.com/\r\nX-Evil: 1"}) {
    SCOPED_TRACE(url);
    auto result = client.send(get(url));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, FailureKind::InvalidRequest);
  }
  Request injected = get(kProfileUrl);
  // The line break inside the value would end this header and smuggle in a second one.
  injected.headers.push_back({"Authorization", "Bearer t\r\nX-Evil: 1"});
  auto result = client.send(injected);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, FailureKind::InvalidRequest);
  // The error text must not repeat the refused value, since it holds a token and error details may
  // be printed.
  EXPECT_EQ(result.error().detail.find("Bearer"), std::string::npos);
  EXPECT_TRUE(fake.requests().empty());
}

TEST(HttpClient, ClosedPortFailsAsConnect) {
  int port = 0;
  {
    // Lives just long enough to obtain a port number. Once the block ends nothing listens there,
    // so a connection is refused at once instead of timing out.
    HttpsFake gone({kHost});
    port = gone.port();
  }
  // The entry reads host:port:new host:new port and sends kHost's port 443 to the closed local
  // port.
  set_transport_override({{std::string(kHost) + ":443:127.0.0.1:" + std::to_string(port)},
                          test::TestCa::shared().pem_path().string()});
  auto result = HttpClient().send(get(kProfileUrl));
  // Cleared before the assertions, because a failing ASSERT leaves the test early and the override
  // would then stay in force for later tests.
  clear_transport_override();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, FailureKind::Connect) << result.error().detail;
}

// The default client limit is 2,000,000 bytes (not 2 MiB), checked on the declared length before
// reading and on the running total of a body without one.
TEST(HttpClient, BodyLimitAppliesToDeclaredAndStreamedBodies) {
  HttpsFake fake({kHost});
  struct Case {
    const char* path;
    FakeReply reply;
    bool ok;
  };
  // Exactly at the limit and one byte over it, each once with a declared length and once chunked
  // (the true argument). The limit itself is still allowed.
  std::vector<Case> cases = {
      {"/exact", FakeReply::filler(2'000'000), true},
      {"/exact-chunked", FakeReply::filler(2'000'000, true), true},
      {"/declared-over", FakeReply::filler(2'000'001), false},
      {"/streamed-over", FakeReply::filler(2'000'001, true), false},
  };
  for (auto& c : cases) fake.on("GET", kHost, c.path, c.reply);

  HttpClient client;
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = client.send(get(std::string("https://") + kHost + c.path));
    if (c.ok) {
      ASSERT_TRUE(result.ok()) << result.error().detail;
      EXPECT_EQ(result->body.size(), 2'000'000u);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind, FailureKind::TooLarge);
      // The response head had already arrived when the limit was hit, so the error carries its
      // status.
      EXPECT_EQ(result.error().status, 200);
    }
  }

  // A declared length over the limit is refused before any of the body is handed out.
  size_t handed_out = 0;
  auto declared = client.send(get(std::string("https://") + kHost + "/declared-over"), [&](std::string_view chunk) {
    handed_out += chunk.size();
    return true;
  });
  ASSERT_FALSE(declared.ok());
  EXPECT_EQ(declared.error().kind, FailureKind::TooLarge);
  EXPECT_EQ(handed_out, 0u);

  // nullopt means no limit, so the body refused above at 2,000,001 bytes now arrives whole.
  HttpClient unlimited = client_with([](ClientOptions& o) { o.max_body_bytes = std::nullopt; });
  auto big = unlimited.send(get(std::string("https://") + kHost + "/streamed-over"));
  ASSERT_TRUE(big.ok()) << big.error().detail;
  EXPECT_EQ(big->body.size(), 2'000'001u);

  // A limit for one request replaces the client's, either way.
  auto lifted = client.send_with_limit(get(std::string("https://") + kHost + "/declared-over"), std::nullopt);
  ASSERT_TRUE(lifted.ok()) << lifted.error().detail;
  EXPECT_EQ(lifted->body.size(), 2'000'001u);
  // One byte below the size of the body, although the client's own limit would let it pass.
  auto lowered = client.send_with_limit(get(std::string("https://") + kHost + "/exact"), 1'999'999);
  ASSERT_FALSE(lowered.ok());
  EXPECT_EQ(lowered.error().kind, FailureKind::TooLarge);
  EXPECT_TRUE(client.send_with_limit(get(std::string("https://") + kHost + "/exact-chunked"), 2'000'000).ok());
}

TEST(HttpClient, StreamsTheBodyToASinkThatMayStop) {
  HttpsFake fake({"piston-data.mojang.com"});
  std::string payload;
  // Letters depend on their position, so most mix-ups in the order of chunks show in the
  // comparison, which a run of one letter would hide.
  for (int i = 0; i < 100'000; ++i) payload += static_cast<char>('a' + i % 26);
  FakeReply reply = FakeReply::text(payload);
  reply.chunked = true;
  fake.on("GET", "piston-data.mojang.com", "/v1/objects/client.jar", reply);
  const std::string url = "https://piston-data.mojang.com/v1/objects/client.jar";

  HttpClient client = client_with([](ClientOptions& o) { o.max_body_bytes = 1'000'000; });
  std::string received;
  auto result = client.send(get(url), [&](std::string_view chunk) {
    received.append(chunk);
    return true;
  });
  ASSERT_TRUE(result.ok()) << result.error().detail;
  // With a sink the bytes go to it alone; a caller must not look for them in the result as well.
  EXPECT_TRUE(result->body.empty());
  EXPECT_EQ(received, payload);

  // Returning false ends the transfer, and Aborted lets the caller tell its own stop from a
  // network failure.
  auto stopped = client.send(get(url), [](std::string_view) { return false; });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().kind, FailureKind::Aborted);
}

TEST(HttpClient, SlowOrBrokenAnswersFail) {
  HttpsFake fake({kHost});
  FakeReply slow = FakeReply::json("{}");
  slow.delay = std::chrono::seconds(10);
  fake.on("GET", kHost, "/slow", slow);
  FakeReply truncated = FakeReply::json(R"({"name":)");
  // The body is 8 bytes long but 100 are announced, so the client is still waiting for 92 when the
  // answer ends.
  truncated.declared_length = 100;
  fake.on("GET", kHost, "/truncated", truncated);

  HttpClient client = client_with([](ClientOptions& o) { o.timeout = std::chrono::milliseconds(300); });
  auto started = std::chrono::steady_clock::now();
  auto timed_out = client.send(get(std::string("https://") + kHost + "/slow"));
  // The bound lies between the 300 ms timeout and the 10 s delay: loose enough for a busy machine,
  // yet a client that waited for the reply would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error().kind, FailureKind::Timeout);
  EXPECT_EQ(timed_out.error().status, 0);  // no answer at all

  // The answer started and then broke off: the status tells callers it was not a send failure.
  // A client without the short limit, so a slow handshake on a loaded machine cannot time it out.
  auto broken = HttpClient().send(get(std::string("https://") + kHost + "/truncated"));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind, FailureKind::Other) << broken.error().detail;
  EXPECT_EQ(broken.error().status, 200);
}

TEST(HttpClient, RedirectsAreReturnedUnlessFollowing) {
  HttpsFake fake({kHost});
  FakeReply moved = FakeReply::text("", 302);
  moved.headers.push_back({"Location", "https://api.minecraftservices.com/target"});
  fake.on("GET", kHost, "/moved", moved);
  FakeReply downgrade = FakeReply::text("", 302);
  downgrade.headers.push_back({"Location", "http://api.minecraftservices.com/target"});
  fake.on("GET", kHost, "/downgrade", downgrade);
  fake.on("GET", kHost, "/target", FakeReply::text("arrived"));
  const std::string base = std::string("https://") + kHost;

  // By default a 302 is an ordinary answer: the caller reads Location itself, and the count below
  // proves that no second request was made.
  auto plain = HttpClient().send(get(base + "/moved"));
  ASSERT_TRUE(plain.ok()) << plain.error().detail;
  EXPECT_EQ(plain->status, 302);
  EXPECT_EQ(plain->headers.find("location"), "https://api.minecraftservices.com/target");
  EXPECT_EQ(fake.count("GET", kHost, "/target"), 0u);

  HttpClient following = client_with([](ClientOptions& o) { o.follow_redirects = true; });
  auto followed = following.send(get(base + "/moved"));
  ASSERT_TRUE(followed.ok()) << followed.error().detail;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");

  auto refused = following.send(get(base + "/downgrade"));
  ASSERT_FALSE(refused.ok());
  // A redirect to plain http is refused with the same kind as an http URL given directly, so
  // following cannot weaken the https rule.
  EXPECT_EQ(refused.error().kind, FailureKind::InvalidRequest) << refused.error().detail;
  // The one request is from the redirect followed before; the refused one added none.
  EXPECT_EQ(fake.count("GET", kHost, "/target"), 1u);
}

TEST(HttpClient, SendsOnlyWhatItIsGiven) {
  HttpsFake fake({kHost, "user.auth.xboxlive.com", "login.live.com"});
  fake.on("GET", kHost, "/minecraft/profile", FakeReply::json("{}"));
  fake.on("POST", "user.auth.xboxlive.com", "/user/authenticate", FakeReply::json("{}"));
  fake.on("POST", "login.live.com", "/oauth20_token.srf", FakeReply::json("{}"));
  fake.on("PUT", kHost, "/minecraft/profile/name/Alex", FakeReply::json("{}"));
  fake.on("DELETE", kHost, "/minecraft/profile/capes/active", FakeReply::json("{}"));
  fake.on("PATCH", kHost, "/x", FakeReply::json("{}"));

  HttpClient bare;
  HttpClient named = client_with([](ClientOptions& o) { o.user_agent = "Velmora-Launcher/1 (Discover)"; });
  Request profile = get(kProfileUrl);
  profile.headers.push_back({"Authorization", "Bearer mc-token"});
  ASSERT_TRUE(bare.send(profile).ok());
  ASSERT_TRUE(named.send(get(kProfileUrl)).ok());

  const std::string json = R"({"Properties":{"AuthMethod":"RPS"},"TokenType":"JWT"})";
  // %2B is already encoded and must arrive unchanged; encoding it again would turn it into %252B
  // and alter the token.
  const std::string form = "client_id=0000&grant_type=refresh_token&refresh_token=a%2Bb";
  ASSERT_TRUE(bare.send({Method::Post, "https://user.auth.xboxlive.com/user/authenticate",
                         {{"Accept", "application/json"}, {"x-xbl-contract-version", "1"}}, json, "application/json"})
                  .ok());
  ASSERT_TRUE(bare.send({Method::Post, "https://login.live.com/oauth20_token.srf", {}, form,
                         "application/x-www-form-urlencoded"})
                  .ok());
  ASSERT_TRUE(bare.send({Method::Put, std::string(kProfileUrl) + "/name/Alex", {}, {}, {}}).ok());
  ASSERT_TRUE(bare.send({Method::Delete, std::string(kProfileUrl) + "/capes/active", {}, {}, {}}).ok());
  ASSERT_TRUE(bare.send({Method::Patch, std::string("https://") + kHost + "/x", {}, "p", "text/plain"}).ok());

  // Each send finished before the next began, so log entries are in sending order: 0 and 1 are the
  // profile reads, 2 and 3 the POSTs, 4 to 6 PUT, DELETE and PATCH.
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0].header("User-Agent"), std::nullopt);
  EXPECT_EQ(log[0].header("authorization"), "Bearer mc-token");
  EXPECT_EQ(log[1].header("User-Agent"), "Velmora-Launcher/1 (Discover)");

  EXPECT_EQ(log[2].method, "POST");
  EXPECT_EQ(log[2].body, json);
  EXPECT_EQ(log[2].header("Content-Type"), "application/json");
  EXPECT_EQ(log[2].header("x-xbl-contract-version"), "1");
  EXPECT_EQ(log[2].header("Accept"), "application/json");
  // With an Expect header the client could hold back the body until the server tells it to
  // continue, costing a round trip.
  EXPECT_EQ(log[2].header("Expect"), std::nullopt);
  EXPECT_EQ(log[3].body, form);
  EXPECT_EQ(log[3].header("Content-Type"), "application/x-www-form-urlencoded");

  EXPECT_EQ(log[4].method, "PUT");
  // A PUT without a body still states its length, as servers may answer 411 when it is absent, but
  // it claims no content type.
  EXPECT_EQ(log[4].header("Content-Length"), "0");
  EXPECT_EQ(log[4].header("Content-Type"), std::nullopt);
  EXPECT_EQ(log[5].method, "DELETE");
  EXPECT_TRUE(log[5].body.empty());
  EXPECT_EQ(log[6].method, "PATCH");
  EXPECT_EQ(log[6].body, "p");
  // Compares addresses to single out entry 1, the sole request from the client with a user agent.
  // The loop must bind by reference: a copy would have another address.
  for (const auto& r : log) EXPECT_EQ(r.header("User-Agent").has_value(), &r == &log[1]) << r.path;
}

TEST(HttpClient, ServesManyThreadsAtOnce) {
  HttpsFake fake({kHost, "api.modrinth.com"});
  // Echoes host, path and query, so a thread that received another thread's answer would notice.
  auto echo = [](const FakeRequest& r) { return FakeReply::text(r.host + r.path + "?" + r.query); };
  fake.on("GET", kHost, "/minecraft/profile", echo);
  fake.on("GET", "api.modrinth.com", "/minecraft/profile", echo);

  // One client for all threads: send has to be callable concurrently on the same object.
  HttpClient client;
  constexpr int kThreads = 8, kEach = 15;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads already run; everything
    // else is shared by reference and outlives them through the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Alternates hosts within a thread: of 15 requests 8 go to kHost (even i) and 7 to the
        // other, mixing routes on the shared client.
        std::string host = (i % 2) ? "api.modrinth.com" : kHost;
        std::string query = "t=" + std::to_string(t) + "&i=" + std::to_string(i);
        auto result = client.send(get("https://" + host + "/minecraft/profile?" + query));
        if (result.ok() && result->status == 200 && result->body == host + "/minecraft/profile?" + query) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 8 threads times 15 requests make 120, all answered correctly and, by the next check, each sent
  // exactly once.
  EXPECT_EQ(good.load(), kThreads * kEach);
  EXPECT_EQ(fake.requests().size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace velmora::net
