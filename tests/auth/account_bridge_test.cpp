// The account bridge: the launcher binary answering one request on a data folder made by the
// store (no network: sessions still valid), and the renewals in-process against the fakes.
#include <gtest/gtest.h>

#include "auth/account_bridge.h"
#include "auth/account_fixture.h"
#include "auth/saved_accounts.h"
#include "net/transport.h"
#include "platform/process.h"
#include "support/microsoft_fakes.h"

namespace velmora {
namespace {

using test::kNowSecs;
using test::kUuidA;
using test::kUuidB;

// Tests the account bridge through the real launcher binary. A test fills the data folder
// in-process with open_real and sign_in, then bridge() starts the binary on the same folder,
// writes one request to its input and returns the printed answer for an exact text comparison.
// Both sides must find the same vault key and use the same clock, so the key lies under the XDG
// folder handed to the child and expiry times come from real time. Stores are opened in inner
// scopes, so that a test's own store is gone before the binary works on the files.
class AccountBridgeBinary : public ::testing::Test, public test::AccountFixture {
 protected:
  // Lies under the folder that bridge() passes as XDG_DATA_HOME, so the binary can open a vault
  // that this process has written.
  AccountBridgeBinary() { key = dir / "xdg" / "velmora-launcher-keys" / "vault.key"; }

  // Runs the launcher in bridge mode with `input` on standard input, behind `wrapper` when given;
  // answers what it printed.
  std::string bridge(const std::string& input, std::vector<std::string> extra = {}, std::vector<std::string> wrapper = {}) {
    platform::ProcessOptions options;
    // The wrapper's words come first and the launcher's command line follows as their arguments.
    // Extra arguments go last, behind the real --data-dir pair.
    options.argv = wrapper;
    for (const std::string& arg : {exe, std::string("--velmora-account-bridge"), std::string("--data-dir"), data.string()})
      options.argv.push_back(arg);
    options.argv.insert(options.argv.end(), extra.begin(), extra.end());
    options.extra_env = {{"XDG_DATA_HOME", (dir / "xdg").string()}};
    // The leak check of a sanitizer build cannot run under a tracer such as strace.
    if (!wrapper.empty()) options.extra_env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    options.input_pipe = true;
    // A number per run gives every answer its own file, so an earlier answer cannot be read by
    // mistake.
    options.output_file = dir / ("bridge-" + std::to_string(++runs) + ".out");
    auto child = platform::start_process(options);
    EXPECT_TRUE(child.ok());
    if (!child) return "";
    EXPECT_TRUE(child->write_input(input).ok());
    // Closing the pipe marks the end of the request; a reader waiting for more input would
    // otherwise keep wait() from returning.
    child->close_input();
    auto status = child->wait();
    // Errors are part of the printed document, so even a refused request must end with success.
    EXPECT_TRUE(status.ok() && status->success()) << "exit code 0 for every answer";
    return test::read_file(options.output_file);
  }
  // Answers are compared as text, so the key order matters: "accounts" comes before "protocol".
  std::string list_doc(const std::string& entries) { return R"({"accounts":[)" + entries + R"(],"protocol":2})"; }
  // Accounts made with real wall time, since the binary reads the system clock.
  static std::uint64_t real_in(std::int64_t secs) {
    // Seconds since the epoch plus an offset, which may be negative: real_in(7200) is two hours
    // ahead, real_in(-60) is a session that ended a minute ago.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count() +
                                      secs);
  }
  // Sets the key file and leaves the other options at their defaults.
  AuthOptions real_options() {
    AuthOptions o;
    o.protector = platform::DataProtector(key);
    return o;
  }
  std::shared_ptr<Auth> open_real() { return open_account_store(data, real_options()); }

  int runs = 0;
  // Not const, because the renewal test swaps in another build of the launcher.
  std::string exe = VELMORA_LAUNCHER_EXE;
};

// Removing an account while the saved accounts cannot be read answers why they could not be read,
// never "Account not found.", and writes nothing over them.
TEST_F(AccountBridgeBinary, ARemovalWhileTheSavedAccountsCannotBeReadAnswersThatReadError) {
  {
    // The inner scope drops this store before the files are changed, so the one opened later has
    // to read them from disk.
    auto auth = open_real();
    ASSERT_TRUE(sign_in(*auth, Account{"Steve_01", kUuidA, false}, credential("tok-a", real_in(7200))));
  }
  // Something the reader refuses stands where accounts.json is; the real file is kept aside.
  const auto metadata = data / "accounts.json";
  std::filesystem::rename(metadata, data / "accounts.kept");
  // A folder under the file's name makes reading fail, whereas an absent file would look like a
  // data folder without accounts.
  std::filesystem::create_directory(metadata);
  const std::string vault = test::read_file(data / "accounts.vault");
  auto auth = open_real();
  auto removed = remove_saved_account(*auth, kUuidA);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, "Saved accounts could not be opened: " + metadata.string() + " is a folder, not a file.");
  EXPECT_TRUE(std::filesystem::is_directory(metadata));
  // The vault is compared byte for byte, as a removal that took the unreadable list for an empty
  // one might have rewritten it.
  EXPECT_EQ(test::read_file(data / "accounts.vault"), vault);
}

// A data folder that cannot be looked at may hold saved accounts: they are not taken for none (an
// empty list, a save over them), the answer is the system's reason.
TEST_F(AccountBridgeBinary, ADataFolderThatCannotBeLookedAtIsNeverTakenForOneWithoutAccounts) {
  // Runs a harmless command under strace first, since tracing can be forbidden or strace not
  // installed, for example in a container.
  if (::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot trace here";
  {
    auto auth = open_real();
    ASSERT_TRUE(sign_in(*auth, Account{"Steve_01", kUuidA, false}, credential("tok-a", real_in(7200))));
  }
  const std::string saved = test::read_file(data / "accounts.json");
  // Names several calls because the C library decides which one a file status query ends up in.
  const std::string calls = "%stat,%lstat,statx,newfstatat";
  for (const auto& [error, reason] : std::vector<std::pair<std::string, std::string>>{
           {"EIO", "Input/output error"}, {"EACCES", "Permission denied"}, {"ENOMEM", "Cannot allocate memory"}}) {
    // The -P option limits tracing to calls on the data folder's own path, and "inject" makes
    // those calls return the chosen error. Other files can still be looked at, so the binary
    // starts normally and fails just at this folder.
    const std::string answer =
        bridge(R"({"action":"remove","uuid":")" + std::string(kUuidA) + R"("})", {},
               {"strace", "-f", "-qq", "-o", "/dev/null", "-P", data.string(), "-e", "trace=" + calls, "-e",
                "inject=" + calls + ":error=" + error});
    EXPECT_EQ(answer, R"({"error":"Saved accounts could not be opened: Unable to look at )" + data.string() + ": " +
                          reason + R"(."})")
        << error;
    // The list still has its old content, so the refused removal saved nothing over it.
    EXPECT_EQ(test::read_file(data / "accounts.json"), saved) << error;
  }
}

TEST_F(AccountBridgeBinary, ListSelectAndRemoveOnSavedAccounts) {
  const std::uint64_t a_expiry = real_in(7200);
  // Already over, so the list must show sessionValid false; needsLogin stays false, as the two
  // values are separate.
  const std::uint64_t b_expiry = real_in(-60);
  const std::string c = "cccccccccccccccccccccccccccccccc";
  {
    auto auth = open_real();
    ASSERT_TRUE(sign_in(*auth, Account{"Alex", kUuidB, true}, credential("tok-b", b_expiry)));
    ASSERT_TRUE(sign_in(*auth, Account{"Cee", c, false}, credential("tok-c", a_expiry)));
    // Signed in last and therefore the active account, which the check after its removal relies
    // on.
    ASSERT_TRUE(sign_in(*auth, Account{"Steve_01", kUuidA, false}, credential("tok-a", a_expiry)));  // active
    // From here on the account is left out of the client's lists, while its data stays in the
    // store.
    ASSERT_TRUE(hide_account_from_client(*auth, c));
  }
  const std::string entry_b = R"({"expiresAt":)" + std::to_string(b_expiry) +
                              R"(,"name":"Alex","needsLogin":false,"sessionValid":false,"slim":true,"uuid":")" +
                              kUuidB + R"("})";
  const std::string entry_a = R"({"expiresAt":)" + std::to_string(a_expiry) +
                              R"(,"name":"Steve_01","needsLogin":false,"sessionValid":true,"slim":false,"uuid":")" +
                              kUuidA + R"("})";
  EXPECT_EQ(bridge(R"({"action":"list"})"), list_doc(entry_b + "," + entry_a));
  // The "client_" prefix changes nothing for a list, the malformed uuid is not looked at, and a
  // line end of CR and LF after the request is accepted.
  EXPECT_EQ(bridge(R"({"action":"client_list","uuid":"x"})" "\r\n"), list_doc(entry_b + "," + entry_a));

  // Launcher-side removal of Steve first: the client still gets it, and select needs no network.
  {
    auto auth = open_real();
    ASSERT_TRUE(remove_saved_account(*auth, kUuidA));
  }
  // Taken after the removal above has been saved, so a later difference can only come from the
  // select request.
  const auto stamp_before = vault_stamp(data / "accounts.vault");
  // The session is valid for two more hours, so the stored token is handed out as it is, without a
  // renewal.
  EXPECT_EQ(bridge(R"({"action":"client_select","uuid":")" + kUuidA + R"("})"),
            R"({"expiresAt":)" + std::to_string(a_expiry) + R"(,"name":"Steve_01","protocol":2,"token":"tok-a","uuid":")" +
                kUuidA + R"("})");
  EXPECT_NE(vault_stamp(data / "accounts.vault"), stamp_before) << "select saves the store";
  // Refused although the session itself is still valid: being hidden from the client decides.
  EXPECT_EQ(bridge(R"({"action":"select","uuid":")" + c + R"("})"),
            R"({"error":"This account was removed from the client. Add it again to sign in."})");

  // Client-side removal of what the launcher removed deletes it from both files.
  EXPECT_EQ(bridge(R"({"action":"remove","uuid":")" + kUuidA + R"("})"), list_doc(entry_b));
  EXPECT_EQ(test::read_file(data / "accounts.json").find(kUuidA), std::string::npos);
  {
    auto auth = open_real();
    auto locked = auth->state.lock();
    EXPECT_EQ((*locked)->credentials.count(kUuidA), 0u);
    // What remains is Alex and the hidden account; hiding did not delete its credential.
    EXPECT_EQ((*locked)->credentials.size(), 2u);
    // Steve was the active account, and no other one took that place when he was removed.
    EXPECT_FALSE((*locked)->metadata.active);
  }
  // Remove of an account the launcher still shows only hides it from the client.
  EXPECT_EQ(bridge(R"({"action":"remove","uuid":")" + kUuidB + R"("})"), list_doc(""));
  // This message has no full stop, unlike the "Account not found." that a select gives. The
  // comparison is exact, so the two must not be merged.
  EXPECT_EQ(bridge(R"({"action":"remove","uuid":")" + kUuidA + R"("})"), R"({"error":"Account not found"})");
  auto auth = open_real();
  auto listed = list_saved_accounts(*auth);
  // The launcher's own list still contains Alex, which separates hiding from deleting.
  EXPECT_NE(listed->dump().find(kUuidB), std::string::npos);
}

// A request that has to renew a session loads the network library on the spot. The test build of
// the launcher sends every connection to a closed loopback port, so the renewal fails the same
// way as in this process with the same redirection.
TEST_F(AccountBridgeBinary, ARenewalLoadsTheNetworkLibraryWhenNeeded) {
  {
    auto auth = open_real();
    // Expired a minute ago, so a select cannot answer from the store and has to try a renewal.
    ASSERT_TRUE(sign_in(*auth, Account{"Alex", kUuidB, true}, credential("tok-b", real_in(-60))));
  }
  std::string expected;
  {
    net::set_transport_override({{"::127.0.0.1:1"}, ""});
    auto auth = open_real();
    auto renewed = account_bridge_session(*auth, kUuidB, false);
    // Cleared before the assertion, because a failing ASSERT leaves the function and the
    // redirection would stay on for later tests.
    net::clear_transport_override();
    ASSERT_FALSE(renewed.ok());
    // Takes the error text from this process instead of a fixed string, so the test does not
    // depend on the network library's wording.
    expected = json::Json{{"error", renewed.error().message}}.dump();
  }
  exe = (std::filesystem::path(VELMORA_LAUNCHER_EXE).parent_path() / "tests" / "velmora-launcher-test").string();
  EXPECT_EQ(bridge(R"({"action":"select","uuid":")" + kUuidB + R"("})"), expected);
}

TEST_F(AccountBridgeBinary, MalformedRequestsAndTheInputLimit) {
  const std::string valid = R"({"action":"list"})";
  struct Case {
    std::string input;
    std::string answer;
  };
  const std::string list = list_doc("");
  // The request has 17 characters, so 8175 spaces fill it up to exactly 8192 bytes, all of which
  // are read.
  std::string exactly_8192 = valid + std::string(8192 - valid.size(), ' ');
  // The garbage starts at byte 8193, past the limit, so it is not seen and the request stays
  // valid.
  std::string cut_after_8192 = exactly_8192 + "trailing garbage";
  // The opening part has 16 characters; with 8176 spaces it fills the 8192 bytes and the closing
  // brace is byte 8193. It is cut off, which leaves an unfinished object.
  std::string brace_at_8193 = R"({"action":"list")" + std::string(8192 - 16, ' ') + "}";
  // The rows also fix the order of the checks: with a usable uuid an unknown action is named as
  // such, without one the answer is "Invalid account" first. Only one "client_" prefix is removed,
  // action names are case-sensitive and a uuid with dashes is refused. Text after the object but
  // within the limit makes the request invalid, and bytes that are not UTF-8 give a different,
  // general error.
  const Case cases[] = {
      {exactly_8192, list},
      {cut_after_8192, list},
      {brace_at_8193, R"({"error":"Invalid account request"})"},
      {valid + "\n", list},
      {valid + " {}", R"({"error":"Invalid account request"})"},
      {"", R"({"error":"Invalid account request"})"},
      {"{\"action\":\"li\xff\"}", R"({"error":"Account request failed"})"},
      {"[1]", R"({"error":"Invalid account"})"},
      {R"({"uuid":")" + kUuidA + R"("})", R"({"error":"Unknown account action"})"},
      {R"({"action":"client_client_list","uuid":")" + kUuidA + R"("})", R"({"error":"Unknown account action"})"},
      {R"({"action":"client_client_list"})", R"({"error":"Invalid account"})"},
      {R"({"action":"Select","uuid":")" + kUuidA + R"("})", R"({"error":"Unknown account action"})"},
      {R"({"action":"select","uuid":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"})", R"({"error":"Invalid account"})"},
      {R"({"action":"select","uuid":")" + kUuidA + R"("})", R"({"error":"Account not found."})"},
  };
  // Each row starts the binary once; the input is cut to 80 characters in failure messages because
  // some rows are over 8000 long.
  for (const auto& c : cases) EXPECT_EQ(bridge(c.input), c.answer) << c.input.substr(0, 80);
  EXPECT_FALSE(std::filesystem::exists(data / "accounts.json")) << "nothing is written by these requests";
  EXPECT_EQ(bridge(valid, {"--data-dir"}), list) << "a trailing --data-dir does not count";
}

TEST(AccountBridgeMode, RelativeOrMissingDirectory) {
  // Starts the binary directly, since bridge() would add a valid --data-dir. No request is
  // written, so the folder error must come without one.
  for (std::vector<std::string> args : {std::vector<std::string>{"--velmora-account-bridge"},
                                        {"--velmora-account-bridge", "--data-dir", "relative/dir"},
                                        {"--velmora-account-bridge", "--data-dir=/tmp/x"}}) {
    test::TempDir dir;
    platform::ProcessOptions options;
    options.argv = {VELMORA_LAUNCHER_EXE};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.output_file = dir / "out";
    auto child = platform::start_process(options);
    ASSERT_TRUE(child.ok());
    auto status = child->wait();
    EXPECT_TRUE(status.ok() && status->success());
    EXPECT_EQ(test::read_file(options.output_file), R"({"error":"Missing account directory"})");
  }
}

class AccountBridgeSessions : public ::testing::Test, public test::AccountFixture {
 protected:
  // Stands in for the Microsoft services: it sets what a renewal returns and counts the token
  // requests, which shows whether a renewal took place.
  test::MicrosoftFakes ms;
};

TEST_F(AccountBridgeSessions, RefreshRenewsWithoutChangingTheActiveAccount) {
  auto auth = open();
  // The profile has a newer name than the saved "Alex", so a refresh that kept the old name would
  // be noticed.
  ms.set_profile(kUuidB, "Alex_New", true);
  ASSERT_TRUE(sign_in(*auth, Account{"Alex", kUuidB, false}, credential("old-b", kNowSecs + 3600)));
  // Signed in after Alex, which makes Steve the active account.
  ASSERT_TRUE(sign_in(*auth, Account{"Steve_01", kUuidA, false}, credential("a", kNowSecs + 3600)));
  const auto actions = account_bridge_actions(*auth);

  auto selected = account_bridge_action({{"action", "select"}, {"uuid", kUuidB}}, actions);
  ASSERT_TRUE(selected.ok());
  EXPECT_EQ((*selected)["token"], "old-b");
  // The session has an hour left, so select uses the stored token and asks for nothing.
  EXPECT_EQ(ms.token_requests(), 0u);

  // A refresh renews even though the stored session is still valid; that is its difference from
  // select.
  auto refreshed = account_bridge_action({{"action", "refresh"}, {"uuid", kUuidB}}, actions);
  ASSERT_TRUE(refreshed.ok()) << refreshed.error().message;
  EXPECT_EQ(ms.token_requests(), 1u);
  EXPECT_EQ((*refreshed)["token"], "mc-token-1");
  EXPECT_EQ((*refreshed)["name"], "Alex_New");
  auto locked = auth->state.lock();
  EXPECT_EQ((*refreshed)["expiresAt"], (*locked)->credentials.at(kUuidB).expires_at) << "the stored expiry";
  EXPECT_EQ((*locked)->metadata.active, kUuidA);
  // Both the active id and the open session still belong to Steve, so renewing Alex did not switch
  // the launcher to him.
  EXPECT_EQ((*locked)->session->token, "a");
}

TEST_F(AccountBridgeSessions, ShortLivedTokenAndClientHiddenAccount) {
  auto auth = open();
  ms.set_profile(kUuidB, "Alex");
  // The renewal itself gets a token, but with 20 seconds of life it is reported as an expired
  // session instead of being handed out.
  ms.set_expires_in("20");
  ASSERT_TRUE(sign_in(*auth, Account{"Alex", kUuidB, false}, credential("old-b", kNowSecs + 3600)));
  const auto actions = account_bridge_actions(*auth);
  auto refreshed = account_bridge_action({{"action", "refresh"}, {"uuid", kUuidB}}, actions);
  ASSERT_FALSE(refreshed.ok());
  EXPECT_EQ(refreshed.error().message, "Session expired. Refresh this account.");

  ASSERT_TRUE(hide_account_from_client(*auth, kUuidB));
  // Remembers the count so far, as the refresh above made requests of its own; an unchanged count
  // proves that the hidden account was refused before any renewal.
  const auto requests = ms.token_requests();
  auto refused = account_bridge_action({{"action", "refresh"}, {"uuid", kUuidB}}, actions);
  EXPECT_EQ(refused.error().message, "This account was removed from the client. Add it again to sign in.");
  EXPECT_EQ(ms.token_requests(), requests);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The sign-in-only binary writes one document and exits 0 also when no window can be opened.
TEST(SignInOnlyMode, OneDocumentWithoutAValidApplicationId) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  test::TempDir dir;
  // The configured id is not valid, so the sign-in has to end with an error document without any
  // user action.
  test::write_file(dir / "data" / "auth-config.json", R"({"clientId":"not-an-id"})");
  platform::ProcessOptions options;
  // Gives the launcher a virtual display, so the test runs without a desktop; -a lets xvfb-run
  // pick a free display number.
  options.argv = {"xvfb-run", "-a", VELMORA_LAUNCHER_EXE, "--velmora-account-login", "--data-dir",
                  (dir / "data").string()};
  options.extra_env = {{"XDG_DATA_HOME", (dir / "xdg").string()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  options.output_file = dir / "out";
  auto child = platform::start_process(options);
  ASSERT_TRUE(child.ok());
  auto status = child->wait();
  EXPECT_TRUE(status.ok() && status->success());
  const std::string out = test::read_file(options.output_file);
  // Searched for instead of compared as a whole, because xvfb-run writes to the same output file.
  EXPECT_NE(out.find(R"({"error":"Invalid Microsoft application ID."})"), std::string::npos) << out;
  // The document must be the last thing written, without a line end after it.
  EXPECT_NE(out.back(), '\n');
}

}  // namespace
}  // namespace velmora
