#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

using test::TempDir;

constexpr std::string_view kEntropy = "test entropy phrase 28 chars";
const std::string kSecret = "{\"credentials\":{\"refresh_token\":\"M.C123_secret-refresh\"}}";

std::uint32_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(DataProtection, RoundTripHidesThePlaintextAndGuardsTheKey) {
  TempDir dir;
  const auto key = dir / "local" / "velmora-launcher-keys" / "vault.key";
  DataProtector protector(key);
  auto blob = protector.protect(kSecret, kEntropy);
  ASSERT_TRUE(blob.ok()) << blob.error().message;
  EXPECT_EQ(blob->find("secret-refresh"), std::string::npos);
  EXPECT_EQ(blob->find(kSecret), std::string::npos);

  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(mode_of(key.parent_path()), 0700u);
  EXPECT_EQ(std::filesystem::file_size(key), 32u);

  auto plain = protector.unprotect(*blob, kEntropy);
  ASSERT_TRUE(plain.ok()) << plain.error().message;
  EXPECT_EQ(*plain, kSecret);
  // A second protector on the same key file opens it too, and fresh nonces make fresh blobs.
  EXPECT_EQ(*DataProtector(key).unprotect(*blob, kEntropy), kSecret);
  EXPECT_NE(*protector.protect(kSecret, kEntropy), *blob);
  EXPECT_EQ(*protector.unprotect(*protector.protect("", kEntropy), kEntropy), "");
}

TEST(DataProtection, RefusesWrongKeyEntropyOrDamage) {
  TempDir dir;
  DataProtector mine(dir / "me" / "vault.key");
  DataProtector other_user(dir / "other" / "vault.key");
  auto blob = mine.protect(kSecret, kEntropy);
  ASSERT_TRUE(blob.ok());
  ASSERT_TRUE(other_user.protect("x", kEntropy).ok());  // creates the other key

  EXPECT_FALSE(other_user.unprotect(*blob, kEntropy).ok());
  EXPECT_FALSE(mine.unprotect(*blob, "test entropy phrase 28 charz").ok());
  for (std::size_t i = 0; i < blob->size(); i += 7) {
    std::string damaged = *blob;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    EXPECT_FALSE(mine.unprotect(damaged, kEntropy).ok()) << "byte " << i;
  }
  EXPECT_FALSE(mine.unprotect(blob->substr(0, blob->size() - 1), kEntropy).ok());
  EXPECT_FALSE(mine.unprotect("", kEntropy).ok());
  // Without its key file nothing opens, and unprotect does not make a new key.
  EXPECT_FALSE(DataProtector(dir / "none" / "vault.key").unprotect(*blob, kEntropy).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

TEST(DataProtection, DamagedKeyFileIsAnError) {
  TempDir dir;
  test::write_file(dir / "vault.key", "short");
  EXPECT_FALSE(DataProtector(dir / "vault.key").protect("x", kEntropy).ok());
  EXPECT_EQ(test::read_file(dir / "vault.key"), "short");
}

// A key or key folder that others can use (after a restore from a backup, say) is given back to
// the user alone before it is used, and standard error says so.
TEST(DataProtection, KeysOthersCouldUseAreMadePrivateFirst) {
  TempDir dir;
  const auto key = dir / "keys" / "vault.key";
  DataProtector protector(key);
  auto blob = protector.protect(kSecret, kEntropy);
  ASSERT_TRUE(blob.ok());
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(key.parent_path().c_str(), 0777), 0);

  testing::internal::CaptureStderr();
  auto plain = protector.unprotect(*blob, kEntropy);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(plain.ok()) << plain.error().message;
  EXPECT_EQ(*plain, kSecret);
  EXPECT_EQ(mode_of(key), 0600u);
  EXPECT_EQ(mode_of(key.parent_path()), 0700u);
  EXPECT_NE(said.find("The key file " + key.string() + " could be used by other users"), std::string::npos) << said;
  EXPECT_NE(said.find("The key folder " + key.parent_path().string()), std::string::npos) << said;
}

// A pipe, a link or a folder in the key's place is refused at once; nothing waits on it or
// follows it, and it stays as it was.
TEST(DataProtection, OnlyARegularKeyFileIsRead) {
  TempDir dir;
  const auto key = dir / "keys" / "vault.key";
  std::filesystem::create_directories(key.parent_path());
  DataProtector protector(key);
  auto blob = DataProtector(dir / "real.key").protect(kSecret, kEntropy);
  ASSERT_TRUE(blob.ok());

  ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
  auto from_pipe = protector.unprotect(*blob, kEntropy);
  ASSERT_FALSE(from_pipe.ok());
  EXPECT_NE(from_pipe.error().message.find("is a named pipe"), std::string::npos) << from_pipe.error().message;
  EXPECT_FALSE(protector.protect("x", kEntropy).ok());
  EXPECT_TRUE(std::filesystem::is_fifo(key));

  std::filesystem::remove(key);
  std::filesystem::create_symlink(dir / "real.key", key);
  auto through_link = protector.unprotect(*blob, kEntropy);
  ASSERT_FALSE(through_link.ok());
  EXPECT_NE(through_link.error().message.find("is a symbolic link"), std::string::npos);
}

}  // namespace
}  // namespace velmora::platform
