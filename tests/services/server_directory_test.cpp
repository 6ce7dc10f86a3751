// The server directory: the checked document joined with the media index's pictures, the
// five-minute cached copy and its stale fallback.

#include <gtest/gtest.h>

#include <thread>

#include "platform/child_wait.h"
#include "services/media_fixture.h"
#include "services/server_directory.h"
#include "services/server_media.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using test::FakeReply;
using test::kRawHost;
using test::kVelmoraHost;

// These tests run server_directory against fakes of the service and the media host, and
// build_server_directory directly on documents made here. The full call reads the copy in
// cache/library/servers.json, answers it while it is fresh, and otherwise requests the document,
// joins it with the index's pictures and saves the result. When the refresh fails, a usable old
// copy is answered as stale. Planted copies with a chosen fetch time stand for waiting, and server
// counts or request counts show which source answered.
const std::string kBase = "https://raw.githubusercontent.com/velmora-launcher/server-media/main/";

json::Json parsed(const std::string& text) { return *json::parse_value(text); }

// A valid entry that tests then spoil in one place. Its "max" and "motd" come out of the build as
// "maximum" and "description".
json::Json server(const std::string& id, const std::string& address = "mc.example.net") {
  return json::Json{{"id", id}, {"name", "Name " + id}, {"address", address}, {"online", 5}, {"max", 10}, {"motd", "Hello"}};
}

class Directories : public test::MediaFixture {
 protected:
  void serve(json::Json document) { test::serve_discover(velmora, document); }
  void serve_samples() {
    serve(test::sample_discover(now() - 100));
    test::serve_server_media(content, test::sample_media_index(), {});
  }
  std::size_t discover_requests() const { return velmora.count("GET", kVelmoraHost, "/v1/discover"); }
  // Goes past requests and cache, and supplies a current date, so a failure comes from the servers
  // given. Without an index the entries are built without pictures.
  Result<Directory> build(json::Json servers, json::Json index = nullptr) {
    return build_server_directory(json::Json{{"updated", now()}, {"servers", servers}}, index);
  }
  // Writes the copy with the service's own writer, so its form is right and only the chosen values
  // matter. The document's date stays 1000 seconds back; freshness depends on fetched_at alone.
  void save(std::uint64_t fetched_at, std::vector<DirectoryServer> servers = {}) {
    test::write_file(library_folder() / "servers.json", write_directory(Directory{now() - 1000, fetched_at, false, servers}));
  }
};

// One full pass: the document and the index are requested, joined, answered and saved. The saved
// file and the answer must be the same text, since a later call answers from that file.
TEST_F(Directories, TheDirectoryIsBuiltJoinedWithPicturesAndCached) {
  serve_samples();
  auto answer = server_directory(*store);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(test::read_file(library_folder() / "servers.json"), *answer);
  EXPECT_TRUE(answer->starts_with(R"({"updated":)"));
  const json::Json directory = parsed(*answer);
  EXPECT_FALSE(directory["stale"].get<bool>());
  const auto& servers = directory["servers"];
  ASSERT_EQ(servers.size(), 4u);
  // The expected text is parsed and dumped again, so its line breaks do not count. In the result
  // "max" has become "maximum", "motd" has become "description", and the index's paths are full
  // addresses.
  EXPECT_EQ(servers[0].dump(), json::Json::parse(R"({"id":"hypixel","name":"Hypixel","address":"mc.hypixel.net",
      "online":41230,"maximum":200000,"description":"Hypixel Network\nSkyBlock and more",
      "icon":")" + kBase + R"(minecraft_servers/hypixel/icon.png","banner":")" + kBase +
                                                  R"(minecraft_servers/hypixel/background.png"})").dump());
  EXPECT_EQ(servers[1]["banner"], kBase + "minecraft_servers/cubecraft/banner.png");
  // Markup in a name is neither removed nor escaped here; it passes through as plain text.
  EXPECT_EQ(servers[3]["name"], "<img src=x onerror=alert(1)>");
  for (const auto& request : velmora.requests()) {
    EXPECT_EQ(request.header("User-Agent").value_or(""), "Velmora-Launcher/1 (Discover)");
  }
  EXPECT_EQ(content.count("GET", kRawHost, std::string(test::kServerMediaRoot) + "index.json"), 1u);
}

// The saved copies hold no servers and the service offers four, so the number of servers tells
// whether the cache or the service answered.
TEST_F(Directories, ACachedCopyIsFreshForFiveMinutes) {
  serve_samples();
  // An age of 297 seconds: fresh below 300, with two seconds to spare for the clock moving on
  // before the call reads it.
  save(now() - 299 + 2);
  EXPECT_EQ(parsed(*server_directory(*store))["servers"].size(), 0u);
  EXPECT_EQ(discover_requests(), 0u);
  // The refresh before this point is not relied on; each step plants its own copy. An age of
  // exactly 300 seconds is already too old.
  save(now() - 300);
  EXPECT_EQ(parsed(*server_directory(*store))["servers"].size(), 4u);
  EXPECT_EQ(discover_requests(), 1u);
  // A fetch time up to 60 seconds ahead of the clock is still taken as fresh, which tolerates a
  // small correction of the clock.
  save(now() + 60);
  EXPECT_EQ(parsed(*server_directory(*store))["servers"].size(), 0u);
  // 62 rather than 61, so that the copy is still more than 60 seconds ahead if the clock moves on
  // by one before the check.
  save(now() + 62);
  serve(json::Json{{"updated", "soon"}});
  // The service's date is unusable, and the error comes through instead of a stale answer. So a
  // copy too far ahead is not used as a fallback either.
  EXPECT_EQ(server_directory(*store).error().message, "Invalid directory date.");
}

TEST_F(Directories, AFailedRefreshAnswersTheSavedSnapshotAsStale) {
  // More than a day old and still good enough as a fallback: age makes a copy stale, not useless.
  save(now() - 100'000, {DirectoryServer{"old", "Old", "old.example.net", 1, 2, "", "", ""}});
  const std::string saved = test::read_file(library_folder() / "servers.json");
  std::string exact = json::Json{{"updated", now()}, {"servers", json::Json::array()}}.dump();
  // A valid document followed by spaces up to 4,194,305 bytes, one over the limit, so its size is
  // the only reason to refuse it.
  std::string over = exact + std::string(4'194'305 - exact.size(), ' ');
  FakeReply declared = FakeReply::filler(10);
  declared.declared_length = 4'194'305;
  json::Json many = json::Json::array();
  for (int i = 0; i < 501; ++i) many.push_back(server("s" + std::to_string(i)));
  // Name, reply and the error expected when no copy exists. The dates 1.5 and 1e9 are both
  // refused: 1e9 is a whole number, but JSON reads it as a floating-point value, and the date must
  // be an integer. The page sent with the 302 fails for its format, while the 503 counts as
  // unavailable.
  const std::vector<std::tuple<std::string, FakeReply, std::string>> cases = {
      {"503", FakeReply::text("down", 503), "Server directory is unavailable."},
      {"302 with a page", [] { auto r = FakeReply::text("<html>", 302); r.headers = {{"Location", "https://x.test/"}}; return r; }(),
       "Directory format unavailable."},
      {"declared too large", declared, "Directory exceeds the size limit."},
      {"too large without length", [&] { auto r = FakeReply::json(over); r.chunked = true; return r; }(),
       "Directory exceeds the size limit."},
      {"an array", FakeReply::json("[]"), "Invalid directory date."},
      {"a date 1.5", FakeReply::json(R"({"updated":1.5,"servers":[]})"), "Invalid directory date."},
      {"a date 1e9", FakeReply::json(R"({"updated":1e9,"servers":[]})"), "Invalid directory date."},
      {"a date -1", FakeReply::json(R"({"updated":-1,"servers":[]})"), "Invalid directory date."},
      {"a date an hour ahead", FakeReply::json(json::Json{{"updated", now() + 3600}, {"servers", json::Json::array()}}.dump()),
       "Invalid directory date."},
      {"servers an object", FakeReply::json(json::Json{{"updated", now()}, {"servers", json::Json::object()}}.dump()),
       "Server directory unavailable."},
      {"501 servers", FakeReply::json(json::Json{{"updated", now()}, {"servers", many}}.dump()),
       "Server directory exceeds the limit."},
  };
  // With a copy on disk, none of the failures reaches the caller. The stale mark belongs to the
  // answer alone: the file must keep its bytes, or a refused reply could spoil the fallback for
  // the next call.
  for (const auto& [name, reply, text] : cases) {
    velmora.on("GET", kVelmoraHost, "/v1/discover", reply);
    auto answer = server_directory(*store);
    ASSERT_TRUE(answer) << name;
    const json::Json directory = parsed(*answer);
    EXPECT_TRUE(directory["stale"].get<bool>()) << name;
    EXPECT_EQ(directory["servers"][0]["id"], "old") << name;
    EXPECT_EQ(test::read_file(library_folder() / "servers.json"), saved) << name;
  }
  // Without the copy, the same replies must show their own errors. Failed refreshes save nothing,
  // so the file stays away for the whole loop.
  std::filesystem::remove(library_folder() / "servers.json");
  for (const auto& [name, reply, text] : cases) {
    velmora.on("GET", kVelmoraHost, "/v1/discover", reply);
    EXPECT_EQ(server_directory(*store).error().message, text) << name;
  }
  // Exactly 4,194,304 bytes are read.
  velmora.on("GET", kVelmoraHost, "/v1/discover", FakeReply::json(exact + std::string(4'194'304 - exact.size(), ' ')));
  EXPECT_TRUE(server_directory(*store));
}

// The document is taken whole or not at all: one bad id, address or player number refuses it.
// Names and descriptions are repaired instead, by leaving them empty or cutting them.
TEST_F(Directories, EveryEntryIsCheckedAndOneBadEntryRejectsTheDocument) {
  // Ids are cut to 80 characters. Both of these become the same 80 letters, so together they count
  // as a duplicate although the full ids differ.
  json::Json ninety = server(std::string(90, 'a'));
  json::Json eighty = server(std::string(80, 'a') + "b");
  // The limits for player numbers are those of a signed 32-bit integer: 2,147,483,648 is one too
  // many. 10.0 is refused because it is a floating-point value, and a missing number is an error,
  // not zero.
  const std::vector<std::pair<json::Json, std::string>> cases = {
      {server("a b"), "Invalid directory entry."},
      {server("a.b"), "Invalid directory entry."},
      {server("ä"), "Invalid directory entry."},
      {server(""), "Invalid directory entry."},
      {[] { auto s = server("x"); s["id"] = 5; return s; }(), "Invalid directory entry."},
      {[] { auto s = server("x"); s.erase("id"); return s; }(), "Invalid directory entry."},
      {server("x", "javascript:alert(1)"), "Invalid directory entry."},
      {server("x", "a/../b"), "Invalid directory entry."},
      {server("x", "[::1]:25565"), "Invalid directory entry."},
      {server("x", "mc.example.net\n"), "Invalid directory entry."},
      {server("x", ""), "Invalid directory entry."},
      {json::Json("not an object"), "Invalid directory entry."},
      {[] { auto s = server("x"); s["online"] = 2'147'483'648LL; return s; }(), "Invalid player count."},
      {[] { auto s = server("x"); s["online"] = -1; return s; }(), "Invalid player count."},
      {[] { auto s = server("x"); s["online"] = 10.0; return s; }(), "Invalid player count."},
      {[] { auto s = server("x"); s.erase("online"); return s; }(), "Invalid player count."},
      {[] { auto s = server("x"); s["max"] = 2'147'483'648LL; return s; }(), "Invalid player limit."},
      {[] { auto s = server("x"); s.erase("max"); return s; }(), "Invalid player limit."},
  };
  for (const auto& [bad, text] : cases) {
    // The bad entry stands after a good one, so the check has to go on past the first entry.
    auto built = build(json::Json{server("good"), bad});
    ASSERT_FALSE(built) << bad.dump();
    EXPECT_EQ(built.error().message, text) << bad.dump();
  }
  EXPECT_EQ(build(json::Json{ninety, eighty}).error().message, "Invalid directory entry.");

  json::Json odd = server("odd", "10.0.0.1:25565");
  // The largest number allowed, together with a maximum of 0: the two are checked separately, and
  // more players than places is no error.
  odd["online"] = 2'147'483'647;
  odd["max"] = 0;
  odd.erase("name");
  // 17 characters and 3000 letters make 3017. Dropping the tab leaves 3016, which are then cut to
  // 2048; the line break is kept.
  odd["motd"] = std::string("Line one\nTab\there") + std::string(3000, 'm');
  auto built = build(json::Json{ninety, odd, server("host", "play.some-host.example.org")});
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(built->servers[0].id, std::string(80, 'a'));
  EXPECT_EQ(built->servers[1].name, "");
  EXPECT_EQ(built->servers[1].online, 2'147'483'647u);
  EXPECT_EQ(built->servers[1].description.substr(0, 16), "Line one\nTabhere");
  EXPECT_EQ(built->servers[1].description.size(), 2048u);
  // 500 entries are the most accepted; the test above refuses 501.
  json::Json five_hundred = json::Json::array();
  for (int i = 0; i < 500; ++i) five_hundred.push_back(server("s" + std::to_string(i)));
  EXPECT_TRUE(build(five_hundred));
  EXPECT_TRUE(build_server_directory(json::Json{{"updated", now() + 60}, {"servers", json::Json::array()}}, nullptr));
  // The same tolerance of 60 seconds as for the saved copy's fetch time, again tested with 62 in
  // case the clock moves on.
  EXPECT_EQ(build_server_directory(json::Json{{"updated", now() + 62}, {"servers", json::Json::array()}}, nullptr).error().message,
            "Invalid directory date.");
}

TEST_F(Directories, PicturesFollowTheMediaIndexRules) {
  // The numbers are passed as JSON values, so a case can give 1.0, whose type is wrong although
  // its value is not.
  auto asset = [](std::string path, json::Json bytes = 100, json::Json width = 64, json::Json height = 64) {
    return json::Json{{"path", path}, {"bytes", bytes}, {"width", width}, {"height", height}};
  };
  // Builds a directory of one server with an index of one entry and returns the resulting icon. A
  // refused picture gives an empty text; the directory itself is still built.
  auto icon_of = [&](json::Json icon) {
    json::Json index{{"servers", {{{"id", "s"}, {"icon", icon}}}}};
    return build(json::Json{server("s")}, index)->servers[0].icon;
  };
  EXPECT_EQ(icon_of(asset("minecraft_servers/s/icon@2x_a-b.png")), kBase + "minecraft_servers/s/icon@2x_a-b.png");
  // The largest values allowed for bytes and width, and the smallest height.
  EXPECT_EQ(icon_of(asset("minecraft_servers/s/i.png", 16'777'216, 4096, 1)), kBase + "minecraft_servers/s/i.png");
  // Among these are values one past the limits: 16,777,217 bytes, a width of 0 and a height of
  // 4097. The paths fail for capitals in the folder or ending, a step upwards, an empty part, a
  // space, a letter outside ASCII, or for being empty.
  const std::vector<json::Json> refused = {
      asset("Minecraft_servers/s/icon.png"), asset("minecraft_servers/s/icon.PNG"), asset("minecraft_servers/../s/icon.png"),
      asset("minecraft_servers//icon.png"),  asset("minecraft_servers/s/a b.png"),  asset("minecraft_servers/s/é.png"),
      asset(""),                             asset("minecraft_servers/s/i.png", 16'777'217), asset("minecraft_servers/s/i.png", 1.0),
      asset("minecraft_servers/s/i.png", 100, 0), asset("minecraft_servers/s/i.png", 100, 64, 4097),
      [&] { auto a = asset("minecraft_servers/s/i.png"); a.erase("bytes"); return a; }(), json::Json("minecraft_servers/s/i.png"),
  };
  for (const auto& a : refused) EXPECT_EQ(icon_of(a), "") << a.dump();

  // Background before banner; the last of two entries with one id; ids match exactly; only the first 5,000 count.
  json::Json index{{"servers", json::Json::array()}};
  index["servers"].push_back({{"id", "s"}, {"icon", asset("minecraft_servers/s/first.png")}});
  // Has the same id as the entry before it and takes its place, so second.png is expected. With
  // both large pictures present, the background becomes the banner.
  index["servers"].push_back({{"id", "s"},
                              {"icon", asset("minecraft_servers/s/second.png")},
                              {"background", asset("minecraft_servers/s/bg.png")},
                              {"banner", asset("minecraft_servers/s/banner.png")}});
  // The background's path is not valid, so the choice falls to the banner: preference is decided
  // among usable pictures.
  index["servers"].push_back({{"id", "t"}, {"background", asset("bad")}, {"banner", asset("minecraft_servers/t/banner.png")}});
  // Neither the capital letter here nor the space after the id in the next entry is evened out, so
  // the servers s2 and u get no picture.
  index["servers"].push_back({{"id", "S2"}, {"icon", asset("minecraft_servers/x/i.png")}});
  index["servers"].push_back({{"id", "u "}, {"icon", asset("minecraft_servers/x/i.png")}});
  while (index["servers"].size() < 5000) index["servers"].push_back(5);
  // Entry number 5001, after the index was filled up to 5000. The filler values are not objects
  // and are passed over without an error.
  index["servers"].push_back({{"id", "late"}, {"icon", asset("minecraft_servers/late/i.png")}});
  auto built = build(json::Json{server("s"), server("t"), server("s2"), server("u"), server("late")}, index);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->servers[0].icon, kBase + "minecraft_servers/s/second.png");
  EXPECT_EQ(built->servers[0].banner, kBase + "minecraft_servers/s/bg.png");
  EXPECT_EQ(built->servers[1].banner, kBase + "minecraft_servers/t/banner.png");
  for (int i = 2; i < 5; ++i) EXPECT_EQ(built->servers[i].icon, "") << i;
  // An index of the wrong shape counts as no index: the server is kept and only its picture is
  // missing.
  for (const json::Json& shape : {json::Json::array(), json::Json{{"servers", json::Json::object()}}, json::Json(nullptr)}) {
    EXPECT_EQ(build(json::Json{server("s")}, shape)->servers[0].icon, "");
  }
}

TEST_F(Directories, PicturesAreCarriedOverWhenTheIndexIsMissing) {
  const std::string icon = kBase + "minecraft_servers/hypixel/old-icon.png";
  const std::string banner = kBase + "minecraft_servers/hypixel/old-banner.png";
  // Fetched 1000 seconds ago, so too old to be answered as it is, but still the source of pictures
  // that the new index does not have.
  save(now() - 1000, {DirectoryServer{"hypixel", "Hypixel", "mc.hypixel.net", 1, 2, "", icon, banner},
                      DirectoryServer{"cubecraft", "CubeCraft", "play.cubecraft.net", 1, 2, "", icon, banner}});
  serve(test::sample_discover(now() - 100));
  // The index knows only the second server, and only its icon, so the carrying over is tested for
  // a whole entry and for a single picture.
  json::Json entry{{"id", "cubecraft"},
                   {"icon", {{"path", "minecraft_servers/c/new.png"}, {"bytes", 1}, {"width", 1}, {"height", 1}}}};
  json::Json index{{"servers", json::Json::array({entry})}};
  test::serve_server_media(content, index, {});
  auto answer = server_directory(*store);
  ASSERT_TRUE(answer);
  const auto servers = parsed(*answer)["servers"];
  EXPECT_EQ(servers[0]["icon"], icon);
  EXPECT_EQ(servers[0]["banner"], banner);
  EXPECT_EQ(servers[1]["icon"], kBase + "minecraft_servers/c/new.png");
  // Each picture is decided by itself: the icon is the index's new one, the banner still the saved
  // one.
  EXPECT_EQ(servers[1]["banner"], banner);
  // This server is in neither the index nor the old copy, so there is nothing to carry over.
  EXPECT_EQ(servers[2]["icon"], "");
  EXPECT_FALSE(parsed(*answer)["stale"].get<bool>());
}

// The media index is optional: when its request fails the directory is still answered, fresh and
// cached, only without pictures from this refresh.
TEST_F(Directories, AFailedIndexRequestLeavesOnlyThePicturesOut) {
  serve(test::sample_discover(now() - 100));
  const std::string index_path = std::string(test::kServerMediaRoot) + "index.json";
  // The first round lets the host answer without an index, the second cuts its connection. Both
  // have to give the same directory.
  for (const bool reachable : {true, false}) {
    const std::string how = reachable ? "index answered 404" : "index connection cut";
    content.set_unreachable(kRawHost, !reachable);
    content.clear_requests();
    // Without this the second round would answer the copy saved by the first, still fresh, and
    // never ask for the index.
    std::filesystem::remove(library_folder() / "servers.json");
    auto answer = server_directory(*store);
    ASSERT_TRUE(answer) << how << ": " << answer.error().message;
    const json::Json directory = parsed(*answer);
    EXPECT_FALSE(directory["stale"].get<bool>()) << how;
    ASSERT_EQ(directory["servers"].size(), 4u) << how;
    for (const auto& s : directory["servers"]) {
      EXPECT_EQ(s["icon"], "") << how;
      EXPECT_EQ(s["banner"], "") << how;
    }
    EXPECT_EQ(test::read_file(library_folder() / "servers.json"), *answer) << how;
    // A request count is expected only while the host can be reached; a cut connection need not
    // leave a counted request.
    if (reachable) {
      EXPECT_EQ(content.count("GET", kRawHost, index_path), 1u) << how;
    }
  }
}

TEST_F(Directories, CachedCopiesWithForeignPicturesOrBadShapesAreAbsent) {
  serve(json::Json{{"updated", now()}, {"servers", json::Json::array()}});
  for (const std::string& picture : {std::string("https://evil.test/x.png"), kBase + "minecraft_servers/../x.png",
                                     kBase + "minecraft_servers/x.jpg", std::string("javascript:alert(1)")}) {
    // The copy is old enough to need a refresh, and the service answers 503. A usable copy would
    // now be answered as stale, so the error shows that the bad picture address made the whole
    // copy count as absent.
    save(now() - 1000, {DirectoryServer{"s", "S", "a.b", 1, 2, "", picture, ""}});
    velmora.on("GET", kVelmoraHost, "/v1/discover", FakeReply::text("down", 503));
    EXPECT_EQ(server_directory(*store).error().message, "Server directory is unavailable.") << picture;
  }
  // A hand-edited copy with markup in an address is kept as text; the page shows it as text.
  save(now(), {DirectoryServer{"s", "<b>S</b>", "<img src=x onerror=alert(1)>", 1, 2, "", "", ""}});
  EXPECT_EQ(parsed(*server_directory(*store))["servers"][0]["address"], "<img src=x onerror=alert(1)>");
  // "stale" stands in the text twice, which makes the copy unusable. The fetch time of 1 makes it
  // old as well, so the failing service is asked and its error comes back.
  test::write_file(library_folder() / "servers.json", R"({"updated":1,"fetchedAt":1,"stale":false,"stale":true,"servers":[]})");
  EXPECT_EQ(server_directory(*store).error().message, "Server directory is unavailable.");
  // The same values as an array without keys: only the object form counts as a copy.
  test::write_file(library_folder() / "servers.json", R"([1,1,false,[]])");
  EXPECT_EQ(server_directory(*store).error().message, "Server directory is unavailable.");
}

// Two calls at once must not send two requests. The second waits for the first, then finds its
// saved copy fresh and answers that.
TEST_F(Directories, ASecondCallWaitsAndAnswersTheFirstCallsCopy) {
  FakeReply slow = FakeReply::json(test::sample_discover(now() - 100).dump());
  // Keeps the first call busy for 300 ms, long enough for the second to start while the request is
  // still open.
  slow.delay = std::chrono::milliseconds(300);
  velmora.on("GET", kVelmoraHost, "/v1/discover", slow);
  std::string first;
  std::thread other([&] { first = server_directory(*store).value(); });
  // The first call holds the directory lock once its request has reached the service.
  ASSERT_TRUE(test::wait_until([&] { return velmora.count("GET", kVelmoraHost, "/v1/discover") > 0; }));
  auto second = server_directory(*store);
  // `first` is written by the other thread, so it may be read only after the join.
  other.join();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, first);
  EXPECT_EQ(discover_requests(), 1u);
}

}  // namespace
}  // namespace velmora
