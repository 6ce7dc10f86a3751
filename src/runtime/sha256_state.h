#pragma once
// A running SHA-256 over data fed piece by piece (OpenSSL).

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace velmora {

class Sha256State {
 public:
  Sha256State() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1; }
  ~Sha256State() { EVP_MD_CTX_free(ctx_); }
  Sha256State(const Sha256State&) = delete;
  Sha256State& operator=(const Sha256State&) = delete;

  explicit operator bool() const { return ok_; }
  void update(std::string_view data) {
    if (ok_) ok_ = EVP_DigestUpdate(ctx_, data.data(), data.size()) == 1;
  }
  // 64 lowercase hex digits; empty when a step failed.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_, digest, &length) != 1) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
      out.push_back(kDigits[digest[i] >> 4]);
      out.push_back(kDigits[digest[i] & 15]);
    }
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
  bool ok_ = false;
};

}  // namespace velmora
