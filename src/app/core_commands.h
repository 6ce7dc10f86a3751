#pragma once

namespace velmora {

// Registers the core's own commands: get_state, save_settings, reset_settings, window_action,
// open_data_folder, open_quindarell_website, restart_launcher and quit_launcher.
void register_core_commands();

}  // namespace velmora
