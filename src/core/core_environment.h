#pragma once
// What the core commands need of the outside world, registered as a managed state by set-up so
// tests can put fakes in its place.

#include <functional>
#include <string_view>

#include "core/settings_save.h"
#include "platform/shell.h"
#include "util/result.h"

namespace velmora {

struct CoreEnvironment {
  Shell* shell = nullptr;
  // Switches start with the session (platform::set_autostart in the launcher).
  AutostartSwitch autostart;
  // Opens a folder or a web address with the user's program (platform::open_external).
  std::function<Status(std::string_view target)> open;
};

}  // namespace velmora
