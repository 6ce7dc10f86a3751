#pragma once
// The values and rules of the browser sign-in (authorization code with PKCE, S256) that need no
// account store: the two client kinds and their addresses, the verifier, state and challenge, the
// authorize address, what the sign-in window may load, recognising and reading the redirect, and
// the lifetime of an attempt.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"
#include "util/form_encoding.h"

namespace velmora {

// The sign-in window.
inline constexpr std::string_view kSignInWindowLabel = "microsoft-sign-in";
inline constexpr std::string_view kSignInWindowTitle = "Microsoft sign-in \u2014 Velmora Client";
inline constexpr int kSignInWindowWidth = 520;
inline constexpr int kSignInWindowHeight = 720;
inline constexpr int kSignInWindowMinWidth = 440;
inline constexpr int kSignInWindowMinHeight = 580;

// Authorize pages of the two kinds (token endpoints, redirect addresses and scopes are shared
// with the session renewal in auth_constants.h).
inline constexpr std::string_view kLegacyAuthorizeUrl = "https://login.live.com/oauth20_authorize.srf";
inline constexpr std::string_view kIdentityAuthorizeUrl =
    "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize";

// Texts of the browser sign-in that are not about the redirect itself.
inline constexpr std::string_view kSecureSignInUnavailableText = "Unable to initialize secure sign-in.";
inline constexpr std::string_view kSignInWindowUnavailableText = "Unable to open the Microsoft sign-in window.";
inline constexpr std::string_view kSignInExpiredText = "Sign-in expired. Please try again.";
inline constexpr std::string_view kSignInWindowClosedText = "Sign-in window was closed.";

// The longest authorization code accepted, in bytes.
inline constexpr std::size_t kMaxAuthorizationCodeBytes = 16'384;

enum class ClientKind { legacy, identity_platform };

// 16 characters: the legacy Microsoft-account kind; any other (valid) id: the identity platform.
ClientKind client_kind_of(std::string_view client_id);

struct ClientEndpoints {
  std::string_view authorize_url;
  std::string_view token_url;
  std::string_view redirect_uri;
  std::string_view scope;
};
const ClientEndpoints& endpoints_for(ClientKind kind);

// Unpadded base64url (RFC 4648 section 5, no "=").
std::string base64url_unpadded(std::string_view bytes);

// The S256 challenge: base64url of the SHA-256 digest of the verifier's characters.
std::string code_challenge_for(std::string_view verifier);

struct PkceValues {
  std::string code_verifier;  // 43 characters
  std::string state;          // 43 characters
};

// `n` bytes of the system's cryptographic random source, or its failure.
using RandomSource = std::function<Result<std::string>(std::size_t n)>;

// The verifier and then the state, each from 32 random bytes. A failing random source (or one
// that gives the wrong number of bytes): "Unable to initialize secure sign-in.".
Result<PkceValues> make_pkce_values();
Result<PkceValues> make_pkce_values(const RandomSource& random);

// The authorize endpoint of the id's kind with client_id, response_type, redirect_uri,
// response_mode, scope, state, code_challenge, code_challenge_method and prompt, in that order.
std::string authorize_url(std::string_view client_id, std::string_view state, std::string_view code_challenge);

// The form body that trades an authorization code for Microsoft tokens: client_id, grant_type,
// code, redirect_uri, code_verifier and scope, in that order.
std::string authorization_code_request_body(std::string_view client_id, std::string_view code,
                                            std::string_view code_verifier);

// Scheme, host, port (the scheme's default when not written) and path equal the redirect
// address's, and the URL carries neither a user name nor a password. Query and fragment are not
// compared; nothing is matched by prefix.
bool matches_redirect_address(std::string_view url, std::string_view redirect_uri);

// The authorization code of a redirect. In this order: a URL that does not match or has a
// fragment: "Invalid sign-in response."; not exactly one "state" equal to `expected_state`:
// "Sign-in response did not match this attempt. Please try again."; any "error":
// "Microsoft sign-in was declined or could not be completed."; not exactly one "code" of 1 to
// 16,384 bytes: "Microsoft returned an invalid authorization code.".
Result<std::string> parse_sign_in_redirect(std::string_view url, std::string_view expected_state,
                                           std::string_view redirect_uri);

// What a navigation of the sign-in window is, before any attempt is looked at: the redirect
// (never loaded; handed to the code exchange), a page it may load (https, or exactly
// "about:blank"), or anything else (blocked).
enum class SignInNavigation { redirect, allowed, blocked };
SignInNavigation classify_sign_in_navigation(std::string_view url, std::string_view redirect_uri);

// An attempt lasts 900 s on the monotonic clock.
inline constexpr std::chrono::seconds kBrowserAttemptLifetime{900};
std::chrono::steady_clock::time_point attempt_expiry(std::chrono::steady_clock::time_point started);
// True once `now` lies after `expires_at` (at the instant itself the attempt still holds).
bool attempt_expired(std::chrono::steady_clock::time_point expires_at, std::chrono::steady_clock::time_point now);

}  // namespace velmora
