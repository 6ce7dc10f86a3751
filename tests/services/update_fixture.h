/*
 * Builds a real Updater whose state reports are collected in a list, so a test can set the store's
 * settings, run a check, then a download, and inspect both the results and the reported states.
 */
#pragma once
// An Updater and a Store in a temporary folder, with the executable at app/velmora-launcher and
// the data folder at data/, against the update service fake.

#include <memory>
#include <mutex>
#include <vector>

#include "core/settings.h"
#include "core/store.h"
#include "services/update_check.h"
#include "services/update_download.h"
#include "services/updater.h"
#include "support/temp_dir.h"
#include "support/update_fake.h"

namespace velmora::test {

struct UpdateFixture {
  TempDir dir;
  UpdateFake fake;
  std::filesystem::path app = dir / "app";
  std::filesystem::path data = dir / "data";
  std::shared_ptr<Store> store;
  std::mutex mutex;
  std::vector<UpdateState> events;
  // Declared last so that it is destroyed first, while the events, mutex and store its callback
  // and calls use still exist.
  std::unique_ptr<Updater> updater;

  explicit UpdateFixture(std::string version = "1.0.1", std::uint64_t build = 2026102605,
                         const platform::Clock& clock = platform::real_clock()) {
    std::filesystem::create_directories(app);
    std::filesystem::create_directories(data);
    Settings settings = default_settings();
    store = std::make_shared<Store>(data / "launcher-settings.json", std::move(settings));
    // Only the path is made here, no file; the identity's lambda copies it because this local ends
    // with the constructor.
    auto exe = app / "velmora-launcher";
    updater = std::make_unique<Updater>(
        data,
        [this](const UpdateState& state) {
          // Tests reading events while an operation may still report should hold this same mutex.
          std::lock_guard lock(mutex);
          events.push_back(state);
        },
        LauncherIdentity{std::move(version), build, [exe] { return Result<std::filesystem::path>(exe); }}, clock);
  }

  void set_channel(const std::string& channel) {
    (**store->settings.lock()).releaseChannel = channel;
  }
  void set_concurrency(std::uint8_t n) { (**store->settings.lock()).concurrentDownloads = n; }

  Result<UpdateState> check() { return check_for_update(*updater, *store); }
  Result<UpdateState> download() { return download_pending_update(*updater, *store); }
  // Channel "beta", version "1.0.2" and build 7 give data/updates/beta-1.0.2-7; the path is only
  // composed, not created.
  std::filesystem::path stage(const UpdateRelease& release) const {
    return data / "updates" / (release.channel + "-" + release.version + "-" + std::to_string(release.build));
  }
};

}  // namespace velmora::test
