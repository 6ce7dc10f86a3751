// The download of an offered update into its stage folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

#include "support/runtime_fakes.h"
#include "update_fixture.h"
#include "util/hashing.h"

namespace velmora {
namespace {

using namespace test;

// Status on success, error text on failure. The unnamed namespace keeps it apart from the function
// of the same name in the other test.
std::string answer_of(const Result<UpdateState>& state) { return state ? state->status : state.error().message; }

// The launcher's own two files come first and the extras after them, so the first extra is
// files[2]. Tests that index the list or count requests depend on that order and number.
UpdateRelease release_with(std::vector<UpdateFakeFile> extra = {}) {
  UpdateRelease r;
  r.files = launcher_update_files(r.version);
  r.files.insert(r.files.end(), extra.begin(), extra.end());
  return r;
}

// While alive, the calling thread and the threads it starts open files only as their modes
// allow, even when the tests run as root, so that a file without permissions is unreadable.
class ModesRespected {
 public:
  // The old sets are read first, because the destructor needs them. Version 3 of the interface
  // splits the capability bits over two structs, and both bits cleared here lie in the first. The
  // effective set alone is lowered; the permitted set stays, which is what allows the destructor
  // to raise the bits again.
  ModesRespected() {
    ::syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ::syscall(SYS_capset, &header_, lowered);
  }
  // Capabilities belong to a thread, so this has to run on the thread that ran the constructor.
  ~ModesRespected() { ::syscall(SYS_capset, &header_, saved_); }
  ModesRespected(const ModesRespected&) = delete;
  ModesRespected& operator=(const ModesRespected&) = delete;

 private:
  // A pid of 0 means the calling thread.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
};

// While alive, no file of the process may grow past `bytes`: a write beyond that fails with
// EFBIG, as it does on a full disk, also for root. The signal such a write raises is ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // The signal is silenced before the limit drops, since the default action of SIGXFSZ ends the
    // process. In the other order a write in between could kill the test run.
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    // The soft limit alone is lowered. An unprivileged process cannot raise a hard limit again, so
    // lowering that too would leave the destructor unable to undo it.
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    // Undone in reverse, so the signal is still ignored for as long as the low limit holds.
    std::signal(SIGXFSZ, previous_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_signal_)(int) = SIG_DFL;
};

// A clock that moves a second on every reading, so that no progress is held back and every
// change of the state arrives as an event.
class SecondPerReading final : public platform::Clock {
 public:
  std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point monotonic_now() const override {
    // The first reading is 1 s, the second 2 s, and so on. The counter is mutable because the
    // method is const, and atomic because several download threads may read the clock at once.
    return std::chrono::steady_clock::time_point(std::chrono::seconds(++readings_));
  }

 private:
  mutable std::atomic<std::int64_t> readings_{0};
};

bool has_partial(const std::filesystem::path& folder) {
  // A folder that does not exist counts as having no partial files; the iterator below would throw
  // on it.
  if (!std::filesystem::exists(folder)) return false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().string().ends_with(".partial")) return true;
  }
  return false;
}

TEST(UpdateDownload, StagesEveryFileAndReusesThemOnTheNextRun) {
  UpdateFixture f;
  // Without an offer from an earlier check there is nothing to download, and the call says so.
  EXPECT_EQ(answer_of(f.download()), "Check for updates first.");
  // The extra file is served by another host than the default one, so a release spread over two
  // hosts is covered too.
  auto r = release_with({{"lib/x.so", "library", "", kUpdateOtherHost}});
  f.fake.publish(r);
  ASSERT_EQ(answer_of(f.check()), "available");
  auto state = f.download();
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_EQ(state->status, "ready");
  EXPECT_EQ(state->message, "Update ready. Restart to install.");
  EXPECT_EQ(state->downloaded, state->total);
  for (const auto& file : r.files) EXPECT_EQ(read_file(f.stage(r) / file.path), file.bytes) << file.path;
  EXPECT_EQ(f.fake.file_requests(), 3u);
  EXPECT_FALSE(has_partial(f.stage(r)));
  {
    // Events can be delivered from other threads, so the list is read under the fixture's lock.
    std::lock_guard lock(f.mutex);
    EXPECT_EQ(f.events.back().status, "ready");
  }

  // Again: nothing requested, ready again with every byte counted.
  f.fake.https().clear_requests();
  auto again = f.download().value();
  EXPECT_EQ(again.status, "ready");
  EXPECT_EQ(again.downloaded, again.total);
  EXPECT_EQ(f.fake.file_requests(), 0u);

  // A staged file changed on disk, or gone, is fetched again.
  write_file(f.stage(r) / "lib/x.so", "librarx");
  std::filesystem::remove(f.stage(r) / "velmora-launcher");
  EXPECT_EQ(answer_of(f.download()), "ready");
  EXPECT_EQ(f.fake.file_requests(), 2u);
  EXPECT_EQ(read_file(f.stage(r) / "lib/x.so"), "library");
}

// Whatever keeps a staged file from passing its check, the next run fetches that file again and
// only that one.
TEST(UpdateDownload, StagedFilesThatFailTheirCheckAreFetchedAgain) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
  };
  const Case cases[] = {
      {"missing", [](const fs::path& p) { fs::remove(p); }},
      {"unreadable", [](const fs::path& p) { fs::permissions(p, fs::perms::none); }},
      {"a folder in its place", [](const fs::path& p) {
         // The folder has content, so a plain remove fails on it and a file cannot be renamed over
         // it. The download has to clear the whole tree before it can put the file there.
         fs::remove(p);
         fs::create_directories(p / "inner");
         write_file(p / "inner" / "left", "left");
       }},
      {"one byte longer", [](const fs::path& p) { write_file(p, read_file(p) + "y"); }},
      {"one byte shorter", [](const fs::path& p) { write_file(p, read_file(p).substr(1)); }},
      {"one byte changed", [](const fs::path& p) { write_file(p, "librarx"); }},
  };
  for (const auto& c : cases) {
    UpdateFixture f;
    auto r = release_with({{"lib/x.so", "library"}});
    f.fake.publish(r);
    ASSERT_EQ(answer_of(f.check()), "available") << c.what;
    ASSERT_EQ(answer_of(f.download()), "ready") << c.what;
    const auto staged = f.stage(r) / "lib/x.so";
    c.damage(staged);
    // The first download's requests are dropped, so the counts after the damage start from zero.
    f.fake.https().clear_requests();
    {
      // Made before the download starts, so that threads it creates inherit the lowered
      // capabilities, and gone before the file is read back below.
      ModesRespected modes;
      // Comparing with a std::string compares the text and not two pointers. The open checks the
      // premise of this case: if the file could still be read, it would pass its check and the
      // case would prove nothing.
      if (c.what == std::string("unreadable")) {
        const int fd = ::open(staged.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        ASSERT_LT(fd, 0) << "the damaged file is still readable";
      }
      auto state = f.download();
      ASSERT_TRUE(state) << c.what << ": " << state.error().message;
      EXPECT_EQ(state->status, "ready") << c.what;
      EXPECT_EQ(state->downloaded, state->total) << c.what;
    }
    // One request in total and one for this path together show that the intact launcher files were
    // reused.
    EXPECT_EQ(f.fake.file_requests(), 1u) << c.what;
    EXPECT_EQ(f.fake.https().count("GET", kUpdateFileHost, "/files/1.0.2/lib/x.so"), 1u) << c.what;
    EXPECT_EQ(read_file(staged), "library") << c.what;
    EXPECT_FALSE(has_partial(f.stage(r))) << c.what;
  }
}

// Progress moves once per file in place, by that file's size, whether it was fetched or found
// intact; the bytes of a file still arriving are not counted.
TEST(UpdateDownload, ProgressCountsFinishedFiles) {
  // Declared before the fixture that uses it, so it is destroyed after it.
  SecondPerReading clock;
  UpdateFixture f("1.0.1", 2026102605, clock);
  // Three downloads for four files, so files can finish at the same time and in any order. That is
  // why the test compares sorted steps with sorted sizes.
  f.set_concurrency(3);
  auto r = release_with({{"lib/x.so", "library"}, {"big.bin", generated_body(1'600'000, 3)}});
  f.fake.publish(r);
  ASSERT_EQ(answer_of(f.check()), "available");
  std::vector<std::uint64_t> sizes;
  for (const auto& file : r.files) sizes.push_back(file.bytes.size());
  std::sort(sizes.begin(), sizes.end());

  // The steps of `downloaded` between the "downloading" event and the end of the run.
  auto steps_of_run = [&] {
    // Remembers how many events exist already, so that each call looks at the events of its own
    // run and not at those of the check or of an earlier run.
    std::size_t first = 0;
    {
      std::lock_guard lock(f.mutex);
      first = f.events.size();
    }
    auto state = f.download();
    EXPECT_TRUE(state) << state.error().message;
    std::vector<UpdateState> events;
    {
      std::lock_guard lock(f.mutex);
      events.assign(f.events.begin() + static_cast<std::ptrdiff_t>(first), f.events.end());
    }
    // Files finished on several threads at once may deliver their events out of order.
    std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.revision < b.revision; });
    std::vector<std::uint64_t> steps;
    EXPECT_FALSE(events.empty());
    // front() and back() below need at least one event; the expectation above has already recorded
    // the failure.
    if (events.empty()) return steps;
    EXPECT_EQ(events.front().status, "downloading");
    EXPECT_EQ(events.front().downloaded, 0u);
    for (std::size_t i = 1; i < events.size(); ++i) {
      EXPECT_EQ(events[i].revision, events[i - 1].revision + 1) << "a change went without its event";
      // A step is the growth since the event before: when "library" finishes, the count moves by
      // 7. The values are unsigned, so a count that went down would wrap to a huge step and match
      // no size. The final "ready" event adds no step, so every byte has to be counted before it.
      if (events[i].status == "downloading") steps.push_back(events[i].downloaded - events[i - 1].downloaded);
    }
    EXPECT_EQ(events.back().status, "ready");
    EXPECT_EQ(events.back().downloaded, events.back().total);
    std::sort(steps.begin(), steps.end());
    return steps;
  };
  EXPECT_EQ(steps_of_run(), sizes) << "fetched";
  // Nothing changed on disk, so no file is fetched, yet the same steps are expected: a file found
  // intact counts like a fetched one.
  EXPECT_EQ(steps_of_run(), sizes) << "found intact";
  // Just the big file fails its check now, so one run mixes a fetched file with found ones.
  write_file(f.stage(r) / "big.bin", "changed");
  EXPECT_EQ(steps_of_run(), sizes) << "some fetched, some found";
}

// The whole request of one file, answer and body, must end within the client's limit, even while
// bytes keep arriving well within the stall limit.
TEST(UpdateDownload, AFileOverTheWholeRequestLimitFails) {
  using namespace std::chrono;
  struct Case {
    const char* what;
    std::function<FakeReply(FakeReply)> fault;
    std::string answer;
  };
  const Case cases[] = {
      {"the body still arriving", [](FakeReply reply) {
         // 25,600 bytes in pieces of 64 are 400 pieces, and 400 gaps of 100 ms make the 40 s. Each
         // gap is short, so the stall limit has no reason to step in.
         reply.gap = milliseconds(100);  // 40 s for the whole body
         return reply;
       }, "Update download interrupted."},
      {"no answer yet", [](FakeReply reply) {
         // The delay holds back the answer itself, so the request ends before any status is known.
         // That gives "unavailable", while a body cut off midway gives "interrupted".
         reply.delay = seconds(60);
         return reply;
       }, "Update download unavailable."},
  };
  for (const auto& c : cases) {
    UpdateFixture f;
    // Lowered from its normal value so the test takes seconds; the stall limit is checked to be
    // untouched, which leaves this limit as the one under test.
    f.updater->request_limit = seconds(2);
    ASSERT_EQ(f.updater->stall_limit, kUpdateStallLimit);
    auto r = release_with({{"data/slow.bin", generated_body(64 * 400, 5), "", kUpdateFileHost, c.fault}});
    f.fake.publish(r);
    ASSERT_EQ(answer_of(f.check()), "available") << c.what;
    const auto start = steady_clock::now();
    EXPECT_EQ(answer_of(f.download()), c.answer) << c.what;
    const auto took = steady_clock::now() - start;
    EXPECT_GE(took, f.updater->request_limit) << c.what;
    // Well below the 40 s and 60 s the replies would need, so the download was cut off and did not
    // wait for the end. The lower bound above shows it did not give up early either.
    EXPECT_LT(took, seconds(30)) << c.what;
    const auto state = update_state_snapshot(*f.updater);
    EXPECT_EQ(state.status, "error") << c.what;
    EXPECT_EQ(state.message, c.answer) << c.what;
    EXPECT_FALSE(std::filesystem::exists(f.stage(r) / "data/slow.bin")) << c.what;
    EXPECT_FALSE(has_partial(f.stage(r))) << c.what;
  }
}

TEST(UpdateDownload, FaultyFiles) {
  // Ten bytes; the faults below change the reply, while the manifest goes on describing these ten.
  const std::string body = "0123456789";
  struct Case {
    const char* what;
    std::function<FakeReply(FakeReply)> fault;
    std::string answer;
  };
  const Case cases[] = {
      {"not found", [](FakeReply r) { r.status = 404; return r; }, "Update download returned HTTP 404."},
      {"redirect", [](FakeReply r) {
         r.status = 302;
         r.headers = {{"Location", "https://mirror.velmora-updates.test/x"}};
         return r;
       }, "Update download returned HTTP 302."},
      {"announces one byte more", [](FakeReply r) {
         // Announces 11 bytes where the manifest says 10, so the answer is refused on its length.
         r.declared_length = r.body.size() + 1;
         return r;
       }, "Update download size does not match its manifest."},
      {"one byte more, no length", [](FakeReply r) {
         // Chunked, so no length gives the surplus away: the eleventh byte is what exceeds the
         // manifest's size.
         r.body += "x";
         r.chunked = true;
         return r;
       }, "Update download is larger than expected."},
      {"one byte short, no length", [](FakeReply r) {
         // The chunked body ends properly after 9 bytes. The transfer looks complete, so it is
         // left to the verification to notice.
         r.body.pop_back();
         r.chunked = true;
         return r;
       }, "Update verification failed."},
      {"breaks off with a length", [](FakeReply r) {
         // The length is taken before the byte is dropped: 10 announced, 9 sent. Swapping the two
         // lines would announce 9 and test a wrong size instead of a broken transfer.
         r.declared_length = r.body.size();
         r.body.pop_back();
         return r;
       }, "Update download interrupted."},
      {"other bytes", [](FakeReply r) {
         // The length stays right, so the digest alone can tell.
         r.body[0] = 'x';
         return r;
       }, "Update verification failed."},
  };
  for (const auto& c : cases) {
    UpdateFixture f;
    auto r = release_with({{"data/file.bin", body, "", kUpdateFileHost, c.fault}});
    f.fake.publish(r);
    ASSERT_EQ(answer_of(f.check()), "available") << c.what;
    EXPECT_EQ(answer_of(f.download()), c.answer) << c.what;
    auto state = update_state_snapshot(*f.updater);
    EXPECT_EQ(state.status, "error") << c.what;
    EXPECT_EQ(state.message, c.answer) << c.what;
    // The file must not appear under its final name, or a later run or the installation could take
    // it for a staged one.
    EXPECT_FALSE(std::filesystem::exists(f.stage(r) / "data/file.bin")) << c.what;
    EXPECT_FALSE(has_partial(f.stage(r))) << c.what;
    EXPECT_EQ(f.fake.https().count("GET", kUpdateOtherHost, "/x"), 0u) << c.what;
  }
}

// Each step that puts a file on disk fails the download with its own text; the file is not
// staged and no partial file is left. Bytes are written in pieces of 256 KiB, so a body smaller
// than that is written only once its end has arrived.
TEST(UpdateDownload, DiskFailuresFailTheFileWithTheirText) {
  namespace fs = std::filesystem;
  // A case provokes its failure either by planting something in the stage folder or by limiting
  // the file size; the unused way stays empty.
  struct Case {
    const char* what;
    std::size_t size;
    std::function<void(const fs::path& stage)> prepare;
    std::optional<rlim_t> file_size_limit;
    std::string answer;
  };
  const Case cases[] = {
      {"a file where its folder belongs", 100, [](const fs::path& stage) { write_file(stage / "lib", "a file"); },
       {}, "Unable to create update folder."},
      {"a folder where its partial file belongs", 100,
       [](const fs::path& stage) { fs::create_directories(stage / "lib/x.so.partial"); }, {},
       "Unable to write update file."},
      {"a write while the body arrives", 1'048'576, {}, 65'536, "Unable to save update download."},
      {"the last write after the body", 102'400, {}, 65'536, "Unable to finish update download."},
  };
  for (const auto& c : cases) {
    UpdateFixture f;
    auto r = release_with({{"lib/x.so", generated_body(c.size, 11)}});
    f.fake.publish(r);
    ASSERT_EQ(answer_of(f.check()), "available") << c.what;
    // The check writes nothing, so the folder has to be made here before anything can be planted
    // in it.
    fs::create_directories(f.stage(r));
    // Two cases leave this empty, and calling an empty std::function throws.
    if (c.prepare) c.prepare(f.stage(r));
    {
      // The limit covers every file of the process, so it is set after the preparation and lifted
      // at the end of this block. The guard cannot be copied, so emplace builds it in place.
      std::optional<FileSizeLimit> limit;
      if (c.file_size_limit) limit.emplace(*c.file_size_limit);
      EXPECT_EQ(answer_of(f.download()), c.answer) << c.what;
    }
    const auto state = update_state_snapshot(*f.updater);
    EXPECT_EQ(state.status, "error") << c.what;
    EXPECT_EQ(state.message, c.answer) << c.what;
    // Asks for a regular file and not for mere existence, because the planted folder named
    // x.so.partial may still stand there.
    EXPECT_FALSE(fs::is_regular_file(f.stage(r) / "lib/x.so")) << c.what;
    EXPECT_FALSE(fs::is_regular_file(f.stage(r) / "lib/x.so.partial")) << c.what;
  }
}

// Within the whole-request limit, a file fails only once nothing has arrived for the stall limit,
// however long it takes as a whole.
TEST(UpdateDownload, SlowFilesFinishAndStalledOnesFail) {
  using namespace std::chrono;
  struct Case {
    const char* what;
    std::size_t size;
    milliseconds gap;  // between pieces of 64 bytes
    std::string answer;
  };
  const Case cases[] = {
      {"slow but moving, over three times the limit in all", 768, milliseconds(300), "ready"},
      {"stalled after its first piece", 128, seconds(25), "Update download interrupted."},
  };
  for (const auto& c : cases) {
    UpdateFixture f;
    f.updater->stall_limit = seconds(1);
    const std::string body = generated_body(c.size, 7);
    auto r = release_with({{"data/slow.bin", body, "", kUpdateFileHost, [gap = c.gap](FakeReply reply) {
                              reply.gap = gap;
                              return reply;
                            }}});
    f.fake.publish(r);
    ASSERT_EQ(answer_of(f.check()), "available") << c.what;
    const auto start = steady_clock::now();
    EXPECT_EQ(answer_of(f.download()), c.answer) << c.what;
    const auto took = steady_clock::now() - start;
    if (c.answer == "ready") {
      EXPECT_GE(took, 3 * f.updater->stall_limit) << c.what;
      EXPECT_EQ(read_file(f.stage(r) / "data/slow.bin"), body) << c.what;
    } else {
      // Less than the gap of 25 s, so the failure came from the limit and not from waiting for the
      // second piece.
      EXPECT_LT(took, seconds(20)) << c.what;
      EXPECT_EQ(update_state_snapshot(*f.updater).message, c.answer) << c.what;
      EXPECT_FALSE(std::filesystem::exists(f.stage(r) / "data/slow.bin")) << c.what;
    }
    EXPECT_FALSE(has_partial(f.stage(r))) << c.what;
  }
}

TEST(UpdateDownload, FirstFailureStopsTheRestAndFinishedFilesStay) {
  UpdateFixture f;
  // One download at a time makes the order certain: both launcher files, then "b", which fails,
  // then "c", which must not be started.
  f.set_concurrency(1);
  auto r = release_with({{"b", "bbbb", "", kUpdateFileHost, [](FakeReply reply) {
                            reply.status = 500;
                            return reply;
                          }},
                         {"c", "cccc"}});
  f.fake.publish(r);
  ASSERT_EQ(answer_of(f.check()), "available");
  EXPECT_EQ(answer_of(f.download()), "Update download returned HTTP 500.");
  EXPECT_TRUE(std::filesystem::exists(f.stage(r) / "velmora-launcher"));
  EXPECT_FALSE(std::filesystem::exists(f.stage(r) / "c"));

  // Index 2 is "b", behind the two launcher files. Publishing again without the fault lets the
  // next run succeed.
  r.files[2].fault = {};
  f.fake.publish(r);
  f.fake.https().clear_requests();
  EXPECT_EQ(answer_of(f.download()), "ready");
  // "b" and "c" are fetched; the launcher files finished before the failure and are reused without
  // a request.
  EXPECT_EQ(f.fake.file_requests(), 2u);
}

TEST(UpdateDownload, AtMostTheDownloadLimitAtOnce) {
  UpdateFixture f;
  f.set_concurrency(2);
  // The number of requests being answered now, and the highest number seen so far.
  std::atomic<int> running{0}, most{0};
  UpdateRelease r = release_with();
  // With the two launcher files this makes eight, four times the limit, so there is always enough
  // waiting to break it.
  for (int i = 0; i < 6; ++i) r.files.push_back({"f" + std::to_string(i), std::string(100, 'a' + i)});
  f.fake.publish(r);
  for (const auto& file : r.files) {
    // Set after publish, so that these handlers answer in place of the plain replies. The bytes
    // are captured by value, while the counters are shared by reference.
    f.fake.https().on("GET", kUpdateFileHost, "/files/1.0.2/" + file.path, [&, bytes = file.bytes](const FakeRequest&) {
      const int now = ++running;
      int seen = most.load();
      // Raises the maximum without a lock. When another thread changes it first, the exchange
      // fails and loads the new value into `seen`, and the loop ends once that is no smaller than
      // `now`. With now 2 and seen 1 it stores 2.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // Keeps each request open long enough for others to overlap with it; instant answers could
      // hide a broken limit.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      --running;
      return FakeReply::text(bytes);
    });
  }
  ASSERT_EQ(answer_of(f.check()), "available");
  EXPECT_EQ(answer_of(f.download()), "ready");
  EXPECT_LE(most.load(), 2);
  // Shows that the handlers ran at all. Two at once is not demanded, since that depends on timing.
  EXPECT_GE(most.load(), 1);
}

TEST(UpdateDownload, ChannelChangedBeforeOrDuring) {
  UpdateFixture f;
  f.fake.publish(release_with());
  ASSERT_EQ(answer_of(f.check()), "available");
  // The switch comes before the download starts, so the call is refused and the state keeps the
  // offer, still "available".
  f.set_channel("preview");
  EXPECT_EQ(answer_of(f.download()), "The update channel changed. Check for updates again.");
  EXPECT_EQ(update_state_snapshot(*f.updater).status, "available");

  f.set_channel("stable");
  // Here the switch happens during the run, while the launcher is being served. The text is the
  // same, but a download that has begun ends in "error".
  f.fake.https().on("GET", kUpdateFileHost, "/files/1.0.2/velmora-launcher", [&](const FakeRequest&) {
    f.set_channel("preview");
    return FakeReply::text("launcher 1.0.2\n");
  });
  EXPECT_EQ(answer_of(f.download()), "The update channel changed. Check for updates again.");
  EXPECT_EQ(update_state_snapshot(*f.updater).status, "error");
}

TEST(UpdateDownload, LinksInTheStageFolderAreNotFollowed) {
  UpdateFixture f;
  auto r = release_with({{"lib/x.so", "library"}});
  f.fake.publish(r);
  ASSERT_EQ(answer_of(f.check()), "available");
  const auto outside = f.dir / "outside";
  std::filesystem::create_directories(outside);
  write_file(outside / "velmora-launcher", "launcher 1.0.2\n");
  std::filesystem::create_directories(f.stage(r));
  // Writing to lib/x.so through this link would put the file into the outside folder, which is
  // what the check for outside/x.so looks for.
  std::filesystem::create_directory_symlink(outside, f.stage(r) / "lib");
  std::filesystem::create_symlink(outside / "velmora-launcher", f.stage(r) / "velmora-launcher");
  // Links are no reason to fail: the download replaces them with a real folder and a real file.
  EXPECT_EQ(answer_of(f.download()), "ready");
  EXPECT_FALSE(std::filesystem::is_symlink(f.stage(r) / "lib"));
  EXPECT_FALSE(std::filesystem::is_symlink(f.stage(r) / "velmora-launcher"));
  EXPECT_FALSE(std::filesystem::exists(outside / "x.so"));
  EXPECT_EQ(read_file(f.stage(r) / "lib/x.so"), "library");
}

TEST(UpdateDownload, VerifyRefusesLinksAndChangedFiles) {
  TempDir dir;
  // The expected size is 3 and the digest that of "abc", so the files below can miss either one
  // separately.
  const Download file{"a", "", "https://x/a", 3, sha256_hex("abc")};
  write_file(dir / "a", "abc");
  EXPECT_TRUE(verify_update_file(dir / "a", file));
  // The link leads to a file that passes, so following it would succeed. It has to be treated as
  // if no file were there.
  std::filesystem::create_symlink(dir / "a", dir / "link");
  EXPECT_EQ(verify_update_file(dir / "link", file).error().message, "A downloaded update file is missing.");
  EXPECT_EQ(verify_update_file(dir / "none", file).error().message, "A downloaded update file is missing.");
  // Four bytes instead of three are reported as a changed size; "abd" further down keeps the three
  // bytes, so its digest gives it away.
  write_file(dir / "a", "abcd");
  EXPECT_EQ(verify_update_file(dir / "a", file).error().message, "Update size changed. Download again.");
  write_file(dir / "a", "abd");
  EXPECT_EQ(verify_update_file(dir / "a", file).error().message, "Update verification failed. Download again.");
}

TEST(UpdateDownload, VerifyingManyFilesAnswersTheFirstFailureInListOrder) {
  TempDir dir;
  std::vector<Download> files;
  for (int i = 0; i < 40; ++i) {
    // Sizes run from 1000 to 1039 bytes, so file number i has 1000 + i of them.
    const std::string name = "f" + std::to_string(i), body(1000 + i, static_cast<char>('a' + i % 26));
    write_file(dir / name, body);
    files.push_back(Download{name, "", "https://x/" + name, body.size(), sha256_hex(body)});
  }
  EXPECT_TRUE(verify_update_files(dir.path(), files, files.size()));
  write_file(dir / "f30", "changed");                      // a later size failure
  // f21 was 1021 times the letter v, so the size still fits and the content does not.
  write_file(dir / "f21", std::string(1021, 'x'));         // the first failure: its digest
  std::filesystem::remove(dir / "f25");                    // a later missing file
  // Repeated because the answer must not depend on which file happens to be checked first.
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(verify_update_files(dir.path(), files, files.size()).error().message,
              "Update verification failed. Download again.");
  }
  // The last argument is how many files from the front are checked: 21 covers f0 to f20 and stops
  // just short of the changed f21.
  EXPECT_TRUE(verify_update_files(dir.path(), files, 21));  // only the files before it
  // 26 reaches f25, which is gone, but f21 comes earlier in the list and decides the text.
  EXPECT_EQ(verify_update_files(dir.path(), files, 26).error().message, "Update verification failed. Download again.");
}

}  // namespace
}  // namespace velmora
