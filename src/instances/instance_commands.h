#pragma once

namespace velmora {

// Adds the bodies of game_log_instances and read_game_log to the command dispatch.
void register_instance_commands();

}  // namespace velmora
