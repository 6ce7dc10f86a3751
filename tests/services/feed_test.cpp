// The news and patch-notes feed: normalised articles, the hour-long saved copy and its stale
// fallback, patch-note documents and article links.

#include <gtest/gtest.h>

#include "services/feed.h"
#include "services/feed_articles.h"
#include "services/media_fixture.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using test::FakeReply;
using test::kContentHost;

// Takes the parse result without checking it, so it is only for text that is known to be valid
// JSON.
json::Json parsed(const std::string& text) { return *json::parse_value(text); }

// Runs the feed against a fake content host and a cache folder that tests can write to directly. A
// saved copy is planted with a chosen age, the feed is asked for, and the title prefix "Saved " or
// the request count tells whether the answer came from the file or from the host.
class Feeds : public test::MediaFixture {
 protected:
  void serve_samples() {
    test::serve_launcher_content(content, test::sample_news(), test::sample_patch_notes(), test::sample_patch_documents());
  }
  std::size_t news_requests() const { return content.count("GET", kContentHost, "/v2/news.json"); }
  // Writes the cache file in the layout the feed itself saves, so a test can set the age and the
  // articles without a fetch.
  void save_news(std::uint64_t fetched_at, json::Json entries) {
    json::Json feed{{"fetchedAt", fetched_at}, {"stale", false}, {"data", {{"entries", entries}}}};
    test::write_file(library_folder() / "news.json", feed.dump());
  }
  // Fills all nine fields of a normalised article. Each has to be there with the right type for a
  // saved copy to count, so tests spoil one at a time.
  json::Json article(const std::string& id) {
    return json::Json{{"id", id}, {"title", "Saved " + id}, {"date", ""}, {"summary", ""}, {"image", ""},
                      {"url", "https://www.minecraft.net/en-us/article/" + id}, {"contentPath", ""}, {"version", ""}, {"type", ""}};
  }
};

TEST_F(Feeds, NewsIsNormalisedCachedAndAnsweredCompact) {
  serve_samples();
  auto answer = library_feed(*store, "news");
  ASSERT_TRUE(answer) << answer.error().message;
  // The file holds exactly the bytes of the answer, so a later read can return them as they are.
  EXPECT_EQ(test::read_file(library_folder() / "news.json"), *answer);
  const json::Json feed = parsed(*answer);
  // The 13 characters {"fetchedAt": show both that the time comes first and that no spaces are
  // written.
  EXPECT_EQ(answer->substr(0, 13), R"({"fetchedAt":)");
  EXPECT_FALSE(feed["stale"].get<bool>());
  const auto& entries = feed["data"]["entries"];
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["image"], "https://launchercontent.mojang.com/images/news/caves-and-cliffs-recap.png");
  EXPECT_EQ(entries[0]["url"], "https://www.minecraft.net/en-us/article/caves-and-cliffs-recap");
  EXPECT_EQ(entries[1]["summary"], "Snow, lanterns and a new mob.\nRead more.");
  // Markup stays text for the page to show as text.
  EXPECT_EQ(entries[2]["title"], "<img src=x onerror=alert(1)>");
  for (const auto& entry : entries) EXPECT_EQ(entry.size(), 9u);
  const auto request = content.requests().front();
  EXPECT_EQ(request.header("User-Agent").value_or(""), "Velmora-Launcher/1 (Minecraft news)");

  auto patches = library_feed(*store, "patches");
  ASSERT_TRUE(patches) << patches.error().message;
  const json::Json patch = parsed(*patches)["data"]["entries"][0];
  // Patch notes get a search link built from the version, with spaces written as plus signs.
  EXPECT_EQ(patch["url"], "https://www.minecraft.net/en-us/search?q=Minecraft+Java+Edition+1.21.11");
  EXPECT_EQ(patch["summary"], "A 1.21.11 release of Minecraft: Java Edition.");
  EXPECT_EQ(patch["contentPath"], "javaPatchNotes/java-1-21-11.json");
  EXPECT_EQ(patch["version"], "1.21.11");
}

TEST_F(Feeds, ASavedCopyIsFreshForLessThanAnHour) {
  serve_samples();
  // This copy is 3597 s old, which leaves two seconds for the test to run before the limit of 3600
  // s is reached.
  save_news(now() - 3599 + 2, {article("a")});
  EXPECT_NE(library_feed(*store, "news")->find("Saved a"), std::string::npos);
  EXPECT_EQ(news_requests(), 0u);
  // At exactly 3600 s the copy is no longer fresh, so one request goes out and its answer replaces
  // the article.
  save_news(now() - 3600, {article("a")});
  EXPECT_EQ(library_feed(*store, "news")->find("Saved a"), std::string::npos);
  EXPECT_EQ(news_requests(), 1u);
  // 60 s ahead is fresh; 61 s ahead is no saved copy at all.
  save_news(now() + 60, {article("b")});
  EXPECT_NE(library_feed(*store, "news")->find("Saved b"), std::string::npos);
  // 62 s leaves a second of room: if the time moves on by one before the read, the copy is still
  // 61 s ahead.
  save_news(now() + 62, {article("b")});
  // The host fails here, so a copy that was merely stale would be answered as the fallback; the
  // error shows that it does not count at all.
  content.on("GET", kContentHost, "/v2/news.json", FakeReply::text("gone", 404));
  EXPECT_EQ(library_feed(*store, "news").error().message, "Feed response unavailable.");
}

TEST_F(Feeds, AFailedRefreshAnswersTheSavedCopyAsStaleAndLeavesTheFile) {
  save_news(now() - 7200, {article("a")});
  const std::string saved = test::read_file(library_folder() / "news.json");
  // The redirect points to the same host and is still not followed; it counts as an unavailable
  // response.
  auto moved = [](int status) {
    auto reply = FakeReply::text("moved", status);
    reply.headers = {{"Location", "https://launchercontent.mojang.com/other.json"}};
    return reply;
  };
  // Only 10 bytes are sent, but the declared length is one over 2 MiB (2,097,152), so the refusal
  // rests on the declaration alone.
  FakeReply declared = FakeReply::filler(10);
  declared.declared_length = 2'097'153;
  // Spaces inside the empty list keep this valid JSON while making it too long: 12 + 2,097,153 + 2
  // = 2,097,167 bytes. Sent in chunks without a length, it can only be caught by counting what
  // arrives.
  std::string tall = R"({"entries":[)" + std::string(2'097'153, ' ') + "]}";
  const std::vector<std::tuple<std::string, FakeReply, std::string>> cases = {
      {"404", FakeReply::text("no", 404), "Feed response unavailable."},
      {"301", moved(301), "Feed response unavailable."},
      {"declared 2,097,153", declared, "Feed response unavailable."},
      {"2,097,153 without length", [&] { auto r = FakeReply::json(tall); r.chunked = true; return r; }(),
       "Feed exceeds the size limit."},
      {"not JSON", FakeReply::text("<html>"), "Feed format unavailable."},
      {"no entries", FakeReply::json(R"({"entries":{}})"), "Minecraft feed format unavailable."},
      {"no readable entry", FakeReply::json(R"({"entries":[{"title":""},{"title":"x","readMoreLink":"http://minecraft.net/a"}]})"),
       "Minecraft feed contains no readable articles."},
  };
  for (const auto& [name, reply, text] : cases) {
    // Each bad reply meets a two-hour-old copy, so the answer succeeds, is marked stale and leaves
    // the file byte for byte as it was.
    content.on("GET", kContentHost, "/v2/news.json", reply);
    auto answer = library_feed(*store, "news");
    ASSERT_TRUE(answer) << name;
    const json::Json feed = parsed(*answer);
    EXPECT_TRUE(feed["stale"].get<bool>()) << name;
    EXPECT_EQ(feed["data"]["entries"][0]["title"], "Saved a") << name;
    EXPECT_EQ(test::read_file(library_folder() / "news.json"), saved) << name;
  }
  // Without a saved copy there is nothing to fall back on, and the same replies now show the error
  // texts that the first loop could not see.
  std::filesystem::remove(library_folder() / "news.json");
  for (const auto& [name, reply, text] : cases) {
    content.on("GET", kContentHost, "/v2/news.json", reply);
    EXPECT_EQ(library_feed(*store, "news").error().message, text) << name;
  }
  // No connection at all has its own text, apart from that for a reply that cannot be used.
  content.stop();
  EXPECT_EQ(library_feed(*store, "news").error().message, "Feed is unavailable. Try again later.");
}

TEST_F(Feeds, UnusableSavedCopiesAreIgnored) {
  serve_samples();
  // Each copy breaks a single rule: a missing field, an id of the wrong type, no articles, or 121
  // of them where 120 is the most.
  json::Json no_path = article("a");
  no_path.erase("contentPath");
  json::Json numeric_id = article("a");
  numeric_id["id"] = 5;
  json::Json many = json::Json::array();
  for (int i = 0; i < 121; ++i) many.push_back(article(std::to_string(i)));
  for (const json::Json& entries : {json::Json::array(), many, json::Json{no_path}, json::Json{numeric_id}}) {
    // Saved again in each round, because the successful fetch of the round before has replaced the
    // file.
    save_news(now(), entries);
    EXPECT_EQ(library_feed(*store, "news")->find("Saved"), std::string::npos) << entries.dump().substr(0, 80);
  }
  test::write_file(library_folder() / "news.json",
                   R"({"fetchedAt":)" + std::to_string(now()) + R"(,"fetchedAt":1,"stale":false,"data":{"entries":[]}})");
  EXPECT_EQ(library_feed(*store, "news")->find("Saved"), std::string::npos);
  // Exactly 2,097,151 bytes is read; one more is not.
  json::Json feed{{"fetchedAt", now()}, {"stale", false}, {"data", {{"entries", {article("big")}}}}};
  std::string text = feed.dump();
  // Spaces after the JSON change nothing but its size, so the two files differ only in falling on
  // either side of the limit.
  test::write_file(library_folder() / "news.json", text + std::string(2'097'151 - text.size(), ' '));
  EXPECT_NE(library_feed(*store, "news")->find("Saved big"), std::string::npos);
  test::write_file(library_folder() / "news.json", text + std::string(2'097'152 - text.size(), ' '));
  EXPECT_EQ(library_feed(*store, "news")->find("Saved big"), std::string::npos);
  // A link in place of the file is not followed.
  test::write_file(dir / "elsewhere.json", text);
  // The path has to be free before the link can be made. The target is a small, fresh copy that
  // would be accepted as a plain file, so the link is the only reason to ignore it.
  std::filesystem::remove(library_folder() / "news.json");
  std::filesystem::create_symlink(dir / "elsewhere.json", library_folder() / "news.json");
  EXPECT_EQ(library_feed(*store, "news")->find("Saved big"), std::string::npos);
}

TEST_F(Feeds, UnknownKindsTouchNothingAndACacheThatCannotBeWrittenStillAnswers) {
  // Kinds are compared exactly, capitals included. The refusal comes before the cache folder is
  // created, which the check below relies on, so this has to run before anything is written there.
  EXPECT_EQ(library_feed(*store, "News").error().message, "Unknown library feed.");
  EXPECT_EQ(library_feed(*store, "").error().message, "Unknown library feed.");
  EXPECT_FALSE(std::filesystem::exists(dir / "cache"));
  serve_samples();
  // A file where the folder belongs makes saving impossible; the fetched feed is answered all the
  // same and not marked stale.
  test::write_file(dir / "cache/library", "a file in the folder's place");
  auto answer = library_feed(*store, "news");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(parsed(*answer)["stale"].get<bool>());
}

TEST_F(Feeds, PatchNoteDocumentsAnswerTheirBody) {
  serve_samples();
  auto body = library_patch_notes("javaPatchNotes/java-1-21-10.json");
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ(*body, "<h2>Changes</h2><ul><li>Copper golems.</li></ul>");
  EXPECT_EQ(content.requests().back().header("User-Agent").value_or(""), "Velmora-Launcher/1");
  // An empty body is a valid document and answers empty text, unlike a body that is no text.
  content.on("GET", kContentHost, "/v2/javaPatchNotes/empty.json", FakeReply::json(R"({"body":""})"));
  EXPECT_EQ(*library_patch_notes("javaPatchNotes/empty.json"), "");
  // 524,289 characters is one over 512 KiB (524,288), so the document is refused for its length
  // although its form is right.
  content.on("GET", kContentHost, "/v2/javaPatchNotes/long.json",
             FakeReply::json(json::Json{{"body", std::string(524'289, 'a')}}.dump()));
  EXPECT_EQ(library_patch_notes("javaPatchNotes/long.json").error().message, "Minecraft patch notes unavailable.");
  content.on("GET", kContentHost, "/v2/javaPatchNotes/number.json", FakeReply::json(R"({"body":5})"));
  EXPECT_EQ(library_patch_notes("javaPatchNotes/number.json").error().message, "Minecraft patch notes unavailable.");
  // Counted beforehand to show that a bad path is refused without any request being sent.
  const std::size_t before = content.requests().size();
  // Each path breaks one rule: a step up, a space, the ending in capitals, a name of 161
  // characters, another folder, and no name.
  for (const std::string& path : std::vector<std::string>{"javaPatchNotes/../x.json", "javaPatchNotes/a b.json", "javaPatchNotes/x.JSON",
                           "javaPatchNotes/" + std::string(161, 'a') + ".json", "news/a.json", "javaPatchNotes/"}) {
    EXPECT_EQ(library_patch_notes(path).error().message, "Invalid Minecraft patch notes.") << path;
  }
  EXPECT_EQ(content.requests().size(), before);
}

TEST(FeedArticles, EntriesAreCleanedCutAndDroppedByTheirLinks) {
  // Tab, carriage return and the next-line character are removed while the line feed stays.
  // "TabCRNELLF" and the line feed make 11 characters, so the cut at 180 leaves 169 of the 200 x.
  json::Json title_entry = test::news_entry("a", std::string("Tab\tCR\rNEL\u0085LF\n") + std::string(200, 'x'), "");
  json::Json long_title = test::news_entry("b", "", "");
  // Each é takes two bytes in UTF-8, so this is 200 characters in 400 bytes. The cut at 180
  // characters leaves 360 bytes, where a limit in bytes would leave 180.
  std::string multibyte;
  for (int i = 0; i < 200; ++i) multibyte += "é";
  long_title["title"] = multibyte;
  auto with_link = [](std::string link) {
    json::Json e = test::news_entry("c", "Linked", "");
    e["readMoreLink"] = link;
    return e;
  };
  json::Json no_link = test::news_entry("d", "No link", "");
  no_link.erase("readMoreLink");
  // Three of the nine survive. Dropped are the entry without a link, plain http, a host that
  // merely ends in the right letters, a user name in the address, port 8443 and the bare number;
  // port 443 is the default for https and stays.
  json::Json document{{"entries",
                       {title_entry, long_title, no_link, with_link("http://www.minecraft.net/a"),
                        with_link("https://notminecraft.net/a"), with_link("https://user@minecraft.net/a"),
                        with_link("https://minecraft.net:8443/a"), with_link("https://minecraft.net:443/kept"), 5}}};
  auto normalized = normalize_news_feed(document, FeedVariant::news);
  ASSERT_TRUE(normalized) << normalized.error().message;
  const auto& entries = (*normalized)["entries"];
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["title"].get<std::string>(), "TabCRNELLF\n" + std::string(180 - 11, 'x'));
  EXPECT_EQ(entries[1]["title"].get<std::string>(), multibyte.substr(0, 360));
  EXPECT_EQ(entries[2]["url"], "https://minecraft.net:443/kept");

  json::Json many{{"entries", json::Json::array()}};
  // The blank titles use up the 120 entries that are looked at, so the ten readable ones behind
  // them are never reached.
  for (int i = 0; i < 120; ++i) many["entries"].push_back(json::Json{{"title", ""}});
  for (int i = 0; i < 10; ++i) many["entries"].push_back(test::news_entry("late", "Late", ""));
  EXPECT_EQ(normalize_news_feed(many, FeedVariant::news).error().message, "Minecraft feed contains no readable articles.");
  EXPECT_EQ(normalize_news_feed(json::Json::array(), FeedVariant::news).error().message, "Minecraft feed format unavailable.");
}

TEST(FeedArticles, PicturesComeOnlyFromTheContentHost) {
  // Normalises a feed of one article and returns its picture. A refused picture only empties the
  // field and the article stays, so entry 0 exists in each case.
  auto picture = [](std::string url) {
    json::Json e = test::news_entry("a", "A", "");
    e["newsPageImage"]["url"] = url;
    return (*normalize_news_feed(json::Json{{"entries", {e}}}, FeedVariant::news))["entries"][0]["image"].get<std::string>();
  };
  EXPECT_EQ(picture("/content/a.jpg"), "https://launchercontent.mojang.com/content/a.jpg");
  // Two slashes at the start name another host, so this must not be taken for a path on the
  // content host.
  EXPECT_EQ(picture("//other/a.jpg"), "");
  EXPECT_EQ(picture("https://other.test/a.jpg"), "");
  // The escaped space has to come through as it is, neither decoded nor escaped a second time.
  EXPECT_EQ(picture("https://launchercontent.mojang.com/Full%20Address.jpg"), "https://launchercontent.mojang.com/Full%20Address.jpg");
}

TEST(FeedArticles, OnlyMinecraftArticleLinksAreOpened) {
  std::vector<std::string> opened;
  auto open = [&](std::string_view url) -> Status {
    opened.emplace_back(url);
    return {};
  };
  EXPECT_TRUE(open_article_link("https://www.minecraft.net/en-us/article/a", open));
  std::string long_link = "https://www.minecraft.net/" + std::string(1001 - 26, 'a');
  ASSERT_EQ(long_link.size(), 1001u);
  // The last link begins with the right name but its host ends in evil.test, so comparing only the
  // start of the text would let it through.
  for (const std::string& bad : {long_link, std::string("https://example.com/a"), std::string("https://minecraft.net:8080/a"),
                                 std::string("javascript:alert(1)"), std::string("https://www.minecraft.net.evil.test/a")}) {
    EXPECT_EQ(open_article_link(bad, open).error().message, "This article link is unavailable.") << bad;
  }
  // Only the good link from the start was recorded, so none of the refused ones reached the
  // opener.
  EXPECT_EQ(opened.size(), 1u);
  auto refuse = [](std::string_view) -> Status { return error_from_message("no opener"); };
  EXPECT_EQ(open_article_link("https://minecraft.net/a", refuse).error().message, "Unable to open Minecraft news.");
}

}  // namespace
}  // namespace velmora
