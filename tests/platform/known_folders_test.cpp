#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

using test::ScopedEnv;

std::string text(const Result<std::filesystem::path>& r) { return r.ok() ? r->string() : "error"; }

TEST(KnownFolders, WindowsVariablesThenXdgThenHome) {
  const std::nullopt_t unset = std::nullopt;
  {
    ScopedEnv env({{"APPDATA", "/w/roaming"}, {"LOCALAPPDATA", "/w/local"}, {"USERPROFILE", "/w/user"},
                   {"XDG_CONFIG_HOME", "/x/config"}, {"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}});
    EXPECT_EQ(text(roaming_app_data_folder()), "/w/roaming");
    EXPECT_EQ(text(local_app_data_folder()), "/w/local");
    EXPECT_EQ(text(home_folder()), "/w/user");
    EXPECT_EQ(text(config_home_folder()), "/x/config");
  }
  {
    ScopedEnv env({{"APPDATA", unset}, {"LOCALAPPDATA", ""}, {"USERPROFILE", unset},
                   {"XDG_CONFIG_HOME", "/x/config"}, {"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}});
    EXPECT_EQ(text(roaming_app_data_folder()), "/x/config");
    EXPECT_EQ(text(local_app_data_folder()), "/x/data");
    EXPECT_EQ(text(home_folder()), "/h");
  }
  {
    // Relative values are ignored, as the XDG rules ask.
    ScopedEnv env({{"APPDATA", "relative"}, {"LOCALAPPDATA", unset}, {"USERPROFILE", unset},
                   {"XDG_CONFIG_HOME", "rel/config"}, {"XDG_DATA_HOME", unset}, {"HOME", "/h"}});
    EXPECT_EQ(text(roaming_app_data_folder()), "/h/.config");
    EXPECT_EQ(text(local_app_data_folder()), "/h/.local/share");
  }
  {
    ScopedEnv env({{"APPDATA", unset}, {"LOCALAPPDATA", unset}, {"USERPROFILE", unset},
                   {"XDG_CONFIG_HOME", unset}, {"XDG_DATA_HOME", unset}, {"HOME", unset}});
    EXPECT_FALSE(roaming_app_data_folder().ok());
    EXPECT_FALSE(local_app_data_folder().ok());
    EXPECT_FALSE(home_folder().ok());
  }
}

TEST(KnownFolders, ExecutablePathIsThisProgram) {
  auto exe = launcher_executable_path();
  ASSERT_TRUE(exe.ok());
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->filename(), "tests_platform");
}

// A program whose file was replaced by a rename while it ran, as an update or its rollback does to
// the launcher, is named by the path it was started from, never by the "<path> (deleted)" of the
// gone file; a name that itself ends in " (deleted)" is kept whole.
TEST(KnownFolders, TheLauncherPathNamesTheFileThatIsThereNow) {
  const std::filesystem::path reader = std::filesystem::path(VELMORA_TEST_HELPER_DIR) / "own_path_reader";
  struct Case {
    const char* name;
    bool replaced;
  };
  for (const Case c : {Case{"velmora-launcher", true}, Case{"velmora-launcher", false},
                       Case{"velmora-launcher (deleted)", true}, Case{"velmora-launcher (deleted)", false}}) {
    const std::string what = std::string(c.name) + (c.replaced ? ", replaced" : "");
    test::TempDir dir;
    const auto program = dir / c.name;
    std::filesystem::copy_file(reader, program);
    ProcessOptions options;
    options.argv = {program.string()};
    options.input_pipe = true;
    options.output_file = dir / "path.txt";
    // The program runs once start_process returns; it takes its path when its input ends.
    auto child = start_process(options);
    ASSERT_TRUE(child) << what;
    if (c.replaced) {
      std::filesystem::copy_file(reader, dir / "next");
      std::filesystem::rename(dir / "next", program);
    }
    child->close_input();
    auto ended = child->wait();
    ASSERT_TRUE(ended && ended->success()) << what << ": " << test::read_file(dir / "path.txt");
    EXPECT_EQ(test::read_file(dir / "path.txt"), program.string()) << what;
  }
}

}  // namespace
}  // namespace velmora::platform
