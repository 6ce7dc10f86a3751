#include "net/url_parts.h"

#include <curl/curl.h>

#include <memory>

#include "net/curl_transfer.h"

namespace velmora::net {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

std::optional<UrlParts> parse_url_parts(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return std::nullopt;
  }
  ensure_curl_initialised();
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  const std::string owned(text);
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  UrlParts parts;
  parts.scheme = std::move(*scheme);
  parts.host = std::move(*host);
  parts.port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  parts.path = part(url.get(), CURLUPART_PATH).value_or("");
  parts.has_credentials = part(url.get(), CURLUPART_USER).has_value() ||
                          part(url.get(), CURLUPART_PASSWORD).has_value() ||
                          part(url.get(), CURLUPART_OPTIONS).has_value();
  return parts;
}

}  // namespace velmora::net
