#include "core/settings_file.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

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
  EXPECT_EQ(loaded.error().message, "No such file or directory");
}

TEST_F(SettingsFile, BadFilesAreRefusedAndLeftAlone) {
  const std::string full = serialize_settings(default_settings(), json::Layout::pretty);
  expect_refused(full.substr(0, full.size() / 2), "EOF while parsing", true);
  expect_refused("", "EOF while parsing", true);
  expect_refused(R"({"theme": 5})", "invalid type: integer `5`, expected a string");
  expect_refused(R"({"profiles": {}})", "invalid type: map, expected a sequence");
  expect_refused("[1, 2]", "invalid type: integer `1`, expected a string");
  expect_refused("{\"theme\": \"dark\xff\"}", "stream did not contain valid UTF-8");
  expect_refused("{\"theme\": \"\xed\xa0\x80\"}", "stream did not contain valid UTF-8");  // encoded surrogate
  expect_refused(R"({"language": "fr"})", "Invalid language or catalogue target.");
  expect_refused(R"({"gameWidth": 853})", "Game resolution must be between 854 \u00D7 480 and 3840 \u00D7 2160.");
}

TEST_F(SettingsFile, FolderAtThePathIsRefused) {
  fs::create_directory(path);
  auto loaded = load_settings_file(path);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, "Is a directory");
  EXPECT_TRUE(fs::is_directory(path));
}

// A file that exists but cannot be examined must not be replaced by the defaults; only a file
// that does not exist gets them.
TEST_F(SettingsFile, OtherMetadataErrorsFailWithoutWriting) {
  fs::create_symlink(path.filename(), path);  // a link to itself: ELOOP
  auto loaded = load_settings_file(path);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, "Too many levels of symbolic links");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
  EXPECT_EQ(fs::read_symlink(path), path.filename());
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
