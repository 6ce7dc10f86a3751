/*
 * Checks the batch download of runtime files: verifying, reusing, limiting connections, reporting
 * progress and cleaning up after a failure. Fake services hand out generated bodies, and file_for
 * turns a served body into a batch entry with its path, hash and optional size. The fixture's run
 * passes such entries to prepare_runtime_files and collects the progress reports of that one run
 * in events. The tests then compare events, the number of requests and the files on disk. Request
 * counts add up over a test unless they are cleared, so the order of the runs within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/runtime_downloads.h"
#include "support/runtime_fakes.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;
using test::RuntimeService;

constexpr const char* kHost = "resources.download.minecraft.net";

// Every file below `root`, relative, sorted, with its content.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) out.emplace_back(fs::relative(entry.path(), root).string(), test::read_file(entry.path()));
  // Directory iteration has no fixed order, so two snapshots of the same files could differ
  // without the sort.
  std::sort(out.begin(), out.end());
  return out;
}

class RuntimeBatch : public ::testing::Test {
 protected:
  // Clears the events first, so they describe the latest run alone. The mutex is held until the
  // batch ends; the report callback adds to events without taking it and must not start to, or it
  // would wait for a lock that run gives up only afterwards.
  Status run(const std::vector<net::BatchFile>& files, std::uint8_t concurrency = 5) {
    std::lock_guard lock(mutex);
    events.clear();
    return prepare_runtime_files(files, client, report, "inst", concurrency);
  }

  // With sized set to false the entry declares no length, which leaves the hash as the only check
  // on the body.
  net::BatchFile file_for(const test::ServedFile& served, const std::string& name, bool sized = true) {
    return net::BatchFile{dir / "objects" / name, served.url, DigestKind::sha1, served.sha1,
                          sized ? std::optional<std::uint64_t>(served.body.size()) : std::nullopt};
  }

  // Serves `count` generated files of 1 to 40 KB under /o/<n>.
  std::vector<net::BatchFile> serve_many(int count, test::InFlightProbe* probe = nullptr) {
    std::vector<net::BatchFile> files;
    for (int i = 0; i < count; ++i) {
      const std::string path = "/o/" + std::to_string(i);
      // Sizes grow by 197 bytes per file, from 1000 to 40203 for the 200th, and the index seeds
      // the content, so that files differ in both.
      auto body = test::generated_body(1000 + static_cast<size_t>(i) * 197, static_cast<std::uint32_t>(i));
      auto served = fakes.serve(kHost, path, body);
      if (probe) {
        // Registers the path a second time with the same body wrapped by the probe. The later
        // registration is the one that answers, so requests for it are counted while in flight.
        FakeReply reply = FakeReply::text(body);
        fakes.service(RuntimeService::official).on("GET", kHost, path, probe->wrap(reply));
      }
      files.push_back(file_for(served, std::to_string(i) + ".bin"));
    }
    return files;
  }

  // Searches the whole temporary directory for files named *.download, the form a body has before
  // it is verified, so a forgotten one is found beside any target.
  bool staging_left() const {
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      if (entry.path().extension() == ".download") return true;
    return false;
  }

  test::TempDir dir;
  test::RuntimeServiceFakes fakes;
  net::HttpClient client{net::ClientOptions{std::chrono::seconds(20), {}, false, 0, std::nullopt, "VelmoraLauncher/Preview", std::nullopt}};
  std::mutex mutex;
  std::vector<LaunchProgress> events;
  ProgressReport report = [this](const LaunchProgress& p) { events.push_back(p); };
};

TEST_F(RuntimeBatch, DownloadsWithBoundedConnectionsThenReusesEverything) {
  test::InFlightProbe probe(std::chrono::milliseconds(5));
  auto files = serve_many(200, &probe);
  // For 200 files this comes to 4,120,300 bytes, the total that the first and last reports must
  // name.
  std::uint64_t total = 0;
  for (const auto& f : files) total += *f.size;

  ASSERT_TRUE(run(files, 3));
  // The two bounds belong together: at most 3 shows that the limit holds, at least 2 that
  // downloads really overlap.
  EXPECT_LE(probe.peak(), 3);
  EXPECT_GE(probe.peak(), 2);
  EXPECT_EQ(fakes.request_count(), 200u);
  for (int i : {0, 57, 199}) EXPECT_EQ(test::sha1_hex(test::read_file(files[i].path)), files[i].expected);
  EXPECT_FALSE(staging_left());
  // The number of reports in between is left open; only the first and last are fixed.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), (LaunchProgress{"inst", "downloading", "Preparing Minecraft runtime files", 0, total}));
  EXPECT_EQ(events.back(), (LaunchProgress{"inst", "downloading", "Minecraft runtime files verified", total, total}));

  fakes.service(RuntimeService::official).clear_requests();
  ASSERT_TRUE(run(files, 3));
  EXPECT_EQ(fakes.request_count(), 0u);
  // Nothing was transferred, so only the start and end reports remain, and the end still counts
  // the reused bytes as completed.
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(events.back(), (LaunchProgress{"inst", "downloading", "Minecraft runtime files verified", total, total}));
}

TEST_F(RuntimeBatch, OneCorruptedBodyFailsTheBatchAndLeavesNoStagingFile) {
  auto files = serve_many(60);
  auto body = test::generated_body(300'000, 99);
  // One byte is replaced while the hash is that of the intact body. The length stays the same, so
  // only the hash check can notice.
  auto served = fakes.serve(kHost, "/o/bad", FakeReply::text(std::string(body).replace(10, 1, "!")), body);
  // Placed sixth of 61, so that many files are still waiting when it fails and the cancelling
  // shows in the request count.
  files.insert(files.begin() + 5, file_for(served, "bad.bin"));

  auto status = run(files, 4);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "Runtime file integrity check failed.");
  EXPECT_FALSE(fs::exists(dir / "objects" / "bad.bin"));
  EXPECT_FALSE(staging_left());
  EXPECT_LT(fakes.request_count(), files.size());  // the rest was cancelled
}

TEST_F(RuntimeBatch, BadAnswersFailWithTheirTextAndLeaveTheFolderAsItWas) {
  const auto body = test::generated_body(5000, 7);
  const auto sha = test::sha1_hex(body);
  auto with = [&](FakeReply reply) { return reply; };
  FakeReply lying = FakeReply::text(body);
  // Announces 100 bytes more than are sent, so the transfer ends early although the body itself
  // would pass the hash check.
  lying.declared_length = body.size() + 100;
  // The target of the redirect serves the right body. Following it would succeed, so the expected
  // HTTP 302 error shows that redirects are not followed.
  FakeReply moved = FakeReply::text("", 302);
  moved.headers = {{"Location", std::string("https://") + kHost + "/o/good"}};
  fakes.serve(kHost, "/o/good", body);
  // An empty url stands for the usual address /o/x on the accepted host. A body longer than
  // declared is caught by its size, while a shorter one shows up as a hash failure, with or
  // without a declared size.
  struct Case {
    std::string name;
    FakeReply reply;
    std::optional<std::uint64_t> size;
    std::string sha1;
    std::string url;
    std::string error;
  } cases[] = {
      {"wrong hash", with(FakeReply::text(body)), body.size(), test::sha1_hex("other"), "", "Runtime file integrity check failed."},
      {"one byte longer", with(FakeReply::text(body + "x")), body.size(), sha, "", "Runtime file exceeded its declared size."},
      {"one byte shorter", with(FakeReply::text(body.substr(1))), body.size(), sha, "", "Runtime file integrity check failed."},
      {"shorter, no size", with(FakeReply::text(body.substr(1))), std::nullopt, sha, "", "Runtime file integrity check failed."},
      {"lying length", lying, body.size(), sha, "", "Runtime download interrupted."},
      {"redirect", moved, body.size(), sha, "", "Runtime download failed (HTTP 302)."},
      {"not found", FakeReply::text("gone", 404), body.size(), sha, "", "Runtime download failed (HTTP 404)."},
      {"server error", FakeReply::text("", 503), body.size(), sha, "", "Runtime download failed (HTTP 503)."},
      {"port", FakeReply::text(body), body.size(), sha, std::string("https://") + kHost + ":8443/o/x",
       "Runtime downloads must use official Minecraft or loader HTTPS servers."},
      {"plain http", FakeReply::text(body), body.size(), sha, std::string("http://") + kHost + "/o/x",
       "Runtime downloads must use official Minecraft or loader HTTPS servers."},
      {"foreign host", FakeReply::text(body), body.size(), sha, "https://example.com/o/x",
       "Runtime downloads must use official Minecraft or loader HTTPS servers."},
      {"short hash", FakeReply::text(body), body.size(), sha.substr(1), "", "Runtime file has no valid SHA1 integrity hash."},
      {"hash not hex", FakeReply::text(body), body.size(), "g" + sha.substr(1), "", "Runtime file has no valid SHA1 integrity hash."},
  };
  // Its content matches none of the hashes, so it is not reused and each case gets as far as its
  // own error; a failed download must not replace it.
  test::write_file(dir / "objects" / "x.bin", "old content");
  const auto before = snapshot(dir.path());
  for (auto& c : cases) {
    fakes.service(RuntimeService::official).on("GET", kHost, "/o/x", c.reply);
    net::BatchFile file{dir / "objects" / "x.bin", c.url.empty() ? std::string("https://") + kHost + "/o/x" : c.url,
                        DigestKind::sha1, c.sha1, c.size};
    auto status = run({file});
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().message, c.error) << c.name;
    // Comparing the whole directory covers the old file's content as well as leftover staging
    // files.
    EXPECT_EQ(snapshot(dir.path()), before) << c.name;
  }
}

TEST_F(RuntimeBatch, ReuseNeedsBothLengthAndHashAndDuplicatesDownloadOnce) {
  auto body = test::generated_body(2000, 3);
  auto served = fakes.serve(kHost, "/o/a", body);
  auto file = file_for(served, "a.bin");
  file.expected = std::string(served.sha1);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : file.expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  test::write_file(file.path, body);
  ASSERT_TRUE(run({file}));
  EXPECT_EQ(fakes.request_count(), 0u) << "an upper-case hash matches";

  auto wrong_size = file;
  wrong_size.size = body.size() + 1;  // right hash, other declared length: fetched again (and refused)
  EXPECT_EQ(run({wrong_size}).error().message, "Runtime file integrity check failed.");
  // Counts from the start of the test: the reuse above added nothing, and this is the first real
  // request.
  EXPECT_EQ(fakes.request_count(), 1u);

  test::write_file(file.path, std::string(body.size(), 'z'));  // right length, wrong hash
  auto other = file;
  // This address is never served. Both entries name the same path, so the first one is fetched and
  // the second must not cause a request; trying it would fail the batch.
  other.url = std::string("https://") + kHost + "/o/never";
  ASSERT_TRUE(run({file, other}));
  EXPECT_EQ(test::read_file(file.path), body);
  EXPECT_EQ(fakes.request_count(), 2u);
}

TEST_F(RuntimeBatch, TotalsFollowTheDeclaredSizes) {
  // An empty batch still reports its start and end, with a total of 0, which is different from the
  // missing total below.
  ASSERT_TRUE(run({}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (LaunchProgress{"inst", "downloading", "Preparing Minecraft runtime files", 0, 0}));
  EXPECT_EQ(events[1], (LaunchProgress{"inst", "downloading", "Minecraft runtime files verified", 0, 0}));

  auto big = test::generated_body(1'300'000, 11);
  auto small = fakes.serve(kHost, "/o/s", "tiny");
  auto served = fakes.serve(kHost, "/o/big", big);
  // One entry without a size is enough to drop the total for the whole batch. The concurrency of 0
  // must still let the batch finish instead of leaving it without a connection.
  ASSERT_TRUE(run({file_for(small, "s.bin"), file_for(served, "big.bin", false)}, 0));
  // Start, two reports for the 1.3 MB body (every 512 KiB), end; no total anywhere.
  ASSERT_EQ(events.size(), 4u);
  for (const auto& e : events) EXPECT_FALSE(e.total.has_value());
  EXPECT_EQ(events[1].message, "Downloading Minecraft runtime");
  // The 4 is the length of "tiny": completed bytes include both files even when no total is known.
  EXPECT_EQ(events.back().completed, big.size() + 4);
}

}  // namespace
}  // namespace velmora
