// The import chooser of the real GTK shell under a virtual X server (skipped without xvfb-run).

#include <gtest/gtest.h>

#include <string>

#include "xvfb_helper.h"

namespace velmora {
namespace {

// The probe program works the choosers and prints what it sees; this test only searches that text,
// and each check adds the whole output to its failure message.
TEST(ImportChooser, OpensOverTheLauncherAnswersTheChoiceAndEmptyWhenCancelled) {
  if (!test::xvfb_available()) GTEST_SKIP() << "xvfb-run is not installed";
  test::XvfbRun run = test::run_under_xvfb("import_chooser_probe", std::chrono::seconds(120));
  const std::string& output = run.output;
  ASSERT_TRUE(run.ended) << output;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << output;
  EXPECT_NE(output.find("window ok\n"), std::string::npos) << output;
  // Searched as one string so that the lines must follow each other directly. Apart, "modal yes"
  // could be met by the folder chooser's line further down.
  EXPECT_NE(output.find("modal yes\nover_launcher Velmora Launcher\nfilter Minecraft packs (*.mrpack;*.zip)\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("pack_answer the chosen pack\n"), std::string::npos) << output;
  EXPECT_NE(output.find("title Choose the installed Minecraft instance folder\nmodal yes\nover_launcher Velmora Launcher\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("folder_answer \"\"\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace velmora
