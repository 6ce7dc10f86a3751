// The update check against the loopback update service.

#include <gtest/gtest.h>

#include <thread>

#include "update_fixture.h"

namespace velmora {
namespace {

using namespace test;

// The file list is built from r.version because the parameter has already been moved from at that
// point. The defaults describe a stable release newer than the 1.0.1 that the fixture runs.
UpdateRelease release(std::string version = "1.0.2", std::uint64_t build = 0, std::string channel = "stable") {
  UpdateRelease r;
  r.version = std::move(version);
  r.build = build;
  r.channel = std::move(channel);
  r.files = launcher_update_files(r.version);
  return r;
}

// Folds both outcomes into one string, the status on success and the error text on failure. A
// single comparison then covers either outcome, and a failed expectation prints the real error
// instead of just "false".
std::string answer_of(const Result<UpdateState>& state) { return state ? state->status : state.error().message; }

TEST(UpdateCheck, RunningVersionIsCurrentAndANewerOneIsOffered) {
  UpdateFixture f;
  auto current = f.check();
  ASSERT_TRUE(current) << current.error().message;
  EXPECT_EQ(current->status, "current");
  EXPECT_TRUE(current->configured);
  EXPECT_FALSE(pending_update_copy(*f.updater).value());

  auto offered = release();
  f.fake.publish(offered);
  auto available = f.check();
  ASSERT_TRUE(available) << available.error().message;
  EXPECT_EQ(available->status, "available");
  EXPECT_EQ(available->version, "1.0.2");
  // The offered total is the sum of the file sizes, so a check already knows how much a download
  // will fetch.
  EXPECT_EQ(available->total, offered.files[0].bytes.size() + offered.files[1].bytes.size());
  auto pending = pending_update_copy(*f.updater).value();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->files[0].path, "velmora-launcher");
  // Nothing was written by the check.
  EXPECT_FALSE(std::filesystem::exists(f.data / "updates"));

  // Back to the running version: "checking" reset the offer.
  f.fake.publish(release("1.0.1", 2026102605));
  auto again = f.check().value();
  EXPECT_EQ(again.status, "current");
  EXPECT_FALSE(again.version);
  EXPECT_EQ(again.total, 0u);
  EXPECT_FALSE(pending_update_copy(*f.updater).value());
}

TEST(UpdateCheck, RefusedManifests) {
  UpdateFixture f;
  // The Location names a path that the end of the test counts requests for, so a client that
  // followed the redirect would be noticed.
  auto redirect = FakeReply::text("", 302);
  redirect.headers = {{"Location", "https://files.velmora-updates.test/elsewhere.json"}};
  const std::string good = update_manifest_json(release());
  // Spaces after a JSON document are legal, so the padding changes the length and not the meaning.
  // With the limit met exactly the manifest must still be accepted, and one more space must tip it
  // over. The subtraction needs a manifest shorter than 2,000,000 bytes, or it would wrap.
  std::string padded = good + std::string(2'000'000 - good.size(), ' ');
  struct Case {
    const char* what;
    FakeReply reply;
    std::string answer;
  };
  auto dup = good;
  // Position 1 is just behind the opening brace, so the manifest gets a second "build" key ahead
  // of its own.
  dup.insert(1, R"("build":1,)");
  auto fractional = good;
  // The 7 replaced characters are "size": with its quotes and colon. The original number becomes
  // the value of "x", which keeps the JSON well formed while the first size reads 1.0, a fraction
  // in form though whole in value.
  fractional.replace(fractional.find("\"size\":"), 7, "\"size\":1.0,\"x\":");
  const Case cases[] = {
      {"exactly 2,000,000 bytes", FakeReply::json(padded), "available"},
      {"one byte more", FakeReply::json(padded + " "), "Update manifest is too large."},
      {"one byte more, chunked", [&] {
         // A chunked reply announces no length, so the limit has to hold against the bytes as they
         // arrive and not just against a header.
         auto r = FakeReply::json(padded + " ");
         r.chunked = true;
         return r;
       }(), "Update manifest is too large."},
      {"a redirect", redirect, "Update service returned HTTP 302."},
      {"not found", FakeReply::text("gone", 404), "Update service returned HTTP 404."},
      {"duplicate key", FakeReply::json(dup), "Invalid update manifest."},
      {"size 1.0", FakeReply::json(fractional), "Invalid update manifest."},
      {"trailing bytes", FakeReply::json(good + "x"), "Invalid update manifest."},
      {"short body", [&] {
         auto r = FakeReply::json(good);
         r.declared_length = good.size() + 10;
         return r;
       }(), "Update check interrupted."},
      {"downgrade", FakeReply::json(update_manifest_json(release("1.0.0", 9'999'999'999))), "current"},
      {"same version without a higher build", FakeReply::json(update_manifest_json(release("1.0.1", 2026102605))),
       "current"},
      {"pre-release on stable", FakeReply::json(update_manifest_json(release("1.1.0-rc.1"))),
       "Preview builds are not offered on the stable channel."},
      {"http file", FakeReply::json([&] {
         // Replaces the five letters of "https" in the first file URL, leaving the rest of the
         // manifest valid, so the refusal can come from nothing but the scheme.
         auto text = good;
         text.replace(text.find("https://files"), 5, "http");
         return text;
       }()), "Updates require HTTPS URLs without embedded credentials."},
  };
  // One fixture serves every case, so each check also has to replace whatever state the case
  // before it left behind.
  for (const auto& c : cases) {
    f.fake.publish_manifest("stable", c.reply);
    auto answer = f.check();
    EXPECT_EQ(answer_of(answer), c.answer) << c.what;
    auto state = update_state_snapshot(*f.updater);
    if (!answer) {
      // A refusal must show up in the shared state with the same text as in the returned error,
      // since the state can be read without the result.
      EXPECT_EQ(state.status, "error") << c.what;
      EXPECT_EQ(state.message, c.answer) << c.what;
    }
  }
  EXPECT_EQ(f.fake.https().count("GET", kUpdateFileHost, "/elsewhere.json"), 0u);
  EXPECT_EQ(f.fake.file_requests(), 0u);
}

TEST(UpdateCheck, MarkersOfAnEarlierInstallationStopTheOffer) {
  UpdateFixture f;
  auto offered = release("1.0.2", 5);
  f.fake.publish(offered);
  // The marker is empty, so its presence alone has to stop the offer.
  write_file(f.stage(offered) / "install-pending.txt", "");
  auto answer = f.check();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, kPreviousInstallFailed);
  // Pins the length of the text in bytes, so an edit to the message has to be made here too.
  EXPECT_EQ(answer.error().message.size(), 220u);
  EXPECT_FALSE(pending_update_copy(*f.updater).value());
  // Another build names another folder.
  f.fake.publish(release("1.0.2", 6));
  EXPECT_EQ(answer_of(f.check()), "available");
  // A folder in the marker's place counts as well.
  std::filesystem::create_directories(f.stage(release("1.0.2", 6)) / "install-error.txt");
  // The folder is made for build 6, the release still published, so the check that succeeded a
  // moment ago now refuses.
  EXPECT_EQ(answer_of(f.check()), std::string(kPreviousInstallFailed));
}

TEST(UpdateCheck, ChannelSettings) {
  UpdateFixture f;
  // A channel without an address is a successful answer with its own status, not an error, and it
  // must be reached without any request.
  write_file(f.app / "launcher-update.json", R"({"channels":{}})");
  auto state = f.check();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, "unconfigured");
  EXPECT_FALSE(state->configured);
  EXPECT_TRUE(f.fake.https().requests().empty());

  write_file(f.app / "launcher-update.json",
             R"({"channels":{"beta":"https://updates.velmora.eu/launcher/updates/beta.json"}})");
  // The same updater sees the new file, so settings have to be read again at a check and not kept
  // from the first one.
  f.set_channel("beta");
  f.fake.publish(release("1.0.3", 0, "beta"));
  EXPECT_EQ(answer_of(f.check()), "available");

  // An unreadable settings file fails the check of that channel, and the state says which.
  f.set_channel("preview");
  write_file(f.app / "launcher-update.json", "{");
  EXPECT_EQ(answer_of(f.check()), "Invalid update settings.");
  EXPECT_EQ(update_state_snapshot(*f.updater).channel, "preview");
  EXPECT_EQ(update_state_snapshot(*f.updater).status, "error");
}

TEST(UpdateCheck, ChannelChangedWhileTheManifestArrives) {
  UpdateFixture f;
  const std::string body = update_manifest_json(release());
  // The handler switches the channel after the check has sent its request and before it has the
  // answer. The manifest itself is valid, so the refusal comes from the switch.
  f.fake.https().on("GET", "api.velmora.eu", "/launcher/updates/stable.json", [&](const FakeRequest&) {
    f.set_channel("preview");
    return FakeReply::json(body);
  });
  EXPECT_EQ(answer_of(f.check()), "The update channel changed. Check for updates again.");
  EXPECT_EQ(update_state_snapshot(*f.updater).status, "error");
}

TEST(UpdateCheck, OneOperationAtATimeAndOffline) {
  UpdateFixture f;
  auto slow = FakeReply::json(update_manifest_json(release()));
  // Half a second keeps the first check in flight long enough for the two calls below to meet it.
  slow.delay = std::chrono::milliseconds(500);
  f.fake.publish_manifest("stable", slow);
  Result<UpdateState> first = error_from_message("");
  // The main thread waits for the busy flag before it goes on, or its own check could win the race
  // and be the one that runs. It reads the result after join, so the two threads do not touch it
  // at once.
  std::thread running([&] { first = f.check(); });
  while (!f.updater->busy.load()) std::this_thread::yield();
  const auto before = update_state_snapshot(*f.updater);
  EXPECT_EQ(answer_of(f.check()), "An update operation is already running.");
  EXPECT_EQ(answer_of(f.download()), "An update operation is already running.");
  running.join();
  EXPECT_EQ(answer_of(first), "available");
  // The refused calls and the end of the first check must not move the revision backwards.
  EXPECT_GE(update_state_snapshot(*f.updater).revision, before.revision);

  // With the service stopped the request gets no HTTP answer, which has a text of its own, unlike
  // the HTTP status errors.
  f.fake.https().stop();
  EXPECT_EQ(answer_of(f.check()), "Update service is unavailable.");
}

TEST(UpdateCheck, LauncherPathUnavailable) {
  UpdateFixture f;
  // The inner error "none" must not reach the caller; the check answers with its own text.
  f.updater->identity.executable = [] { return Result<std::filesystem::path>(error_from_message("none")); };
  EXPECT_EQ(answer_of(f.check()), "Launcher folder is unavailable.");
}

}  // namespace
}  // namespace velmora
