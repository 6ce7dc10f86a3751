#pragma once
// A data folder with a Store and a prepared native build folder whose class path runs the real
// instance guard jar in front of the fake game classes, for tests that start real Java games.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/store.h"
#include "instances/native_start.h"
#include "support/temp_dir.h"
#include "../platform/child_wait.h"
#include "util/hashing.h"

namespace velmora::test {

// The guard jar the build makes next to the test Java classes: <build>/java/loader-instance-guard.jar.
inline std::filesystem::path guard_jar() {
  return std::filesystem::path(VELMORA_TEST_JAVA_DIR).parent_path().parent_path() / "java" / "loader-instance-guard.jar";
}

inline Profile test_profile(const std::string& id, const std::string& name = "") {
  Profile p = default_profile();
  p.id = id;
  p.name = name.empty() ? "Instance " + id : name;
  p.memory = 2;
  return p;
}

inline constexpr std::string_view kTestToken = "token-7f3e9a-never-written";

class GameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings settings = default_settings();
    settings.profiles = {test_profile("alpha"), test_profile("beta")};
    settings.activeProfile = "alpha";
    store = std::make_unique<Store>(dir / "data" / "launcher-settings.json", std::move(settings));
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directories(build_folder());
    client_jar = "client build bytes";
    write_file(build_folder() / "client.jar", client_jar);
    std::filesystem::copy_file(guard_jar(), build_folder() / "instance-guard.jar");
  }

  std::filesystem::path data() const { return dir / "data"; }
  std::filesystem::path build_folder() const { return dir / "build"; }
  std::filesystem::path instance(const std::string& id) const { return data() / "instances" / id; }

  // A start of `id` through the real guard; the fake game behaves as `mode` says.
  NativeStart start_of(const std::string& id, const std::string& mode = "wait") {
    std::filesystem::create_directories(instance(id));
    write_file(instance(id) / "fake-game.txt", mode);
    NativeStart start;
    start.profile = test_profile(id);
    start.settings = default_settings();
    start.dataFolder = data();
    start.session.name = "Tester";
    start.session.uuid = "0123456789abcdef0123456789abcdef";
    start.session.token = std::string(kTestToken);
    start.build.folder = build_folder();
    start.build.mainClass = "eu.velmora.launcher.InstanceGuard";
    start.build.classpath = {"instance-guard.jar", VELMORA_TEST_JAVA_DIR};
    start.build.assetIndex = "29";
    start.build.sha256 = sha256_hex(client_jar);
    start.java = VELMORA_JAVA;
    return start;
  }

  // Asks a second process whether the instance lock of `id` is held.
  bool held_seen_from_other_process(const std::string& id) {
    auto out = dir / "probe.out";
    std::filesystem::remove(out);
    platform::ProcessOptions options;
    options.argv = {helper_program("instance_lock_probe"), instance(id).string()};
    options.output_file = out;
    auto child = platform::start_process(options);
    EXPECT_TRUE(child.ok());
    if (!child) return false;
    (void)child->wait();
    return read_file(out) == "true\n";
  }

  TempDir dir;
  std::unique_ptr<Store> store;
  std::string client_jar;
};

}  // namespace velmora::test
