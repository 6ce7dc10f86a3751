#pragma once
// A data folder with its Store and loopback fakes of the Velmora service, the launcher-content
// service and the server-media host, for the music, feed and directory tests.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/settings.h"
#include "core/store.h"
#include "platform/time.h"
#include "support/https_fake.h"
#include "support/media_fakes.h"
#include "support/temp_dir.h"
#include "support/velmora_packages.h"

namespace velmora::test {

class MediaFixture : public ::testing::Test {
 protected:
  void SetUp() override { use_settings(default_settings()); }

  void use_settings(Settings settings) {
    store = std::make_shared<Store>(dir / "launcher-settings.json", std::move(settings));
  }
  std::filesystem::path music_folder() const { return dir / "cache/music"; }
  std::filesystem::path library_folder() const { return dir / "cache/library"; }

  // Sets the file's modification time `seconds` ago (negative: ahead).
  static void age_file(const std::filesystem::path& path, std::int64_t seconds) {
    const auto now = std::chrono::system_clock::now();
    const auto when = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() - seconds;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  static std::uint64_t now() { return unix_time_secs(); }

  TempDir dir;
  std::shared_ptr<Store> store;
  HttpsFake velmora{{kVelmoraHost}};
  HttpsFake content{{kContentHost, kRawHost}};
};

}  // namespace velmora::test
