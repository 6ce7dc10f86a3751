#pragma once
// Per-user protection of small secrets, standing in for Windows data protection: AES-256-GCM with
// a random per-user key kept in a file only the user can read (mode 0600, folder 0700), outside
// the launcher's data folder. A blob opens only with the same key file and the same entropy.
//
// Blob layout: one version byte (1), a 12-byte random nonce, the ciphertext, the 16-byte tag.
// The entropy is authenticated as associated data together with the version byte.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace velmora::platform {

class DataProtector {
 public:
  // Uses (and on the first protect creates) the key file at `key_path`.
  explicit DataProtector(std::filesystem::path key_path);

  // Encrypts `plain`; creates the key file when it does not exist yet.
  Result<std::string> protect(std::string_view plain, std::string_view entropy) const;
  // Decrypts and checks a blob made by `protect` with the same key and entropy. The caller owns
  // (and should wipe) the returned plaintext.
  Result<std::string> unprotect(std::string_view blob, std::string_view entropy) const;

  // Whether the key file can be used: fine when it is a usable key of this user's or missing; its
  // problem as a sentence naming it otherwise (a folder, a link or a pipe in its place, a damaged
  // key, a key of another user).
  Status check_key_file() const;

  const std::filesystem::path& key_path() const { return key_path_; }

 private:
  std::filesystem::path key_path_;
};

// <local application data>/velmora-launcher-keys/vault.key
Result<std::filesystem::path> default_protection_key_path();

// A protector with the default key path.
Result<DataProtector> default_data_protector();

}  // namespace velmora::platform
