// The outside-page network of the window test's launcher, in the real GTK shell under a virtual X
// server (skipped without xvfb-run): outside pages go through the given proxy, and only the given
// certificate is accepted, for its own host name.

#include <gtest/gtest.h>

#include <string>

#include "xvfb_helper.h"

namespace velmora {
namespace {

TEST(OutsidePageNetwork, AcceptsOnlyTheGivenCertificateThroughTheProxy) {
  if (!test::xvfb_available()) GTEST_SKIP() << "xvfb-run is not installed";
  test::XvfbRun run = test::run_under_xvfb("outside_page_network_probe", std::chrono::seconds(150));
  const std::string& output = run.output;
  ASSERT_TRUE(run.ended) << output;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << output;

  for (const char* line : {"other_created ok\n", "other_tunnel_ended yes\n", "other_requests 0\n", "accepted_created ok\n",
                           "accepted_requests 1\n", "refused 0\n"})
    EXPECT_NE(output.find(line), std::string::npos) << line << output;
}

}  // namespace
}  // namespace velmora
