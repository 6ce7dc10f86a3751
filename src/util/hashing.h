#pragma once
// SHA-1, SHA-256 and SHA-512 digests (OpenSSL), whole or fed piece by piece, as lowercase hex.

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace velmora {

enum class DigestKind { sha1, sha256, sha512 };

// A running digest over data fed piece by piece.
class DigestState {
 public:
  explicit DigestState(DigestKind kind);
  ~DigestState();
  DigestState(const DigestState&) = delete;
  DigestState& operator=(const DigestState&) = delete;

  explicit operator bool() const { return ok_; }
  void update(std::string_view data);
  // Lowercase hex digits of the digest; empty when a step failed. Ends the digest.
  std::string hex();

 private:
  EVP_MD_CTX* ctx_;
  bool ok_ = false;
};

class Sha1State : public DigestState {
 public:
  Sha1State() : DigestState(DigestKind::sha1) {}
};

class Sha256State : public DigestState {
 public:
  Sha256State() : DigestState(DigestKind::sha256) {}
};

std::string digest_hex(DigestKind kind, std::string_view data);
// Hex digits in a digest of this kind: 40, 64 or 128.
constexpr std::size_t digest_hex_length(DigestKind kind) {
  return kind == DigestKind::sha1 ? 40 : kind == DigestKind::sha256 ? 64 : 128;
}

inline bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Exactly `length` hexadecimal digits, either letter case.
bool is_hex_text(std::string_view text, std::size_t length);
inline std::string sha1_hex(std::string_view data) { return digest_hex(DigestKind::sha1, data); }
inline std::string sha256_hex(std::string_view data) { return digest_hex(DigestKind::sha256, data); }

}  // namespace velmora
