#pragma once
// The launcher-update commands of the front end; each takes the "updater" state, and "store"
// where the settings are read.

#include "core/dispatch.h"

namespace velmora {

// {} -> the UpdateState now.
CommandAnswer get_update_state_command(Invocation& inv);
// {} -> the UpdateState after a check of the selected channel.
CommandAnswer check_updates_command(Invocation& inv);
// {} -> the UpdateState once every file of the offered update is staged and verified.
CommandAnswer download_update_command(Invocation& inv);

// {} -> null once the installer runs and the launcher is about to exit.
CommandAnswer install_update_command(Invocation& inv);

}  // namespace velmora
