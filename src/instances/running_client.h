#pragma once

#include <memory>
#include <string>

#include "platform/process.h"

namespace velmora {

// A game process this launcher started, with the instance it plays.
struct RunningClient {
  std::string instanceId;
  std::shared_ptr<platform::ChildProcess> process;
};

}  // namespace velmora
