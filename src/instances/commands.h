#pragma once
// The instance commands: launch, removal and the game log.

#include "core/dispatch.h"

namespace velmora {

CommandAnswer launch_instance_command(Invocation& inv);
CommandAnswer remove_instance_command(Invocation& inv);
CommandAnswer game_log_instances_command(Invocation& inv);
CommandAnswer read_game_log_command(Invocation& inv);

}  // namespace velmora
