/*
 * Adapts named launcher commands to the community functions: each handler pulls its arguments and
 * shared states out of the invocation, calls one function and converts the outcome to a command
 * answer. The first argument or state that fails ends the handler with its own error, before the
 * community function is called, so a rejected call changes nothing. Arguments are read before
 * states, which fixes the error reported when both are bad. The friend, inbox and arcade handlers
 * share a helper for the last steps; the others spell the sequence out.
 */
#include "community/commands.h"

#include "auth/auth.h"
#include "community/capes.h"
#include "community/cosmetic_catalog.h"
#include "community/cosmetic_preview.h"
#include "community/loadout.h"
#include "community/namemc.h"
#include "community/player_skins.h"
#include "community/purchase.h"
#include "community/referral.h"
#include "community/service_request.h"
#include "community/social.h"
#include "community/skin_library.h"
#include "community/skin_upload.h"
#include "core/core_environment.h"
#include "core/store.h"
#include "platform/open_external.h"

namespace velmora {
namespace {

// Turns a typed result into an answer: an error passes through unchanged, an Account goes through
// its own JSON writer, and other types must be convertible to JSON, so a string becomes a JSON
// string. The branch is chosen at compile time, so a type without a JSON conversion needs a case
// here like the one for Account.
template <class T>
CommandAnswer answer(Result<T> result) {
  if (!result) return result.error();
  if constexpr (std::is_same_v<T, Account>) {
    return account_to_json(*result);
  } else {
    return json::OrderedJson(std::move(*result));
  }
}

// The friend list, inbox and arcade commands: arguments first, then the "auth" state.
template <class Body>
CommandAnswer with_auth(Invocation& inv, Body&& body) {
  // The body runs inside this call and only once the state is found, so the callers' lambdas may
  // capture their local arguments by reference.
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(body(**auth));
}

// arcade_checkpoint and arcade_finish: the run {id, ticks, inputs} handed to `send`.
using TraceSender = Result<json::OrderedJson> (*)(Auth&, std::string, std::uint32_t, std::vector<ArcadeInput>);
CommandAnswer trace_command(Invocation& inv, TraceSender send) {
  // The arguments are checked in the order id, ticks, inputs. The inputs need their own reader
  // because they are a list of structures, not a plain value.
  auto id = inv.arg<std::string>("id");
  if (!id) return id.error();
  auto ticks = inv.arg<std::uint32_t>("ticks");
  if (!ticks) return ticks.error();
  auto inputs = inv.arg_with("inputs", &read_arcade_inputs);
  if (!inputs) return inputs.error();
  // The id and the inputs are moved out, which is sound because the lambda runs at most once and
  // nothing reads them afterwards.
  return with_auth(inv, [&](Auth& auth) { return send(auth, std::move(*id), *ticks, std::move(*inputs)); });
}

}  // namespace

CommandAnswer launcher_friend_action_command(Invocation& inv) {
  auto uuid = inv.arg<std::string>("uuid");
  if (!uuid) return uuid.error();
  auto action = inv.arg<std::string>("action");
  if (!action) return action.error();
  // Both texts are passed on as received: this layer checks that they are present and of the right
  // type, not which actions exist.
  return with_auth(inv, [&](Auth& auth) { return launcher_friend_action(auth, *uuid, *action); });
}

CommandAnswer launcher_friend_request_command(Invocation& inv) {
  auto name = inv.arg<std::string>("name");
  if (!name) return name.error();
  return with_auth(inv, [&](Auth& auth) { return launcher_friend_request(auth, *name); });
}

CommandAnswer launcher_inbox_command(Invocation& inv) {
  return with_auth(inv, [](Auth& auth) { return launcher_inbox(auth); });
}

CommandAnswer read_inbox_command(Invocation& inv) {
  auto id = inv.arg<std::string>("id");
  if (!id) return id.error();
  return with_auth(inv, [&](Auth& auth) { return read_inbox(auth, *id); });
}

CommandAnswer inbox_action_command(Invocation& inv) {
  auto id = inv.arg<std::string>("id");
  if (!id) return id.error();
  auto action = inv.arg<std::string>("action");
  if (!action) return action.error();
  return with_auth(inv, [&](Auth& auth) { return inbox_action(auth, *id, *action); });
}

CommandAnswer arcade_session_command(Invocation& inv) {
  return with_auth(inv, [](Auth& auth) { return arcade_session(auth); });
}

CommandAnswer arcade_start_command(Invocation& inv) {
  auto game = inv.arg<std::string>("game");
  if (!game) return game.error();
  return with_auth(inv, [&](Auth& auth) { return arcade_start(auth, *game); });
}

// Differs from the finish command only in the function handed over, so a change to the argument
// handling affects both.
CommandAnswer arcade_checkpoint_command(Invocation& inv) { return trace_command(inv, &arcade_checkpoint); }

CommandAnswer arcade_finish_command(Invocation& inv) { return trace_command(inv, &arcade_finish); }

// Needs the store alone, so the local library can be listed without the "auth" state being asked
// for.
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
  // The variant is handed over as plain text; nothing in this handler restricts it to the known
  // names.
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
  // Two levels: the result fails for an unusable argument, while the optional inside it is empty
  // when no query was given. Only the first is an error here.
  auto query = inv.optional_arg<std::string>("query");
  if (!query) return query.error();
  std::function<Status(std::string_view)> open = [](std::string_view target) { return platform::open_external(target); };
  // The environment's opener replaces the platform one only if the environment exists and its
  // function is set. A missing environment is no failure, and the test for an empty function
  // matters because calling one would throw.
  if (auto env = inv.state<CoreEnvironment>(); env && (*env)->open) open = (*env)->open;
  if (auto opened = open_namemc_search(*query, open); !opened) return opened.error();
  // Success has no data to report, so the answer is JSON null.
  return json::OrderedJson(nullptr);
}

CommandAnswer skin_import_player_command(Invocation& inv) {
  auto name = inv.arg<std::string>("name");
  if (!name) return name.error();
  auto store = inv.state<Store>();
  if (!store) return store.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  // Takes both states, the store first, so with both missing the store's error is the one
  // reported.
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

// Takes the picture from the arguments instead of the library, which is why no store is fetched,
// unlike applying a saved skin.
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
  // An absent id is a valid request to wear no cape, so only a failed result stops here; the
  // optional is passed on as it is.
  if (!id) return id.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(equip_minecraft_cape(**auth, *id));
}

// The Velmora service's reads: one GET each, the answer handed on as it came.
CommandAnswer launcher_friends_command(Invocation& inv) {
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(service_request(**auth, "/v1/friends"));
}

CommandAnswer locker_state_command(Invocation& inv) {
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(service_request(**auth, "/v1/me"));
}

// Reads the same path as the locker command but is written out separately, so altering one leaves
// the other as it was.
CommandAnswer shop_state_command(Invocation& inv) {
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(service_request(**auth, "/v1/me"));
}

CommandAnswer equip_cosmetic_command(Invocation& inv) {
  auto slot = inv.arg<std::string>("slot");
  if (!slot) return slot.error();
  auto item = inv.arg<std::string>("item");
  if (!item) return item.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(equip_cosmetic(**auth, *slot, *item));
}

CommandAnswer set_cosmetic_chroma_command(Invocation& inv) {
  auto item = inv.arg<std::string>("item");
  if (!item) return item.error();
  // Read as a boolean, and the test below looks at the result, not its value: false is a valid
  // argument that switches the option off.
  auto enabled = inv.arg<bool>("enabled");
  if (!enabled) return enabled.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(set_cosmetic_chroma(**auth, *item, *enabled));
}

CommandAnswer shop_purchase_command(Invocation& inv) {
  auto account_id = inv.arg<std::string>("accountId");
  if (!account_id) return account_id.error();
  auto item = inv.arg<std::string>("item");
  if (!item) return item.error();
  // A signed 64-bit number; its range is not tested in this handler, so a negative price reaches
  // the purchase function.
  auto price = inv.arg<std::int64_t>("expectedPrice");
  if (!price) return price.error();
  auto request_id = inv.arg<std::string>("requestId");
  if (!request_id) return request_id.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  // The account id, the expected price and the request id come from the caller and are forwarded
  // untouched; none is filled in or replaced here.
  return answer(shop_purchase(**auth, *account_id, *item, *price, *request_id));
}

CommandAnswer referral_state_command(Invocation& inv) {
  auto account_id = inv.arg<std::string>("accountId");
  if (!account_id) return account_id.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(referral_state(**auth, *account_id));
}

CommandAnswer redeem_referral_command(Invocation& inv) {
  auto account_id = inv.arg<std::string>("accountId");
  if (!account_id) return account_id.error();
  auto code = inv.arg<std::string>("code");
  if (!code) return code.error();
  // Supplied by the caller rather than generated here, so repeating the command with the same
  // arguments forwards the same id.
  auto request_id = inv.arg<std::string>("requestId");
  if (!request_id) return request_id.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  return answer(redeem_referral(**auth, *account_id, *code, *request_id));
}

CommandAnswer cosmetic_catalog_command(Invocation& inv) {
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  // Uses the default cache argument, so calls to this command share the process-wide catalogue.
  return answer(fetch_cosmetic_catalog(**auth));
}

CommandAnswer cosmetic_preview_command(Invocation& inv) {
  auto item = inv.arg<std::string>("item");
  if (!item) return item.error();
  auto auth = inv.state<Auth>();
  if (!auth) return auth.error();
  // Returned directly, without the conversion helper that the other handlers with a result use.
  return cosmetic_preview(**auth, *item);
}

}  // namespace velmora
