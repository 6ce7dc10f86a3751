#pragma once
// The road from the Play button to a running game: the checks, the Minecraft session, the
// launcher's packages (and the native build's assets), the start through the instance guard on
// the blocking pool, the running-client list, the instance's lastPlayed and the after-launch
// action. Every step is reported as "launch-progress".

#include <chrono>
#include <string>
#include <string_view>

#include "core/launch_content.h"
#include "instances/native_start.h"
#include "util/result.h"

namespace velmora {

struct Store;
class Auth;
class Shell;

inline constexpr std::string_view kClientAlreadyStarting = "A client is already starting.";

struct LaunchContext {
  Store& store;
  Auth& auth;
  const LaunchContent& content;      // the installed-content checks of loader launches
  Shell* shell = nullptr;            // events, hiding the window and the exit of "close"
  std::string window = "main";       // the invoking window, hidden by "hide"
  std::string serviceBase;           // the Velmora service (package downloads)
  std::chrono::milliseconds closeDelay{350};
  ReadyWait ready;
};

// Launches the instance; nothing on success, else the error text (also sent as stage "error"
// unless the launch was refused before it began).
Status launch_instance(const LaunchContext& context, std::string_view instance_id, bool local_test);

}  // namespace velmora
