// Cosmetic previews: the asset's lookup in the catalogue, where its package may come from, its
// download and the preview cache.

#include <gtest/gtest.h>

#include "community/asset_origin.h"
#include "community/cosmetic_preview.h"
#include "core/app_config.h"
#include "support/cosmetic_packages.h"
#include "support/https_fake.h"
#include "support/png_maker.h"
#include "util/base64.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora::test {
namespace {

using json::OrderedJson;

// Each test asks preview_from_catalog for a cosmetic against a fake HTTPS service that serves one
// freshly built package. catalog() wraps asset records, preview() makes the call and parses the
// written text back, and failure() reduces the outcome to "ok" or the error text. The calls of one
// test share the fake, the client and the cache, so an entry stored by an earlier call hides the
// download of a later one, and a test that needs a new fetch clears cache.entries first. The last
// test drives PreviewCache alone.
const std::string kHost(velmora::kVelmoraServiceHost);
const std::string kAltHost(kVelmoraAssetAltHost);

class CosmeticPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PackageSpec spec;
    spec.entries = {{"frames/000.png", make_png({.width = 64, .height = 32, .seed = 3})}};
    package = build_package(spec);
    fake.on("GET", kHost, "/cosmetics/cape-aurora.vmca", FakeReply::text(package.file));
  }

  OrderedJson catalog(std::vector<OrderedJson> assets) { return {{"assets", assets}}; }

  // The preview read back from its written text.
  Result<OrderedJson> preview(const OrderedJson& catalogue, std::string_view item = "cape:aurora") {
    auto answer = preview_from_catalog(catalogue, item, client, cache, download);
    if (!answer) return answer.error();
    // EXPECT, not ASSERT: the fatal macros return without a value, which this function cannot do.
    // The next line hands back the bare JSON so the caller can go on.
    EXPECT_TRUE(answer->text()) << "the preview was not answered as written text";
    if (!answer->text()) return OrderedJson(*answer);
    return json::parse_ordered_value(answer->text()->text());
  }
  // Success reads as "ok", so one EXPECT_EQ covers both outcomes and a mismatch prints the actual
  // error text.
  std::string failure(const OrderedJson& catalogue, std::string_view item = "cape:aurora") {
    auto result = preview(catalogue, item);
    return result ? "ok" : result.error().message;
  }
  std::size_t downloads() const { return fake.count("GET", kHost, "/cosmetics/cape-aurora.vmca"); }

  HttpsFake fake{{kHost, kAltHost}};
  // The client's own whole-request limit is shorter than a slow download: the package's options,
  // a stall limit of 1 s and no whole-request limit, are the ones that count.
  static net::ClientOptions one_second_limit() {
    net::ClientOptions options;
    options.timeout = std::chrono::seconds(1);
    return options;
  }
  net::HttpClient client{one_second_limit()};
  // The timing cases rest on this one second: gaps of 300 ms stay under it and a delay of 3000 ms
  // goes over it.
  net::ClientOptions download = package_client_options(std::chrono::seconds(1));
  PreviewCache cache;
  BuiltPackage package;
};

TEST_F(CosmeticPreviewTest, SecondPreviewComesFromTheCache) {
  auto first = preview(catalog({package.record}));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ((*first)["cape"], true);
  auto again = preview(catalog({package.record}));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(downloads(), 1u);
  ASSERT_EQ(cache.entries.size(), 1u);
  // With the hash in the key, a catalogue that names a new file under the same id misses the cache
  // and fetches it.
  EXPECT_EQ(cache.entries.front().key, "cape:aurora:" + package.record["hash"].get<std::string>());
  EXPECT_EQ(cache.entries.front().preview->text(), json::to_compact(*first));
  // Every answer shares the cache's one text.
  auto shared = preview_from_catalog(catalog({package.record}), "cape:aurora", client, cache, download);
  ASSERT_TRUE(shared);
  // Both sides are shared pointers, so this compares addresses: an equal copy of the text would
  // fail.
  EXPECT_EQ(shared->text(), cache.entries.front().preview);

  // Cached: a missing url no longer matters, a missing hash still does.
  OrderedJson no_url = package.record;
  no_url.erase("url");
  EXPECT_EQ(failure(catalog({no_url})), "ok");
  OrderedJson no_hash = package.record;
  no_hash.erase("hash");
  EXPECT_EQ(failure(catalog({no_hash})), "Missing asset hash.");
  // Five calls and still one download: the first fetched, three were answered from the cache, and
  // the one without a hash failed before any request.
  EXPECT_EQ(downloads(), 1u);
}

TEST_F(CosmeticPreviewTest, FindsTheFirstEnabledAssetWithTheId) {
  OrderedJson disabled = package.record;
  disabled["enabled"] = false;
  disabled["url"] = "https://" + kHost + "/cosmetics/never.vmca";
  // The disabled record comes first and has the same id, so a lookup that stopped at the first
  // match would answer "Cosmetic unavailable."
  EXPECT_EQ(failure(catalog({disabled, package.record})), "ok");
  EXPECT_EQ(fake.count("GET", kHost, "/cosmetics/never.vmca"), 0u);

  cache.entries.clear();
  // Only the boolean false disables an asset; the string "false", 0 and null all leave it enabled.
  // The first pass fills the cache, so the later two test the lookup without a download.
  for (OrderedJson flag : {OrderedJson("false"), OrderedJson(0), OrderedJson(nullptr)}) {
    OrderedJson asset = package.record;
    asset["enabled"] = flag;
    EXPECT_EQ(failure(catalog({asset})), "ok") << flag.dump();
  }
  // The preview for this id and hash is cached by now, so the refusal shows that the lookup comes
  // before the cache.
  EXPECT_EQ(failure(catalog({disabled})), "Cosmetic unavailable.");
  EXPECT_EQ(failure(catalog({package.record}), "cape:Aurora"), "Cosmetic unavailable.");
  // A catalogue of the wrong shape reads as one without assets instead of raising its own error.
  EXPECT_EQ(failure(OrderedJson{{"assets", "x"}}), "Cosmetic unavailable.");
  EXPECT_EQ(failure(OrderedJson::array()), "Cosmetic unavailable.");
  OrderedJson numeric_id = package.record;
  // A numeric id is not turned into text: 5 does not match "5".
  numeric_id["id"] = 5;
  EXPECT_EQ(failure(catalog({numeric_id}), "5"), "Cosmetic unavailable.");
}

// Dot segments are resolved before the prefix is checked, also when percent-encoded or after a
// backslash: /cosmetics/%2e%2e/v1/me becomes /v1/me, which is not under /cosmetics/. The host must
// match as a whole, so the service's name followed by .example.com is refused.
TEST_F(CosmeticPreviewTest, PackagesComeOnlyFromTheServiceUnderCosmetics) {
  struct Case {
    std::string url;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"not an address", "Invalid asset URL."},
      {"http://" + kHost + "/cosmetics/cape-aurora.vmca", "Invalid asset origin."},
      {"https://cdn.example.com/cosmetics/cape-aurora.vmca", "Invalid asset origin."},
      {"https://" + kHost + ".example.com/cosmetics/cape-aurora.vmca", "Invalid asset origin."},
      {"https://" + kHost + "/packages/cape-aurora.vmca", "Invalid asset origin."},
      {"https://" + kHost + "/cosmetics", "Invalid asset origin."},
      {"https://" + kHost + "/cosmetics/../v1/me", "Invalid asset origin."},
      {"https://" + kHost + "/cosmetics/%2e%2e/v1/me", "Invalid asset origin."},
      {"https://" + kHost + "/cosmetics/%2E./v1/me", "Invalid asset origin."},
      {"https://" + kHost + "/cosmetics/.%2e/v1/me", "Invalid asset origin."},
      {"https://" + kHost + "/cosmetics/..\\v1/me", "Invalid asset origin."},
      {"https://user:pw@" + kHost + "/cosmetics/cape-aurora.vmca", "Invalid asset origin."},
      {"ftp://" + kHost + "/cosmetics/cape-aurora.vmca", "Invalid asset origin."},
  };
  for (const auto& c : cases) {
    OrderedJson asset = package.record;
    asset["url"] = c.url;
    EXPECT_EQ(failure(catalog({asset})), c.text) << c.url;
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(CosmeticPreviewTest, AddressesAreResolvedAndSentToTheServiceHost) {
  // The encoded ".." takes "a" with it. Below, a final "." leaves the trailing slash, and a ".."
  // too many stops at the root.
  EXPECT_EQ(resolve_dot_segments("/cosmetics/a/%2e%2E/b"), "/cosmetics/b");
  EXPECT_EQ(resolve_dot_segments("/cosmetics/%2e"), "/cosmetics/");
  EXPECT_EQ(resolve_dot_segments("/../../x"), "/x");
  EXPECT_EQ(package_download_address("https://" + kAltHost + "/cosmetics/x/%2e%2e/cape-aurora.vmca?v=2").value(),
            "https://" + kHost + "/cosmetics/cape-aurora.vmca?v=2");
  // An explicit :443 is accepted on the service host and kept as written.
  EXPECT_EQ(package_download_address("https://" + kHost + ":443/cosmetics/").value(), "https://" + kHost + ":443/cosmetics/");

  // An address on the alternate host is fetched from the service host, path and query kept.
  OrderedJson asset = package.record;
  asset["url"] = "https://" + kAltHost + "/cosmetics/cape-aurora.vmca?v=2";
  EXPECT_EQ(failure(catalog({asset})), "ok");
  auto log = fake.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].host, kHost);
  EXPECT_EQ(log[0].path, "/cosmetics/cape-aurora.vmca");
  EXPECT_EQ(log[0].query, "v=2");
  EXPECT_FALSE(log[0].header("Authorization"));
  EXPECT_FALSE(log[0].header("User-Agent"));

  // "/cosmetics/" alone passes the origin check.
  asset["url"] = "https://" + kHost + "/cosmetics/";
  // The id and hash are unchanged, so without this the cached preview would answer and the new url
  // would never be read.
  cache.entries.clear();
  // The fake has no reply for this path. A failed origin check would read "Invalid asset origin."
  // instead.
  EXPECT_EQ(failure(catalog({asset})), "Download unavailable.");
}

TEST_F(CosmeticPreviewTest, DownloadFailuresAndLimits) {
  // Replaces the package's reply and empties the cache, so each case really downloads, even after
  // one that succeeded.
  auto with_reply = [&](FakeReply reply) {
    fake.on("GET", kHost, "/cosmetics/cape-aurora.vmca", std::move(reply));
    cache.entries.clear();
    return failure(catalog({package.record}));
  };
  EXPECT_EQ(with_reply(FakeReply::text("gone", 404)), "Download unavailable.");
  // A redirect is not followed; it fails with the same text as a 404.
  EXPECT_EQ(with_reply(FakeReply::text("moved", 302)), "Download unavailable.");
  FakeReply declared = FakeReply::text("x");
  // The body is a single byte, so the refusal rests on the declared length alone.
  declared.declared_length = kPackageDownloadMaxBytes + 1;
  EXPECT_EQ(with_reply(declared), "Download too large.");
  FakeReply cut = FakeReply::text(package.file);
  cut.declared_length = package.file.size() + 100;
  EXPECT_EQ(with_reply(cut), "Download interrupted.");
  // A transfer longer in total than the stall limit is not cut while bytes keep coming.
  ASSERT_GT(package.file.size(), 64u * 4);  // five pieces or more, four pauses or more
  FakeReply slow = FakeReply::text(package.file);
  // Four pauses of 300 ms make at least 1.2 s in total, over the one-second limit, while each
  // pause stays under it.
  slow.gap = std::chrono::milliseconds(300);
  EXPECT_EQ(with_reply(slow), "ok");
  // No answer within the stall limit.
  FakeReply silent = FakeReply::text(package.file);
  silent.delay = std::chrono::milliseconds(3000);
  EXPECT_EQ(with_reply(silent), "Cosmetic download failed.");
  fake.set_unreachable(kHost, true);
  EXPECT_EQ(with_reply(FakeReply::text(package.file)), "Cosmetic download failed.");
  EXPECT_TRUE(cache.entries.empty());
}

TEST(PreviewCache, KeepsSixtyFourEntriesAndNinetySixMillionBytes) {
  const auto text = [](std::size_t size, char fill) { return std::make_shared<const json::WrittenText>(std::string(size, fill)); };
  PreviewCache cache;
  // The 65th store pushes out the oldest entry, k0. Entries run from oldest at the front to newest
  // at the back.
  for (int i = 0; i < 65; ++i) cache.store("k" + std::to_string(i), std::make_shared<const json::WrittenText>(std::to_string(i)));
  ASSERT_EQ(cache.entries.size(), 64u);
  EXPECT_EQ(cache.entries.front().key, "k1");
  // A hit becomes the newest.
  ASSERT_TRUE(cache.take("k1"));
  EXPECT_EQ(cache.take("k1")->text(), "1");
  EXPECT_EQ(cache.entries.back().key, "k1");
  EXPECT_EQ(cache.entries.front().key, "k2");
  EXPECT_FALSE(cache.take("k0"));

  // Beside k1's one-byte text "1" this makes exactly 96,000,000 bytes, so k1 may stay. Eviction
  // starts at the front, and k1 went to the back when it was taken.
  cache.store("big", text(95'999'999, 'b'));
  EXPECT_EQ(cache.entries.size(), 2u);  // older entries went until it fitted: only the newest small one stays
  EXPECT_EQ(cache.entries.front().key, "k1");
  EXPECT_LE(cache.total_bytes(), kPreviewCacheMaxBytes);
  // A text over the limit by one byte is not kept, and the entries before it are gone as well.
  cache.store("huge", text(kPreviewCacheMaxBytes + 1, 'h'));
  EXPECT_TRUE(cache.entries.empty());
  cache.store("exact", text(kPreviewCacheMaxBytes, 'e'));
  EXPECT_EQ(cache.entries.size(), 1u);
}

}  // namespace
}  // namespace velmora::test
