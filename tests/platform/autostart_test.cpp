/*
 * Checks the desktop entry that starts the launcher at login: its text, its creation and removal,
 * and the message for each kind of failure. AutostartPaths supplies the folder and a callback
 * yielding the executable's path, so the tests can point set_autostart at a TempDir and make the
 * lookup fail at will.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

using test::read_file;
using test::TempDir;

// The callback holds its own copy of exe, since it is called after this function has returned.
AutostartPaths paths_in(const std::filesystem::path& folder, std::filesystem::path exe) {
  return AutostartPaths{folder, [exe] { return Result<std::filesystem::path>(exe); }};
}

TEST(Autostart, EntryQuotesThePathForTheExecLine) {
  // In the file a quote inside the quoted argument reads \\" and a backslash \\\\ (the quoting
  // escape, then the string-value escape); '$' and '`' are escaped the same way, '%' is doubled.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/velmora/launcher", R"("/opt/velmora/launcher")"},
      {"/home/a b/Velmora \"Beta\"/launcher", R"("/home/a b/Velmora \\"Beta\\"/launcher")"},
      {"/x/$(touch y)/`z`/100%/a\\b", R"("/x/\\$(touch y)/\\`z\\`/100%%/a\\\\b")"},
  };
  for (const auto& [exe, quoted] : cases) {
    // The whole text is compared, so key order and the final newline count too. The path is quoted
    // even when nothing in it needs escaping, and --autostart stays outside the quotes as a
    // separate argument.
    EXPECT_EQ(autostart_entry_text(exe), std::string("[Desktop Entry]\n"
                                                     "Type=Application\n"
                                                     "Name=Velmora Launcher\n"
                                                     "Exec=") + quoted + " --autostart\n"
                                                     "Terminal=false\n"
                                                     "X-GNOME-Autostart-enabled=true\n")
        << exe;
  }
}

TEST(Autostart, EnableWritesTheEntryAndDisableRemovesIt) {
  TempDir dir;
  const auto folder = dir / "config" / "autostart";
  const auto paths = paths_in(folder, "/opt/My Games/velmora \"x\"/launcher");
  ASSERT_TRUE(set_autostart(true, paths).ok());
  // This only ties the file to autostart_entry_text; the escaping itself is pinned by the literals
  // in the test above.
  EXPECT_EQ(read_file(folder / "velmora-launcher.desktop"), autostart_entry_text("/opt/My Games/velmora \"x\"/launcher"));
  ASSERT_TRUE(set_autostart(true, paths).ok());  // replacing is fine

  ASSERT_TRUE(set_autostart(false, paths).ok());
  EXPECT_FALSE(std::filesystem::exists(folder / "velmora-launcher.desktop"));
  // Disabling is idempotent: a missing entry, or a folder that was never made, counts as success.
  EXPECT_TRUE(set_autostart(false, paths).ok());
  EXPECT_TRUE(set_autostart(false, paths_in(dir / "never-made" / "autostart", "/x")).ok());
}

TEST(Autostart, FailuresGiveTheirTexts) {
  TempDir dir;
  test::write_file(dir / "plain", "not a folder");
  // The folder's parent is a plain file, so it can't be created; further down, the folder path is
  // itself a plain file.
  const auto unusable = paths_in(dir / "plain" / "autostart", "/x");
  EXPECT_EQ(set_autostart(true, unusable).error().message, "Unable to update Windows startup settings.");
  EXPECT_EQ(set_autostart(false, unusable).error().message, "Unable to update Windows startup settings.");
  EXPECT_EQ(set_autostart(false, paths_in(dir / "plain", "/x")).error().message,
            "Unable to update Windows startup settings.");

  // The lookup's own error, "gone", is not passed on; the caller gets a fixed text.
  AutostartPaths no_exe{dir / "autostart", [] { return Result<std::filesystem::path>(error_from_message("gone")); }};
  EXPECT_EQ(set_autostart(true, no_exe).error().message, "Launcher path is unavailable.");

  // The entry's name is taken by a folder with content: it can be neither replaced nor deleted.
  test::write_file(dir / "autostart" / "velmora-launcher.desktop" / "x", "");
  // The folder is usable here and only the entry is blocked, so enabling and disabling report
  // different texts, unlike the folder failures above.
  EXPECT_EQ(set_autostart(true, paths_in(dir / "autostart", "/x")).error().message, "Unable to enable Windows startup.");
  EXPECT_EQ(set_autostart(false, paths_in(dir / "autostart", "/x")).error().message, "Unable to disable Windows startup.");
}

}  // namespace
}  // namespace velmora::platform
