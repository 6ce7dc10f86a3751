/*
 * Creates a self-signed P-256 authority and server certificates signed by it, using OpenSSL at run
 * time. Both kinds start from new_cert, then get an issuer and extensions, and are signed last
 * because the signature covers everything before it. The authority's certificate is also written
 * as PEM for clients that load trust from a file.
 */
#include "support/test_ca.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace velmora::test {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "X509V3_EXT_conf_nid");
  check(X509_add_ext(cert, ext, -1) == 1, "X509_add_ext");
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `common_name`, valid from an hour ago for a week.
X509Ptr new_cert(EVP_PKEY* key, const std::string& common_name) {
  // Shared by every certificate in the process, so serial numbers stay distinct even across
  // threads and authorities.
  static std::atomic<long> serial{1};
  X509Ptr cert(X509_new());
  check(cert != nullptr, "X509_new");
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  check(X509_set_pubkey(cert.get(), key) == 1, "X509_set_pubkey");
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                             -1, 0);
  return cert;
}

}  // namespace

// The certificate is built from key_, so key_ must be declared before cert_ in the class.
TestCa::TestCa(const std::string& common_name) : key_(new_key()), cert_(new_cert(key_.get(), common_name)) {
  X509_set_issuer_name(cert_.get(), X509_get_subject_name(cert_.get()));
  add_extension(cert_.get(), cert_.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert_.get(), cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The identifier is a hash of the public key already set by new_cert. issue() depends on it,
  // since "keyid:always" copies it from the authority and fails without one.
  add_extension(cert_.get(), cert_.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(cert_.get(), key_.get(), EVP_sha256()) > 0, "X509_sign");

  pem_path_ = dir_ / "ca.pem";
  FILE* file = std::fopen(pem_path_.c_str(), "wb");
  check(file != nullptr, "fopen");
  const bool written = PEM_write_X509(file, cert_.get()) == 1;
  // Closes before checking the result, so a failed write does not leak the handle.
  std::fclose(file);
  check(written, "PEM_write_X509");
}

ServerCertificate TestCa::issue(const std::vector<std::string>& dns_names) const {
  check(!dns_names.empty(), "issue without names");
  KeyPtr key = new_key();
  X509Ptr cert = new_cert(key.get(), dns_names.front());
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert_.get()));
  std::string san;
  // Every name goes into the list, including the first, which is also the common name: a.test and
  // b.test give "DNS:a.test,DNS:b.test".
  for (const auto& name : dns_names) san += (san.empty() ? "DNS:" : ",DNS:") + name;
  add_extension(cert.get(), cert_.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), cert_.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(cert.get(), cert_.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), cert_.get(), NID_subject_alt_name, san.c_str());
  add_extension(cert.get(), cert_.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(cert.get(), key_.get(), EVP_sha256()) > 0, "X509_sign");
  return ServerCertificate{std::move(cert), std::move(key)};
}

const TestCa& TestCa::shared() {
  // Built on the first call and reused afterwards, so callers trust the same authority; C++ makes
  // this initialization thread-safe.
  static TestCa ca;
  return ca;
}

}  // namespace velmora::test
