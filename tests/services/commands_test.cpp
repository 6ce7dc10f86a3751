// The music, feed and directory commands through the process-wide dispatch: argument decoding,
// answer shapes and the article opener.

#include <gtest/gtest.h>

#include <future>

#include "app/core_fixture.h"
#include "support/https_fake.h"
#include "support/media_fakes.h"
#include "support/velmora_packages.h"

namespace velmora {
namespace {

// Sends commands by name through the process-wide dispatch and checks the JSON that comes back.
// Two fake servers stand in for the hosts: one answers for music and the discover list, the other
// for feeds, patch notes and server media. Tests fill the fakes first, since the commands fetch
// from them while they run. Commands that answer later go through call_async, which waits for the
// callback.
class MediaCommands : public test::CoreFixture {
 protected:
  CommandAnswer call_async(std::string name, json::Json args) {
    // The promise is shared with the callback, so an answer that arrives after the wait has been
    // given up still finds it alive.
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answer->get_future();
    EXPECT_TRUE(dispatch_command(Invoke{name, std::move(args), "main", [answer](CommandAnswer a) { answer->set_value(std::move(a)); }}));
    // A command that never answers becomes an ordinary error after 60 seconds, so the test fails
    // instead of hanging.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return error_from_message("no answer");
    return future.get();
  }

  test::HttpsFake velmora{{test::kVelmoraHost}};
  test::HttpsFake content{{test::kContentHost, test::kRawHost}};
};

TEST_F(MediaCommands, AnswersKeepTheirRecordShapes) {
  test::serve_music(velmora, {test::FakeTrack{"calm", "Calm", test::ogg_like_bytes(100, 3), 10}});
  test::serve_launcher_content(content, test::sample_news(), test::sample_patch_notes(), test::sample_patch_documents());
  test::serve_discover(velmora, test::sample_discover(1'700'000'000));
  test::serve_server_media(content, test::sample_media_index(), {});

  auto catalog = call_async("music_catalog", {{"force", true}});
  ASSERT_TRUE(catalog) << catalog.error().message;
  EXPECT_EQ((*catalog)["tracks"][0].begin().key(), "id");
  auto track = call_async("music_track", {{"id", "calm"}});
  ASSERT_TRUE(track) << track.error().message;
  // "T2dn" is base64 for "Ogg" and the "U" holds the first six bits of "S", so this checks the
  // "OggS" mark at the start of the audio.
  EXPECT_TRUE(track->get<std::string>().starts_with("data:audio/ogg;base64,T2dnU"));

  auto feed = call_async("library_feed", {{"kind", "patches"}});
  ASSERT_TRUE(feed) << feed.error().message;
  // The order of fields is part of the answer: sorted by name, "data" would come before
  // "fetchedAt".
  EXPECT_EQ(feed->begin().key(), "fetchedAt");
  auto notes = call_async("library_patch_notes", {{"path", "javaPatchNotes/java-1-21-10.json"}});
  ASSERT_TRUE(notes) << notes.error().message;
  EXPECT_TRUE(notes->is_string());

  auto directory = call_async("server_directory", json::Json::object());
  ASSERT_TRUE(directory) << directory.error().message;
  EXPECT_EQ(directory->begin().key(), "updated");
  EXPECT_EQ((*directory)["servers"][0]["icon"],
            "https://raw.githubusercontent.com/velmora-launcher/server-media/main/minecraft_servers/hypixel/icon.png");

  // A text where a boolean belongs and a missing "kind" are both refused while the arguments are
  // decoded.
  EXPECT_FALSE(call_async("music_catalog", {{"force", "yes"}}));
  EXPECT_FALSE(call_async("library_feed", json::Json::object()));
}

TEST_F(MediaCommands, ArticleLinksGoToTheOpener) {
  // A successful opening has nothing to report, so the answer is null.
  auto answer = call("library_open_article", {{"url", "https://www.minecraft.net/en-us/article/winter-drop"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(error_of("library_open_article", {{"url", "https://www.minecraft.net:8443/a"}}), "This article link is unavailable.");
  // Still one entry after the refused link, so the address with port 8443 never reached the
  // opener.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://www.minecraft.net/en-us/article/winter-drop");
  // The opener's own text "no browser" is replaced by a fixed message for the page.
  open_failure = "no browser";
  EXPECT_EQ(error_of("library_open_article", {{"url", "https://minecraft.net/a"}}), "Unable to open Minecraft news.");
}

}  // namespace
}  // namespace velmora
