// The launcher window of the real GTK shell when its web process is killed (skipped without
// xvfb-run).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/shell.h"
#include "xvfb_helper.h"

namespace velmora {
namespace {

TEST(PageRecovery, ReloadsAKilledPageDropsTheOldPagesAnswersAndGivesUpAfterThreeReloadsInAMinute) {
  if (!test::xvfb_available()) GTEST_SKIP() << "xvfb-run is not installed";
  // The window's picture with the text line goes beside the window test's pictures.
  const auto pictures = std::filesystem::path(VELMORA_WEB_OUT).parent_path() / "e2e";
  std::filesystem::create_directories(pictures);
  std::filesystem::remove(pictures / "page-lost.png");
  setenv("PAGE_RECOVERY_PROBE_PICTURE", (pictures / "page-lost.png").c_str(), 1);
  test::XvfbRun run = test::run_under_xvfb("page_recovery_probe", std::chrono::seconds(100));
  unsetenv("PAGE_RECOVERY_PROBE_PICTURE");
  const std::string& output = run.output;
  ASSERT_TRUE(run.ended) << output;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << output;
  EXPECT_NE(output.find("window ok\n"), std::string::npos) << output;
  // The reloaded page's first get_state shares its id with the first page's, held unanswered:
  // that answer, sent first, never reaches the new page.
  EXPECT_NE(output.find("reloaded_page_state_answer \"fresh answer\"\n"), std::string::npos) << output;
  // One reload above, two more, then the fourth end within the minute gives the page up.
  EXPECT_NE(output.find("quick_kills 3\n"), std::string::npos) << output;
  EXPECT_NE(output.find("window_text " + std::string(kPageLostText) + "\n"), std::string::npos) << output;
  EXPECT_NE(output.find("markup_used no\n"), std::string::npos) << output;
  EXPECT_TRUE(std::filesystem::exists(pictures / "page-lost.png"));
}

// The launcher ends its own page's process at shutdown; that end brings nothing back.
TEST(PageRecovery, AnEndAskedForByTheLauncherIsNotReloaded) {
  if (!test::xvfb_available()) GTEST_SKIP() << "xvfb-run is not installed";
  setenv("PAGE_RECOVERY_PROBE_END_BY_API", "1", 1);
  test::XvfbRun run = test::run_under_xvfb("page_recovery_probe");
  unsetenv("PAGE_RECOVERY_PROBE_END_BY_API");
  const std::string& output = run.output;
  ASSERT_TRUE(run.ended) << output;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << output;
  EXPECT_NE(output.find("ended_by_api yes\n"), std::string::npos) << output;
  EXPECT_NE(output.find("loading_after_end no\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace velmora
