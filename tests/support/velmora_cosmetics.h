#pragma once
// The cosmetic side of the Velmora service fake: the catalogue (GET /v1/assets, no session) with
// one record per published package, and the packages under /cosmetics/ on api.velmora.eu.
//
//   HttpsFake service({"api.velmora.eu"});
//   CosmeticCatalogFake cosmetics(service);
//   cosmetics.publish(build_package(spec));

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/cosmetic_packages.h"
#include "support/https_fake.h"

namespace velmora::test {

class CosmeticCatalogFake {
 public:
  static constexpr const char* kCatalogPath = "/v1/assets";

  explicit CosmeticCatalogFake(HttpsFake& service);
  CosmeticCatalogFake(const CosmeticCatalogFake&) = delete;
  CosmeticCatalogFake& operator=(const CosmeticCatalogFake&) = delete;

  // Adds the package's record to the catalogue (replacing one of the same id) and serves its file
  // at the path of the record's url.
  void publish(const BuiltPackage& package);
  // Serves this document as the catalogue instead of the published records.
  void set_catalog(json::OrderedJson catalog);
  std::size_t catalog_requests() const;

 private:
  HttpsFake& service_;
  mutable std::mutex mutex_;
  std::vector<json::OrderedJson> records_;
  std::optional<json::OrderedJson> replaced_;
};

// Packages for the fake's sample shop: an animated cape (cape:aurora, 8 frames), a still cape
// (cape:ember), wings, an icon, a shield, an emote with its animation, an aura and a bundle.
std::vector<BuiltPackage> sample_cosmetic_packages();

}  // namespace velmora::test
