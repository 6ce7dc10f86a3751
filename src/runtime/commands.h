#pragma once
// The runtime commands: runtime_availability.

#include "core/dispatch.h"

namespace velmora {

CommandAnswer runtime_availability_command(Invocation& inv);

}  // namespace velmora
