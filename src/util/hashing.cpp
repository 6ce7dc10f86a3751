#include "util/hashing.h"

namespace velmora {
namespace {

const EVP_MD* named(DigestKind kind) {
  switch (kind) {
    case DigestKind::sha1: return EVP_sha1();
    case DigestKind::sha256: return EVP_sha256();
    case DigestKind::sha512: return EVP_sha512();
  }
  return EVP_sha256();
}

// The implementations are fetched once: a digest given as EVP_sha256() and the like is looked up
// again at every start of a digest, and thousands of small files are hashed in a row. Kept for
// the life of the process.
const EVP_MD* algorithm(DigestKind kind) {
  static const EVP_MD* const fetched[] = {EVP_MD_fetch(nullptr, "SHA1", nullptr), EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                          EVP_MD_fetch(nullptr, "SHA512", nullptr)};
  const EVP_MD* md = fetched[static_cast<int>(kind)];
  return md ? md : named(kind);
}

std::string to_hex(const unsigned char* bytes, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned i = 0; i < length; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace

DigestState::DigestState(DigestKind kind) : ctx_(EVP_MD_CTX_new()) {
  ok_ = ctx_ && EVP_DigestInit_ex(ctx_, algorithm(kind), nullptr) == 1;
}

DigestState::~DigestState() { EVP_MD_CTX_free(ctx_); }

void DigestState::update(std::string_view data) {
  if (ok_) ok_ = EVP_DigestUpdate(ctx_, data.data(), data.size()) == 1;
}

std::string DigestState::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok_ || EVP_DigestFinal_ex(ctx_, digest, &length) != 1) return {};
  ok_ = false;
  return to_hex(digest, length);
}

bool is_hex_text(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!is_hex_digit(c)) return false;
  return true;
}

std::string digest_hex(DigestKind kind, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, algorithm(kind), nullptr) != 1) return {};
  return to_hex(digest, length);
}

}  // namespace velmora
