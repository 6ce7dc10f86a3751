// Menu music: the catalogue kept in cache/music with its six-hour refresh marker, the verified
// track files, the offline download and pruning, and the refused digests.

#include <gtest/gtest.h>

#include <thread>

#include "platform/child_wait.h"
#include "services/music.h"
#include "services/media_fixture.h"
#include "util/base64.h"
#include "util/hashing.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using test::FakeReply;
using test::FakeTrack;
using test::kVelmoraHost;

// These tests call music_catalog and music_track on a temporary data folder, against a loopback
// fake of the service. A test sets the fake's replies, makes the calls, then compares the answer
// or error text, the files in cache/music and the number of requests the fake counted. Marker and
// file ages are set through modification times, so six hours or seven days pass without waiting.
// Order matters within a test: a track is looked up in the catalogue an earlier call cached, and
// an earlier marker decides whether a later unforced call sends a request.
constexpr std::string_view kNone[] = {""};
// C++ has no arrays of length zero, so an array with one element supplies the pointer and first(0)
// makes a span of no digests from it. The element itself is never seen by the calls.
const std::span<const std::string_view> kNothingRefused = std::span(kNone).first(0);

// The calls go through `store` each time, so a test that runs use_settings again gets the new
// settings in its next call, while the folder and the fake stay the same.
class Music : public test::MediaFixture {
 protected:
  void SetUp() override {
    // With musicOffline on, a catalogue call goes on to download the tracks in the background.
    // That would add requests and files while a test counts them, so it is off here and turned on
    // in the one test about it.
    Settings settings = default_settings();
    settings.musicOffline = false;
    // The base SetUp is not called; creating the store is all it does, and this line does the same
    // with the changed settings.
    use_settings(settings);
  }
  Result<std::string> catalog(bool force) { return music_catalog(*store, force, kNothingRefused); }
  Result<std::string> track(std::string_view id) { return music_track(*store, id, kNothingRefused); }
  std::size_t catalog_requests() const { return velmora.count("GET", kVelmoraHost, "/v1/music/catalog"); }
  std::size_t file_requests(const FakeTrack& t) const {
    // The path is built from the digest of the bytes, not from the id, so this counts downloads of
    // the content: two tracks with equal bytes would share one count.
    return velmora.count("GET", kVelmoraHost, "/v1/music/files/" + sha256_hex(t.data) + ".ogg");
  }

  // Size and duration reappear in expected texts, for example 5000 as "bytes":5000 and 120 as
  // "duration":120.0. The two tracks differ in size and seed, so their digests, and with them
  // their file names, differ.
  FakeTrack one{"calm_waters", "Calm Waters", test::ogg_like_bytes(5000, 1), 120};
  FakeTrack two{"night_sky", "Night Sky", test::ogg_like_bytes(7000, 2), 200};
};

// An unforced call hides the failure behind the empty catalogue, but it still writes the marker.
// Without that marker, a launcher without a connection would ask the service again at every call.
TEST_F(Music, WithoutServiceOrCacheTheEmptyCatalogueIsAnsweredAndTheNextAttemptWaitsSixHours) {
  auto first = catalog(false);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, R"({"schema":1,"tracks":[]})");
  EXPECT_EQ(test::read_file(music_folder() / "checked"), "1");
  EXPECT_EQ(catalog_requests(), 1u);
  // The service could answer now, yet the marker left by the failed attempt is fresh, so the count
  // stays at 1.
  test::serve_music(velmora, {one});
  ASSERT_TRUE(catalog(false));
  EXPECT_EQ(catalog_requests(), 1u);

  // Forcing skips the marker's age: the count goes to 2 although the marker was written moments
  // ago.
  auto forced = catalog(true);
  ASSERT_TRUE(forced);
  EXPECT_EQ(catalog_requests(), 2u);
  EXPECT_NE(forced->find("calm_waters"), std::string::npos);
}

// A forced refresh is carried out whatever musicAutoUpdate says, and its failure is reported as an
// error. The unforced call falls back quietly instead.
TEST_F(Music, AForcedRefreshThatFailsIsAnErrorEvenWithAutomaticUpdatesOff) {
  Settings settings = default_settings();
  settings.musicOffline = false;
  settings.musicAutoUpdate = false;
  use_settings(settings);
  EXPECT_EQ(catalog(true).error().message, "Music service unavailable. Cached songs remain available.");
  // Unforced with automatic updates off: no request and no marker, whatever the marker's age.
  velmora.clear_requests();
  ASSERT_TRUE(catalog(false));
  // age_file fails the test when the file is missing, so this line also requires that the calls
  // above left a marker. At 30 days it is far past the six hours, which leaves the setting as the
  // reason that no request follows.
  age_file(music_folder() / "checked", 30 * 24 * 3600);
  ASSERT_TRUE(catalog(false));
  EXPECT_EQ(catalog_requests(), 0u);
}

// Both calls need the settings first, so a poisoned lock ends them before a request is sent. The
// count of zero at the end holds that order in place.
TEST_F(Music, APoisonedSettingsLockReadsAsBusy) {
  store->settings.poison();
  EXPECT_EQ(catalog(false).error().message, "Settings busy.");
  EXPECT_EQ(track("calm_waters").error().message, "Settings busy.");
  EXPECT_EQ(velmora.requests().size(), 0u);
}

// A marker younger than 21,600 seconds stops the automatic refresh; at 21,600 it no longer does.
// age_file drops the fraction of the current second, so a file can be up to a second older than
// asked, never younger.
TEST_F(Music, TheMarkerDecidesTheAutomaticRefreshToTheSecond) {
  test::serve_music(velmora, {one});
  ASSERT_TRUE(catalog(false));
  ASSERT_EQ(catalog_requests(), 1u);
  // 21,597 seconds rather than 21,599: the spare two seconds cover the dropped fraction and the
  // time until the call reads the marker, which could otherwise reach 21,600.
  age_file(music_folder() / "checked", 21'599 - 2);
  ASSERT_TRUE(catalog(false));
  EXPECT_EQ(catalog_requests(), 1u);
  // No margin is needed on this side, because passing time only makes the marker older.
  age_file(music_folder() / "checked", 21'600);
  ASSERT_TRUE(catalog(false));
  EXPECT_EQ(catalog_requests(), 2u);
  age_file(music_folder() / "checked", -3600);  // ahead of the clock: not fresh
  ASSERT_TRUE(catalog(false));
  EXPECT_EQ(catalog_requests(), 3u);
}

// The cache keeps the service's text as it came, while the answer is written anew from the checked
// fields. The two must therefore differ here.
TEST_F(Music, TheServiceTextIsCachedByteForByteAndAnsweredCompact) {
  json::Json document = test::music_catalog_json({one});
  document["extra"] = "kept";
  // The leading spaces, the indentation and the last line break are all lost when JSON is parsed
  // and written again, so the comparison with the file below would notice a rewritten cache.
  const std::string text = "  " + document.dump(2) + "\n";
  velmora.on("GET", kVelmoraHost, "/v1/music/catalog", FakeReply::json(text));
  auto answer = catalog(true);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(test::read_file(music_folder() / "catalog.json"), text);
  const std::string digest = sha256_hex(one.data);
  // The answer has a fixed key order and no white space, the added "extra" is gone, and the
  // duration 120 is written as 120.0.
  EXPECT_EQ(*answer, R"({"schema":1,"tracks":[{"id":"calm_waters","title":"Calm Waters","sha256":")" + digest +
                         R"(","bytes":5000,"duration":120.0,"url":"/v1/music/files/)" + digest + R"(.ogg"}]})");
  // The new text goes through catalog.part on its way to catalog.json; after a success the partial
  // file must be gone.
  EXPECT_FALSE(std::filesystem::exists(music_folder() / "catalog.part"));
}

// Each refused catalogue leaves the cached one in place, answered unchanged (and a forced refresh fails).
TEST_F(Music, ARefusedCatalogueKeepsTheCachedOne) {
  test::serve_music(velmora, {one});
  ASSERT_TRUE(catalog(true));
  const std::string cached = test::read_file(music_folder() / "catalog.json");
  const auto good = test::music_catalog_json({two});
  // Changes one field of the first track in a fresh copy of `good`, so the cases do not affect one
  // another.
  auto with_track = [&](const char* key, json::Json value) {
    json::Json doc = good;
    doc["tracks"][0][key] = std::move(value);
    return doc.dump();
  };
  // The track already in `good` and 48 copies with the ids t0 to t47 make 49. The ids differ so
  // that the case is not refused as a duplicate id.
  json::Json forty_nine = good;
  for (int i = 0; i < 48; ++i) {
    json::Json t = good["tracks"][0];
    t["id"] = "t" + std::to_string(i);
    forty_nine["tracks"].push_back(t);
  }
  json::Json too_much = good;
  too_much["tracks"] = json::Json::array();
  for (int i = 0; i < 17; ++i) {
    json::Json t = good["tracks"][0];
    t["id"] = "big" + std::to_string(i);
    t["bytes"] = i == 16 ? 268'435'456 - 16 * 16'777'216 + 1 : 16'777'216;
    too_much["tracks"].push_back(t);
  }
  json::Json duplicate = good;
  duplicate["tracks"].push_back(good["tracks"][0]);
  const std::string sha = good["tracks"][0]["sha256"];
  std::string upper = sha;
  // toupper is undefined for negative values other than EOF, and char may be signed, hence the
  // cast to unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  json::Json upper_digest = good;
  // Digest and url are both changed, so the url still matches the digest and the upper-case
  // letters are what is left to refuse.
  upper_digest["tracks"][0]["sha256"] = upper;
  upper_digest["tracks"][0]["url"] = "/v1/music/files/" + upper + ".ogg";
  std::string padded = good.dump();
  // Spaces after a JSON document are allowed, so the padded text still parses and its length of
  // 131,073 bytes is the reason for the refusal.
  padded.append(131'073 - padded.size(), ' ');
  // Written as text because a json::Json object cannot hold one key twice.
  const std::string duplicate_key = R"({"schema":1,"schema":1,"tracks":[]})";

  // Each pair holds a name for failure messages and the reply's body. `good` itself is accepted at
  // the end of the test, so a with_track case is refused for its one changed value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"schema 2", R"({"schema":2,"tracks":[]})"},
      {"49 tracks", forty_nine.dump()},
      {"duplicate id", duplicate.dump()},
      {"reserved id", with_track("id", "volume")},
      {"id ../x", with_track("id", "../x")},
      {"upper-case id", with_track("id", "Night")},
      {"81-character title", with_track("title", std::string(81, 'a'))},
      {"title with a tab", with_track("title", "Night\tSky")},
      {"upper-case digest", upper_digest.dump()},
      {"3 bytes", with_track("bytes", 3)},
      {"16,777,217 bytes", with_track("bytes", 16'777'217)},
      {"duration 0.5", with_track("duration", 0.5)},
      {"duration 900.5", with_track("duration", 900.5)},
      {"url from the id", with_track("url", "/v1/music/files/night_sky.ogg")},
      {"268,435,457 bytes in all", too_much.dump()},
      {"131,073 bytes", padded},
      {"a key twice", duplicate_key},
      {"a track without url", [&] { json::Json d = good; d["tracks"][0].erase("url"); return d.dump(); }()},
      {"array form", R"([1,[]])"},
      {"text after the document", good.dump() + " x"},
  };
  for (const auto& [name, body] : cases) {
    velmora.on("GET", kVelmoraHost, "/v1/music/catalog", FakeReply::json(body));
    EXPECT_EQ(catalog(true).error().message, "Music service unavailable. Cached songs remain available.") << name;
    // Seven hours are 25,200 seconds, past the limit of 21,600, so the unforced call also asks the
    // service and meets the refused body. With a fresh marker it would read the cache without
    // testing anything.
    age_file(music_folder() / "checked", 7 * 3600);
    auto answer = catalog(false);
    ASSERT_TRUE(answer) << name;
    // The cached catalogue holds calm_waters and the refused ones are made from night_sky, so the
    // id shows which of them was answered.
    EXPECT_NE(answer->find("calm_waters"), std::string::npos) << name;
    EXPECT_EQ(test::read_file(music_folder() / "catalog.json"), cached) << name;
  }
  // A catalogue of exactly 131,072 bytes is accepted.
  std::string exact = good.dump();
  exact.append(131'072 - exact.size(), ' ');
  velmora.on("GET", kVelmoraHost, "/v1/music/catalog", FakeReply::json(exact));
  ASSERT_TRUE(catalog(true));
  // Here the cached file does change, padding included. This shows that the limit includes 131,072
  // and that the loop above did not pass merely because nothing is ever replaced.
  EXPECT_EQ(test::read_file(music_folder() / "catalog.json"), exact);
}

// The cached file is checked when it is read, too. An unknown field in a track is tolerated, but a
// missing required one makes the whole catalogue count as empty, without an error.
TEST_F(Music, AnUnusableCachedCatalogueCountsAsEmpty) {
  json::Json document = test::music_catalog_json({one});
  document["tracks"][0]["unknown"] = 1;
  test::write_file(music_folder() / "catalog.json", document.dump());
  // The fresh marker keeps the unforced calls from asking the service, so both answers come from
  // the file written by the test.
  test::write_file(music_folder() / "checked", "1");
  EXPECT_NE(catalog(false)->find("calm_waters"), std::string::npos);
  // The unknown field stays in, so the missing duration is the only difference from the document
  // accepted above.
  document["tracks"][0].erase("duration");
  test::write_file(music_folder() / "catalog.json", document.dump());
  EXPECT_EQ(*catalog(false), R"({"schema":1,"tracks":[]})");
}

TEST_F(Music, ACatalogueThatCannotBeCachedIsAnErrorAndTheOldOneStays) {
  test::serve_music(velmora, {one});
  ASSERT_TRUE(catalog(true));
  const std::string cached = test::read_file(music_folder() / "catalog.json");
  // A folder that has the partial file's name makes writing that file fail, without changing
  // permissions, which would not stop a test run as root.
  std::filesystem::create_directories(music_folder() / "catalog.part");
  // The service now offers the other track, so a replaced catalog.json would differ from the saved
  // text.
  test::serve_music(velmora, {two});
  EXPECT_EQ(catalog(true).error().message, "Could not cache music catalog.");
  EXPECT_EQ(test::read_file(music_folder() / "catalog.json"), cached);
}

// A track's file is downloaded once, checked and kept under its digest. Later calls read it again
// and verify it before they answer, so a damaged file is noticed and fetched anew.
TEST_F(Music, TracksAreAnsweredAsDataAddressesFromTheVerifiedCache) {
  test::serve_music(velmora, {one, two});
  ASSERT_TRUE(catalog(true));
  auto first = track("calm_waters");
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(first->starts_with("data:audio/ogg;base64,"));
  // The prefix "data:audio/ogg;base64," is 22 characters long; the rest is the base64 text.
  const std::string b64 = first->substr(22);
  EXPECT_EQ(b64.size() % 4, 0u);
  // Base64 writes 4 characters for every 3 bytes begun: for 5000 bytes, 5002 / 3 gives 1667 groups
  // and so 6668 characters.
  EXPECT_EQ(b64.size(), 4 * ((one.data.size() + 2) / 3));
  EXPECT_EQ(base64_decode_strict(b64), one.data);
  EXPECT_EQ(test::read_file(music_folder() / (sha256_hex(one.data) + ".ogg")), one.data);
  // The second call must find the file in the cache, which leaves the number of downloads at 1.
  ASSERT_TRUE(track("calm_waters"));
  EXPECT_EQ(file_requests(one), 1u);

  // One changed byte: fetched again and replaced.
  std::string changed = one.data;
  // One flipped bit leaves the size as it was, so the size check cannot notice it and the digest
  // has to.
  changed[100] ^= 1;
  test::write_file(music_folder() / (sha256_hex(one.data) + ".ogg"), changed);
  EXPECT_EQ(*track("calm_waters"), *first);
  EXPECT_EQ(file_requests(one), 2u);
  EXPECT_EQ(test::read_file(music_folder() / (sha256_hex(one.data) + ".ogg")), one.data);

  EXPECT_EQ(track("unknown").error().message, "Music track unavailable.");
  // Ids are compared exactly: a capital letter makes another id, which is not in the catalogue.
  EXPECT_EQ(track("Calm_waters").error().message, "Music track unavailable.");
  EXPECT_EQ(velmora.requests().size(), 3u);  // the catalogue and two downloads; none for unknown ids
}

// The address of a cached track is written in slices by several threads while another checks the
// bytes: every slice boundary gives the one-piece base64, and bytes that fail the check give none.
TEST(MusicAddress, WrittenInSlicesWhileTheBytesAreChecked) {
  // 3 MiB is a multiple of 3, so a full slice of 3,145,728 bytes becomes exactly 4,194,304 base64
  // characters without padding. That is why slices can be encoded apart and still join to the text
  // of one piece.
  constexpr std::size_t kSlice = std::size_t{3} << 20;
  // 4 and 5 bytes leave remainders of 1 and 2 and end in two and one padding characters. The next
  // sizes lie just around a slice's end, then comes a short third slice of 2 bytes, and last
  // 16,777,216, the largest track a catalogue may list.
  for (std::size_t size : {std::size_t{4}, std::size_t{5}, kSlice - 1, kSlice, kSlice + 1, 2 * kSlice + 2, std::size_t{16'777'216}}) {
    std::string bytes(size, '\0');
    // Varied content makes a slice that is left out or written in the wrong place show in the
    // comparison; equal bytes everywhere would hide it.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    // An Ogg file begins with these four letters and the check asks for them, which is also why
    // the smallest size above is 4.
    bytes.replace(0, 4, "OggS");
    Track track{.id = "t", .title = "T", .sha256 = sha256_hex(bytes), .bytes = size, .duration = 1, .url = ""};
    auto address = checked_music_address(track, bytes);
    ASSERT_TRUE(address) << size;
    EXPECT_EQ(*address, "data:audio/ogg;base64," + base64_encode(bytes)) << size;

    std::string changed = bytes;
    // The last byte lies in the last slice, so the check has to reach the end of the data before
    // an address may be given out.
    changed[size - 1] ^= 1;
    EXPECT_FALSE(checked_music_address(track, changed)) << size;
    EXPECT_FALSE(checked_music_address(track, bytes.substr(0, size - 1))) << size;
    changed = bytes;
    changed[0] = 'o';
    // The digest is computed again for the changed bytes, so size and digest both match and the
    // wrong beginning alone causes the refusal.
    track.sha256 = sha256_hex(changed);
    EXPECT_FALSE(checked_music_address(track, changed)) << size << ": not an Ogg file";
  }
}

// Each kind of failure has its own message, and none may leave a track file or a partial one,
// which a later call could find.
TEST_F(Music, ABadDownloadWritesNothing) {
  test::serve_music(velmora, {one});
  ASSERT_TRUE(catalog(true));
  const std::string path = "/v1/music/files/" + sha256_hex(one.data) + ".ogg";
  const std::string file = sha256_hex(one.data);
  struct Case {
    const char* name;
    FakeReply reply;
    const char* text;
  };
  FakeReply declared = FakeReply::filler(100);
  // Only the announced length is over the limit, by one byte; the body has 100 bytes. The refusal
  // can thus come from the header alone.
  declared.declared_length = 16'777'217;
  FakeReply cut = FakeReply::text(one.data.substr(0, 1000));
  // 1000 bytes arrive where 5000 were announced. The result is reported as an interrupted
  // download, not as a failed verification.
  cut.declared_length = one.data.size();
  // The page of the right size is 5000 times '<': it passes a size check, so its content must give
  // it away. The filler without a length has to be noticed while it is being read, since no header
  // announces it.
  std::vector<Case> cases = {
      {"a web page", FakeReply::text("<!doctype html><html><body>Not here</body></html>"), "Music download failed verification."},
      {"a web page of the right size", FakeReply::text(std::string(one.data.size(), '<')), "Music download failed verification."},
      {"declared too large", declared, "Music response exceeds size limit."},
      {"too large without length", FakeReply::filler(16'777'217, true), "Music response exceeds size limit."},
      {"not found", FakeReply::text("missing", 404), "Music service unavailable."},
      {"a redirect", [] { auto r = FakeReply::text("", 302); r.headers = {{"Location", "https://api.velmora.eu/x"}}; return r; }(),
       "Music service unavailable."},
      {"broken off", cut, "Music download interrupted."},
  };
  for (auto& c : cases) {
    velmora.on("GET", kVelmoraHost, path, c.reply);
    EXPECT_EQ(track("calm_waters").error().message, c.text) << c.name;
    EXPECT_FALSE(std::filesystem::exists(music_folder() / (file + ".ogg"))) << c.name;
    EXPECT_FALSE(std::filesystem::exists(music_folder() / (file + ".part"))) << c.name;
  }
  // With the service gone there is no reply at all, which has a message of its own, apart from the
  // one for a reply with status 404.
  velmora.stop();
  EXPECT_EQ(track("calm_waters").error().message, "Music download unavailable.");
}

TEST_F(Music, ARefusedDigestIsNeverOffered) {
  test::serve_music(velmora, {one, two});
  const std::string refused_digest = sha256_hex(two.data);
  // The view points into refused_digest, which therefore has to live as long as the calls that use
  // it.
  const std::string_view refused[] = {refused_digest};
  // The service functions are called directly, because the fixture's catalog() and track() pass an
  // empty list of refused digests.
  auto answer = music_catalog(*store, true, refused);
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("calm_waters"), std::string::npos);
  EXPECT_EQ(answer->find("night_sky"), std::string::npos);
  EXPECT_EQ(music_track(*store, "night_sky", refused).error().message, "Music track unavailable.");
  // The track is refused before its file is requested, not after a download.
  EXPECT_EQ(file_requests(two), 0u);
  EXPECT_TRUE(refused_music_digests().empty());
}

TEST_F(Music, OfflineMusicDownloadsEveryTrackAfterTheAnswer) {
  Settings settings = default_settings();
  settings.musicOffline = true;
  use_settings(settings);
  test::serve_music(velmora, {one, two});
  // Set after serve_music, so that it replaces the good reply for this one file. The failure of
  // one track must not keep the other from being downloaded.
  velmora.on("GET", kVelmoraHost, "/v1/music/files/" + sha256_hex(one.data) + ".ogg", FakeReply::text("broken", 500));
  ASSERT_TRUE(catalog(true));
  const auto second = music_folder() / (sha256_hex(two.data) + ".ogg");
  // The answer does not wait for the downloads, so the file has to be waited for before it is
  // read.
  ASSERT_TRUE(test::wait_for_file(second));
  EXPECT_EQ(test::read_file(second), two.data);
  EXPECT_FALSE(std::filesystem::exists(music_folder() / (sha256_hex(one.data) + ".ogg")));
  // The permit is given back after the last track.
  auto permit = music_download_permit().acquire();
}

// Age and the exact ending .ogg decide, nothing else: 604,800 seconds are 7 * 24 * 3600, and the
// ten added put the files clearly past the limit.
TEST_F(Music, PruningRemovesOnlyTrackFilesOlderThanSevenDays) {
  test::serve_music(velmora, {one});
  ASSERT_TRUE(catalog(true));
  ASSERT_TRUE(track("calm_waters"));
  const auto current = music_folder() / (sha256_hex(one.data) + ".ogg");
  const auto old = music_folder() / "old.ogg";
  const auto upper = music_folder() / "OLD.OGG";
  const auto part = music_folder() / "old.part";
  for (const auto& p : {old, upper, part}) test::write_file(p, "x");
  // This track is still in the catalogue and is removed all the same. It does not come back during
  // the test, because offline downloads are off.
  age_file(current, 604'800 + 10);
  age_file(old, 604'800 + 10);
  age_file(upper, 604'800 + 10);
  age_file(part, 604'800 + 10);
  age_file(music_folder() / "catalog.json", 604'800 + 10);
  // The marker is fresh, so this call sends no refresh; pruning has to happen without one.
  ASSERT_TRUE(catalog(false));
  EXPECT_FALSE(std::filesystem::exists(current));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(upper));
  EXPECT_TRUE(std::filesystem::exists(part));
  EXPECT_TRUE(std::filesystem::exists(music_folder() / "catalog.json"));
}

// Two track calls at once must run one after the other. The slow reply makes the wait of the
// second one measurable.
TEST_F(Music, MusicCallsTakeTurnsOnOnePermit) {
  test::serve_music(velmora, {one, two});
  ASSERT_TRUE(catalog(true));
  FakeReply slow;
  slow.body = one.data;
  slow.delay = std::chrono::milliseconds(400);
  velmora.on("GET", kVelmoraHost, "/v1/music/files/" + sha256_hex(one.data) + ".ogg", slow);
  std::thread first([&] { EXPECT_TRUE(track("calm_waters")); });
  // The first call holds the permit once its download has reached the service.
  const std::string first_path = "/v1/music/files/" + sha256_hex(one.data) + ".ogg";
  ASSERT_TRUE(test::wait_until([&] { return velmora.count("GET", kVelmoraHost, first_path) > 0; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(track("night_sky"));
  // The reply takes 400 ms, but part of that has passed when the wait above notices the request.
  // Half of it leaves room for this, while a call that did not wait would usually finish much
  // sooner.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  first.join();
}

}  // namespace
}  // namespace velmora
