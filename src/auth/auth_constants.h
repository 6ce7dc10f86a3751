#pragma once
// Fixed values of the accounts subsystem that are settings of the build.

#include <string_view>

namespace velmora {

// Extra entropy mixed into the protection of every accounts.vault. The same phrase must be used to
// write and to read a vault. Never log it.
inline constexpr std::string_view kVaultEntropy = "Velmora account vault v1 key";
static_assert(kVaultEntropy.size() == 28);

// The Microsoft application id used when the data folder has no auth-config.json: 16 hexadecimal
// digits, so of the legacy Microsoft-account kind. A public OAuth client id, not a secret.
inline constexpr std::string_view kDefaultClientId = "000000004C1F7A2E";
static_assert(kDefaultClientId.size() == 16);

}  // namespace velmora
