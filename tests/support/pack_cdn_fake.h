#pragma once
// A loopback stand-in for Modrinth's download host as a pack index uses it: files served at
// https://cdn.modrinth.com/data/<project>/versions/<id>/<name> with their real digests, any of
// them switchable to a fault reply (short or long body, error status, redirect, slow pieces).

#include <string>

#include "support/https_fake.h"
#include "util/json_values.h"

namespace velmora::test {

class PackCdnFake {
 public:
  PackCdnFake();

  HttpsFake& https() { return fake_; }

  // The CDN address the file `path` of a pack is served at.
  static std::string address_of(const std::string& path);
  // Serves `body` for the pack file `path` and answers its index entry (path, hashes, env, the
  // CDN address, fileSize) describing exactly those bytes.
  json::Json serve(const std::string& path, const std::string& body);
  // Answers requests for the pack file `path` with `reply` instead.
  void serve_reply(const std::string& path, FakeReply reply);
  // Requests for the pack file `path`.
  std::size_t count(const std::string& path) const;

 private:
  HttpsFake fake_;
};

}  // namespace velmora::test
