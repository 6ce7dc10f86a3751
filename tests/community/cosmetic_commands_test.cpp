// cosmetic_catalog and cosmetic_preview through the real dispatch, against the service fake.

#include <gtest/gtest.h>

#include "community/cosmetic_catalog.h"
#include "community/cosmetic_preview.h"
#include "support/png_maker.h"
#include "support/velmora_cosmetics.h"
#include "util/base64.h"
#include "util/json_parse.h"
#include "util/json_write.h"
#include "velmora_fixture.h"

namespace velmora::test {
namespace {

// Tests run the commands with the sample packages published on the fake service and a clock they
// move by hand. The catalogue cache and the preview cache outlive a test, so both are reset before
// and after it; otherwise one test could be answered from what another had loaded.
class CosmeticCommandsTest : public VelmoraTest {
 protected:
  void SetUp() override {
    VelmoraTest::SetUp();
    reset_caches();
    for (const auto& package : packages) cosmetics.publish(package);
  }
  void TearDown() override {
    reset_caches();
    VelmoraTest::TearDown();
  }
  // Without `fetched` the next call downloads the catalogue, whatever older content is still
  // stored. The inner block releases the catalogue lock before the preview lock is taken, so this
  // function never holds both.
  static void reset_caches() {
    {
      std::lock_guard held(catalog_cache().lock);
      catalog_cache().fetched.reset();
    }
    std::lock_guard held(preview_cache().lock);
    preview_cache().entries.clear();
  }
  // Counts package files only, as the catalogue's path does not start with this prefix. Each
  // comparison adds 0 or 1.
  std::size_t package_downloads() const {
    std::size_t n = 0;
    for (const auto& r : service.requests()) n += r.path.starts_with("/cosmetics/");
    return n;
  }

  // A preview through the dispatch: it is answered as written text, read back here.
  Result<json::OrderedJson> preview_of(std::string item) {
    auto answer = call("cosmetic_preview", {{"item", item}});
    if (!answer) return answer.error();
    // An ASSERT would not compile here: it returns without a value, and this function has to
    // return one. The answer is therefore still handed on after a failure.
    EXPECT_TRUE(answer->text()) << item << " was not answered as written text";
    if (!answer->text()) return json::OrderedJson(*answer);
    return json::parse_ordered_value(answer->text()->text());
  }

  std::vector<BuiltPackage> packages = sample_cosmetic_packages();
  CosmeticCatalogFake cosmetics{service};
};

TEST_F(CosmeticCommandsTest, CatalogueIsRelayedAsSentAndCachedForTwoMinutes) {
  // The unsorted members, the null and the 1.0 would show any sorting or rewriting of the
  // catalogue on its way through.
  json::OrderedJson catalog = json::parse_ordered_value(R"({"z":1,"assets":[{"id":"x","b":2,"a":1.0}],"a":null})").value();
  cosmetics.set_catalog(catalog);
  auto first = call("cosmetic_catalog");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(json::to_compact(*first), R"({"z":1,"assets":[{"id":"x","b":2,"a":1.0}],"a":null})");
  auto log = service.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].query, "features=custom-aura");
  EXPECT_FALSE(log[0].header("Authorization"));
  EXPECT_FALSE(log[0].header("User-Agent"));

  // At 119,999 ms the cached catalogue still answers. One more millisecond makes 120,000 and leads
  // to the second download, so the limit itself already counts as too old.
  clock.advance(std::chrono::milliseconds(119'999));
  EXPECT_TRUE(call("cosmetic_catalog"));
  EXPECT_EQ(cosmetics.catalog_requests(), 1u);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(call("cosmetic_catalog"));
  EXPECT_EQ(cosmetics.catalog_requests(), 2u);
}

TEST_F(CosmeticCommandsTest, FailedFetchAnswersItsTextAndKeepsTheOlderCatalogue) {
  EXPECT_TRUE(call("cosmetic_catalog"));
  // Makes the catalogue stale, so each command below has to ask the service. A failed fetch must
  // not renew its age, or the preview call after each failure would be answered from the kept
  // catalogue.
  clock.advance(std::chrono::seconds(120));
  struct Case {
    FakeReply reply;
    std::string text;
  };
  FakeReply oversized = FakeReply::json("{}");
  // The body has only two bytes; the declared length, one over 2,000,000, is enough for the
  // refusal.
  oversized.declared_length = 2'000'001;
  const std::vector<Case> cases = {
      {FakeReply::text("<html>"), "Velmora service unavailable (HTTP 200)."},
      {FakeReply::json(R"({"error":"Catalogue offline."})", 503), "Catalogue offline."},
      {FakeReply::json(R"({"error":" "})", 500), "Velmora request failed."},
      {oversized, "Service response too large."},
  };
  for (const auto& c : cases) {
    service.on("GET", kVelmoraServiceHost, CosmeticCatalogFake::kCatalogPath, c.reply);
    EXPECT_EQ(error_of("cosmetic_catalog"), c.text);
    EXPECT_EQ(error_of("cosmetic_preview", {{"item", "cape:aurora"}}), c.text);
  }
  velmora.set_down(true);
  EXPECT_EQ(error_of("cosmetic_catalog"), "Cosmetics unavailable.");
  // The older catalogue was kept, not discarded: it is still the cache's content.
  std::lock_guard held(catalog_cache().lock);
  EXPECT_EQ(catalog_cache().catalog["assets"].size(), packages.size());
}

TEST_F(CosmeticCommandsTest, PreviewWithoutSignInFromTheCacheAfterTheFirst) {
  auto preview = preview_of("cape:aurora");
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ((*preview)["capeFrames"].size(), 8u);
  EXPECT_EQ((*preview)["capeFps"], 8.0);
  auto emote = preview_of("emote:wave");
  ASSERT_TRUE(emote) << emote.error().message;
  EXPECT_EQ(json::to_compact((*emote)["animation"]),
            R"({"length":20,"loop":true,"bones":{"rightArm":[[0,0,0,0],[10,0,0,-120],[20,0,0,0]]}})");
  EXPECT_EQ(package_downloads(), 2u);

  auto again = call("cosmetic_preview", {{"item", "cape:aurora"}});
  ASSERT_TRUE(again && again->text());
  EXPECT_EQ(json::parse_ordered_value(again->text()->text()).value(), *preview);
  {
    // The cache's text itself is answered, not a copy of it.
    std::lock_guard held(preview_cache().lock);
    // The emote was previewed after the cape, yet the cape's entry is last: a hit moves its entry
    // to the back. The key starts with the item id and a colon, 12 characters here.
    ASSERT_EQ(preview_cache().entries.back().key.substr(0, 12), "cape:aurora:");
    EXPECT_EQ(preview_cache().entries.back().preview, again->text());
  }
  EXPECT_EQ(package_downloads(), 2u);
  for (const auto& r : service.requests()) EXPECT_FALSE(r.header("Authorization")) << r.path;
  EXPECT_EQ(velmora.tokens_issued(), 0u);

  // The catalogue is consulted before the cache: its failure is answered.
  clock.advance(std::chrono::seconds(120));
  velmora.set_down(true);
  EXPECT_EQ(error_of("cosmetic_preview", {{"item", "cape:aurora"}}), "Cosmetics unavailable.");
}

TEST_F(CosmeticCommandsTest, PreviewFetchesCatalogueAndPackageOverOneConnection) {
  auto preview = preview_of("cape:aurora");
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ((*preview)["capeFrames"].size(), 8u);
  const auto log = service.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].path, CosmeticCatalogFake::kCatalogPath);
  EXPECT_TRUE(log[1].path.starts_with("/cosmetics/")) << log[1].path;
  // Two unset ports of 0 would also be equal, so 0 is ruled out before the ports are compared.
  EXPECT_NE(log[0].remote_port, 0);
  EXPECT_EQ(log[1].remote_port, log[0].remote_port);
  // The package request is still sent as before: no user agent, no session.
  EXPECT_FALSE(log[1].header("User-Agent"));
  EXPECT_FALSE(log[1].header("Authorization"));
}

TEST_F(CosmeticCommandsTest, PreviewArgumentsAndUnknownItems) {
  EXPECT_EQ(error_of("cosmetic_preview", {{"item", "cape:none"}}), "Cosmetic unavailable.");
  // The item is matched exactly as given; a leading space is not trimmed.
  EXPECT_EQ(error_of("cosmetic_preview", {{"item", " cape:aurora"}}), "Cosmetic unavailable.");
  EXPECT_NE(error_of("cosmetic_preview", json::Json::object()), "");
  EXPECT_NE(error_of("cosmetic_preview", {{"item", 5}}), "");
  EXPECT_EQ(package_downloads(), 0u);
}

TEST_F(CosmeticCommandsTest, RepublishedPackageIsFetchedAgain) {
  ASSERT_TRUE(call("cosmetic_preview", {{"item", "icon:star"}}));
  PackageSpec spec;
  spec.id = "icon:star";
  spec.type = "icon";
  spec.entries = {{"thumbnail.png", make_png({.width = 16, .height = 16, .seed = 99})}};
  spec.renderer = {{"model", "icon"}};
  const BuiltPackage republished = build_package(spec);
  cosmetics.publish(republished);
  // The cached catalogue still describes the old package, so it has to grow stale before the new
  // one can be seen.
  clock.advance(std::chrono::seconds(120));
  auto preview = preview_of("icon:star");
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ((*preview)["image"], png_data_url(spec.entries[0].content));
  EXPECT_EQ(package_downloads(), 2u);
  std::lock_guard held(preview_cache().lock);
  // One item, two entries: the key holds more than the id, so the old preview cannot answer for
  // the new package. The old entry is not removed.
  EXPECT_EQ(preview_cache().entries.size(), 2u);
}

}  // namespace
}  // namespace velmora::test
