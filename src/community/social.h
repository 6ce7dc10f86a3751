#pragma once
// The friend list, the inbox and arcade runs: each checks its arguments, then relays one request
// (the friend changes two: the change, then the list read again) to the Velmora service for the
// signed-in player and answers the service's document unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth.h"
#include "community/arcade_checkpoint.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kInvalidFriendActionText = "Invalid friend action.";
inline constexpr std::string_view kEnterPlayerNameText = "Enter a Minecraft player name.";
inline constexpr std::string_view kInvalidMessageText = "Invalid message.";
inline constexpr std::string_view kInvalidInboxActionText = "Invalid inbox action.";
inline constexpr std::string_view kUnknownGameText = "Unknown game.";

// GET /v1/friends.
Result<json::OrderedJson> launcher_friends(Auth& auth);
// POST /v1/friends/action {action, uuid}, then the list.
Result<json::OrderedJson> launcher_friend_action(Auth& auth, std::string_view uuid, std::string_view action);
// POST /v1/friends/request {name: trimmed}, then the list.
Result<json::OrderedJson> launcher_friend_request(Auth& auth, std::string_view name);

// GET /v1/inbox; POST /v1/inbox/read {id}; POST /v1/inbox/action {action, id}.
Result<json::OrderedJson> launcher_inbox(Auth& auth);
Result<json::OrderedJson> read_inbox(Auth& auth, std::string_view id);
Result<json::OrderedJson> inbox_action(Auth& auth, std::string_view id, std::string_view action);

// GET /v1/arcade/session; POST /v1/arcade/runs {game}; POST /v1/arcade/checkpoint and
// /v1/arcade/finish with the checked trace.
Result<json::OrderedJson> arcade_session(Auth& auth);
Result<json::OrderedJson> arcade_start(Auth& auth, std::string_view game);
Result<json::OrderedJson> arcade_checkpoint(Auth& auth, std::string id, std::uint32_t ticks, std::vector<ArcadeInput> inputs);
Result<json::OrderedJson> arcade_finish(Auth& auth, std::string id, std::uint32_t ticks, std::vector<ArcadeInput> inputs);

}  // namespace velmora
