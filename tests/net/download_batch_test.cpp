#include "net/download_batch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/https_fake.h"
#include "support/runtime_fakes.h"
#include "support/temp_dir.h"
#include "util/hashing.h"

namespace velmora::net {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;
using test::HttpsFake;

constexpr const char* kHost = "cdn.modrinth.com";

// A caller's rules: only kHost, ".part" staging files, texts of its own.
BatchRules content_rules() {
  BatchRules rules;
  rules.url_rule = [](std::string_view url) -> Result<std::string> {
    if (!url.starts_with(std::string("https://") + kHost + "/")) return error_from_message("Foreign host.");
    return std::string(url);
  };
  rules.staging_suffix = ".part";
  rules.unsized_limit = 10'000;
  rules.texts = BatchTexts{"Failed.", "HTTP failed", "Interrupted.", "Missing.", "Unreadable.", "No size.", "No digest.",
                           "No folder.", "Bad name.", "No staging.", "Too large.", "Unsaved.", "Mismatch.", "Not installed.", "", ""};
  return rules;
}

// Where downloaded files are verified: by a worker that reads them back (cores to spare), or by
// the transfer thread as the bytes arrive (every core taken). Every behaviour holds in both.
enum class VerifiedBy { worker, transfer_thread };

void PrintTo(VerifiedBy by, std::ostream* out) { *out << (by == VerifiedBy::worker ? "worker" : "transfer thread"); }

class DownloadBatch : public ::testing::TestWithParam<VerifiedBy> {
 protected:
  void SetUp() override {
    const double idle = GetParam() == VerifiedBy::worker ? 8.0 : 0.0;
    set_idle_core_probe([idle] { return std::optional<double>(idle); });
  }
  void TearDown() override { set_idle_core_probe({}); }

  Status run(const std::vector<BatchFile>& files) {
    counts.clear();
    return download_batch(files, client, rules, [this](const BatchCounts& c) { counts.push_back(c); }, 4);
  }

  BatchFile serve(const std::string& name, const std::string& body, DigestKind kind, bool sized = true) {
    fake.on("GET", kHost, "/d/" + name, FakeReply::text(body));
    return BatchFile{dir / "mods" / name, std::string("https://") + kHost + "/d/" + name, kind, digest_hex(kind, body),
                     sized ? std::optional<std::uint64_t>(body.size()) : std::nullopt};
  }

  test::TempDir dir;
  HttpsFake fake{{kHost}};
  HttpClient client{ClientOptions{std::chrono::seconds(20), {}, false, 0, std::nullopt, "VelmoraLauncher/Preview", std::nullopt}};
  BatchRules rules = content_rules();
  std::vector<BatchCounts> counts;
};

TEST_P(DownloadBatch, EachFileIsCheckedWithItsOwnDigestKindAndReusedOnceIntact) {
  const auto a = test::generated_body(3000, 1), b = test::generated_body(4000, 2), c = test::generated_body(700'000, 3);
  std::vector<BatchFile> files = {serve("a.jar", a, DigestKind::sha512), serve("b.zip", b, DigestKind::sha256),
                                  serve("c.jar", c, DigestKind::sha1)};
  ASSERT_TRUE(run(files));
  EXPECT_EQ(test::read_file(dir / "mods" / "a.jar"), a);
  EXPECT_EQ(test::read_file(dir / "mods" / "b.zip"), b);
  EXPECT_EQ(test::read_file(dir / "mods" / "c.jar"), c);
  const std::uint64_t total = a.size() + b.size() + c.size();
  ASSERT_EQ(counts.size(), 3u);  // start, one step inside the 700 KB file, end
  EXPECT_EQ(counts.front().stage, BatchCounts::started);
  EXPECT_EQ(counts[1].stage, BatchCounts::downloading);
  EXPECT_EQ(counts.back().stage, BatchCounts::finished);
  EXPECT_EQ(counts.back().completed, total);
  EXPECT_EQ(counts.back().total, total);

  fake.clear_requests();
  ASSERT_TRUE(run(files));
  EXPECT_TRUE(fake.requests().empty());
}

TEST_P(DownloadBatch, RefusalsUseTheCallersRulesAndTexts) {
  const auto body = test::generated_body(5000, 9);
  auto good = serve("x.jar", body, DigestKind::sha512);
  auto wrong_kind = good;
  wrong_kind.digest = DigestKind::sha1;  // a SHA-512 digest is not a SHA-1 digest
  auto other_digest = good;
  other_digest.expected = digest_hex(DigestKind::sha512, "other");
  auto foreign = good;
  foreign.url = "https://example.com/d/x.jar";
  auto unsized = serve("big.jar", test::generated_body(10'001, 4), DigestKind::sha512, false);
  fake.on("GET", kHost, "/d/gone.jar", FakeReply::text("", 404));
  auto gone = good;
  gone.url = std::string("https://") + kHost + "/d/gone.jar";
  struct Case {
    const char* name;
    BatchFile file;
    std::string error;
  } cases[] = {
      {"digest of another kind", wrong_kind, "No digest."},
      {"other digest", other_digest, "Mismatch."},
      {"host rule", foreign, "Foreign host."},
      {"unsized limit", unsized, "Too large."},
      {"status", gone, "HTTP failed (HTTP 404)."},
  };
  for (const auto& c : cases) {
    auto status = run({c.file});
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().message, c.error) << c.name;
    EXPECT_FALSE(fs::exists(c.file.path)) << c.name;
    EXPECT_FALSE(fs::exists(dir / "mods" / (c.file.path.filename().string() + ".part"))) << c.name;
  }
}

// One target listed more than once, its path written in different ways, is fetched once and
// counted once; paths that only look alike stay apart.
TEST_P(DownloadBatch, ATargetListedTwiceIsFetchedOnce) {
  const auto a = test::generated_body(3000, 5), b = test::generated_body(2000, 6);
  const BatchFile one = serve("a.jar", a, DigestKind::sha1);
  const BatchFile other = serve("b.jar", b, DigestKind::sha1);
  auto spelled = [&](const std::string& path) {
    BatchFile copy = one;
    copy.path = path;
    return copy;
  };
  const std::string root = dir.path().string();
  const std::vector<BatchFile> files = {one, spelled(root + "/mods//a.jar"), spelled("/" + root + "/mods/a.jar"),
                                        spelled(root + "//mods///a.jar"), other};
  ASSERT_TRUE(run(files));
  EXPECT_EQ(fake.requests().size(), 2u);
  EXPECT_EQ(counts.front().total, a.size() + b.size());
  EXPECT_EQ(counts.back().completed, a.size() + b.size());

  // "mods/./a.jar" names the same file but is another path: it is checked on its own (and reused).
  fake.clear_requests();
  ASSERT_TRUE(run({one, spelled(root + "/mods/./a.jar")}));
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(counts.front().total, 2 * a.size());
}

// A verified file that cannot be renamed over its target (a folder holds its place) fails the
// batch with the caller's text; its staging file is gone and the folder is left as it was.
TEST_P(DownloadBatch, AFailedRenameOfAVerifiedFileFailsTheBatch) {
  const auto body = test::generated_body(5000, 5);
  const BatchFile file = serve("taken.jar", body, DigestKind::sha512);
  test::write_file(file.path / "inside.txt", "keep");
  auto status = run({file, serve("other.jar", body, DigestKind::sha512)});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "Not installed.");
  EXPECT_EQ(test::read_file(file.path / "inside.txt"), "keep");
  EXPECT_FALSE(fs::exists(dir / "mods" / "taken.jar.part"));
  EXPECT_FALSE(fs::exists(dir / "mods" / "other.jar.part"));
}

// Many files at once, verified beside the transfers: all land intact; with one wrong digest among
// them the batch fails with it, leaves no staging file behind, and every target it did place is
// whole.
TEST_P(DownloadBatch, AWrongDigestAmongManyFilesStopsTheBatchAndLeavesNoStagingFile) {
  std::vector<BatchFile> files;
  std::vector<std::string> bodies;
  std::uint64_t total = 0;
  for (int i = 0; i < 40; ++i) {
    bodies.push_back(test::generated_body(1000 + (i % 7) * 90'000, 100 + i));
    files.push_back(serve("f" + std::to_string(i) + ".jar", bodies.back(), i % 2 ? DigestKind::sha256 : DigestKind::sha1));
    total += bodies.back().size();
  }
  ASSERT_TRUE(run(files));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(test::read_file(files[i].path), bodies[i]) << i;
  EXPECT_EQ(counts.back().completed, total);

  fs::remove_all(dir / "mods");
  files[12].expected = digest_hex(files[12].digest, "other");
  auto status = run(files);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "Mismatch.");
  EXPECT_FALSE(fs::exists(files[12].path));
  for (const auto& entry : fs::directory_iterator(dir / "mods")) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    const auto at = std::stoi(entry.path().stem().string().substr(1));
    EXPECT_EQ(test::read_file(entry.path()), bodies[at]) << entry.path();
  }
}

// A link or a named pipe planted at a staging name: the batch refuses it at once, writes nothing
// through the link and does not wait for a reader of the pipe.
TEST_P(DownloadBatch, LinkOrPipeAtTheStagingNameIsRefused) {
  const auto body = test::generated_body(5000, 7);
  test::write_file(dir / "outside" / "victim.txt", "keep");
  fs::create_directories(dir / "mods");
  fs::create_symlink(dir / "outside" / "victim.txt", dir / "mods" / "linked.jar.part");
  fs::create_symlink(dir / "outside" / "absent.txt", dir / "mods" / "dangling.jar.part");
  ASSERT_EQ(::mkfifo((dir / "mods" / "piped.jar.part").c_str(), 0600), 0);

  for (const std::string name : {"linked.jar", "dangling.jar", "piped.jar"}) {
    const BatchFile file = serve(name, body, DigestKind::sha512);
    std::packaged_task<Status()> task([&] { return run({file}); });
    auto outcome = task.get_future();
    std::thread runner(std::move(task));
    if (outcome.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      // Free the stuck writer so the test can end, then fail.
      const int reader = ::open((dir / "mods" / "piped.jar.part").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      runner.join();
      if (reader >= 0) ::close(reader);
      FAIL() << name << ": the download waited on its staging file";
    }
    runner.join();
    const Status status = outcome.get();
    ASSERT_FALSE(status) << name;
    EXPECT_EQ(status.error().message, "No staging.") << name;
    EXPECT_FALSE(fs::exists(file.path)) << name;
  }
  EXPECT_EQ(test::read_file(dir / "outside" / "victim.txt"), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "outside" / "absent.txt")));
  EXPECT_TRUE(fs::is_symlink(dir / "mods" / "linked.jar.part"));
  EXPECT_TRUE(fs::is_fifo(dir / "mods" / "piped.jar.part"));
}

INSTANTIATE_TEST_SUITE_P(Verified, DownloadBatch, ::testing::Values(VerifiedBy::worker, VerifiedBy::transfer_thread),
                         [](const auto& info) {
                           return std::string(info.param == VerifiedBy::worker ? "ByWorker" : "ByTransferThread");
                         });

TEST(StagingPath, AppendsTheSuffixToTheFileName) {
  EXPECT_EQ(staging_path("/m/a.tar.gz", ".part"), fs::path("/m/a.tar.gz.part"));
  EXPECT_EQ(staging_path("/", ".part"), std::nullopt);
  EXPECT_EQ(staging_path("/m/..", ".part"), std::nullopt);
}

}  // namespace
}  // namespace velmora::net
