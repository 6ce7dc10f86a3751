#pragma once
// A certificate authority made at test time (EC P-256) and the server certificates it issues,
// so loopback HTTPS fakes can stand for real host names. Throws on OpenSSL failures (tests only).

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velmora::test {

struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// A server certificate (serverAuth, SAN with DNS names) and its private key.
struct ServerCertificate {
  X509Ptr cert;
  KeyPtr key;
};

class TestCa {
 public:
  explicit TestCa(const std::string& common_name = "Velmora Test CA");
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The CA certificate as a PEM file in a temporary folder.
  const std::filesystem::path& pem_path() const { return pem_path_; }
  // Issues a certificate valid for these DNS names, signed by this authority.
  ServerCertificate issue(const std::vector<std::string>& dns_names) const;

  // The authority the HTTPS fakes use and make the client trust; lives for the whole process.
  static const TestCa& shared();

 private:
  TempDir dir_;
  KeyPtr key_;
  X509Ptr cert_;
  std::filesystem::path pem_path_;
};

}  // namespace velmora::test
