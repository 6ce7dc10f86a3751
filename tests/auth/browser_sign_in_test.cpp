/*
 * Checks the functions a browser sign-in is built from, without a window or network. They create
 * the PKCE verifier and state, build the authorize address and the token request body, classify
 * navigations and read the code out of the redirect. The client id decides which endpoints,
 * redirect address and scope are used. Most expectations are tables with fixed strings, so a
 * change in parameter order, escaping or error text shows up as a failure.
 */
#include "auth/browser_sign_in.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "auth/auth_constants.h"

namespace velmora {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The two forms of client id choose the endpoints: this 16-digit form counts as legacy, the GUID
// form below as identity platform.
constexpr std::string_view kLegacyId = "000000004C1F7A2E";
constexpr std::string_view kGuidId = "7f3c2a10-55b4-4c8e-9d1f-0123456789ab";

// The RFC 7636 example: these 32 octets, their verifier and its S256 challenge.
const unsigned char kRfcOctets[32] = {116, 24,  223, 180, 151, 153, 224, 37, 79, 250, 96,
                                      125, 216, 173, 187, 186, 22,  212, 37, 77, 105, 214,
                                      191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
constexpr std::string_view kRfcVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr std::string_view kRfcChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// Splits a query the plain way, decoding "+" and %XX, to check what was encoded.
Pairs query_pairs(const std::string& url) {
  Pairs pairs;
  // Without a "?", find returns npos and adding 1 wraps to 0, so the whole string is read as the
  // query.
  std::string query = url.substr(url.find('?') + 1);
  auto decode = [](std::string s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') out += ' ';
      else if (s[i] == '%') {
        // Reads the two hex digits after the percent sign: %2F gives 47, which is "/". The extra
        // step of 2 and the loop's own increment move past all three characters.
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else out += s[i];
    }
    return out;
  };
  std::size_t start = 0;
  // The last piece sets `end` to the query size, so `start` becomes one more than the size and the
  // loop stops.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string piece = query.substr(start, end - start);
    std::size_t eq = piece.find('=');
    pairs.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
    start = end + 1;
  }
  return pairs;
}

TEST(BrowserSignIn, PkceValuesComeFromTheRandomSourceAsBase64Url) {
  std::vector<std::size_t> asked;
  int call = 0;
  // The first request gets the RFC octets and later ones 32 bytes of 0xff, so the two results show
  // which draw became the verifier and which the state.
  auto random = [&](std::size_t n) -> Result<std::string> {
    asked.push_back(n);
    if (call++ == 0) return std::string(reinterpret_cast<const char*>(kRfcOctets), sizeof kRfcOctets);
    return std::string(32, '\xff');
  };
  auto values = make_pkce_values(random);
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(asked, (std::vector<std::size_t>{32, 32}));
  EXPECT_EQ(values->code_verifier, kRfcVerifier);  // the verifier first, then the state
  // 32 bytes of 0xff are 256 one bits. 42 groups of six use 252 of them, each with value 63, which
  // is "_"; the last four bits are filled to 111100, which is 60 and "8".
  EXPECT_EQ(values->state, std::string(42, '_') + "8");
  EXPECT_EQ(code_challenge_for(values->code_verifier), kRfcChallenge);
}

TEST(BrowserSignIn, SystemRandomGivesFresh43CharacterValues) {
  auto a = make_pkce_values();
  auto b = make_pkce_values();
  ASSERT_TRUE(a.ok() && b.ok());
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  for (const std::string& v : {a->code_verifier, a->state, b->code_verifier, b->state}) {
    // 32 bytes are 256 bits, which take 43 characters of six bits once the padding is left off.
    EXPECT_EQ(v.size(), 43u);
    EXPECT_EQ(v.find_first_not_of(alphabet), std::string::npos) << v;
  }
  // A set drops duplicates, so a size of 4 proves that the values differ both within one call and
  // between calls.
  std::set<std::string> all{a->code_verifier, a->state, b->code_verifier, b->state};
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(code_challenge_for(a->code_verifier).size(), 43u);
}

// The three sources fail in different ways but must give the same text, so the underlying cause
// does not reach the message.
TEST(BrowserSignIn, RandomSourceFailureOrShortRead) {
  const std::string text = "Unable to initialize secure sign-in.";
  auto failing = [](std::size_t) -> Result<std::string> { return error_from_message("getrandom failed"); };
  // This source reports success but delivers 31 of the 32 bytes, so the length has to be checked
  // as well as the result.
  auto short_read = [](std::size_t) -> Result<std::string> { return std::string(31, 'a'); };
  int calls = 0;
  // The verifier's draw succeeds and the state's draw fails: the whole call must fail rather than
  // return half the values.
  auto second_fails = [&](std::size_t n) -> Result<std::string> {
    if (calls++ == 1) return error_from_message("gone");
    return std::string(n, 'a');
  };
  for (const RandomSource& source : std::vector<RandomSource>{failing, short_read, second_fails}) {
    auto values = make_pkce_values(source);
    ASSERT_FALSE(values.ok());
    EXPECT_EQ(values.error().message, text);
  }
}

TEST(BrowserSignIn, Base64UrlHasNoPaddingAndUsesTheUrlAlphabet) {
  EXPECT_EQ(base64url_unpadded(""), "");
  // One byte gives two characters, two bytes give three and three bytes give four, with no "="
  // added.
  EXPECT_EQ(base64url_unpadded("f"), "Zg");
  EXPECT_EQ(base64url_unpadded("fo"), "Zm8");
  EXPECT_EQ(base64url_unpadded("foo"), "Zm9v");
  // The 24 bits split into 62, 63, 62, 63, the two values where this alphabet differs from plain
  // Base64: "-" and "_" take the place of "+" and "/".
  EXPECT_EQ(base64url_unpadded("\xfb\xff\xbf"), "-_-_");
}

TEST(BrowserSignIn, AuthorizeAddressHasTheNineParametersInOrderForEachKind) {
  std::string state(43, 's');
  std::string challenge = code_challenge_for(kRfcVerifier);
  struct Case {
    std::string_view id;
    std::string endpoint, redirect, scope;
  };
  for (const Case& c : {Case{kLegacyId, "https://login.live.com/oauth20_authorize.srf",
                             "https://login.live.com/oauth20_desktop.srf", "service::user.auth.xboxlive.com::MBI_SSL"},
                        Case{kGuidId, "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize",
                             "https://login.microsoftonline.com/common/oauth2/nativeclient",
                             "XboxLive.signin offline_access"}}) {
    std::string url = authorize_url(c.id, state, challenge);
    EXPECT_EQ(url.substr(0, url.find('?')), c.endpoint);
    // The pairs are compared as a vector, so order, number and decoded values must all match.
    EXPECT_EQ(query_pairs(url), (Pairs{{"client_id", std::string(c.id)},
                                       {"response_type", "code"},
                                       {"redirect_uri", c.redirect},
                                       {"response_mode", "query"},
                                       {"scope", c.scope},
                                       {"state", state},
                                       {"code_challenge", std::string(kRfcChallenge)},
                                       {"code_challenge_method", "S256"},
                                       {"prompt", "select_account"}}));
  }
  // A blank is "+", reserved characters are escaped.
  EXPECT_NE(authorize_url(kGuidId, state, challenge).find("&scope=XboxLive.signin+offline_access&"),
            std::string::npos);
  EXPECT_NE(authorize_url(kLegacyId, state, challenge)
                .find("&redirect_uri=https%3A%2F%2Flogin.live.com%2Foauth20_desktop.srf&"),
            std::string::npos);
}

TEST(BrowserSignIn, TokenRequestBodyPairsInOrder) {
  // The code contains "/" and "+" so that both need escaping: a bare "+" in a form body would be
  // read back as a blank.
  std::string body = authorization_code_request_body(kGuidId, "M.C1/x+y", kRfcVerifier);
  EXPECT_EQ(body, "client_id=7f3c2a10-55b4-4c8e-9d1f-0123456789ab&grant_type=authorization_code&code=M.C1%2Fx%2By"
                  "&redirect_uri=https%3A%2F%2Flogin.microsoftonline.com%2Fcommon%2Foauth2%2Fnativeclient"
                  "&code_verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk&scope=XboxLive.signin+offline_access");
  // The added "?" gives query_pairs its starting point. Index 5 is the scope, the last of the six
  // parameters.
  EXPECT_EQ(query_pairs("?" + authorization_code_request_body(kLegacyId, "c", "v"))[5],
            (std::pair<std::string, std::string>{"scope", "service::user.auth.xboxlive.com::MBI_SSL"}));
}

// Addresses are compared by their parsed parts, not as text. Port 443 equals the https default and
// the host ignores case, but the path does not. User information before the host is refused even
// when the host itself is right, and a redirect address placed inside another site's path or query
// does not count.
TEST(BrowserSignIn, RedirectIsRecognisedByExactSchemeHostPortAndPath) {
  const std::string legacy(kLegacyRedirectUri);
  struct Case {
    std::string url;
    bool match;
  };
  const Case cases[] = {
      {"https://login.live.com/oauth20_desktop.srf", true},
      {"https://login.live.com/oauth20_desktop.srf?code=a&state=b", true},
      {"https://login.live.com/oauth20_desktop.srf#frag", true},  // the fragment is refused by the reading
      {"https://login.live.com:443/oauth20_desktop.srf?code=a", true},
      {"https://LOGIN.Live.com/oauth20_desktop.srf", true},
      {"http://login.live.com/oauth20_desktop.srf", false},
      {"https://login.live.com:444/oauth20_desktop.srf", false},
      {"https://login.live.com.evil.test/oauth20_desktop.srf", false},
      {"https://evil.test/login.live.com/oauth20_desktop.srf", false},
      {"https://evil.test/?r=https://login.live.com/oauth20_desktop.srf", false},
      {"https://login.live.com/oauth20_desktop.srfx", false},
      {"https://login.live.com/oauth20_desktop.srf/more", false},
      {"https://login.live.com/OAUTH20_desktop.srf", false},
      {"https://login.live.com/", false},
      {"https://user@login.live.com/oauth20_desktop.srf", false},
      {"https://user:pw@login.live.com/oauth20_desktop.srf", false},
      {"https://:pw@login.live.com/oauth20_desktop.srf", false},
      {"https://login.live.com@evil.test/oauth20_desktop.srf", false},
      {"https://login.microsoftonline.com/common/oauth2/nativeclient", false},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(matches_redirect_address(c.url, legacy), c.match) << c.url;
  EXPECT_TRUE(matches_redirect_address("https://login.microsoftonline.com/common/oauth2/nativeclient?code=x",
                                       kIdentityRedirectUri));
  EXPECT_FALSE(matches_redirect_address("https://login.microsoftonline.com/common/oauth2/nativeclient2",
                                        kIdentityRedirectUri));
}

// The redirect is recognised only over https; its http form is blocked like other http pages.
// "about:blank" must match exactly, so adding a fragment blocks it. A redirect that carries an
// error is still classed as a redirect, because its reading produces the message for the user.
TEST(BrowserSignIn, NavigationTable) {
  const std::string redirect(kLegacyRedirectUri);
  struct Case {
    std::string url;
    SignInNavigation kind;
  };
  const Case cases[] = {
      {"https://login.live.com/oauth20_authorize.srf?client_id=x", SignInNavigation::allowed},
      {"https://account.live.com/help", SignInNavigation::allowed},
      {"about:blank", SignInNavigation::allowed},
      {"https://login.live.com/oauth20_desktop.srf?code=c&state=s", SignInNavigation::redirect},
      {"https://login.live.com/oauth20_desktop.srf?error=access_denied", SignInNavigation::redirect},
      {"http://login.live.com/oauth20_authorize.srf", SignInNavigation::blocked},
      {"http://login.live.com/oauth20_desktop.srf?code=c", SignInNavigation::blocked},
      {"about:blank#x", SignInNavigation::blocked},
      {"about:srcdoc", SignInNavigation::blocked},
      {"velmora://app/index.html", SignInNavigation::blocked},
      {"file:///etc/passwd", SignInNavigation::blocked},
      {"javascript:alert(1)", SignInNavigation::blocked},
      {"data:text/html,hi", SignInNavigation::blocked},
      {"ms-settings:privacy", SignInNavigation::blocked},
      {"", SignInNavigation::blocked},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_sign_in_navigation(c.url, redirect), c.kind) << c.url;
}

// The checks run in a fixed order: address and fragment, then state, then the error parameter,
// then the code. So an error with a foreign state is reported as a mismatch, and a valid code next
// to an error is still declined. A repeated state or code is refused even when both copies are
// equal, and parameter names are case-sensitive.
TEST(BrowserSignIn, RedirectReadingTable) {
  const std::string redirect(kLegacyRedirectUri);
  const std::string base = redirect + "?";
  const std::string state = "S1";
  const std::string invalid = "Invalid sign-in response.";
  const std::string mismatch = "Sign-in response did not match this attempt. Please try again.";
  const std::string declined = "Microsoft sign-in was declined or could not be completed.";
  const std::string bad_code = "Microsoft returned an invalid authorization code.";
  // 16,384 characters is the longest code accepted; the table also tries one character more, which
  // must be refused.
  const std::string longest(16'384, 'c');
  struct Case {
    std::string url;
    std::string code;   // expected code, or empty
    std::string error;  // expected text, or empty
  };
  const Case cases[] = {
      {base + "code=M.abc&state=S1", "M.abc", ""},
      {base + "state=S1&code=a%2Bb+c", "a+b c", ""},  // form decoding
      {base + "code=" + longest + "&state=S1", longest, ""},
      {base + "code=" + longest + "c&state=S1", "", bad_code},
      {base + "code=&state=S1", "", bad_code},
      {base + "state=S1", "", bad_code},
      {base + "code=a&code=a&state=S1", "", bad_code},
      {base + "Code=a&state=S1", "", bad_code},
      {base + "code=a&state=S1&state=S1", "", mismatch},
      {base + "code=a&state=S2", "", mismatch},
      {base + "code=a&state=s1", "", mismatch},
      {base + "code=a", "", mismatch},
      {redirect, "", mismatch},
      {base + "code=a&state=S1&error=access_denied", "", declined},
      {base + "error=access_denied&state=S1", "", declined},
      {base + "error=access_denied&state=other", "", mismatch},  // the state is tested first
      {base + "error=access_denied", "", mismatch},
      {base + "code=a&state=S1#", "", invalid},
      {base + "code=a&state=S1#code=b", "", invalid},
      {"https://login.live.com/oauth20_desktop.srf2?code=a&state=S1", "", invalid},
      {"https://u@login.live.com/oauth20_desktop.srf?code=a&state=S1", "", invalid},
  };
  for (const Case& c : cases) {
    auto code = parse_sign_in_redirect(c.url, state, redirect);
    if (c.error.empty()) {
      // The rows with the longest codes have addresses of over 16,000 characters, so messages show
      // only the first 120.
      ASSERT_TRUE(code.ok()) << c.url.substr(0, 120) << ": " << code.error().message;
      EXPECT_EQ(*code, c.code);
    } else {
      ASSERT_FALSE(code.ok()) << c.url.substr(0, 120);
      EXPECT_EQ(code.error().message, c.error) << c.url.substr(0, 120);
    }
  }
}

TEST(BrowserSignIn, AttemptLastsExactly900Seconds) {
  // The start is an invented time point, so the limit is tested exactly and without waiting.
  auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(5);
  auto expiry = attempt_expiry(start);
  EXPECT_EQ(expiry - start, std::chrono::seconds(900));
  EXPECT_FALSE(attempt_expired(expiry, start));
  // The limit is inclusive: at 900 seconds exactly the attempt is still valid, and one nanosecond
  // later it has expired.
  EXPECT_FALSE(attempt_expired(expiry, expiry));
  EXPECT_TRUE(attempt_expired(expiry, expiry + std::chrono::nanoseconds(1)));
}

TEST(BrowserSignIn, ClientKindAndWindowValues) {
  EXPECT_EQ(client_kind_of(kLegacyId), ClientKind::legacy);
  EXPECT_EQ(client_kind_of(kGuidId), ClientKind::identity_platform);
  // The token address must belong to the same service as the authorize address of that kind, so
  // both are chosen through the client kind.
  EXPECT_EQ(endpoints_for(ClientKind::legacy).token_url, "https://login.live.com/oauth20_token.srf");
  EXPECT_EQ(endpoints_for(ClientKind::identity_platform).token_url,
            "https://login.microsoftonline.com/consumers/oauth2/v2.0/token");
  // The dash is written as its three UTF-8 bytes, so the comparison does not depend on how this
  // source is encoded.
  EXPECT_EQ(kSignInWindowTitle, "Microsoft sign-in \xE2\x80\x94 Velmora Client");
}

}  // namespace
}  // namespace velmora
