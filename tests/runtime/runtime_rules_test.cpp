#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime_downloads.h"
#include "support/https_fake.h"
#include "support/runtime_fakes.h"

namespace velmora {
namespace {

constexpr const char* kNotAllowed = "Runtime downloads must use official Minecraft or loader HTTPS servers.";

TEST(RuntimeUrlRule, AcceptsOnlyHttpsOnPort443OfAnAllowedHost) {
  struct Case {
    std::string url;
    std::string error;  // empty: accepted
  } cases[] = {
      {"https://piston-data.mojang.com/v1/objects/ab/client.jar", ""},
      {"https://piston-data.mojang.com:443/v1/objects/ab/client.jar", ""},
      {"https://PISTON-DATA.Mojang.COM/x.jar", ""},
      {"https://maven.neoforged.net/releases/net/neoforged/neoforge/maven-metadata.xml", ""},
      {"https://piston-data.mojang.com:8443/x.jar", kNotAllowed},
      {"http://piston-data.mojang.com/x.jar", kNotAllowed},
      {"ftp://piston-data.mojang.com/x.jar", kNotAllowed},
      {"https://user@piston-data.mojang.com/x.jar", kNotAllowed},
      {"https://user:secret@piston-data.mojang.com/x.jar", kNotAllowed},
      {"https://:secret@piston-data.mojang.com/x.jar", kNotAllowed},
      {"https://127.0.0.1/x.jar", kNotAllowed},
      {"https://[::1]/x.jar", kNotAllowed},
      {"https://2130706433/x.jar", kNotAllowed},
      {"https://cdn.piston-data.mojang.com/x.jar", kNotAllowed},
      {"https://piston-data.mojang.com.example.net/x.jar", kNotAllowed},
      {"https://example.com/x.jar", kNotAllowed},
      {"", "Invalid runtime URL."},
      {"piston-data.mojang.com/x.jar", "Invalid runtime URL."},
      {"https://piston-data.mojang.com/a b", "Invalid runtime URL."},
  };
  for (const auto& c : cases) {
    auto answer = is_allowed_runtime_url(c.url);
    if (c.error.empty()) {
      ASSERT_TRUE(answer) << c.url << ": " << answer.error().message;
    } else {
      ASSERT_FALSE(answer) << c.url;
      EXPECT_EQ(answer.error().message, c.error) << c.url;
    }
  }
  auto upper = is_allowed_runtime_url("https://PISTON-DATA.Mojang.COM/x.jar");
  EXPECT_EQ(upper->host, "piston-data.mojang.com");
  EXPECT_EQ(upper->url, "https://piston-data.mojang.com/x.jar");
}

TEST(RuntimePathRule, AcceptsPlainRelativeNamesOnly) {
  const std::string max(240, 'a');
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {"net/minecraft/client/1.20.1/client-1.20.1.jar", true},
      {"a//b", true},
      {"a/b/", true},
      {"a.b/c.d", true},
      {max, true},
      {max + "b", false},
      {std::string(239, 'a') + "/", true},
      {"", false},
      {"a\\b", false},
      {"/a/b", false},
      {"C:/a", false},
      {"C:a", false},
      {"..", false},
      {"a/../b", false},
      {"a/..", false},
      {".", false},
      {"./a", false},
      {"a/./b", false},
      {"a.", false},
      {"a/b./c", false},
      {"a /b", false},
      {"a*b", false},
      {"a?b", false},
      {"a\"b", false},
      {"a<b", false},
      {"a|b", false},
      {std::string("a\x01") + "b", false},
      {std::string("a\x7f") + "b", false},
      {"a\xc2\x85" "b", false},
      {"caf\xc3\xa9/x", true},
  };
  for (const auto& c : cases) {
    auto answer = validate_runtime_path(c.path);
    EXPECT_EQ(answer.ok(), c.ok) << "\"" << c.path << "\"";
    if (!answer.ok()) EXPECT_EQ(answer.error().message, "Invalid runtime file path.");
    else EXPECT_EQ(answer->string(), c.path);
  }
}

TEST(RuntimeStagingName, AppendsDownloadToTheFileName) {
  EXPECT_EQ(runtime_file_name("/cache/lib/a.tar.gz")->string(), "/cache/lib/a.tar.gz.download");
  EXPECT_EQ(runtime_file_name("/").error().message, "Invalid runtime filename.");
  EXPECT_EQ(runtime_file_name("/cache/..").error().message, "Invalid runtime filename.");
  EXPECT_EQ(display_path("\\\\?\\UNC\\server\\share\\x"), "\\\\server\\share\\x");
  EXPECT_EQ(display_path("\\\\?\\C:\\x"), "C:\\x");
  EXPECT_EQ(display_path("/data/x"), "/data/x");
}

class MetadataFetch : public ::testing::Test {
 protected:
  net::HttpClient client{net::ClientOptions{std::chrono::seconds(10), {}, false, 0, std::nullopt, "VelmoraLauncher/Preview", std::nullopt}};
  test::RuntimeServiceFakes fakes;
  const std::string host = "piston-meta.mojang.com";
};

TEST_F(MetadataFetch, LimitIsInclusiveAndStatusesAndOutagesHaveTheirTexts) {
  fakes.serve(host, "/exact.json", std::string(1000, ' '));
  fakes.serve(host, "/over.json", std::string(1001, ' '));
  EXPECT_EQ(fetch_runtime_json(client, "https://" + host + "/exact.json", 1000)->size(), 1000u);
  EXPECT_EQ(fetch_runtime_json(client, "https://" + host + "/over.json", 1000).error().message,
            "Runtime response is too large.");
  EXPECT_EQ(fetch_runtime_json(client, "https://" + host + "/missing.json", 1000).error().message,
            "Runtime download failed (HTTP 404).");
  test::FakeReply moved = test::FakeReply::text("", 302);
  moved.headers = {{"Location", "https://" + host + "/exact.json"}};
  fakes.service(test::RuntimeService::official).on("GET", host, "/moved.json", moved);
  EXPECT_EQ(fetch_runtime_json(client, "https://" + host + "/moved.json", 1000).error().message,
            "Runtime download failed (HTTP 302).");
  EXPECT_EQ(fetch_runtime_json(client, "https://example.com/x.json", 1000).error().message, kNotAllowed);
  fakes.take_down(test::RuntimeService::official);
  EXPECT_EQ(fetch_runtime_json(client, "https://" + host + "/exact.json", 1000).error().message,
            "Minecraft runtime service is unavailable.");
}

TEST_F(MetadataFetch, ManifestMustDecodeWithinTheNestingLimit) {
  fakes.serve(host, "/ok.json", std::string(100, '[') + std::string(100, ']'));
  fakes.serve(host, "/deep.json", std::string(200, '[') + std::string(200, ']'));
  fakes.serve(host, "/bad.json", "{\"a\":1} x");
  EXPECT_TRUE(fetch_runtime_manifest(client, "https://" + host + "/ok.json"));
  EXPECT_EQ(fetch_runtime_manifest(client, "https://" + host + "/deep.json").error().message, "Invalid runtime manifest.");
  EXPECT_EQ(fetch_runtime_manifest(client, "https://" + host + "/bad.json").error().message, "Invalid runtime manifest.");
}

}  // namespace
}  // namespace velmora
