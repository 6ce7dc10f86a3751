// The Minecraft name commands through the dispatch against the loopback Minecraft services.
#include <gtest/gtest.h>

#include "auth/account_commands_fixture.h"
#include "auth/name_change.h"

namespace velmora {
namespace {

using test::FakeReply;
using test::MicrosoftFakes;

// Starts each test with one saved account whose token is good for an hour, so the name commands
// can use it without renewing it first.
class NameChangeTest : public test::AccountCommandsTest {
 protected:
  void SetUp() override {
    test::AccountCommandsTest::SetUp();
    add(Account{"Steve_01", test::kUuidA, false}, credential("mc-a", in(3600)));
  }
  // Counts by host, whatever the path or method, so that zero means no name command reached the
  // service.
  std::size_t minecraft_requests() {
    std::size_t n = 0;
    for (const auto& r : ms.fake().requests()) n += r.host == MicrosoftFakes::kMinecraftHost;
    return n;
  }
};

TEST(NameRule, TrimsAndRefuses) {
  // Outer white space is trimmed, including the ideographic space U+3000 and tabs.
  EXPECT_EQ(checked_minecraft_name(" \u3000Steve_02\t").value(), "Steve_02");
  // Two and 17 characters miss the length limits on either side. The name becomes part of a
  // request path, so slashes and percent signs must not get through.
  for (const char* bad : {"ab", "abcdefghijklmnopq", "Ste ve", "St\u00e9ve", "../x", "a%2Fb"})
    EXPECT_EQ(checked_minecraft_name(bad).error().message, "Use 3\u201316 letters, numbers or underscores.") << bad;
  // The size is in bytes: the text has 41 characters, and its en dash takes three bytes in UTF-8.
  EXPECT_EQ(std::string(kInvalidNameText).size(), 43u);
}

TEST_F(NameChangeTest, ChecksComeBeforeAnyRequest) {
  // Launches and name changes share this flag. A refused change must not clear it, because it
  // belongs to the launch.
  store->client_operation = true;  // a launch is starting
  EXPECT_EQ(error_of("change_username", {{"name", "Steve_02"}}), "Wait for the client to finish starting.");
  EXPECT_TRUE(store->client_operation) << "the launch keeps its flag";
  store->client_operation = false;

  EXPECT_EQ(error_of("change_username", {{"name", "x"}}), "Use 3\u201316 letters, numbers or underscores.");
  EXPECT_EQ(error_of("check_username", {{"name", "bad name"}}), "Use 3\u201316 letters, numbers or underscores.");
  (*auth->state.lock())->pending_sign_in = 7;
  EXPECT_EQ(error_of("change_username", {{"name", "Steve_02"}}), "Finish the current account action first.");
  EXPECT_EQ(minecraft_requests(), 0u);
  // Refusals that come after the flag is free must leave it free, or later launches would be
  // blocked.
  EXPECT_FALSE(store->client_operation);
  EXPECT_FALSE(snapshot().name_change_in_progress);
}

TEST_F(NameChangeTest, RefusalsFromTheService) {
  EXPECT_EQ(error_of("change_username", {{"name", "Steve_01"}}), "This is already your Minecraft name.");

  // The comparison with the current name is exact, so STEVE_01 is a different name from Steve_01.
  ms.allow_name("STEVE_01", "TAKEN");
  EXPECT_EQ(error_of("change_username", {{"name", "STEVE_01"}}), "This name is not available.")
      << "a change of letter case only goes on to the availability check";

  // The name is available here, but the change itself is answered with 401.
  ms.allow_name("Steve_03", "AVAILABLE", 401);
  EXPECT_EQ(error_of("change_username", {{"name", "Steve_03"}}),
            "Minecraft could not change this name. Check its availability again.");

  // An answer without nameChangeAllowed counts as "not allowed".
  ms.fake().on("GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile/namechange", FakeReply::json("{}"));
  EXPECT_EQ(error_of("change_username", {{"name", "Steve_03"}}), "Minecraft does not allow a name change yet.");
  ms.fake().on("GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile/namechange", FakeReply::json("{}", 429));
  EXPECT_EQ(error_of("username_info"), "Too many requests. Try again later.");
  ms.fake().on("GET", MicrosoftFakes::kMinecraftHost, "/minecraft/profile/namechange", FakeReply::json("{}", 401));
  EXPECT_EQ(error_of("username_info"), "Minecraft session expired. Refresh the account.");
  EXPECT_FALSE(store->client_operation);
  EXPECT_FALSE(snapshot().name_change_in_progress);
}

TEST_F(NameChangeTest, SuccessfulChangeUpdatesTheStore) {
  ms.allow_name("Steve_02");
  EXPECT_EQ(result_of("check_username", {{"name", " Steve_02 "}}), R"({"status":"AVAILABLE"})");
  EXPECT_EQ(result_of("username_info"), R"({"nameChangeAllowed":true})");
  auto put_path = "/minecraft/profile/name/Steve_02";
  EXPECT_EQ(result_of("change_username", {{"name", "Steve_02"}}),
            R"({"name":"Steve_02","uuid":")" + test::kUuidA + R"(","slim":false})");
  EXPECT_EQ(ms.fake().count("PUT", MicrosoftFakes::kMinecraftHost, put_path), 1u);
  auto put = ms.fake().requests();
  auto it = std::find_if(put.begin(), put.end(), [](const test::FakeRequest& r) { return r.method == "PUT"; });
  EXPECT_EQ(it->header("Authorization"), "Bearer mc-a");

  // The list must come from the store, so the number of requests may not grow.
  const auto before = ms.fake().requests().size();
  EXPECT_NE(result_of("list_accounts").find(R"("name":"Steve_02")"), std::string::npos);
  EXPECT_EQ(ms.fake().requests().size(), before);
  AccountState s = snapshot();
  // The live session carries the name too, not just the saved account.
  EXPECT_EQ(s.session->name, "Steve_02");
  EXPECT_FALSE(s.name_change_in_progress);
  EXPECT_FALSE(store->client_operation);
  // A second store reads the files again, which shows that the new name was saved.
  auto reopened = open();
  EXPECT_EQ((*reopened->state.lock())->metadata.accounts[0].name, "Steve_02");
}

}  // namespace
}  // namespace velmora
