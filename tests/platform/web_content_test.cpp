#include "platform/web_content.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "support/temp_dir.h"

namespace velmora {
namespace {

const std::string kPolicy =
    "default-src 'self'; "
    "img-src 'self' data: https://cdn.modrinth.com https://dl.labymod.net https://launchercontent.mojang.com "
    "https://raw.githubusercontent.com; "
    "style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self'; connect-src 'none'; media-src 'self' data:";

std::string expected_type(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"},    {".ttf", "font/ttf"},       {".otf", "font/otf"},
      {".ogg", "audio/ogg"},     {".txt", "text/plain"}};
  auto it = types.find(file.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

TEST(EmbeddedFiles, EveryDistFileIsEmbeddedWithItsBytesAndContentType) {
  std::filesystem::path dist = std::filesystem::path(VELMORA_SOURCE_DIR) / "dist";
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++count;
    std::string key = "/" + entry.path().lexically_relative(dist).generic_string();
    const EmbeddedFile* file = find_embedded_file(key);
    ASSERT_NE(file, nullptr) << key;
    EXPECT_EQ(file->content_type, expected_type(entry.path())) << key;
    EXPECT_EQ(file->bytes(), test::read_file(entry.path())) << key;
  }
  EXPECT_EQ(embedded_files().size(), count);
  EXPECT_NE(find_embedded_file("/index.html"), nullptr);
  EXPECT_EQ(find_embedded_file("/INDEX.HTML"), nullptr);
}

TEST(EmbeddedFiles, RequestPathsFindTheirFileAndFallBackToTheStartPage) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},
      {"/assets/main.js", "/assets/main.js"},
      {"/assets/main.js/", "/assets/main.js"},
      {"/assets/%6dain.js", "/assets/main.js"},
      {"/assets/%4D%41", "/index.html"},
      {"/assets/main.js%", "/index.html"},
      {"/assets/MAIN.JS", "/index.html"},
      {"/versions", "/index.html"},
      {"/nope/deeper/", "/index.html"},
      {"/../index.html", "/index.html"},
  };
  for (const auto& [request, expected] : cases) {
    const EmbeddedFile* file = resolve_app_path(request);
    ASSERT_NE(file, nullptr) << request;
    EXPECT_EQ(file->path, expected) << request;
  }
}

TEST(ContentSecurityPolicy, FixedPolicyText) {
  EXPECT_EQ(base_content_security_policy(), kPolicy);
  EXPECT_EQ(page_content_security_policy({}, {}), kPolicy);
}

TEST(ContentSecurityPolicy, NoncesAndHashesFollowSelfInTheirDirectives) {
  std::string policy = page_content_security_policy({7, 18446744073709551615u}, {"'sha256-abc='", "'sha256-def='"});
  EXPECT_EQ(policy,
            "default-src 'self'; "
            "img-src 'self' data: https://cdn.modrinth.com https://dl.labymod.net https://launchercontent.mojang.com "
            "https://raw.githubusercontent.com; "
            "style-src 'self' 'unsafe-inline' 'nonce-7' 'nonce-18446744073709551615'; font-src 'self'; "
            "script-src 'self' 'sha256-abc=' 'sha256-def='; connect-src 'none'; media-src 'self' data:");
}

TEST(StyleNonces, EachPlaceholderGetsItsOwnNumber) {
  std::uint64_t next = 41;
  std::vector<std::uint64_t> nonces;
  std::string page = apply_style_nonces(
      "<style nonce=\"__VELMORA_STYLE_NONCE__\"></style><style nonce=\"__VELMORA_STYLE_NONCE__\">", [&] { return ++next; },
      nonces);
  EXPECT_EQ(page, "<style nonce=\"42\"></style><style nonce=\"43\">");
  EXPECT_EQ(nonces, (std::vector<std::uint64_t>{42, 43}));

  nonces.clear();
  EXPECT_EQ(apply_style_nonces("<p>__VELMORA_STYLE</p>", [] { return 1u; }, nonces), "<p>__VELMORA_STYLE</p>");
  EXPECT_TRUE(nonces.empty());
}

TEST(StyleNonces, StartPageCarriesFreshNonceMatchingItsPolicy) {
  std::set<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    AppResponse response = serve_app_path("/");
    ASSERT_NE(response.file, nullptr);
    ASSERT_TRUE(response.is_page());
    std::string page(response.body());
    EXPECT_EQ(page.find(kStyleNoncePlaceholder), std::string::npos);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(page, match, std::regex("<style nonce=\"([0-9]+)\">")));
    std::string nonce = match[1];
    seen.insert(nonce);
    EXPECT_NE(response.content_security_policy.find("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "';"),
              std::string::npos)
        << response.content_security_policy;
    std::string script_sources = "script-src 'self'";
    for (const std::string& hash : embedded_script_hashes()) script_sources += " " + hash;
    EXPECT_NE(response.content_security_policy.find(script_sources + ";"), std::string::npos);
  }
  EXPECT_EQ(seen.size(), 2u);
}

TEST(StyleNonces, ScriptHashesCoverEveryScript) {
  std::size_t scripts = 0;
  for (const EmbeddedFile& f : embedded_files()) scripts += f.content_type == "text/javascript";
  ASSERT_EQ(embedded_script_hashes().size(), scripts);
  for (const std::string& hash : embedded_script_hashes())
    EXPECT_TRUE(std::regex_match(hash, std::regex("'sha256-[A-Za-z0-9+/]{43}='"))) << hash;
}

TEST(StyleNonces, OtherFilesAreServedAsStoredUnderTheFixedPolicy) {
  AppResponse response = serve_app_path("/assets/style.css");
  ASSERT_NE(response.file, nullptr);
  EXPECT_FALSE(response.is_page());
  EXPECT_EQ(response.body(), find_embedded_file("/assets/style.css")->bytes());
  EXPECT_EQ(response.content_security_policy, kPolicy);
}

}  // namespace
}  // namespace velmora
