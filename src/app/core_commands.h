#pragma once
// The core's own commands: the state snapshot, the settings, the window and the process.

#include "core/dispatch.h"

namespace velmora {

CommandAnswer get_state_command(Invocation& inv);
CommandAnswer save_settings_command(Invocation& inv);
CommandAnswer reset_settings_command(Invocation& inv);
CommandAnswer window_action_command(Invocation& inv);
CommandAnswer open_data_folder_command(Invocation& inv);
CommandAnswer open_quindarell_website_command(Invocation& inv);
CommandAnswer restart_launcher_command(Invocation& inv);
CommandAnswer quit_launcher_command(Invocation& inv);

}  // namespace velmora
