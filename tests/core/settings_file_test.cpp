#include "core/settings_file.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <fstream>
#include <thread>

#include "core/settings_save.h"
#include "../platform/child_wait.h"
#include "platform/file_lock.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

class SettingsFile : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path path = dir / "launcher-settings.json";

  // Writes `text`, expects loading to fail with `error` (or a text starting with it) and the
  // file to keep its bytes.
  void expect_refused(const std::string& text, const std::string& error, bool prefix_only = false) {
    write_file(path, text);
    auto loaded = load_settings_file(path);
    ASSERT_FALSE(loaded.ok()) << text;
    if (prefix_only) {
      EXPECT_EQ(loaded.error().message.rfind(error, 0), 0u) << loaded.error().message;
    } else {
      EXPECT_EQ(loaded.error().message, error);
    }
    EXPECT_EQ(read_file(path), text);
  }
};

TEST_F(SettingsFile, MissingFileIsCreatedWithDefaults) {
  auto loaded = load_settings_file(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(*loaded, default_settings());
  const std::string written = read_file(path);
  EXPECT_EQ(written, serialize_settings(default_settings(), json::Layout::pretty));
  EXPECT_EQ(written.rfind("{\n  \"theme\": \"classic\",\n", 0), 0u);
  EXPECT_EQ(written.substr(written.size() - 6), "\n  ]\n}");

  // The next start reads the file it wrote.
  auto again = load_settings_file(path);
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(*again, default_settings());
  EXPECT_EQ(read_file(path), written);
}

TEST_F(SettingsFile, MissingFolderFailsWithTheSystemText) {
  auto loaded = load_settings_file(dir / "absent" / "launcher-settings.json");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message,
            (dir / "absent" / "launcher-settings.lock").string() + " cannot be opened: No such file or directory (os error 2).");
}

TEST_F(SettingsFile, BadFilesAreRefusedAndLeftAlone) {
  const std::string full = serialize_settings(default_settings(), json::Layout::pretty);
  // The reader's own texts come in a sentence that names the file.
  const std::string named = path.string() + " cannot be read as settings: ";
  expect_refused(full.substr(0, full.size() / 2), named + "EOF while parsing", true);
  expect_refused("", named + "EOF while parsing", true);
  expect_refused(R"({"theme": 5})", named + "invalid type: integer `5`, expected a string.");
  expect_refused(R"({"profiles": {}})", named + "invalid type: map, expected a sequence.");
  expect_refused("[1, 2]", named + "invalid type: integer `1`, expected a string.");
  expect_refused("{\"theme\": \"dark\xff\"}", named + "stream did not contain valid UTF-8.");
  expect_refused("{\"theme\": \"\xed\xa0\x80\"}", named + "stream did not contain valid UTF-8.");  // encoded surrogate
  expect_refused(R"({"language": "fr"})", "Invalid language or catalogue target.");
  expect_refused(R"({"gameWidth": 853})", "Game resolution must be between 854 \u00D7 480 and 3840 \u00D7 2160.");
}

TEST_F(SettingsFile, FolderAtThePathIsRefused) {
  fs::create_directory(path);
  auto loaded = load_settings_file(path);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, path.string() + " is a folder, not a file.");
  EXPECT_TRUE(fs::is_directory(path));
}

// Only a missing file gets the defaults. A link is never followed, dangling or not: the defaults
// must not land outside the data folder, and the link stays as it is.
TEST_F(SettingsFile, LinksAreRefusedAndLeftAlone) {
  test::TempDir outside;
  write_file(outside / "settings.json", "{}");
  const fs::path targets[] = {path.filename(), outside / "absent.json", outside / "settings.json"};
  for (const auto& target : targets) {
    fs::remove(path);
    fs::create_symlink(target, path);
    auto loaded = load_settings_file(path);
    ASSERT_FALSE(loaded.ok()) << target;
    EXPECT_EQ(loaded.error().message, path.string() + " is a symbolic link; links are not followed.");
    EXPECT_EQ(fs::read_symlink(path), target);
  }
  EXPECT_FALSE(fs::exists(outside / "absent.json"));
  EXPECT_EQ(read_file(outside / "settings.json"), "{}");
  EXPECT_FALSE(fs::exists(dir / "launcher-settings.tmp"));
}

// A pipe or a device in the file's place answers at once with a text that names it.
TEST_F(SettingsFile, PipesAndDevicesAreNamed) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto loaded = load_settings_file(path);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, path.string() + " is a named pipe, not a regular file.");
  EXPECT_TRUE(fs::is_fifo(path));

  // A pipe at the staging name: the save fails at once and the lock is free again.
  fs::remove(path);
  ASSERT_EQ(::mkfifo((dir / "launcher-settings.tmp").c_str(), 0600), 0);
  auto saved = write_settings_file(path, default_settings(), false);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, (dir / "launcher-settings.tmp").string() + " is a named pipe, not a regular file.");
  auto lock = platform::try_lock_file(dir / "launcher-settings.lock");
  ASSERT_TRUE(lock.ok());
  EXPECT_TRUE(lock->has_value());
}

// Something other than a regular file at any of the settings' names (the file, its lock, its
// staging file): loading or saving answers a text that names it and leaves it in place.
TEST_F(SettingsFile, SpecialFilesAtEveryNameAreNamed) {
  struct Kind {
    const char* what;
    std::function<void(const fs::path&)> place;
    fs::file_type type;
  } kinds[] = {
      {" is a named pipe, not a regular file.", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       fs::file_type::fifo},
      {" is a folder, not a file.", [](const fs::path& p) { fs::create_directory(p); }, fs::file_type::directory},
      {" is a symbolic link; links are not followed.",
       [this](const fs::path& p) {
         write_file(dir / "elsewhere", serialize_settings(default_settings(), json::Layout::pretty));
         fs::create_symlink(dir / "elsewhere", p);
       },
       fs::file_type::symlink},
  };
  for (const char* name : {"launcher-settings.json", "launcher-settings.lock", "launcher-settings.tmp"}) {
    for (const auto& kind : kinds) {
      for (const auto& item : fs::directory_iterator(dir.path())) fs::remove_all(item.path());
      const fs::path file = dir / name;
      // Beside a lock in the way lies a good settings file; the staging name is used only when
      // something is written: a save, or the first start.
      if (file == dir / "launcher-settings.lock") write_file(path, serialize_settings(default_settings(), json::Layout::pretty));
      kind.place(file);
      const std::string named = file.string() + kind.what;
      if (file == dir / "launcher-settings.tmp") {
        auto saved = write_settings_file(path, default_settings(), false);
        ASSERT_FALSE(saved.ok()) << named;
        EXPECT_EQ(saved.error().message, named);
        fs::remove(path);  // the first start writes its defaults through the staging name too
      }
      auto loaded = load_settings_file(path);
      ASSERT_FALSE(loaded.ok()) << named;
      EXPECT_EQ(loaded.error().message, named);
      EXPECT_EQ(fs::symlink_status(file).type(), kind.type) << named;
    }
  }
}

// A file over the limit is refused from its size, before anything is read.
TEST_F(SettingsFile, OversizedFilesAreRefusedBeforeReading) {
  const std::string full = serialize_settings(default_settings(), json::Layout::pretty);
  write_file(path, full + std::string(kSettingsFileLimit - full.size(), ' '));
  auto at_limit = load_settings_file(path);
  EXPECT_TRUE(at_limit.ok()) << at_limit.error().message;

  write_file(path, "");
  fs::resize_file(path, std::uintmax_t{1} << 30);  // 1 GiB, sparse
  auto huge = load_settings_file(path);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message, path.string() + " is larger than 4 MiB.");
  EXPECT_EQ(fs::file_size(path), std::uintmax_t{1} << 30);
}

// A zero byte ends nothing: what follows it is read like any other byte.
TEST_F(SettingsFile, BytesAfterAZeroByteAreRead) {
  const std::string named = path.string() + " cannot be read as settings: ";
  expect_refused(std::string("{}\0 anything {[", 15), named + "trailing characters at line 1 column 3.");
  expect_refused(std::string("{\"theme\": \"da\0rk\"}", 18),
                 named + "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14.");
}

// The first start writes the defaults under launcher-settings.lock. A second start that comes
// while the first holds it waits, then reads what the first one wrote instead of its own defaults.
TEST_F(SettingsFile, ASecondStartReadsTheFileOnlyAfterTheFirstWroteIt) {
  auto held = platform::lock_file(dir / "launcher-settings.lock");
  ASSERT_TRUE(held.ok());
  std::atomic<pid_t> tid{0};
  Result<Settings> second = error_from_message("not run");
  std::thread starter([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    second = load_settings_file(path);
  });
  // Wait until the second start is blocked on the lock (in fcntl), not for a fixed time.
  const bool waiting = test::wait_until([&] {
    if (tid == 0) return false;
    std::ifstream syscall_file("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
    long number = -1;
    return (syscall_file >> number) && number == SYS_fcntl;
  });
  EXPECT_TRUE(waiting) << "the second start did not wait for the lock";
  write_file(path, R"({"theme": "dark"})");  // what the first start wrote
  held->unlock();
  starter.join();
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(second->theme, "dark");
  EXPECT_EQ(read_file(path), R"({"theme": "dark"})");
}

TEST_F(SettingsFile, ClampsAndRenamesInMemoryOnly) {
  struct Case { const char* downloads; int expected; };
  for (auto c : {Case{"0", 1}, Case{"40", 16}, Case{"16", 16}, Case{"1", 1}}) {
    const std::string text = std::string(R"({"concurrentDownloads": )") + c.downloads + R"(,
  "activeProfile": "a",
  "profiles": [
    {"id": "a", "name": "Mein Velmora", "version": "1.20.4", "memory": 4},
    {"id": "b", "name": "mein velmora", "version": "1.21", "memory": 4},
    {"id": "c", "name": "Mein Velmora", "version": "1.21", "memory": 4, "lastPlayed": 17}
  ]})";
    write_file(path, text);
    auto loaded = load_settings_file(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(loaded->concurrentDownloads, c.expected) << c.downloads;
    ASSERT_EQ(loaded->profiles.size(), 3u);
    EXPECT_EQ(loaded->profiles[0].name, "Velmora 1.20.4");
    EXPECT_EQ(loaded->profiles[1].name, "mein velmora");
    EXPECT_EQ(loaded->profiles[2].name, "Velmora 1.21");
    EXPECT_EQ(loaded->profiles[2].lastPlayed, 17u);
    EXPECT_EQ(read_file(path), text);
  }
}

TEST_F(SettingsFile, RenamedInstanceStillHasToPassValidation) {
  // A trailing blank is not the old name: no rename, and the blank fails the name rule.
  expect_refused(R"({"activeProfile": "a", "profiles": [
    {"id": "a", "name": "Mein Velmora ", "version": "1.21", "memory": 4}]})",
                 "Instance names must be unique and contain 1\u201324 characters.");
  // "Velmora " plus this version is 25 characters.
  expect_refused(R"({"activeProfile": "a", "profiles": [
    {"id": "a", "name": "Mein Velmora", "version": "1.21.11-pre1-snapshot", "memory": 4}]})",
                 "Instance names must be unique and contain 1\u201324 characters.");
}

TEST_F(SettingsFile, RepeatedKeyKeepsTheLastValue) {
  write_file(path, R"({"theme": "classic", "theme": "dark", "unknown": [1]})");
  auto loaded = load_settings_file(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->theme, "dark");
}

}  // namespace
}  // namespace velmora
