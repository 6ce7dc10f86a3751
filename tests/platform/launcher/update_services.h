#pragma once
// The launcher's update service for the window test and for trying the launcher by hand: the
// running 1.0.1 published from the start; the control line "update 1.0.2" publishes the next
// release (the test launcher that reports 1.0.2, with the window part), "update 1.0.3" a release
// whose launcher exits at once. VELMORA_FAKE_UPDATE=<version> publishes one at start.

#include <optional>
#include <string>

#include "support/https_fake.h"
#include "support/update_fake.h"

namespace velmora::test {

class UpdateServices {
 public:
  // `velmora` serves api.velmora.eu; the files get a fake of their own.
  explicit UpdateServices(HttpsFake& velmora);
  // Answers the control lines above; nothing for any other line.
  std::optional<std::string> control(const std::string& line);

 private:
  HttpsFake files_;
  UpdateRoutes routes_;
};

}  // namespace velmora::test
