/*
 * Checks how the sign-in configuration in a folder becomes a Microsoft client id. A missing
 * auth-config.json yields the built-in id, a present one must be a strict JSON document with a
 * well-formed clientId, and anything else gives one of three error texts. Each test makes its own
 * temporary folder, and login_configured is checked beside read_sign_in_config because the two
 * must agree.
 */
#include "auth/sign_in_config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "auth/auth_constants.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using test::write_file;

TEST(SignInConfig, MissingFileGivesTheBuiltInLegacyId) {
  test::TempDir dir;
  auto id = read_sign_in_config(dir.path());
  ASSERT_TRUE(id.ok()) << id.error().message;
  EXPECT_EQ(*id, kDefaultClientId);
  EXPECT_TRUE(is_valid_client_id(*id));
  EXPECT_TRUE(is_legacy_client_id(*id));
  EXPECT_TRUE(login_configured(dir.path()));
}

// The error tells which stage failed. A document that does not parse, is no object, repeats
// clientId or holds no string there is an invalid configuration; a string of the wrong form is an
// invalid id. Ids are not trimmed, and their letter case is kept. Two of the refused ids have the
// right 36 characters but a dash moved or replaced by a digit.
TEST(SignInConfig, DocumentsAndTheirAnswers) {
  const std::string invalid_config = "Invalid sign-in configuration.";
  const std::string invalid_id = "Invalid Microsoft application ID.";
  struct Case {
    std::string file;
    std::string answer;  // the id, or the error text
    bool ok;
  } cases[] = {
      {R"({"clientId":"0123456789abcdef"})", "0123456789abcdef", true},
      {R"({"clientId":"0123456789ABCDEF"})", "0123456789ABCDEF", true},
      {R"({"clientId":"01234567-89ab-cdef-0123-456789abcdef"})", "01234567-89ab-cdef-0123-456789abcdef", true},
      {R"({"clientId":"01234567-89AB-CDEF-0123-456789ABCDEF"})", "01234567-89AB-CDEF-0123-456789ABCDEF", true},
      {" \n{\"note\": [1], \"clientId\": \"0123456789abcdef\", \"x\": null}\n\t", "0123456789abcdef", true},
      {R"({"clientId":"0123456789abcde"})", invalid_id, false},    // 15 characters
      {R"({"clientId":"0123456789abcdef0"})", invalid_id, false},  // 17 characters
      {R"({"clientId":"0123456789abcdeg"})", invalid_id, false},
      {R"({"clientId":"0123456789abcdef "})", invalid_id, false},
      {R"({"clientId":" 0123456789abcdef"})", invalid_id, false},
      {R"({"clientId":"{01234567-89ab-cdef-0123-456789abcdef}"})", invalid_id, false},
      {R"({"clientId":"0123456789-ab-cdef-0123-456789abcdef"})", invalid_id, false},
      {R"({"clientId":"01234567089ab-cdef-0123-456789abcdef"})", invalid_id, false},
      {R"({"clientId":"01234567-89ab-cdef-0123-456789abcdeg"})", invalid_id, false},
      {R"({"clientId":""})", invalid_id, false},
      {"", invalid_config, false},
      {"{}", invalid_config, false},
      {R"({"clientId":5})", invalid_config, false},
      {R"({"clientId":null})", invalid_config, false},
      {R"({"clientId":"0123456789abcdef","clientId":"0123456789abcdef"})", invalid_config, false},
      {R"({"clientId":"0123456789abcdef"} x)", invalid_config, false},
      {R"({"clientId":"0123456789abcdef")", invalid_config, false},
      {R"(["0123456789abcdef"])", invalid_config, false},
      {R"("0123456789abcdef")", invalid_config, false},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps one document from being read in the next.
    test::TempDir dir;
    write_file(dir / "auth-config.json", c.file);
    auto id = read_sign_in_config(dir.path());
    EXPECT_EQ(id.ok(), c.ok) << c.file;
    EXPECT_EQ(id ? *id : id.error().message, c.answer) << c.file;
    EXPECT_EQ(login_configured(dir.path()), c.ok) << c.file;
  }
}

TEST(SignInConfig, UnreadableFile) {
  test::TempDir dir;
  // A folder under the file's name exists but cannot be read as a file. It must be an error and
  // not pass for a missing file, which would silently select the built-in id.
  std::filesystem::create_directories(dir / "auth-config.json");
  EXPECT_EQ(read_sign_in_config(dir.path()).error().message, "Unable to read sign-in configuration.");
  EXPECT_FALSE(login_configured(dir.path()));
}

TEST(SignInConfig, KindIsToldByLength) {
  // These have 16, 36 and 0 characters; only the first is legacy.
  EXPECT_TRUE(is_legacy_client_id("0123456789abcdef"));
  EXPECT_FALSE(is_legacy_client_id("01234567-89ab-cdef-0123-456789abcdef"));
  EXPECT_FALSE(is_legacy_client_id(""));
}

}  // namespace
}  // namespace velmora
