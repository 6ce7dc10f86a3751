#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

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
  auto exe = current_executable_path();
  ASSERT_TRUE(exe.ok());
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->filename(), "tests_platform");
}

}  // namespace
}  // namespace velmora::platform
