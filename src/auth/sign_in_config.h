#pragma once
// The Microsoft application id used for signing in: the built-in one, or the `clientId` of
// auth-config.json in the data folder. The file is read anew on every call and never written.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kSignInConfigFileName = "auth-config.json";

// The application id: the built-in default when auth-config.json is missing, otherwise its
// `clientId` when that is of an accepted form.
// Failures: "Unable to read sign-in configuration.", "Invalid sign-in configuration.",
// "Invalid Microsoft application ID.".
Result<std::string> read_sign_in_config(const std::filesystem::path& data_folder);

// Whether read_sign_in_config answers an id.
bool login_configured(const std::filesystem::path& data_folder);

// 16 hexadecimal digits (legacy Microsoft-account application), or a GUID of 36 characters
// without braces (identity-platform application); either letter case.
bool is_valid_client_id(std::string_view id);

// The kind is told by length alone: 16 characters select the legacy Microsoft-account endpoints,
// anything else the identity platform.
bool is_legacy_client_id(std::string_view id);

}  // namespace velmora
