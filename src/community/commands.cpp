#include "community/commands.h"

#include "auth/auth.h"
#include "community/capes.h"
#include "community/namemc.h"
#include "community/player_skins.h"
#include "community/skin_library.h"
#include "community/skin_upload.h"
#include "core/core_environment.h"
#include "core/store.h"
#include "platform/open_external.h"

namespace velmora {
namespace {

template <class T>
CommandAnswer answer(Result<T> result) {
  if (!result) return result.error();
  if constexpr (std::is_same_v<T, Account>) {
    return account_to_json(*result);
  } else {
    return json::OrderedJson(std::move(*result));
  }
}

}  // namespace

CommandAnswer skin_library_command(Invocation& inv) {
  auto store = inv.state<Store>();
  if (!store) return store.error();
  return answer(list_saved_skins(**store));
}

CommandAnswer skin_save_command(Invocation& inv) {
  auto name = inv.arg<std::string>("name");
  if (!name) return name.error();
  auto png = inv.arg<std::string>("png");
  if (!png) return png.error();
  auto variant = inv.arg<std::string>("variant");
  if (!variant) return variant.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  return answer(save_skin_from_png(**store, *name, *png, *variant));
}

CommandAnswer skin_remove_command(Invocation& inv) {
  auto id = inv.arg<std::string>("id");
  if (!id) return id.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  return answer(remove_saved_skin(**store, *id));
}

CommandAnswer namemc_discover_command(Invocation& inv) {
  auto query = inv.optional_arg<std::string>("query");
  if (!query) return query.error();
  std::function<Status(std::string_view)> open = [](std::string_view target) { return platform::open_external(target); };
  if (auto env = inv.state<CoreEnvironment>(); env && (*env)->open) open = (*env)->open;
  if (auto opened = open_namemc_search(*query, open); !opened) return opened.error();
  return json::OrderedJson(nullptr);
}

CommandAnswer skin_import_player_command(Invocation& inv) {
  auto name = inv.arg<std::string>("name");
  if (!name) return name.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(import_player_skin(**store, **auth, *name));
}

CommandAnswer skin_apply_command(Invocation& inv) {
  auto id = inv.arg<std::string>("id");
  if (!id) return id.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(apply_library_skin(**store, **auth, *id));
}

CommandAnswer upload_skin_command(Invocation& inv) {
  auto png = inv.arg<std::string>("png");
  if (!png) return png.error();
  auto variant = inv.arg<std::string>("variant");
  if (!variant) return variant.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(upload_minecraft_skin(**auth, *png, *variant));
}

CommandAnswer player_skin_command(Invocation& inv) {
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(current_player_skin(**auth));
}

CommandAnswer player_head_skin_command(Invocation& inv) {
  auto uuid = inv.arg<std::string>("uuid");
  if (!uuid) return uuid.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(player_head_skin(**auth, *uuid));
}

CommandAnswer minecraft_capes_command(Invocation& inv) {
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(list_minecraft_capes(**auth));
}

CommandAnswer minecraft_equip_cape_command(Invocation& inv) {
  auto id = inv.optional_arg<std::string>("id");
  if (!id) return id.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(equip_minecraft_cape(**auth, *id));
}

}  // namespace velmora
