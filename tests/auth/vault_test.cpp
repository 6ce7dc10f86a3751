#include "auth/vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "auth/auth_constants.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using platform::DataProtector;
using test::read_file;
using test::write_file;

const std::string kUuidA = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
const std::string kUuidB = "ffeeddccbbaa99887766554433221100";

Credential sample(std::string token, std::uint64_t expires_at) {
  return Credential{"000000004C1F7A2E", "M.R3_refresh-" + token, std::move(token),
                    "https://textures.example/skin.png", expires_at};
}

class VaultTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  DataProtector protector{dir / "keys" / "vault.key"};
  std::filesystem::path vault = dir / "data" / "accounts.vault";
  // The text of a vault file that is damaged or not one of the launcher's.
  std::string invalid() const { return "Saved accounts are invalid: " + vault.string() + " is damaged or not an account vault."; }

  // A vault file whose protected body is `body`, written byte for byte.
  void write_body(std::string_view body) {
    auto blob = protector.protect(body, kVaultEntropy);
    ASSERT_TRUE(blob.ok()) << blob.error().message;
    write_file(vault, std::string(kVaultMagic) + *blob);
  }
  std::string read_error() {
    auto result = read_account_vault(vault, protector);
    return result ? "(read)" : result.error().message;
  }
};

TEST_F(VaultTest, WritesSortedProtectedBodyAndReadsItBack) {
  // B signed in first; the body still lists A first.
  std::map<std::string, Credential> credentials;
  credentials[kUuidB] = sample("mc-token-bbb", 1'900'000'000);
  credentials[kUuidA] = Credential{"0123abcd-0000-4000-8000-00000000abcd", "", "mc-token-aaa", "", 42};
  ASSERT_TRUE(write_account_vault(vault, credentials, protector).ok());

  const std::string file = read_file(vault);
  ASSERT_GT(file.size(), 8u);
  EXPECT_EQ(file.substr(0, 8), std::string("VMACCT1\0", 8));
  for (const char* secret : {"mc-token-aaa", "mc-token-bbb", "M.R3_refresh", "textures.example", "client_id"})
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "accounts.tmp"));

  auto body = protector.unprotect(std::string_view(file).substr(8), kVaultEntropy);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body,
            "{\"credentials\":{"
            "\"0a1b2c3d4e5f60718293a4b5c6d7e8f9\":{\"client_id\":\"0123abcd-0000-4000-8000-00000000abcd\","
            "\"refresh_token\":\"\",\"token\":\"mc-token-aaa\",\"skin\":\"\",\"expires_at\":42},"
            "\"ffeeddccbbaa99887766554433221100\":{\"client_id\":\"000000004C1F7A2E\","
            "\"refresh_token\":\"M.R3_refresh-mc-token-bbb\",\"token\":\"mc-token-bbb\","
            "\"skin\":\"https://textures.example/skin.png\",\"expires_at\":1900000000}}}");

  auto read = read_account_vault(vault, protector);
  ASSERT_TRUE(read.ok()) << read.error().message;
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->credentials, credentials);

  // Writing again replaces the file; an empty set is a valid vault too.
  ASSERT_TRUE(write_account_vault(vault, {}, protector).ok());
  read = read_account_vault(vault, protector);
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_TRUE((*read)->credentials.empty());
}

TEST_F(VaultTest, MissingFileIsNoVault) {
  auto read = read_account_vault(vault, protector);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_FALSE(read->has_value());
}

TEST_F(VaultTest, BodiesThatAreValidVaults) {
  const std::string cred = R"({"client_id":"c","refresh_token":"r","token":"t","skin":"s","expires_at":7})";
  struct Case {
    std::string body;
    std::size_t count;
  } cases[] = {
      {"{}", 0},
      {R"({"credentials":{}})", 0},
      {R"({"other":1,"credentials":{"u1":)" + cred + "}}", 1},
      {R"({"credentials":{"u1":{"extra":[1],"client_id":"c","refresh_token":"r","token":"t","skin":"s","expires_at":7}}})", 1},
  };
  for (const auto& c : cases) {
    write_body(c.body);
    auto read = read_account_vault(vault, protector);
    ASSERT_TRUE(read.ok() && read->has_value()) << c.body;
    EXPECT_EQ((*read)->credentials.size(), c.count) << c.body;
  }

  // A uuid given twice keeps its last credential.
  write_body(R"({"credentials":{"u1":)" + cred + R"(,"u1":{"client_id":"c2","refresh_token":"","token":"t2","skin":"","expires_at":9}}})");
  auto read = read_account_vault(vault, protector);
  ASSERT_TRUE(read.ok() && read->has_value());
  ASSERT_EQ((*read)->credentials.size(), 1u);
  EXPECT_EQ((*read)->credentials.at("u1"), (Credential{"c2", "", "t2", "", 9}));
}

TEST_F(VaultTest, BodiesThatAreNotValidVaults) {
  const std::string keys = R"("client_id":"c","refresh_token":"r","token":"t","skin":"s")";
  const std::string bodies[] = {
      "not json",
      "{\"credentials\":{}} trailing",
      "5",
      R"({"credentials":[]})",
      R"({"credentials":{},"credentials":{}})",
      R"({"credentials":{"u1":{)" + keys + "}}}",                     // expires_at missing
      R"({"credentials":{"u1":{)" + keys + R"(,"expires_at":-1}}})",  // negative
      R"({"credentials":{"u1":{)" + keys + R"(,"expires_at":1.5}}})", // fractional
      R"({"credentials":{"u1":{)" + keys + R"(,"expires_at":"7"}}})",
      R"({"credentials":{"u1":{)" + keys + R"(,"token":"again","expires_at":7}}})",  // key twice
      R"({"credentials":{"u1":{"client_id":"c","token":"t","skin":"s","expires_at":7}}})",
      R"({"credentials":{"u1":{"client_id":null,"refresh_token":"r","token":"t","skin":"s","expires_at":7}}})",
  };
  for (const auto& body : bodies) {
    write_body(body);
    EXPECT_EQ(read_error(), invalid()) << body;
  }
}

TEST_F(VaultTest, DamagedOrForeignFiles) {
  ASSERT_TRUE(write_account_vault(vault, {{kUuidA, sample("tok", 100)}}, protector).ok());
  const std::string good = read_file(vault);
  // The way out is named: which file to remove, and that its accounts are lost.
  const std::string cannot_unlock = "Saved accounts could not be unlocked by this user; to start over, remove " +
                                    vault.string() + " (the accounts saved in it are lost).";

  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"", invalid()},
      {"VMACCT", invalid()},
      {std::string("VMACCT1\0", 8), "Invalid account vault."},
      {"VMACCT1x" + good.substr(8), invalid()},
      {"VMACCT2" + good.substr(7), invalid()},
      {good.substr(0, good.size() - 1), cannot_unlock},
      {good.substr(0, 20) + char(good[20] ^ 1) + good.substr(21),
       cannot_unlock},
  };
  for (const auto& c : cases) {
    write_file(vault, c.bytes);
    EXPECT_EQ(read_error(), c.error) << c.bytes.size() << " bytes";
  }

  // A vault of another user (another key) cannot be opened, and reading leaves it intact.
  DataProtector other(dir / "other-user" / "vault.key");
  ASSERT_TRUE(write_account_vault(vault, {{kUuidA, sample("tok", 100)}}, other).ok());
  const std::string foreign = read_file(vault);
  EXPECT_EQ(read_error(), cannot_unlock);
  EXPECT_EQ(read_file(vault), foreign);

  // A folder in the place of the file.
  std::filesystem::remove(vault);
  std::filesystem::create_directories(vault);
  EXPECT_EQ(read_error(), "Saved accounts could not be opened: " + vault.string() + " is a folder, not a file.");
}

// One credential whose token is sized so that the vault file holds exactly `file_size` bytes.
std::map<std::string, Credential> sized_credentials(const DataProtector& protector, const std::filesystem::path& path,
                                                    std::size_t file_size) {
  auto probe = std::map<std::string, Credential>{{kUuidA, sample("", 1)}};
  EXPECT_TRUE(write_account_vault(path, probe, protector).ok());
  const std::size_t base = std::filesystem::file_size(path);
  probe[kUuidA].token.assign(file_size - base, 't');
  return probe;
}

TEST_F(VaultTest, FileSizeLimits) {
  auto credentials = sized_credentials(protector, vault, kVaultSizeLimit);
  ASSERT_TRUE(write_account_vault(vault, credentials, protector).ok());
  ASSERT_EQ(std::filesystem::file_size(vault), kVaultSizeLimit);
  auto read = read_account_vault(vault, protector);
  ASSERT_TRUE(read.ok()) << read.error().message;
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->credentials, credentials);

  // One byte more on disk is refused as it stands.
  write_file(vault, read_file(vault) + "x");
  EXPECT_EQ(read_error(), "Saved accounts are invalid: " + vault.string() + " is too large.");

  // A body that would make the file one byte too large is not written, so that the vault stays
  // readable; the old file is kept.
  write_file(vault, "old");
  credentials[kUuidA].token += 't';
  EXPECT_EQ(write_account_vault(vault, credentials, protector).error().message, "Invalid account vault.");
  EXPECT_EQ(read_file(vault), "old");

  // A plain body over 2 MiB is refused before protection.
  credentials[kUuidA].token.assign(kVaultSizeLimit, 't');
  EXPECT_EQ(write_account_vault(vault, credentials, protector).error().message, "Invalid account vault.");
}

TEST(VaultProtection, InputAndFailureTexts) {
  test::TempDir dir;
  DataProtector protector(dir / "vault.key");
  for (auto direction : {VaultDirection::protect, VaultDirection::unprotect}) {
    EXPECT_EQ(protect_account_vault(protector, "", direction).error().message, "Invalid account vault.");
    EXPECT_EQ(protect_account_vault(protector, std::string(kVaultSizeLimit + 1, 'x'), direction).error().message,
              "Invalid account vault.");
  }
  auto blob = protect_account_vault(protector, "{}", VaultDirection::protect);
  ASSERT_TRUE(blob.ok());
  EXPECT_EQ(*protect_account_vault(protector, *blob, VaultDirection::unprotect), "{}");
  // The fixed entropy is part of the protection.
  EXPECT_FALSE(protector.unprotect(*blob, "another phrase of 28 letters").ok());

  // A key file that cannot be created: protecting fails with the protection text.
  write_file(dir / "blocker", "file");
  DataProtector broken(dir / "blocker" / "vault.key");
  const std::string cannot_protect = "The saved account could not be protected because the key file " +
                                     (dir / "blocker" / "vault.key").string() + " could not be created or read; make sure " +
                                     (dir / "blocker").string() + " is a folder that belongs to you and that you can write to.";
  EXPECT_EQ(protect_account_vault(broken, "{}", VaultDirection::protect).error().message, cannot_protect);
  EXPECT_EQ(write_account_vault(dir / "accounts.vault", {}, broken).error().message, cannot_protect);
  EXPECT_FALSE(std::filesystem::exists(dir / "accounts.vault"));

  // Something other than a key file at its name: the key file and what is there are named.
  std::filesystem::create_directories(dir / "piped");
  ASSERT_EQ(::mkfifo((dir / "piped" / "vault.key").c_str(), 0600), 0);
  DataProtector piped(dir / "piped" / "vault.key");
  EXPECT_EQ(write_account_vault(dir / "accounts.vault", {}, piped).error().message,
            "The saved account could not be protected: the key file cannot be used: " + (dir / "piped" / "vault.key").string() +
                " is a named pipe, not a regular file.");
  EXPECT_FALSE(std::filesystem::exists(dir / "accounts.vault"));
}

}  // namespace
}  // namespace velmora
