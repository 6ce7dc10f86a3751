/*
 * Checks the HTTPS fake itself by sending requests through HttpClient. Fakes alive at the same
 * time share the routing, and each answers for its own hosts. Whatever they do not know is settled
 * locally, by a 404 or a refused connection, so a mistyped URL in a test fails instead of reaching
 * the network. Replies can also misstate their length, and a host can be taken away and brought
 * back.
 */
#include "support/https_fake.h"

#include <gtest/gtest.h>

#include "net/http_client.h"

namespace velmora::test {
namespace {

using net::FailureKind;
using net::HttpClient;
using net::Method;

net::Request get(std::string url) { return net::Request{Method::Get, std::move(url), {}, {}, {}}; }

TEST(HttpsFake, SeveralFakesAtOnceAndUnknownHostsStayLocal) {
  HttpsFake modrinth({"api.modrinth.com"});
  HttpsFake fabric({"meta.fabricmc.net"});
  modrinth.on("GET", "api.modrinth.com", "/v2/search", FakeReply::json(R"({"hits":[]})"));
  fabric.on("GET", "meta.fabricmc.net", "/v2/versions/loader", FakeReply::json("[]"));
  HttpClient client;

  auto search = client.send(get("https://api.modrinth.com/v2/search?query=sodium"));
  ASSERT_TRUE(search.ok()) << search.error().detail;
  EXPECT_EQ(search->body, R"({"hits":[]})");
  auto loaders = client.send(get("https://meta.fabricmc.net/v2/versions/loader"));
  ASSERT_TRUE(loaders.ok()) << loaders.error().detail;
  EXPECT_EQ(loaders->body, "[]");

  // Routed host, unknown path: logged and answered 404.
  auto missing = client.send(get("https://api.modrinth.com/v2/nothing"));
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(modrinth.count("GET", "api.modrinth.com", "/v2/nothing"), 1u);

  // A host no fake stands for is refused locally instead of being looked up.
  auto unknown = client.send(get("https://example.invalid/"));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().kind, FailureKind::Connect) << unknown.error().detail;
  // The local address in the text proves that a connection was tried here. A failed name lookup
  // would not mention it, and names under .invalid never resolve.
  EXPECT_NE(unknown.error().detail.find("127.0.0.1"), std::string::npos) << unknown.error().detail;
}

TEST(HttpsFake, ContentLengthShorterThanTheBodyCutsItShort) {
  HttpsFake fake({"maven.neoforged.net"});
  FakeReply reply = FakeReply::text("0123456789");
  // The declared length decides where the body ends, so the client takes 4 of the 10 bytes and
  // reports success. A length larger than the body is a failure instead.
  reply.declared_length = 4;
  fake.on("GET", "maven.neoforged.net", "/short", reply);
  auto result = HttpClient().send(get("https://maven.neoforged.net/short"));
  ASSERT_TRUE(result.ok()) << result.error().detail;
  EXPECT_EQ(result->body, "0123");
}

// An unreachable host gives no answer at all, on a kept connection too; the other hosts of the
// same fake still answer, and the host answers again once reachable.
TEST(HttpsFake, UnreachableHostAnswersNothingUntilReachableAgain) {
  HttpsFakeOptions options;
  options.hosts = {"api.minecraftservices.com", "login.live.com"};
  // Connections stay open between requests, so the first send below can leave one behind that a
  // later send would reuse. Going unreachable has to cover that one too, not just new connections.
  HttpsFake fake(options.kept_open(std::chrono::seconds(5)));
  fake.on("GET", "api.minecraftservices.com", "/minecraft/profile", FakeReply::json("{}"));
  fake.on("GET", "login.live.com", "/", FakeReply::text("ok"));
  HttpClient client;
  ASSERT_TRUE(client.send(get("https://api.minecraftservices.com/minecraft/profile")).ok());

  // Spelled in another case than the registered host: names are matched without regard to case,
  // and the lower-case call further down undoes this one.
  fake.set_unreachable("API.minecraftservices.com", true);
  auto down = client.send(get("https://api.minecraftservices.com/minecraft/profile"));
  ASSERT_FALSE(down.ok());
  // Only the absence of a status is checked; the kind of failure is left open.
  EXPECT_EQ(down.error().status, 0) << down.error().detail;
  auto other = client.send(get("https://login.live.com/"));
  ASSERT_TRUE(other.ok()) << other.error().detail;
  EXPECT_EQ(other->body, "ok");

  fake.set_unreachable("api.minecraftservices.com", false);
  auto back = client.send(get("https://api.minecraftservices.com/minecraft/profile"));
  ASSERT_TRUE(back.ok()) << back.error().detail;
  EXPECT_EQ(back->status, 200);
}

}  // namespace
}  // namespace velmora::test
