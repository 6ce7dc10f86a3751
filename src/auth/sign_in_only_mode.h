#pragma once
// The sign-in-only start mode: no launcher window, only the Microsoft sign-in window; one JSON
// document on standard output (the client's account list after a sign-in, or {"error": text}),
// then the process ends with exit code 0. Closing the sign-in window does not end the process
// before that document is written.

#include <filesystem>
#include <functional>
#include <string>

#include "auth/browser_flow.h"

namespace velmora {

inline constexpr std::string_view kSignInModeUnavailableDocument =
    R"({"error":"Unable to open Microsoft sign-in. Open Velmora Launcher and try again."})";

// Opens the sign-in window, polls its outcome every 200 ms and hands the compact document to
// `finish`: the bridge's account list after a sign-in, otherwise {"error": text}.
void run_login_mode(const BrowserSignIn& sign_in, const std::function<void(const std::string&)>& finish);

// The whole mode for the account directory; answers the exit code (always 0).
int run_sign_in_only_mode(const std::filesystem::path& account_dir, int argc, char** argv);

}  // namespace velmora
