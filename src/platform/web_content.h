#pragma once
// What the application scheme answers: the file for a request path, and the content security
// policy of each page with fresh style nonces.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/embedded_files.h"

namespace velmora {

// The application scheme and the address of the start page.
inline constexpr std::string_view kAppScheme = "velmora";
inline constexpr std::string_view kAppOrigin = "velmora://app";
inline constexpr std::string_view kStartPageUri = "velmora://app/index.html";

// The outside picture hosts pages may show images from, in policy order: the Modrinth CDN
// (project icons), LabyMod's resource host, the Minecraft launcher-content service (news
// pictures) and the public raw-file host (server icons and banners).
inline constexpr std::string_view kPictureHosts[] = {
    "https://cdn.modrinth.com",
    "https://dl.labymod.net",
    "https://launchercontent.mojang.com",
    "https://raw.githubusercontent.com",
};

// What an inline style element of a stored page carries in place of its nonce.
inline constexpr std::string_view kStyleNoncePlaceholder = "__VELMORA_STYLE_NONCE__";

// The fixed policy, without nonces or hashes.
std::string base_content_security_policy();

// The policy of one page: `style_nonces` become 'nonce-<n>' sources of style-src and
// `script_hashes` ('sha256-...' in single quotes) sources of script-src, each after 'self'.
std::string page_content_security_policy(const std::vector<std::uint64_t>& style_nonces,
                                         const std::vector<std::string>& script_hashes);

// Replaces each placeholder with its own number from `next_nonce`; the numbers used are
// appended to `nonces`.
std::string apply_style_nonces(std::string_view page, const std::function<std::uint64_t()>& next_nonce,
                               std::vector<std::uint64_t>& nonces);

// 'sha256-<base64>' (single quotes included) of every embedded script, in path order.
const std::vector<std::string>& embedded_script_hashes();

// A random number from the system's secure source.
std::uint64_t random_nonce();

// The file a request path names: one trailing "/" removed, percent escapes decoded, the empty
// path meaning "/index.html", then the path itself, the path with ".html", the path with
// "/index.html", and finally the start page. Null only when there is no start page either.
const EmbeddedFile* resolve_app_path(std::string_view request_path);

struct AppResponse {
  const EmbeddedFile* file = nullptr;
  std::string body;  // decompressed; pages with their nonces in place
  std::string content_security_policy;

  bool is_page() const { return is_html(*file); }
  static bool is_html(const EmbeddedFile& file);
};

// The whole answer for a request path, decompressed for this request: HTML pages get fresh
// nonces and their own policy, every other file the fixed policy and its stored bytes. Null
// `file` when nothing can be served.
AppResponse serve_app_path(std::string_view request_path,
                           const std::function<std::uint64_t()>& next_nonce = random_nonce);

}  // namespace velmora
