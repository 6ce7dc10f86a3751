/*
 * Encrypts and authenticates byte strings with AES-256-GCM through OpenSSL's EVP calls. Sealing
 * and opening mirror each other: sizes are checked first, then one chain of calls runs and stops
 * at the first failure. Both answer nothing on failure without saying which step it was. The
 * associated data is authenticated but not stored in the output, so opening needs the same bytes
 * again.
 */
#include "util/aes_gcm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>

namespace velmora {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The EVP calls take lengths as int, so larger sizes must be refused before the casts below.
// Keeping 16 bytes back lets cipher text plus tag fit an int too.
bool sizes_fit(std::string_view key, std::string_view nonce, std::string_view aad, std::size_t data) {
  return key.size() == kAesKeySize && nonce.size() == kGcmNonceSize && aad.size() <= INT_MAX &&
         data <= static_cast<std::size_t>(INT_MAX) - kGcmTagSize;
}

}  // namespace

// The caller must use a fresh nonce for each message under one key: repeating one breaks GCM's
// secrecy and authentication. The nonce is not part of the result and has to be kept by the
// caller.
std::optional<std::string> aes256_gcm_seal(std::string_view key, std::string_view nonce, std::string_view aad,
                                           std::string_view plain) {
  if (!sizes_fit(key, nonce, aad, plain.size())) return std::nullopt;
  // GCM cipher text is as long as the plain text, so 100 bytes give 116 with the tag.
  std::string out(plain.size() + kGcmTagSize, '\0');
  auto* dest = reinterpret_cast<unsigned char*>(out.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  int tail = 0;
  // The order matters: the cipher is chosen before the nonce length, and the length is set before
  // key and nonce go in. Associated data is fed with a null output ahead of the text, and the tag
  // exists only after the final step.
  const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceSize, nullptr) == 1 &&
                  EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(aad), static_cast<int>(aad.size())) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), dest, &len, bytes_of(plain), static_cast<int>(plain.size())) == 1 &&
                  EVP_EncryptFinal_ex(ctx.get(), dest + len, &tail) == 1 &&
                  static_cast<std::size_t>(len + tail) == plain.size() &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, dest + plain.size()) == 1;
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> aes256_gcm_open(std::string_view key, std::string_view nonce, std::string_view aad,
                                           std::string_view sealed) {
  // Must come before the subtraction, which would wrap around for shorter input. Exactly 16 bytes
  // are a tag alone and can open to an empty string.
  if (sealed.size() < kGcmTagSize) return std::nullopt;
  const std::size_t size = sealed.size() - kGcmTagSize;
  if (!sizes_fit(key, nonce, aad, size)) return std::nullopt;
  // OpenSSL takes the tag through a non-const pointer.
  std::array<unsigned char, kGcmTagSize> tag{};
  std::memcpy(tag.data(), sealed.data() + size, kGcmTagSize);
  std::string plain(size, '\0');
  auto* dest = reinterpret_cast<unsigned char*>(plain.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  int tail = 0;
  // The tag has to be set before the final step, which compares it. Until that succeeds, the bytes
  // in `plain` are unverified.
  const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceSize, nullptr) == 1 &&
                  EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(aad), static_cast<int>(aad.size())) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), dest, &len, bytes_of(sealed), static_cast<int>(size)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), dest + len, &tail) == 1;
  if (!ok) {
    // Wipes text that failed authentication; unlike a plain memset, OPENSSL_cleanse is not
    // optimised away.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace velmora
