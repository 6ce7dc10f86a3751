#pragma once
// AES-256-GCM (OpenSSL) with a 12-byte nonce and the 16-byte tag appended to the cipher text.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

// The cipher text followed by the tag; nothing when the key or nonce has the wrong size or a step
// fails.
std::optional<std::string> aes256_gcm_seal(std::string_view key, std::string_view nonce, std::string_view aad,
                                           std::string_view plain);

// The plain text of `sealed` (cipher text and tag), nothing when it is shorter than the tag, the key
// or nonce has the wrong size, or authentication fails.
std::optional<std::string> aes256_gcm_open(std::string_view key, std::string_view nonce, std::string_view aad,
                                           std::string_view sealed);

}  // namespace velmora
