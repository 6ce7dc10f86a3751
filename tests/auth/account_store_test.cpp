/*
 * Checks what the account store reads at opening, what it writes at a save and when it refuses to
 * save. The tests change the state through sign_in or directly under the state lock, then compare
 * it with accounts.json and accounts.vault or with a second store on the same folder. A load error
 * stays in the state and becomes the error of later saves, which protects files that could not be
 * read. A store that fell behind another one's save also refuses, until a reload adopts the newer
 * files and raises the generation.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "auth/account.h"
#include "auth/auth.h"
#include "auth/account_fixture.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using test::AccountFixture;
using test::kNowSecs;
using test::kUuidA;
using test::kUuidB;
using test::read_file;
using test::write_file;

class AccountStoreTest : public ::testing::Test, public AccountFixture {
 protected:
  // Takes the lock for this one expression, so the caller must not hold it, and the state must not
  // be poisoned.
  AccountState copy(Auth& auth) { return **auth.state.lock(); }
};

// Follows one account from a missing folder to a second opening: the first save creates the folder
// and files, and the second store must come up with equal metadata, credentials and session.
TEST_F(AccountStoreTest, FreshFolderOpensEmptyAndFirstSaveCreatesTheFiles) {
  auto auth = open();
  EXPECT_FALSE(std::filesystem::exists(data)) << "opening creates nothing in a missing folder";
  AccountState s = copy(*auth);
  EXPECT_TRUE(s.metadata.accounts.empty());
  EXPECT_FALSE(s.metadata.active);
  EXPECT_FALSE(s.load_error);
  EXPECT_FALSE(auth->active_account());

  Account steve{"Steve_01", kUuidA, true};
  ASSERT_TRUE(sign_in(*auth, steve, credential("mc-secret-token", kNowSecs + 3600)).ok());
  EXPECT_TRUE(std::filesystem::exists(data / "accounts.lock"));
  // A finished save leaves no temporary file behind.
  EXPECT_FALSE(std::filesystem::exists(data / "accounts.tmp"));
  EXPECT_EQ(auth->active_account(), steve);

  const std::string json = read_file(data / "accounts.json");
  // The text is compared byte for byte: two-space indent, fixed order of keys and no newline at
  // the end.
  EXPECT_EQ(json,
            "{\n  \"active\": \"" + kUuidA + "\",\n  \"accounts\": [\n    {\n      \"name\": \"Steve_01\",\n"
            "      \"uuid\": \"" + kUuidA + "\",\n      \"slim\": true\n    }\n  ],\n"
            "  \"launcher_hidden\": [],\n  \"client_hidden\": []\n}");
  const std::string vault = read_file(data / "accounts.vault");
  // The length is passed because the marker ends in a zero byte; without it the string would stop
  // after seven characters.
  EXPECT_EQ(vault.substr(0, 8), std::string("VMACCT1\0", 8));
  // Neither file may show the token, the refresh token or the skin address in plain text.
  for (const char* secret : {"mc-secret-token", "M.refresh-", "textures.example"}) {
    EXPECT_EQ(json.find(secret), std::string::npos) << secret;
    EXPECT_EQ(vault.find(secret), std::string::npos) << secret;
  }

  // A second opening reads both files back, with the session of the active account.
  auto again = open();
  AccountState s2 = copy(*again);
  EXPECT_EQ(s2.metadata, copy(*auth).metadata);
  EXPECT_EQ(s2.credentials, copy(*auth).credentials);
  ASSERT_TRUE(s2.session);
  EXPECT_EQ(s2.session->token, "mc-secret-token");
  // The saved expiry is wall-clock time, while the session counts on the monotonic clock. With
  // 3600 seconds left and a monotonic clock at 10 hours, the session ends at 11 hours.
  EXPECT_EQ(s2.session->expiry, clock.monotonic_now() + std::chrono::seconds(3600));
}

// Opening and saving without a change fills in missing fields, drops unknown ones such as extra,
// and writes the hidden lists sorted without duplicates: b, a, b becomes a, b.
TEST_F(AccountStoreTest, MetadataIsNormalisedOnTheWayBack) {
  struct Case {
    std::string file;
    std::string saved;
  } cases[] = {
      {"{}", "{\n  \"active\": null,\n  \"accounts\": [],\n  \"launcher_hidden\": [],\n  \"client_hidden\": []\n}"},
      {R"({"launcher_hidden":["b","a","b"],"client_hidden":["z"],"extra":1})",
       "{\n  \"active\": null,\n  \"accounts\": [],\n  \"launcher_hidden\": [\n    \"a\",\n    \"b\"\n  ],\n"
       "  \"client_hidden\": [\n    \"z\"\n  ]\n}"},
      // An active uuid without an entry stays as read and makes no session.
      {R"({"active":"ffeeddccbbaa99887766554433221100"})",
       "{\n  \"active\": \"ffeeddccbbaa99887766554433221100\",\n  \"accounts\": [],\n  \"launcher_hidden\": [],\n"
       "  \"client_hidden\": []\n}"},
  };
  for (const auto& c : cases) {
    // Clears the lock and vault left by the previous case, so the store sees nothing but this
    // metadata file.
    std::filesystem::remove_all(data);
    write_file(data / "accounts.json", c.file);
    auto auth = open();
    EXPECT_FALSE(auth->active_account());
    auto locked = auth->state.lock();
    EXPECT_FALSE((*locked)->session);
    // save_account_store works on the state passed to it, under the lock that is already held
    // here.
    ASSERT_TRUE(save_account_store(*auth, **locked).ok()) << c.file;
    EXPECT_EQ(read_file(data / "accounts.json"), c.saved) << c.file;
  }
}

// Metadata that is too large or malformed is refused as a whole, with no accounts taken from it.
// The error found at opening is repeated by the save, and the file keeps its bytes.
TEST_F(AccountStoreTest, UnreadableFilesBlockEverySaveAndStayUntouched) {
  // Two characters plus 262'142 spaces make 262'144 bytes, the largest size accepted. The next
  // case adds one space and is too large.
  const std::string padded = "{}" + std::string(262'142, ' ');
  const std::string invalid =
      "Saved account metadata is invalid: " + (data / "accounts.json").string() + " is not a list of accounts of this launcher.";
  struct Case {
    std::string json;
    std::string error;  // empty: opens fine
  } cases[] = {
      {padded, ""},
      {padded + " ", "Saved account metadata is invalid: " + (data / "accounts.json").string() + " is too large."},
      {R"({"active":null,"active":null})", invalid},
      {R"({"accounts":[{"name":"a","uuid":"b"}]})", invalid},
      {"{} x", invalid},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(data);
    write_file(data / "accounts.json", c.json);
    auto auth = open();
    auto locked = auth->state.lock();
    EXPECT_EQ((*locked)->load_error.value_or(""), c.error);
    // The file at the size limit opens normally, so there is no refusal to check.
    if (c.error.empty()) continue;
    EXPECT_TRUE((*locked)->metadata.accounts.empty());
    // Adds and saves in two steps because sign_in would take the state lock that this loop already
    // holds.
    add_signed_in_account(*auth, **locked, Account{"Alex", kUuidB, false}, credential("t", kNowSecs + 600));
    auto saved = save_account_store(*auth, **locked);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, c.error);
    EXPECT_EQ(read_file(data / "accounts.json"), c.json);
    // The refusal comes before the vault is written, so a failed save does not leave half a pair
    // of files.
    EXPECT_FALSE(std::filesystem::exists(data / "accounts.vault"));
  }
}

// A vault that this key cannot open blocks saving but does not hide the account names, because
// those come from the readable metadata file.
TEST_F(AccountStoreTest, VaultOfAnotherKeyGivesTheUnlockTextAndIsNeverOverwritten) {
  {
    auto auth = open();
    ASSERT_TRUE(sign_in(*auth, Account{"Steve_01", kUuidA, false}, credential("tok", kNowSecs + 3600)).ok());
  }
  const std::string json_before = read_file(data / "accounts.json");
  const std::string vault_before = read_file(data / "accounts.vault");

  // Same folder but a different key file, as for another user of the computer.
  auto other = open_account_store(data, options(dir / "other-user" / "vault.key"));
  AccountState s = copy(*other);
  // New sign-ins are refused with a text that says how to start over.
  const std::string cannot_unlock = "Saved accounts could not be unlocked by this user; to start over, remove " +
                                    (data / "accounts.vault").string() + " (the accounts saved in it are lost).";
  EXPECT_EQ(s.load_error.value_or(""), cannot_unlock);
  EXPECT_EQ(s.metadata.accounts.size(), 1u) << "the metadata that could be read stays readable";
  EXPECT_TRUE(s.credentials.empty());

  // The second attempt shows that a refused save does not clear the load error and let the next
  // one through.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto saved = sign_in(*other, Account{"Alex", kUuidB, false}, credential("t2", kNowSecs + 3600));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, cannot_unlock);
  }
  // Storing a skin also saves the store, so it meets the same refusal.
  auto skin = store_account_skin(*other, kUuidB, "t2", "https://x/y.png", true);
  ASSERT_FALSE(skin.ok());
  EXPECT_EQ(skin.error().message, cannot_unlock);
  EXPECT_EQ(read_file(data / "accounts.json"), json_before);
  EXPECT_EQ(read_file(data / "accounts.vault"), vault_before);
}

// A vault missing at opening is no load error. The account is still listed and active, but it has
// no credential and therefore no session; the next save creates the vault.
TEST_F(AccountStoreTest, MissingVaultOpensWithoutCredentials) {
  write_file(data / "accounts.json", R"({"active":")" + kUuidA + R"(","accounts":[{"name":"Steve","uuid":")" +
                                         kUuidA + R"(","slim":false}]})");
  auto auth = open();
  AccountState s = copy(*auth);
  EXPECT_FALSE(s.load_error);
  EXPECT_TRUE(s.credentials.empty());
  EXPECT_FALSE(s.session);
  EXPECT_EQ(auth->active_account()->name, "Steve");
  auto locked = auth->state.lock();
  ASSERT_TRUE(save_account_store(*auth, **locked).ok());
  EXPECT_TRUE(std::filesystem::exists(data / "accounts.vault"));
}

// Signing in with a known uuid replaces the old entry instead of adding a second one. Steve moves
// from index 0 to index 1 with the new name, becomes active and leaves both hidden lists.
TEST_F(AccountStoreTest, SignInAgainMovesTheAccountToTheEndAndUnhidesIt) {
  auto auth = open();
  ASSERT_TRUE(sign_in(*auth, Account{"Steve_01", kUuidA, false}, credential("a1", kNowSecs + 3600)).ok());
  ASSERT_TRUE(sign_in(*auth, Account{"Alex", kUuidB, false}, credential("b1", kNowSecs + 3600)).ok());
  {
    // Set in memory only; the next sign_in works on this same state. Alex is hidden from the
    // client as well, to show that signing in unhides no other account.
    auto locked = auth->state.lock();
    (*locked)->metadata.launcher_hidden = {kUuidA};
    (*locked)->metadata.client_hidden = {kUuidA, kUuidB};
    (*locked)->pending_sign_in = 7;
  }
  ASSERT_TRUE(sign_in(*auth, Account{"Steve_02", kUuidA, true}, credential("a2", kNowSecs + 3600)).ok());
  AccountState s = copy(*auth);
  ASSERT_EQ(s.metadata.accounts.size(), 2u);
  EXPECT_EQ(s.metadata.accounts[0].uuid, kUuidB);
  EXPECT_EQ(s.metadata.accounts[1], (Account{"Steve_02", kUuidA, true}));
  EXPECT_TRUE(s.metadata.launcher_hidden.empty());
  EXPECT_EQ(s.metadata.client_hidden, std::set<std::string>{kUuidB});
  EXPECT_EQ(s.credentials.at(kUuidA).token, "a2");
  EXPECT_EQ(s.metadata.active, kUuidA);
  EXPECT_EQ(s.session->token, "a2");
  // A completed sign-in ends the pending one, whatever number it carried.
  EXPECT_FALSE(s.pending_sign_in);
}

TEST_F(AccountStoreTest, SignInOnlyModeLeavesTheActiveAccountAlone) {
  auto auth = open();
  ASSERT_TRUE(sign_in(*auth, Account{"Steve_01", kUuidA, false}, credential("a1", kNowSecs + 3600)).ok());
  // Set after the first sign-in, which needs the normal mode to make Steve active. From here on a
  // new account is appended and saved, but the active account and its session stay.
  auth->sign_in_only = true;
  ASSERT_TRUE(sign_in(*auth, Account{"Alex", kUuidB, false}, credential("b1", kNowSecs + 3600)).ok());
  AccountState s = copy(*auth);
  EXPECT_EQ(s.metadata.active, kUuidA);
  EXPECT_EQ(s.session->token, "a1");
  EXPECT_EQ(s.metadata.accounts.back().uuid, kUuidB);
}

TEST_F(AccountStoreTest, AnotherStoreSavingMakesThisOneRefuseUntilItReloads) {
  auto a = open();
  ASSERT_TRUE(sign_in(*a, Account{"Steve_01", kUuidA, false}, credential("a1", kNowSecs + 3600)).ok());
  // Opened after Steve was saved, so b knows both accounts once it adds Alex, while a still knows
  // only its own save.
  auto b = open();
  ASSERT_TRUE(sign_in(*b, Account{"Alex", kUuidB, false}, credential("b1", kNowSecs + 3600)).ok());
  *a->service_session.lock().value() = ServiceSession{kUuidA, "svc", clock.monotonic_now()};

  // A sign-in in progress keeps the state and the refusal.
  (*a->state.lock())->pending_sign_in = 3;
  // The pending sign-in makes the reload return without reading the files, so the next save is
  // still refused and the service session is kept.
  a->reload_accounts_if_changed();
  auto refused = sign_in(*a, Account{"Steve_01", kUuidA, true}, credential("a2", kNowSecs + 3600));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Accounts changed in another Velmora window. Refresh and retry.");
  EXPECT_TRUE(**a->service_session.lock());

  // A reload while a renewal holds refresh_lock does nothing either.
  (*a->state.lock())->pending_sign_in.reset();
  {
    // This thread holds the lock itself, so the reload must give up when it finds it taken;
    // waiting here would never end.
    auto busy = a->refresh_lock.lock();
    a->reload_accounts_if_changed();
  }
  // Still 0: neither the skipped reloads nor the sign-ins have moved the generation.
  EXPECT_EQ(copy(*a).generation, 0u);

  // With nothing in the way, the reload takes over b's files. The generation goes from 0 to 1,
  // which makes a switch begun with 0 fail, and the service session made for Steve is dropped
  // because Alex is now active.
  a->reload_accounts_if_changed();
  AccountState s = copy(*a);
  EXPECT_EQ(s.generation, 1u);
  EXPECT_EQ(s.metadata.active, kUuidB);
  EXPECT_EQ(s.credentials.size(), 2u);
  EXPECT_FALSE(**a->service_session.lock());
  ASSERT_TRUE(sign_in(*a, Account{"Steve_01", kUuidA, true}, credential("a3", kNowSecs + 3600)).ok());

  // Nothing changed since: a reload keeps the generation.
  a->reload_accounts_if_changed();
  EXPECT_EQ(copy(*a).generation, 1u);
}

// A vault that disappears after opening counts as a change by someone else, unlike one that was
// missing from the start. The save is refused rather than writing the vault again from memory.
TEST_F(AccountStoreTest, VaultDeletedElsewhereRefusesTheSave) {
  auto a = open();
  ASSERT_TRUE(sign_in(*a, Account{"Steve_01", kUuidA, false}, credential("a1", kNowSecs + 3600)).ok());
  std::filesystem::remove(data / "accounts.vault");
  auto locked = a->state.lock();
  auto saved = save_account_store(*a, **locked);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, "Accounts changed in another Velmora window. Refresh and retry.");
}

// Both calls check that their data is still current: a switch by the generation it started with, a
// skin by the token it was fetched with.
TEST_F(AccountStoreTest, SwitchAndSkinStoreOnlyCurrentData) {
  auto auth = open();
  ASSERT_TRUE(sign_in(*auth, Account{"Steve_01", kUuidA, false}, credential("a1", kNowSecs + 3600)).ok());
  ASSERT_TRUE(sign_in(*auth, Account{"Alex", kUuidB, false}, credential("b1", kNowSecs + 3600)).ok());

  // The store is at generation 0, so a switch begun at 5 is refused and Alex stays active.
  auto stale = switch_active_account(*auth, Account{"Steve_99", kUuidA, true}, credential("a2", kNowSecs + 3600), 5, true);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error().message, "Account selection changed.");
  EXPECT_EQ(auth->active_account()->uuid, kUuidB);

  auto switched = switch_active_account(*auth, Account{"Steve_99", kUuidA, true}, credential("a2", kNowSecs + 3600), 0, true);
  ASSERT_TRUE(switched.ok());
  EXPECT_EQ(auth->active_account(), (Account{"Steve_99", kUuidA, true}));
  // A switch updates the entry where it stands, while a new sign-in would move it to the end.
  EXPECT_EQ(copy(*auth).metadata.accounts[0].uuid, kUuidA) << "the entry keeps its place";

  // Token b1 belongs to Alex, so a skin obtained with it must not be stored for Steve.
  auto wrong = store_account_skin(*auth, kUuidA, "b1", "https://x/new.png", false);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message, "Account changed. Sign in again.");
  // Token a2 is the one the switch stored. The skin goes into both the credential and the live
  // session, and slim into the metadata entry, so the three stay in step.
  auto skin = store_account_skin(*auth, kUuidA, "a2", "https://x/new.png", false);
  ASSERT_TRUE(skin.ok());
  AccountState s = copy(*auth);
  EXPECT_EQ(s.credentials.at(kUuidA).skin, "https://x/new.png");
  EXPECT_FALSE(s.metadata.accounts[0].slim);
  EXPECT_EQ(s.session->skin, "https://x/new.png");

  // Comes last, because the state lock can no longer be taken afterwards and copy would have
  // nothing to read. The switch then answers with an error, and active_account reports no account.
  auth->state.poison();
  EXPECT_EQ(switch_active_account(*auth, Account{}, Credential{}, 0, true).error().message, "Sign-in is busy.");
  EXPECT_FALSE(auth->active_account());
}

}  // namespace
}  // namespace velmora
