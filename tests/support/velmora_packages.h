#pragma once
// The launcher's own packages made at test time, and a loopback fake of the Velmora service's
// package downloads (https://api.velmora.eu/downloads/<sha256>). The embedded manifest's package
// digests stand for packages no test has, so tests build ZIP archives of their own files, describe
// them as `Package` records and hand those to set_distribution_packages.

#include "util/hashing.h"
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runtime/distribution.h"
#include "support/https_fake.h"

namespace velmora::test {

inline constexpr const char* kVelmoraHost = "api.velmora.eu";

struct ZipFile {
  std::string name;
  std::string body;
  std::uint32_t mode = 0100644;  // Unix st_mode kept in the archive
  bool deflate = true;
};

// A ZIP archive of the files, in order (stored or deflated, Unix modes recorded).
std::string zip_archive(const std::vector<ZipFile>& files);

struct GeneratedPackage {
  Package package;
  std::string archive;  // the bytes the service serves
};

GeneratedPackage make_package(const std::vector<ZipFile>& files);

using velmora::sha256_hex;

// The three packages of a "native" 1.21.11 instance: "java21" (a java.exe that runs `java`),
// "common" (the instance guard jars) and "native" (runtime.json, client.jar, the game jar holding
// `game_class`, and an asset index listing `assets`, name -> content).
struct NativeDistribution {
  std::map<std::string, GeneratedPackage> packages;
  std::map<std::string, Package> groups() const;
};
NativeDistribution native_distribution(const std::filesystem::path& java, const std::filesystem::path& guard_jar,
                                       const std::filesystem::path& game_class,
                                       const std::map<std::string, std::string>& assets,
                                       std::size_t client_jar_size = 4096);

// Serves every package of the distribution under /downloads/<sha256>.
class VelmoraServiceFake {
 public:
  VelmoraServiceFake() : fake_({kVelmoraHost}) {}
  HttpsFake& fake() { return fake_; }
  void serve(const GeneratedPackage& package);
  void serve(const GeneratedPackage& package, FakeReply reply);
  std::size_t request_count() const { return fake_.requests().size(); }

 private:
  HttpsFake fake_;
};

}  // namespace velmora::test
