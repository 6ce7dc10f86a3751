/*
 * Builds a small installable distribution in a temporary folder and serves it from local fakes, so
 * launches can download, check and reuse packages without the real services. The assets are
 * generated first, since the distribution is made from them, and the same bodies are then served
 * by hash. The helpers give request counts and file times, which show whether a launch fetched or
 * rewrote anything.
 */
#pragma once
// A fresh data folder whose runtime cache is set up, generated packages of a "native" 1.21.11
// instance installed as this release's packages, and the Velmora and resources fakes serving
// them.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "runtime/package_files.h"
#include "runtime/runtime_cache.h"
#include "runtime/runtime_hosts.h"
#include "support/runtime_fakes.h"
#include "support/temp_dir.h"
#include "support/velmora_packages.h"

namespace velmora::test {

// Goes up two folders: /b/x/y leads to /b/java/loader-instance-guard.jar.
inline std::filesystem::path guard_jar() {
  return std::filesystem::path(VELMORA_TEST_JAVA_DIR).parent_path().parent_path() / "java" / "loader-instance-guard.jar";
}

class DistributionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(data());
    // The cache folder is process-wide, as runtimes_dir() without arguments shows, so what an
    // earlier test set is dropped before this data folder is used.
    reset_runtime_cache_for_tests();
    ASSERT_TRUE(init_runtime_cache(data()).ok());
    for (int i = 0; i < 6; ++i) assets["minecraft/sounds/" + std::to_string(i) + ".ogg"] = generated_body(1000 + i * 700, 40 + i);
    distribution = native_distribution(VELMORA_JAVA, guard_jar(),
                                       std::filesystem::path(VELMORA_TEST_JAVA_DIR) / "net/minecraft/client/main/Main.class",
                                       assets);
    set_distribution_packages(distribution.groups());
    for (const auto& [name, generated] : distribution.packages) velmora.serve(generated);
    for (const auto& [name, body] : assets) {
      const auto hash = sha1_hex(body);
      // A hash ab12... is served as /ab/ab12..., the way Minecraft's asset objects are laid out.
      runtime.serve(runtime_hosts::kResources, "/" + hash.substr(0, 2) + "/" + hash, body);
    }
  }
  void TearDown() override { set_distribution_packages(std::nullopt); }

  std::filesystem::path data() const { return dir / "data"; }
  std::filesystem::path release() const { return runtimes_dir(); }
  std::filesystem::path archive(const std::string& name) const {
    return release().parent_path() / "packages" / distribution.packages.at(name).package.sha256;
  }
  // Sign-in traffic to the Microsoft fakes is not part of this sum.
  std::size_t requests() const { return velmora.request_count() + runtime.request_count(); }

  // Modification times of every file below the runtimes folder.
  std::map<std::string, std::filesystem::file_time_type> file_times() const {
    std::map<std::string, std::filesystem::file_time_type> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data() / "runtimes"))
      if (entry.is_regular_file()) out[entry.path().string()] = entry.last_write_time();
    return out;
  }

  TempDir dir;
  std::map<std::string, std::string> assets;
  NativeDistribution distribution;
  VelmoraServiceFake velmora;
  RuntimeServiceFakes runtime;
};

}  // namespace velmora::test
