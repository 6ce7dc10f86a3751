// Crash classification and anonymous crash statistics: the message table, the crash-file rules,
// a real game that runs out of memory, and the statistics posted to a fake Velmora service.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include "game_fixture.h"
#include "instances/crash_analysis.h"
#include "instances/crash_statistics.h"
#include "instances/recent_crashes.h"
#include "core/running_instances.h"
#include "support/https_fake.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using test::read_file;
using test::write_file;

// The signed 32-bit reading of 0xC0000005: 3221225477 - 4294967296 = -1073741819. Exit codes are
// compared as std::int32_t here, so the constant has to be negative.
constexpr std::int32_t kAccessViolation = -1073741819;
// Compared as a prefix in the message table but as the whole message in the fixture tests below,
// so it must match the launcher's text to the last character.
const std::string kUnexpected =
    "Minecraft exited unexpectedly. The exit code alone does not identify the cause. Open this instance's folder and "
    "inspect launcher.log and crash-reports.";
const std::string kGraphics =
    "The graphics driver or native runtime failed. Check the crash report; updating the graphics driver or trying "
    "OpenGL may help.";

// Sets access and modification time to `seconds` before now; a negative value puts them in the
// future. AT_SYMLINK_NOFOLLOW would change a link itself and not its target. A failed ASSERT
// leaves only this helper, and the calling test runs on.
void set_age(const std::filesystem::path& path, int seconds) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The order of the checks is what matters here: several rows match more than one cause, and the
// message shows which one was tried first.
TEST(CrashMessage, FirstMatchingRowWins) {
  struct Case {
    std::optional<std::int32_t> code;
    std::string log;
    std::string starts;
  };
  // An out-of-memory text beats the access violation code, and that code beats a lost graphics
  // device. With exit code 1, the words EXCEPTION_ACCESS_VIOLATION in the log lead to the graphics
  // message instead. The lower-case "outofmemoryerror" matches nothing, so the log search is
  // case-sensitive, and a missing exit code with an empty log falls back to the general message.
  const std::vector<Case> cases = {
      {kAccessViolation, "java.lang.OutOfMemoryError", std::string(kOutOfMemoryMessage)},
      {kAccessViolation, "VK_ERROR_DEVICE_LOST", "A native access violation stopped Minecraft (0xC0000005)."},
      {1, "EXCEPTION_ACCESS_VIOLATION", kGraphics},
      {1, "Incompatible mods found!", "Installed mods are incompatible."},
      {1, "outofmemoryerror", kUnexpected},
      {std::nullopt, "", kUnexpected},
  };
  for (const auto& c : cases) EXPECT_TRUE(crash_message(c.code, c.log).starts_with(c.starts)) << c.log;
}

TEST(CrashFiles, OnlyFreshPlainFilesWithTheTwoNamePatternsCount) {
  test::TempDir dir;
  struct Case {
    std::string name;
    int age;
    bool counts;
  };
  // The age is in seconds: 5 counts, 121 is too old, and -60, a time in the future, is refused as
  // well. The capital C and the .txt ending on an hs_err_pid name show that prefix, case and
  // extension must all fit.
  const std::vector<Case> cases = {
      {"hs_err_pid42.log", 5, true},   {"crash-2026-01-01.txt", 5, true}, {"crash-old.txt", 121, false},
      {"Crash-2026.txt", 5, false},    {"hs_err_pid42.txt", 5, false},    {"crash-future.txt", -60, false},
  };
  for (const auto& c : cases) {
    write_file(dir / c.name, "x");
    // Has to follow the write, which would set the modification time back to now.
    set_age(dir / c.name, c.age);
    EXPECT_EQ(is_recent_crash_file(dir / c.name), c.counts) << c.name;
  }
  // The link's name fits and its target counts by itself, so only being a link can rule it out.
  // The folder below likewise has a fitting name and a fresh time.
  std::filesystem::create_symlink(dir / "hs_err_pid42.log", dir / "crash-link.txt");
  EXPECT_FALSE(is_recent_crash_file(dir / "crash-link.txt"));
  std::filesystem::create_directory(dir / "crash-folder.txt");
  EXPECT_FALSE(is_recent_crash_file(dir / "crash-folder.txt"));

  // Now 30 seconds old, this log loses to the crash report of 5 seconds. The future-dated file,
  // the link and the folder all carry later times than that report and still must not be chosen.
  set_age(dir / "hs_err_pid42.log", 30);
  EXPECT_EQ(newest_crash_report(dir.path()), dir / "crash-2026-01-01.txt");
  EXPECT_EQ(newest_crash_report(dir / "missing"), std::nullopt);
}

TEST(CrashFrames, KeepOnlyAllowedFramesOfBothGrammars) {
  // A Java frame may have a line number of seven digits but not eight, and nothing may follow its
  // closing bracket except the line end, here also \r\n. A native frame may have text after it.
  // Frames from com.example and evil.dll are dropped, and so is the last line, whose source is a
  // path with slashes.
  const std::string text =
      "\tat net.minecraft.client.Main.run(Main.java:1234567)\r\n"
      "\tat net.minecraft.client.Main.run(Main.java:12345678)\n"
      "\tat net.minecraft.client.Main.run(Main.java:12) trailing\n"
      "\tat com.example.Evil.run(Evil.java:1)\n"
      "\tat java.lang.Thread.run(Native Method)\n"
      "# C  [ig9icd64.dll+0x1a2B]\n"
      "# C  [evil.dll+0x1a2b]\n"
      "V  [jvm.dll+0xdeadbeef]  some text\n"
      "at eu.velmora.A.b(/home/user/secret.java:1)\n";
  EXPECT_EQ(extract_crash_frames(text), (std::vector<std::string>{"net.minecraft.client.Main.run(Main.java:1234567)",
                                                                  "java.lang.Thread.run(Native Method)",
                                                                  "ig9icd64.dll+0x1a2B", "jvm.dll+0xdeadbeef"}));
  // Thirty different frames against a limit of 24: the first ones are kept, m0 to m23, and the
  // rest are dropped.
  std::string many;
  for (int i = 0; i < 30; ++i) many += "at java.lang.A.m" + std::to_string(i) + "(A.java:1)\n";
  auto frames = extract_crash_frames(many);
  ASSERT_EQ(frames.size(), 24u);
  EXPECT_EQ(frames.back(), "java.lang.A.m23(A.java:1)");
}

TEST(CrashStatisticsReport, CategoryVersionAndRuntimeFilters) {
  // The category is not derived in the same order as the message: this code and log give the
  // access violation text in the message table above, but here the lost device wins.
  EXPECT_EQ(build_crash_statistics(kAccessViolation, "VK_ERROR_DEVICE_LOST", "1.21.11", "native").category,
            "graphics_device_lost");
  EXPECT_EQ(build_crash_statistics(1, "x EXCEPTION_ACCESS_VIOLATION", "1", "x").category, "native_access_violation");
  EXPECT_EQ(build_crash_statistics(1, "MixinTransformerError", "1", "x").category, "mixin_failure");
  EXPECT_EQ(build_crash_statistics(1, "", "1", "x").category, "unexpected_exit");
  // Only the plain dotted version passes. A snapshot name, an empty string and a run of 25 digits
  // are all sent as "unknown", so free text can't slip into the report through this field.
  for (auto [version, sent] : std::vector<std::pair<std::string, std::string>>{
           {"1.21.11", "1.21.11"}, {"24w14a", "unknown"}, {"", "unknown"}, {std::string(25, '1'), "unknown"}}) {
    EXPECT_EQ(build_crash_statistics(1, "", version, "fabric").minecraftVersion, sent) << version;
  }
  EXPECT_EQ(build_crash_statistics(1, "", "1", "Fabric").runtime, "unknown");
  // Components come out sorted, not in the order of the text, and may be found outside a frame:
  // the second line adds lwjgl and jvm but no entry to the frames.
  auto report = build_crash_statistics(1, "at net.minecraft.A.b(A.java:1)\norg.lwjgl.X jvm.dll", "1.21.11", "fabric");
  EXPECT_EQ(report.components, (std::vector<std::string>{"jvm", "lwjgl", "minecraft"}));
  // Compares the exact text, so key order and the lack of spaces count too. The j delimiter is
  // needed because the frame ends in )" and would close a plain raw string early.
  EXPECT_EQ(write_crash_statistics(report),
            R"j({"schema":1,"build":2026102605,"os":"windows","exitCode":1,"category":"unexpected_exit",)j"
            R"j("components":["jvm","lwjgl","minecraft"],"frames":["net.minecraft.A.b(A.java:1)"],)j"
            R"j("minecraftVersion":"1.21.11","runtime":"fabric"})j");
}

TEST(CrashStatisticsSwitch, ReadsTheFileOnDisk) {
  test::TempDir dir;
  // A missing key leaves the statistics on, but a value that is not a boolean, broken JSON, a
  // top-level array or a missing file turns them off.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"anonymousStatistics":false})", false}, {R"({"theme":"x"})", true},
      {R"({"anonymousStatistics":"true"})", false}, {R"({"anonymousStatistics":true})", true},
      {"{broken", false},                           {"[]", false}};
  for (const auto& [text, enabled] : cases) {
    write_file(dir / "launcher-settings.json", text);
    EXPECT_EQ(crash_statistics_enabled(dir / "launcher-settings.json"), enabled) << text;
  }
  EXPECT_FALSE(crash_statistics_enabled(dir / "missing.json"));
}

class CrashHandlingTest : public test::GameFixture {
 protected:
  // The counter of sent reports outlives a single test, so it goes back to 0 here; otherwise
  // reports counted by an earlier test would use up this one's limit.
  void SetUp() override {
    GameFixture::SetUp();
    crash_reports_sent() = 0;
    fake.on("POST", "api.velmora.eu", "/v1/crash-statistics", test::FakeReply::json("{}"));
  }
  std::size_t posts() const { return fake.count("POST", "api.velmora.eu", "/v1/crash-statistics"); }
  // Goes through the file because analyse_crash is handed the settings path, not a Settings value.
  void set_statistics(bool on) {
    Settings settings = default_settings();
    settings.anonymousStatistics = on;
    write_file(store->settings_path, serialize_settings(settings, json::Layout::pretty));
  }
  // Sends one more report, marked by its exit code, and waits until it arrived: an upload started
  // before it (one that should not have been) has had as long to arrive, however busy the machine.
  void send_a_later_report_and_wait_for_it() {
    // Both lines clear the way for the later report: the calling test may have switched statistics
    // off or already used up the limit of five.
    set_statistics(true);
    crash_reports_sent() = 0;
    analyse_crash("beta", 4242, instance("beta"), store->settings_path, "1.21.11", "native");
    // Looks for the exit code and not for a number of posts, since an unwanted earlier report
    // would raise that number and end the wait too soon.
    ASSERT_TRUE(test::wait_until([&] {
      for (const auto& request : fake.requests())
        if (request.body.find(R"("exitCode":4242)") != std::string::npos) return true;
      return false;
    }));
  }
  test::HttpsFake fake{std::vector<std::string>{"api.velmora.eu"}};
};

TEST_F(CrashHandlingTest, GameThatRunsOutOfMemoryGivesExactlyOneRecord) {
  set_statistics(true);
  auto client = start_native_client(start_of("alpha", "oom"), {});
  ASSERT_TRUE(client.ok()) << client.error().message;
  // The client is entered in the store's list by hand, so that running_instance_ids finds it there
  // and handles its end.
  store->running_clients.lock().value()->push_back(*client);
  ASSERT_TRUE(client->process->wait().ok());

  // The list of records is shared by the tests of this process, so the test compares it before and
  // after instead of expecting one entry.
  const auto before = recent_crash_records();
  // Asked three times on purpose: the ended game must be handled once, and the repeated calls must
  // add no second record.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(running_instance_ids(*store).value().empty());
  const auto after = recent_crash_records();
  // A list already holding kMaxRecentCrashes entries keeps its size when a record is added, hence
  // the min.
  ASSERT_EQ(after.size(), std::min<std::size_t>(before.size() + 1, kMaxRecentCrashes));
  const CrashRecord& record = after.back();
  EXPECT_EQ(record.instanceId, "alpha");
  EXPECT_EQ(record.exitCode, std::optional<std::int32_t>(1));
  EXPECT_EQ(record.message, kOutOfMemoryMessage);

  const std::string file = read_file(instance("alpha") / kLastCrashFile);
  EXPECT_TRUE(file.starts_with("{\n  \"id\": ")) << file;
  EXPECT_FALSE(file.ends_with("\n"));
  auto parsed = json::parse_value(file);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ((*parsed)["message"], std::string(kOutOfMemoryMessage));
  EXPECT_EQ((*parsed)["exitCode"], 1);

  // The JVM's fatal error log carried the whole command line; the token is gone from it once the
  // game's end has been handled.
  const auto fatal_log = instance("alpha") / ("hs_err_pid" + std::to_string(client->process->pid()) + ".log");
  const std::string scrubbed = read_file(fatal_log);
  EXPECT_NE(scrubbed.find("--accessToken <redacted> --width"), std::string::npos) << scrubbed;
  EXPECT_EQ(scrubbed.find(test::kTestToken), std::string::npos) << scrubbed;

  // The upload arrives some time after the crash was handled, so it is waited for. The checks
  // below then hold it to carrying no instance name, no token and no User-Agent header.
  ASSERT_TRUE(test::wait_until([&] { return posts() == 1; }));
  const auto body = fake.requests().back().body;
  EXPECT_NE(body.find(R"("category":"out_of_memory")"), std::string::npos) << body;
  EXPECT_EQ(body.find("alpha"), std::string::npos);
  EXPECT_EQ(body.find(test::kTestToken), std::string::npos) << body;
  EXPECT_EQ(fake.requests().back().header("User-Agent"), std::nullopt);
}

TEST_F(CrashHandlingTest, SixCrashesSendFiveReports) {
  set_statistics(true);
  std::filesystem::create_directories(instance("beta"));
  for (int i = 0; i < 6; ++i)
    analyse_crash("beta", kAccessViolation, instance("beta"), store->settings_path, "1.21.11", "native");
  // The counter can be read at once, while the posts need a wait. It stops at 5 although six
  // crashes were analysed.
  EXPECT_EQ(crash_reports_sent().load(), 5u);
  ASSERT_TRUE(test::wait_until([&] { return posts() == 5; }));
  auto parsed = json::parse_value(read_file(instance("beta") / kLastCrashFile));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ((*parsed)["exitCode"], kAccessViolation);
  send_a_later_report_and_wait_for_it();
  // Five reports plus the later one. Had the sixth crash started an upload too, there would be
  // seven.
  EXPECT_EQ(posts(), 6u);
}

TEST_F(CrashHandlingTest, StatisticsSwitchedOffOnDiskSendNothing) {
  set_statistics(false);
  std::filesystem::create_directories(instance("beta"));
  analyse_crash("beta", 1, instance("beta"), store->settings_path, "1.21.11", "native");
  EXPECT_EQ(crash_reports_sent().load(), 0u);
  // Switching the statistics off stops only the upload; the crash is still recorded locally.
  EXPECT_EQ(recent_crash_records().back().message, kUnexpected);
  send_a_later_report_and_wait_for_it();
  EXPECT_EQ(posts(), 1u);
}

TEST_F(CrashHandlingTest, CrashFilesFeedOnlyTheStatistics) {
  set_statistics(true);
  std::filesystem::create_directories(instance("beta") / "crash-reports");
  // The error name is exactly 16 characters and replaces the first 16, so the log stays 200 KiB
  // long with its only clue at the very start.
  write_file(instance("beta") / "launcher.log", std::string(200 * 1024, 'a').replace(0, 16, "OutOfMemoryError"));
  write_file(instance("beta") / "crash-reports" / "crash-1.txt", "java.lang.OutOfMemoryError");
  analyse_crash("beta", 1, instance("beta"), store->settings_path, "1.21.11", "native");
  // The message stays general although both files name the error, while the posted category below
  // does pick it up.
  EXPECT_EQ(recent_crash_records().back().message, kUnexpected);
  ASSERT_TRUE(test::wait_until([&] { return posts() == 1; }));
  EXPECT_NE(fake.requests().back().body.find(R"("category":"out_of_memory")"), std::string::npos);
}

TEST_F(CrashHandlingTest, CrashRecordIsNotWrittenThroughALink) {
  std::filesystem::create_directories(instance("beta"));
  write_file(dir / "outside.txt", "keep");
  const auto record_file = instance("beta") / kLastCrashFile;
  // The link sits exactly where the record would be written, so following it would overwrite
  // outside.txt. The checks want the target unchanged and the link itself still in place.
  std::filesystem::create_symlink(dir / "outside.txt", record_file);
  analyse_crash("beta", 1, instance("beta"), store->settings_path, "1.21.11", "native");
  EXPECT_EQ(read_file(dir / "outside.txt"), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(record_file));

  // With the link gone, the record is written into the instance's own file.
  std::filesystem::remove(record_file);
  analyse_crash("beta", 1, instance("beta"), store->settings_path, "1.21.11", "native");
  EXPECT_EQ(read_file(dir / "outside.txt"), "keep");
  auto parsed = json::parse_value(read_file(record_file));
  ASSERT_TRUE(parsed.ok()) << read_file(record_file);
  EXPECT_EQ((*parsed)["instanceId"], "beta");
  EXPECT_EQ((*parsed)["exitCode"], 1);
}

TEST(FatalErrorLog, TheAccessTokenIsScrubbedAndLinksAreLeftAlone) {
  test::TempDir dir;
  const std::string token = "eyJ-secret-access-token";
  const std::string log = "Command Line: -cp x Main --accessToken " + token + " --width 854\nagain " + token + "\n";
  write_file(dir / "hs_err_pid4242.log", log);
  write_file(dir / "outside.log", token);
  std::filesystem::create_symlink(dir / "outside.log", dir / "hs_err_pid77.log");
  write_file(dir / "hs_err_pid5.log", "nothing secret\n");

  // The process id selects the file: 4242 has a plain log with the token twice, 77 a link to a
  // file holding the token, and 5 a log without it.
  scrub_fatal_error_log(dir.path(), 4242, token);
  scrub_fatal_error_log(dir.path(), 77, token);
  scrub_fatal_error_log(dir.path(), 5, token);
  scrub_fatal_error_log(dir.path(), 9999, token);  // no log at all

  const std::string scrubbed = read_file(dir / "hs_err_pid4242.log");
  EXPECT_EQ(scrubbed.find(token), std::string::npos);
  // Both occurrences are replaced, not just the one after --accessToken, and the rest of the text
  // stays as it was.
  EXPECT_EQ(scrubbed, "Command Line: -cp x Main --accessToken <redacted> --width 854\nagain <redacted>\n");
  EXPECT_EQ(read_file(dir / "outside.log"), token) << "a link is never written through";
  EXPECT_EQ(read_file(dir / "hs_err_pid5.log"), "nothing secret\n");
}

}  // namespace
}  // namespace velmora
