#pragma once
// The skin and cape commands: the local skin library, NameMC, skin import, application and
// upload, player skins and heads, and the Minecraft capes.

#include "core/dispatch.h"

namespace velmora {

CommandAnswer skin_library_command(Invocation& inv);
CommandAnswer skin_save_command(Invocation& inv);
CommandAnswer skin_remove_command(Invocation& inv);
CommandAnswer namemc_discover_command(Invocation& inv);
CommandAnswer skin_import_player_command(Invocation& inv);
CommandAnswer skin_apply_command(Invocation& inv);
CommandAnswer upload_skin_command(Invocation& inv);
CommandAnswer player_skin_command(Invocation& inv);
CommandAnswer player_head_skin_command(Invocation& inv);
CommandAnswer minecraft_capes_command(Invocation& inv);
CommandAnswer minecraft_equip_cape_command(Invocation& inv);

}  // namespace velmora
