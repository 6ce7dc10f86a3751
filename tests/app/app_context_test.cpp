// The application context the normal start and the sign-in window build first: what makes it
// usable, and the failure that ends the start with exit code 101.

#include "app/app_context.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace velmora {
namespace {

const unsigned char kBytes[] = "x";

// Gives every entry the same body, so that a case built with it can be wrong only in its path, its
// type or its place in the list.
EmbeddedFile file(std::string_view path, std::string_view type = "text/html") { return {path, type, kBytes, 1, 1}; }

TEST(AppContextTest, ThisBuildsContextIsUsable) {
  auto context = app_context();
  EXPECT_EQ(context.main_window, "main");
  EXPECT_TRUE(check_app_context(context)) << check_app_context(context).error().message;
  EXPECT_TRUE(create_app_context());
}

TEST(AppContextTest, FaultsOfTheContextAreNamed) {
  struct Case {
    std::vector<EmbeddedFile> files;
    std::string policy;
    std::string error;  // empty: usable
  };
  // The wanted errors also show the order of the checks: a lone index.html without its slash is
  // called malformed, not a missing start page. A path listed twice counts as unsorted, so paths
  // must rise strictly, and the error names the later entry of the pair.
  const std::vector<Case> cases = {
      {{file("/assets/a.js", "text/javascript"), file("/index.html")}, "default-src 'none'", ""},
      {{file("/assets/a.js", "text/javascript")}, "default-src 'none'", "The start page /index.html is not embedded."},
      {{}, "default-src 'none'", "The start page /index.html is not embedded."},
      {{file("/index.html")}, "", "The security policy is empty."},
      {{file("/index.html"), file("/assets/a.js")}, "p", "The embedded files are not sorted by path at /assets/a.js."},
      {{file("/index.html"), file("/index.html")}, "p", "The embedded files are not sorted by path at /index.html."},
      {{file("index.html")}, "p", "The embedded file index.html is malformed."},
      {{file("/index.html", "")}, "p", "The embedded file /index.html is malformed."},
      {{EmbeddedFile{"/index.html", "text/html", nullptr, 0, 5}}, "p", "The embedded file /index.html is malformed."},
  };
  // Each pass takes a fresh context, so a fault put in by one case cannot reach the next.
  for (const auto& c : cases) {
    AppContext context = app_context();
    context.files = c.files;
    context.security_policy = c.policy;
    auto checked = check_app_context(context);
    // A usable context has no error to read, so success is mapped to the empty text of the table.
    EXPECT_EQ(checked ? "" : checked.error().message, c.error);
  }
  AppContext unnamed = app_context();
  unnamed.identifier = "";
  EXPECT_EQ(check_app_context(unnamed).error().message, "The configuration is incomplete.");
}

// The check is passed in, so a failure can be staged without damaging a real context.
TEST(AppContextTest, AFailedContextSaysSoOnOneLineOfStandardError) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(create_app_context([] { return Status(error_from_message("The start page /index.html is not embedded.")); }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Creating the application context failed: The start page /index.html is not embedded.\n");

  // A thrown exception must end like a returned error: caught, reported with its what() text, and
  // answered with false.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(create_app_context([]() -> Status { throw std::runtime_error("out of room"); }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Creating the application context failed: out of room\n");
}

}  // namespace
}  // namespace velmora
