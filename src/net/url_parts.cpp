/*
 * Splits an absolute URL into parts with libcurl's parser, after refusing blanks and control
 * bytes.
 */
#include "net/url_parts.h"

#include "platform/url_parser.h"

namespace velmora::net {

using platform::url_part;

std::optional<UrlParts> parse_url_parts(std::string_view text) {
  for (char c : text) {
    // Without the cast, a signed char would make UTF-8 bytes negative and have them refused as
    // control characters.
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return std::nullopt;
  }
  // Schemes unknown to libcurl still parse, leaving the caller to judge them.
  auto url = platform::parse_url(text, CURLU_NON_SUPPORT_SCHEME);
  if (!url) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  UrlParts parts;
  parts.scheme = std::move(*scheme);
  parts.host = std::move(*host);
  parts.port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  parts.explicit_port = url_part(url.get(), CURLUPART_PORT).has_value();
  parts.path = url_part(url.get(), CURLUPART_PATH).value_or("");
  parts.query = url_part(url.get(), CURLUPART_QUERY);
  parts.has_credentials = url_part(url.get(), CURLUPART_USER).has_value() ||
                          url_part(url.get(), CURLUPART_PASSWORD).has_value() ||
                          url_part(url.get(), CURLUPART_OPTIONS).has_value();
  return parts;
}

}  // namespace velmora::net
