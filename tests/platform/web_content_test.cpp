/*
 * Checks the web page files built into the launcher, from their stored bytes to the answer for a
 * request. The embedded table is compared with the build folder, then paths are resolved against
 * it, and last come whole responses. A page gets fresh style nonces, and its policy has to name
 * the same nonces along with the script hashes; other files go out as stored under the fixed
 * policy.
 */
#include "platform/web_content.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "support/temp_dir.h"
#include "util/hashing.h"

namespace velmora {
namespace {

// Written out in full and compared as a whole, so a changed source, order or space in the policy
// fails the tests until this text is changed too.
const std::string kPolicy =
    "default-src 'self'; "
    "img-src 'self' data: https://cdn.modrinth.com https://dl.labymod.net https://launchercontent.mojang.com "
    "https://raw.githubusercontent.com; "
    "style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self'; connect-src 'none'; media-src 'self' data: blob:";

// A type table separate from the embedded one, so a wrong type there shows up. An ending that is
// not listed expects application/octet-stream, and the lookup is case-sensitive.
std::string expected_type(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"},    {".ttf", "font/ttf"},       {".otf", "font/otf"}, {".woff2", "font/woff2"},
      {".ogg", "audio/ogg"},     {".txt", "text/plain"}};
  auto it = types.find(file.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

TEST(EmbeddedFiles, EveryBuiltFileIsEmbeddedWithItsBytesAndContentType) {
  std::filesystem::path dist = std::filesystem::path(VELMORA_WEB_OUT) / "dist";
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++count;
    // The file assets/icon.png below dist becomes "/assets/icon.png", with forward slashes on
    // every system.
    std::string key = "/" + entry.path().lexically_relative(dist).generic_string();
    const EmbeddedFile* file = find_embedded_file(key);
    ASSERT_NE(file, nullptr) << key;
    EXPECT_EQ(file->content_type, expected_type(entry.path())) << key;
    EXPECT_EQ(embedded_file_bytes(*file), test::read_file(entry.path())) << key;
    // Data that is already packed, such as a picture, can grow a little when compressed again; up
    // to 63 bytes more are accepted.
    EXPECT_LT(file->compressed_size, file->size + 64) << key;
  }
  // The loop finds files missing from the table; equal counts also rule out embedded files that
  // the build folder does not have.
  EXPECT_EQ(embedded_files().size(), count);
  EXPECT_NE(find_embedded_file("/index.html"), nullptr);
  EXPECT_EQ(find_embedded_file("/INDEX.HTML"), nullptr);
}

TEST(EmbeddedFiles, EqualFilesShareOneCompressedBody) {
  const EmbeddedFile* plus = find_embedded_file("/assets/plus.png");
  const EmbeddedFile* rank = find_embedded_file("/assets/ranks/velmora_plus.png");
  ASSERT_NE(plus, nullptr);
  ASSERT_NE(rank, nullptr);
  EXPECT_EQ(plus->compressed, rank->compressed);
  EXPECT_EQ(embedded_file_bytes(*plus), embedded_file_bytes(*rank));
  // These eight bytes are the PNG signature, which shows that the shared body is a real picture
  // and not two equal failures.
  EXPECT_EQ(embedded_file_bytes(*plus).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(EmbeddedFiles, ABodyThatDoesNotDecompressToItsSizeGivesNothing) {
  const EmbeddedFile* page = find_embedded_file("/index.html");
  ASSERT_NE(page, nullptr);
  // The changes are made to copies, so the embedded entry stays intact for other tests.
  EmbeddedFile longer = *page;
  longer.size += 1;
  // One byte too few is already a failure: the result is empty, not the shorter text.
  EXPECT_EQ(embedded_file_bytes(longer), "");
  EmbeddedFile cut = *page;
  cut.compressed_size /= 2;
  // Half of the compressed data must not yield the first part of the page.
  EXPECT_EQ(embedded_file_bytes(cut), "");
}

TEST(EmbeddedFiles, VersionPicturesMatchTheirRecordedDigests) {
  const EmbeddedFile* record = find_embedded_file("/assets/versions/sources.json");
  ASSERT_NE(record, nullptr);
  std::string text = embedded_file_bytes(*record);
  // The first group is the picture's path, the second its digest. Stopping at a closing brace
  // keeps a path from being paired with the digest of a later entry.
  std::regex entry("\"asset\": \"(/assets/versions/[0-9.]+\\.png)\",[^}]*\"sha256\": \"([0-9a-f]{64})\"");
  int checked = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it, ++checked) {
    const EmbeddedFile* picture = find_embedded_file((*it)[1].str());
    ASSERT_NE(picture, nullptr) << (*it)[1];
    EXPECT_EQ(sha256_hex(embedded_file_bytes(*picture)), (*it)[2].str()) << (*it)[1];
  }
  // Without this count, a record whose layout no longer fits the pattern would pass with nothing
  // checked.
  EXPECT_EQ(checked, 14);
}

TEST(EmbeddedFiles, RequestPathsFindTheirFileAndFallBackToTheStartPage) {
  // A trailing slash is dropped and escapes are decoded, so %69 becomes "i" and %2D becomes "-".
  // Whatever then names no file gets the start page: %4D%41 decodes to "MA", a lone % is no
  // complete escape, and capitals do not match.
  const std::pair<std::string, std::string> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},
      {"/assets/icon.png", "/assets/icon.png"},
      {"/assets/icon.png/", "/assets/icon.png"},
      {"/assets/%69con.png", "/assets/icon.png"},
      {"/assets/bedrock/dark%2Dround.svg", "/assets/bedrock/dark-round.svg"},
      {"/assets/%4D%41", "/index.html"},
      {"/assets/icon.png%", "/index.html"},
      {"/assets/ICON.PNG", "/index.html"},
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
  // With no nonces and no hashes the page policy must equal the base policy, without stray spaces.
  EXPECT_EQ(page_content_security_policy({}, {}), kPolicy);
}

TEST(ContentSecurityPolicy, NoncesAndHashesFollowSelfInTheirDirectives) {
  // The second nonce is the largest 64-bit unsigned value, which must be written out in full and
  // without a sign.
  std::string policy = page_content_security_policy({7, 18446744073709551615u}, {"'sha256-abc='", "'sha256-def='"});
  EXPECT_EQ(policy,
            "default-src 'self'; "
            "img-src 'self' data: https://cdn.modrinth.com https://dl.labymod.net https://launchercontent.mojang.com "
            "https://raw.githubusercontent.com; "
            "style-src 'self' 'unsafe-inline' 'nonce-7' 'nonce-18446744073709551615'; font-src 'self'; "
            "script-src 'self' 'sha256-abc=' 'sha256-def='; connect-src 'none'; media-src 'self' data: blob:");
}

TEST(StyleNonces, EachPlaceholderGetsItsOwnNumber) {
  std::uint64_t next = 41;
  std::vector<std::uint64_t> nonces;
  // The counter is raised before it is returned, so starting from 41 the two placeholders get 42
  // and 43 in page order.
  std::string page = apply_style_nonces(
      "<style nonce=\"__VELMORA_STYLE_NONCE__\"></style><style nonce=\"__VELMORA_STYLE_NONCE__\">", [&] { return ++next; },
      nonces);
  EXPECT_EQ(page, "<style nonce=\"42\"></style><style nonce=\"43\">");
  EXPECT_EQ(nonces, (std::vector<std::uint64_t>{42, 43}));

  nonces.clear();
  // The start of a placeholder is not a placeholder: the text stays as it is and no nonce is
  // recorded.
  EXPECT_EQ(apply_style_nonces("<p>__VELMORA_STYLE</p>", [] { return 1u; }, nonces), "<p>__VELMORA_STYLE</p>");
  EXPECT_TRUE(nonces.empty());
}

TEST(StyleNonces, StartPageCarriesFreshNonceMatchingItsPolicy) {
  std::set<std::string> seen;
  // The page is served twice, and the set must end up with two entries: a repeated nonce would
  // leave one.
  for (int i = 0; i < 2; ++i) {
    AppResponse response = serve_app_path("/");
    ASSERT_NE(response.file, nullptr);
    ASSERT_TRUE(response.is_page());
    std::string page = response.body;
    EXPECT_EQ(page.find(kStyleNoncePlaceholder), std::string::npos);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(page, match, std::regex("<style nonce=\"([0-9]+)\">")));
    std::string nonce = match[1];
    seen.insert(nonce);
    // The semicolon straight after the nonce means that the policy lists this one and no other.
    EXPECT_NE(response.content_security_policy.find("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "';"),
              std::string::npos)
        << response.content_security_policy;
    // The hashes are expected in the order of the embedded list, each after a space, with nothing
    // following the last.
    std::string script_sources = "script-src 'self'";
    for (const std::string& hash : embedded_script_hashes()) script_sources += " " + hash;
    EXPECT_NE(response.content_security_policy.find(script_sources + ";"), std::string::npos);
  }
  EXPECT_EQ(seen.size(), 2u);
}

TEST(StyleNonces, ScriptHashesCoverEveryScript) {
  std::size_t scripts = 0;
  // Each comparison adds 1 for a script and 0 for any other file.
  for (const EmbeddedFile& f : embedded_files()) scripts += f.content_type == "text/javascript";
  ASSERT_EQ(embedded_script_hashes().size(), scripts);
  // A SHA-256 digest has 32 bytes, which in base64 are 43 characters and one "=".
  for (const std::string& hash : embedded_script_hashes())
    EXPECT_TRUE(std::regex_match(hash, std::regex("'sha256-[A-Za-z0-9+/]{43}='"))) << hash;
}

TEST(StyleNonces, OtherFilesAreServedAsStoredUnderTheFixedPolicy) {
  AppResponse response = serve_app_path("/assets/bedrock/classic.svg");
  ASSERT_NE(response.file, nullptr);
  EXPECT_FALSE(response.is_page());
  EXPECT_EQ(response.body, embedded_file_bytes(*find_embedded_file("/assets/bedrock/classic.svg")));
  EXPECT_EQ(response.file->content_type, "image/svg+xml");
  // The policy stays free of nonces and script hashes, since this file is not a page.
  EXPECT_EQ(response.content_security_policy, kPolicy);
}

}  // namespace
}  // namespace velmora
