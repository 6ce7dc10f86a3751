// The sign-in window of the real GTK shell under a virtual X server (skipped without xvfb-run).

#include <gtest/gtest.h>

#include <string>

#include "xvfb_helper.h"

namespace velmora {
namespace {

// The window runs inside the probe program, which prints one line per finding; this test just
// searches that output, and adds all of it to a failing check's message.
TEST(SignInWindow, BlocksPlainHttpFirstPageClosesByLabelAndKeepsTheLoopRunning) {
  if (!test::xvfb_available()) GTEST_SKIP() << "xvfb-run is not installed";
  test::XvfbRun run = test::run_under_xvfb("sign_in_window_probe");
  const std::string& output = run.output;
  ASSERT_TRUE(run.ended) << output;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << output;

  EXPECT_NE(output.find("created ok\n"), std::string::npos) << output;
  EXPECT_NE(output.find("second_create refused\n"), std::string::npos) << output;
  // The port is left out of the comparison, so any port will do.
  EXPECT_NE(output.find("first_navigation http://127.0.0.1:"), std::string::npos) << output;
  EXPECT_NE(output.find("first_decision block\n"), std::string::npos) << output;
  // Blocking must come before the connection carries anything: not one byte of the request may
  // arrive.
  EXPECT_NE(output.find("request_bytes 0\n"), std::string::npos) << output;
  EXPECT_NE(output.find("destroyed 1\n"), std::string::npos) << output;
  EXPECT_NE(output.find("window_present no\n"), std::string::npos) << output;
  EXPECT_NE(output.find("loop_alive_after_close yes\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace velmora
