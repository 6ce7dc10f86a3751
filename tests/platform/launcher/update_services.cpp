/*
 * Turns a control line into a published launcher release: the version in the line picks the file
 * set, and the routes publish it. The constructor publishes the running release before it looks at
 * VELMORA_FAKE_UPDATE, whose version then takes the same path as a typed line.
 */
#include "update_services.h"

#include <cstdlib>

#include "support/temp_dir.h"

namespace velmora::test {
namespace {

UpdateRelease release_of(const std::string& version) {
  UpdateRelease release;
  release.version = version;
  if (version == "1.0.2") {
    release.files = {UpdateFakeFile{"velmora-launcher", read_file(VELMORA_NEXT_LAUNCHER), "launcher"},
                     UpdateFakeFile{"velmora-launcher-window.so", read_file(VELMORA_WINDOW_MODULE)}};
  } else {
    release.files = {UpdateFakeFile{"velmora-launcher", "#!/bin/sh\nexit 1\n", "launcher"},
                     UpdateFakeFile{"velmora-launcher-window.so", read_file(VELMORA_WINDOW_MODULE)}};
  }
  return release;
}

}  // namespace

UpdateServices::UpdateServices(HttpsFake& velmora)
    : files_({kUpdateFileHost, kUpdateOtherHost}), routes_(velmora, files_) {
  routes_.publish(running_release());
  // The answer is dropped, so a version that control does not accept leaves just the running
  // release published.
  if (const char* version = std::getenv("VELMORA_FAKE_UPDATE")) (void)control(std::string("update ") + version);
}

std::optional<std::string> UpdateServices::control(const std::string& line) {
  if (line != "update 1.0.2" && line != "update 1.0.3") return std::nullopt;
  try {
    // "update " is seven characters long, so "update 1.0.2" leaves "1.0.2".
    routes_.publish(release_of(line.substr(7)));
  } catch (const std::exception& error) {
    return std::string("refused: ") + error.what();
  }
  return "published " + line.substr(7);
}

}  // namespace velmora::test
