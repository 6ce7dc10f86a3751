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
// The Velmora service's answers are handed on as the service sent them:
//   launcher_friends {}: GET /v1/friends; locker_state {}, shop_state {}: GET /v1/me
//   equip_cosmetic {slot, item}, set_cosmetic_chroma {item, enabled}: GET /v1/me after the change
//   shop_purchase {accountId, item, expectedPrice, requestId}: the purchase's answer
//   referral_state {accountId}: GET /v1/referral; redeem_referral {accountId, code, requestId}
//   launcher_friend_action {uuid, action}, launcher_friend_request {name}: the friend list, read
//     again after the change
//   launcher_inbox {}, read_inbox {id}, inbox_action {id, action}: the inbox
//   arcade_session {}, arcade_start {game}, arcade_checkpoint {id, ticks, inputs},
//   arcade_finish {id, ticks, inputs}: the service's answer

#include "core/dispatch.h"

namespace velmora {

CommandAnswer launcher_friend_action_command(Invocation& inv);
CommandAnswer launcher_friend_request_command(Invocation& inv);
CommandAnswer launcher_inbox_command(Invocation& inv);
CommandAnswer read_inbox_command(Invocation& inv);
CommandAnswer inbox_action_command(Invocation& inv);
CommandAnswer arcade_session_command(Invocation& inv);
CommandAnswer arcade_start_command(Invocation& inv);
CommandAnswer arcade_checkpoint_command(Invocation& inv);
CommandAnswer arcade_finish_command(Invocation& inv);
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
CommandAnswer launcher_friends_command(Invocation& inv);
CommandAnswer locker_state_command(Invocation& inv);
CommandAnswer shop_state_command(Invocation& inv);
CommandAnswer equip_cosmetic_command(Invocation& inv);
CommandAnswer set_cosmetic_chroma_command(Invocation& inv);
CommandAnswer shop_purchase_command(Invocation& inv);
CommandAnswer referral_state_command(Invocation& inv);
CommandAnswer redeem_referral_command(Invocation& inv);

}  // namespace velmora
