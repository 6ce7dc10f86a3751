#pragma once
// accounts.vault: the protected file holding the secret part of every saved account.
//
// Layout: the 8-byte magic "VMACCT1\0", then the protected blob of the compact Vault JSON. The
// whole file, the blob and the plain body are each at most 2 MiB. Plain JSON only ever lives in
// buffers that are wiped before they are released.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_protection.h"
#include "util/json_record.h"
#include "util/result.h"

namespace velmora {

// The secret part of one saved account, stored under the account's uuid.
struct Credential {
  std::string client_id;      // the Microsoft application id the account signed in with
  std::string refresh_token;  // the Microsoft refresh token; empty: the account cannot be renewed
  std::string token;          // the Minecraft access token
  std::string skin;           // address of the active skin picture; empty when there is none
  std::uint64_t expires_at = 0;  // when `token` stops being valid, whole Unix seconds

  bool operator==(const Credential&) const = default;
};

// The protected body: uuid -> Credential, kept in ascending byte order of the uuid.
struct Vault {
  std::map<std::string, Credential> credentials;
};

inline constexpr std::string_view kVaultMagic{"VMACCT1\0", 8};
inline constexpr std::size_t kVaultSizeLimit = 2'097'152;

// All five keys required, in this order.
const json::Record<Credential>& credential_record();
// `credentials` may be absent (empty); a uuid given twice keeps its last Credential.
const json::Record<Vault>& vault_record();

enum class VaultDirection { protect, unprotect };

// Protects or unprotects 1 to 2 MiB of bytes with the fixed vault entropy; the result is at most
// 2 MiB as well. Used only by the reading and writing below.
Result<std::string> protect_account_vault(const platform::DataProtector& protector, std::string_view bytes,
                                          VaultDirection direction);

// The vault at `path`; none when the file does not exist.
Result<std::optional<Vault>> read_account_vault(const std::filesystem::path& path,
                                                const platform::DataProtector& protector);
// Replaces the vault at `path` with `credentials` through write_file_atomically.
Status write_account_vault(const std::filesystem::path& path, const std::map<std::string, Credential>& credentials,
                           const platform::DataProtector& protector);

// The same with the current user's default protector.
Result<std::optional<Vault>> read_account_vault(const std::filesystem::path& path);
Status write_account_vault(const std::filesystem::path& path, const std::map<std::string, Credential>& credentials);

}  // namespace velmora
