/*
 * Guards and relays the friend, inbox and arcade requests of the signed-in player. Arguments are
 * tested first, and one that fails is answered with an error before any request goes out. What
 * passes becomes a small JSON body and travels through get or post to service_request, whose
 * document comes back as it is. Friend changes add a second step that fetches the list again, and
 * the two calls carrying an arcade trace share one helper.
 */
#include "community/social.h"

#include "community/service_request.h"
#include "community/social_checks.h"
#include "util/names.h"
#include "util/unicode.h"

namespace velmora {
namespace {

// The absent body is what makes this a GET; post always hands one over.
Result<json::OrderedJson> get(Auth& auth, std::string_view path) { return service_request(auth, path, std::nullopt); }

Result<json::OrderedJson> post(Auth& auth, std::string_view path, json::Json body) {
  return service_request(auth, path, std::move(body));
}

// A change to the friend list, then the list as the service holds it now.
Result<json::OrderedJson> change_friends(Auth& auth, std::string_view path, json::Json body) {
  // A failed change ends here and the list is not fetched. If the change succeeds and only the
  // fetch fails, the caller gets the fetch's error although the change has been made.
  if (auto changed = post(auth, path, std::move(body)); !changed) return changed.error();
  return launcher_friends(auth);
}

Result<json::OrderedJson> post_trace(Auth& auth, std::string_view path, std::string id, std::uint32_t ticks,
                                     std::vector<ArcadeInput> inputs) {
  // Building the body is also the check of the trace: when it is refused, its error is the answer
  // and nothing is sent.
  auto body = build_arcade_checkpoint(std::move(id), ticks, std::move(inputs));
  if (!body) return body.error();
  return post(auth, path, std::move(*body));
}

}  // namespace

Result<json::OrderedJson> launcher_friends(Auth& auth) { return get(auth, "/v1/friends"); }

Result<json::OrderedJson> launcher_friend_action(Auth& auth, std::string_view uuid, std::string_view action) {
  if (!is_hyphenated_profile_id(uuid) || !is_friend_action(action)) return error_from_message(kInvalidFriendActionText);
  return change_friends(auth, "/v1/friends/action", json::Json{{"action", action}, {"uuid", uuid}});
}

Result<json::OrderedJson> launcher_friend_request(Auth& auth, std::string_view name) {
  // Trimmed before the test, and the trimmed text is what is sent: " Steve " is checked and
  // requested as "Steve".
  const std::string trimmed = trim_unicode_whitespace(name);
  if (!is_player_name(trimmed)) return error_from_message(kEnterPlayerNameText);
  return change_friends(auth, "/v1/friends/request", json::Json{{"name", trimmed}});
}

Result<json::OrderedJson> launcher_inbox(Auth& auth) { return get(auth, "/v1/inbox"); }

Result<json::OrderedJson> read_inbox(Auth& auth, std::string_view id) {
  if (!is_message_id(id)) return error_from_message(kInvalidMessageText);
  return post(auth, "/v1/inbox/read", json::Json{{"id", id}});
}

Result<json::OrderedJson> inbox_action(Auth& auth, std::string_view id, std::string_view action) {
  if (!is_message_id(id) || !is_inbox_action(action)) return error_from_message(kInvalidInboxActionText);
  return post(auth, "/v1/inbox/action", json::Json{{"action", action}, {"id", id}});
}

Result<json::OrderedJson> arcade_session(Auth& auth) { return get(auth, "/v1/arcade/session"); }

Result<json::OrderedJson> arcade_start(Auth& auth, std::string_view game) {
  if (!is_arcade_game(game)) return error_from_message(kUnknownGameText);
  return post(auth, "/v1/arcade/runs", json::Json{{"game", game}});
}

Result<json::OrderedJson> arcade_checkpoint(Auth& auth, std::string id, std::uint32_t ticks, std::vector<ArcadeInput> inputs) {
  return post_trace(auth, "/v1/arcade/checkpoint", std::move(id), ticks, std::move(inputs));
}

Result<json::OrderedJson> arcade_finish(Auth& auth, std::string id, std::uint32_t ticks, std::vector<ArcadeInput> inputs) {
  return post_trace(auth, "/v1/arcade/finish", std::move(id), ticks, std::move(inputs));
}

}  // namespace velmora
