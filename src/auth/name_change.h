#pragma once
// Changing the Minecraft name of the active account: whether Minecraft allows a change now,
// whether a name is free, and the change itself, guarded against a running or starting game,
// a sign-in, another name change and a change of the active account while it runs.

#include <string>
#include <string_view>

#include "auth/auth.h"
#include "auth/auth_constants.h"
#include "auth/session.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

struct Store;

inline constexpr std::string_view kInvalidNameText = "Use 3\u201316 letters, numbers or underscores.";

// The wanted name trimmed of Unicode white space when the rest is 3 to 16 ASCII letters, digits
// or "_"; otherwise kInvalidNameText. Only a name that passed this goes into a request path.
Result<std::string> checked_minecraft_name(std::string_view wanted);

// GET of a Minecraft services path with the session's token; the answer as JSON. Failures:
// "Minecraft account service unavailable.", "Minecraft session expired. Refresh the account.",
// "Too many requests. Try again later.", the response reader's texts.
Result<json::Json> minecraft_services_get(const Auth& auth, const MinecraftSession& session, std::string_view path);

// The held session is still `session` (same uuid and token). "Account changed. Try again.".
Status ensure_session_unchanged(Auth& auth, const MinecraftSession& session);

// The service's name-change information document, as it came.
Result<json::Json> minecraft_name_change_info(Auth& auth);
// The service's availability document for the wanted name, as it came.
Result<json::Json> check_minecraft_name(Auth& auth, std::string_view wanted);
// Changes the active account's name and stores the refreshed profile; the account after it.
Result<Account> change_minecraft_name(Auth& auth, Store& store, std::string_view wanted);

}  // namespace velmora
