/*
 * Prepares and checks the strings of one browser sign-in attempt, without network calls or account
 * data. make_pkce_values gives the verifier and state; code_challenge_for turns the verifier into
 * the challenge that authorize_url sends with the state. classify_sign_in_navigation picks out the
 * redirect, and parse_sign_in_redirect accepts it only with that same state. The code it returns
 * goes with the original verifier into authorization_code_request_body. Both builders take the
 * redirect address and scope from the client id, so an attempt must use one id throughout.
 */
#include "auth/browser_sign_in.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>

#include "auth/auth_constants.h"
#include "auth/sign_in_config.h"
#include "platform/random.h"
#include "platform/url_parser.h"
#include "util/form_encoding.h"
#include "util/names.h"

namespace velmora {
namespace {

constexpr std::string_view kInvalidResponse = "Invalid sign-in response.";
constexpr std::string_view kStateMismatch = "Sign-in response did not match this attempt. Please try again.";
constexpr std::string_view kDeclined = "Microsoft sign-in was declined or could not be completed.";
constexpr std::string_view kInvalidCode = "Microsoft returned an invalid authorization code.";
// Encodes to 43 characters: ten groups of three bytes give 40 and the last two bytes give 3. Fewer
// bytes would make the verifier shorter than PKCE allows.
constexpr std::size_t kPkceRandomBytes = 32;

platform::UrlHandle parse_url(std::string_view text) { return platform::parse_url(text, CURLU_NON_SUPPORT_SCHEME); }
using platform::url_part;
using platform::UrlHandle;

// What the comparison with the redirect address looks at.
struct UrlOrigin {
  std::string scheme, host, port, path;
  // Not part of operator==; matches_redirect_address tests it separately on the candidate.
  bool has_credentials = false;
  bool operator==(const UrlOrigin& other) const {
    return scheme == other.scheme && host == other.host && port == other.port && path == other.path;
  }
};

std::optional<UrlOrigin> origin_of(std::string_view text) {
  UrlHandle url = parse_url(text);
  if (!url) return std::nullopt;
  UrlOrigin origin;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  // Fills in the scheme's default port, so an https address with and without ":443" compares
  // equal. A scheme with no known default leaves the port empty, which still equals another empty
  // one.
  auto port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = url_part(url.get(), CURLUPART_PATH);
  if (!scheme || !host || !path) return std::nullopt;
  origin.scheme = ascii_lower(*scheme);
  origin.host = ascii_lower(*host);
  origin.port = port.value_or("");
  origin.path = *path;
  auto user = url_part(url.get(), CURLUPART_USER);
  auto password = url_part(url.get(), CURLUPART_PASSWORD);
  origin.has_credentials = (user && !user->empty()) || password.has_value();
  return origin;
}

std::string form_decode(std::string_view text) { return percent_decode(text, true); }

// Splits before decoding, so an encoded "&" or "=" stays inside its value. "a=1&&b" gives ("a",
// "1") and ("b", ""): the empty piece is dropped. Repeated keys are kept, because
// parse_sign_in_redirect counts them.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos) pairs.emplace_back(form_decode(piece), "");
      else pairs.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
    }
    // When no "&" is left, end is the query's size, so start becomes size + 1 and the loop ends.
    // An empty query makes one pass and yields no pairs.
    start = end + 1;
  }
  return pairs;
}

}  // namespace

ClientKind client_kind_of(std::string_view client_id) {
  return is_legacy_client_id(client_id) ? ClientKind::legacy : ClientKind::identity_platform;
}

const ClientEndpoints& endpoints_for(ClientKind kind) {
  static const ClientEndpoints legacy{kLegacyAuthorizeUrl, kLegacyTokenUrl, kLegacyRedirectUri, kLegacyScope};
  static const ClientEndpoints identity{kIdentityAuthorizeUrl, kIdentityTokenUrl, kIdentityRedirectUri,
                                        kIdentityScope};
  return kind == ClientKind::legacy ? legacy : identity;
}

std::string base64url_unpadded(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  // Goes through unsigned char because plain char may be signed: 0xFF would otherwise widen to a
  // value with all upper bits set and spoil the neighbouring bytes in n.
  auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One leftover byte fills two characters, its last two bits padded with four zero bits: 0xFF
  // gives indexes 63 and 48, so "_w". Two leftover bytes fill three characters.
  if (rest == 1) {
    unsigned n = byte(i) << 16;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
  } else if (rest == 2) {
    unsigned n = byte(i) << 16 | byte(i + 1) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
  }
  return out;
}

// Hashes the verifier's text, not the random bytes behind it, since the text is what the token
// request sends. An empty result means that the digest failed.
std::string code_challenge_for(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  return base64url_unpadded(std::string_view(reinterpret_cast<const char*>(digest), length));
}

Result<PkceValues> make_pkce_values() { return make_pkce_values(platform::random_bytes); }

Result<PkceValues> make_pkce_values(const RandomSource& random) {
  PkceValues values;
  // The two values come from separate draws, so the state, which travels in the authorize address,
  // reveals nothing about the verifier. A failure in either draw returns neither value.
  for (std::string* target : {&values.code_verifier, &values.state}) {
    auto bytes = random(kPkceRandomBytes);
    if (!bytes || bytes->size() != kPkceRandomBytes) return error_from_message(kSecureSignInUnavailableText);
    *target = base64url_unpadded(*bytes);
  }
  return values;
}

// All three parameters are string views, so a swapped call still compiles; the last one must be
// the challenge, never the verifier.
std::string authorize_url(std::string_view client_id, std::string_view state, std::string_view code_challenge) {
  const ClientEndpoints& kind = endpoints_for(client_kind_of(client_id));
  return std::string(kind.authorize_url) + "?" +
         form_urlencode_pairs({{"client_id", std::string(client_id)},
                               {"response_type", "code"},
                               {"redirect_uri", std::string(kind.redirect_uri)},
                               {"response_mode", "query"},
                               {"scope", std::string(kind.scope)},
                               {"state", std::string(state)},
                               {"code_challenge", std::string(code_challenge)},
                               {"code_challenge_method", "S256"},
                               {"prompt", "select_account"}});
}

std::string authorization_code_request_body(std::string_view client_id, std::string_view code,
                                            std::string_view code_verifier) {
  const ClientEndpoints& kind = endpoints_for(client_kind_of(client_id));
  return form_urlencode_pairs({{"client_id", std::string(client_id)},
                               {"grant_type", "authorization_code"},
                               {"code", std::string(code)},
                               {"redirect_uri", std::string(kind.redirect_uri)},
                               {"code_verifier", std::string(code_verifier)},
                               {"scope", std::string(kind.scope)}});
}

bool matches_redirect_address(std::string_view url, std::string_view redirect_uri) {
  auto candidate = origin_of(url);
  auto expected = origin_of(redirect_uri);
  // An address that cannot be parsed, on either side, is no match.
  return candidate && expected && !candidate->has_credentials && *candidate == *expected;
}

Result<std::string> parse_sign_in_redirect(std::string_view url, std::string_view expected_state,
                                           std::string_view redirect_uri) {
  // The fragment is tested here and not in matches_redirect_address, so a redirect with a fragment
  // is still classified as the redirect and then fails with an error.
  if (!matches_redirect_address(url, redirect_uri) || url.find('#') != std::string_view::npos)
    return error_from_message(kInvalidResponse);
  UrlHandle parsed = parse_url(url);
  if (!parsed) return error_from_message(kInvalidResponse);
  auto pairs = form_pairs(url_part(parsed.get(), CURLUPART_QUERY).value_or(""));

  auto values_of = [&](std::string_view key) {
    std::vector<const std::string*> found;
    for (const auto& [k, v] : pairs)
      if (k == key) found.push_back(&v);
    return found;
  };
  auto states = values_of("state");
  // Checked before "error" and "code", so a response that belongs to another attempt can neither
  // report a decline nor deliver a code. A repeated state is refused even when both values are
  // right.
  if (states.size() != 1 || *states[0] != expected_state) return error_from_message(kStateMismatch);
  if (!values_of("error").empty()) return error_from_message(kDeclined);
  auto codes = values_of("code");
  if (codes.size() != 1 || codes[0]->empty() || codes[0]->size() > kMaxAuthorizationCodeBytes)
    return error_from_message(kInvalidCode);
  return *codes[0];
}

SignInNavigation classify_sign_in_navigation(std::string_view url, std::string_view redirect_uri) {
  // Must come first: a redirect address with the https scheme would also pass the last test and be
  // loaded as a page.
  if (matches_redirect_address(url, redirect_uri)) return SignInNavigation::redirect;
  if (url == "about:blank") return SignInNavigation::allowed;
  auto origin = origin_of(url);
  return origin && origin->scheme == "https" ? SignInNavigation::allowed : SignInNavigation::blocked;
}

std::chrono::steady_clock::time_point attempt_expiry(std::chrono::steady_clock::time_point started) {
  return started + kBrowserAttemptLifetime;
}

bool attempt_expired(std::chrono::steady_clock::time_point expires_at, std::chrono::steady_clock::time_point now) {
  return now > expires_at;
}

}  // namespace velmora
