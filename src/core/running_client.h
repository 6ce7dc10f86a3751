#pragma once

#include <memory>
#include <string>

#include "platform/process.h"

namespace velmora {

struct RunningClient;
struct Store;

// What happens once a started game has ended (log scrubbing, crash classification). Set by the
// code that started the game; called with the running-client list locked.
using ClientEndHandler = void (*)(Store& store, const RunningClient& client, const platform::ExitStatus& status);

// A game process this launcher started, with the instance it plays.
struct RunningClient {
  std::string instanceId;
  std::shared_ptr<platform::ChildProcess> process;
  // The access token the game was started with, kept in memory only: the JVM copies its command
  // line into its fatal-error log, so that log is scrubbed when the game ends.
  std::string accessToken;
  ClientEndHandler on_end = nullptr;
};

}  // namespace velmora
