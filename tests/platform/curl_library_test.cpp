// libcurl loaded on first use: a library that is missing or is not libcurl gives one sentence
// naming it instead of a crash, and the real one serves the URL parser.
#include <gtest/gtest.h>

#include "platform/curl_library.h"
#include "platform/url_parser.h"

namespace velmora::platform {
namespace {

TEST(CurlLibraryTest, AMissingOrForeignLibraryIsNamedInOneSentence) {
  struct Case {
    std::string name;
    std::string reason;
  };
  for (const auto& c : {Case{"libvelmora-no-such-library.so.4", "cannot open shared object file"},
                        Case{"libz.so.1", "it has no curl_easy_init"}}) {
    auto opened = open_curl_library(c.name);
    ASSERT_FALSE(opened.ok()) << c.name;
    const std::string& text = opened.error().message;
    EXPECT_EQ(text.rfind("The network library " + c.name + " could not be loaded: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_EQ(text.back(), '.');
    EXPECT_EQ(text.find('\n'), std::string::npos);
  }
}

TEST(CurlLibraryTest, TheInstalledLibraryLoadsOnceAndServesTheUrlParser) {
  auto first = load_curl();
  ASSERT_TRUE(first.ok()) << first.error().message;
  auto second = load_curl();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*first, *second);
  auto url = parse_url("https://Example.com:8443/a?b=c", 0);
  ASSERT_TRUE(url);
  EXPECT_EQ(url_part(url.get(), CURLUPART_HOST), "Example.com");
  EXPECT_EQ(url_part(url.get(), CURLUPART_PORT), "8443");
}

}  // namespace
}  // namespace velmora::platform
