#pragma once

#include <memory>
#include <string>

#include "platform/process.h"

namespace velmora {

// A game process this launcher started, with the instance it plays.
struct RunningClient {
  std::string instanceId;
  std::shared_ptr<platform::ChildProcess> process;
  // The access token the game was started with, kept in memory only: the JVM copies its command
  // line into its fatal-error log, so that log is scrubbed when the game ends.
  std::string accessToken;
};

}  // namespace velmora
