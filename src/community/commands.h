#pragma once
// The skin and cape commands: the local skin library, NameMC, skin import, application and
// upload, player skins and heads, and the Minecraft capes. What each answers (or one error text):
//   skin_library {}, skin_save {name, png, variant}, skin_remove {id}, skin_import_player {name}:
//     [{"id": 64 lowercase hex digits, "name", "variant": "classic"|"slim",
//       "image": "data:image/png;base64,..."}] in library order
//   namemc_discover {query?}: null
//   skin_apply {id}, upload_skin {png, variant}: {"name", "uuid", "slim": bool}
//   player_skin {}, player_head_skin {uuid}: "data:image/png;base64,..."
//   minecraft_capes {}, minecraft_equip_cape {id?: null hides the cape}:
//     [{"id", "name", "active": bool, "image": "data:image/png;base64,..."}]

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
