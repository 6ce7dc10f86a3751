/*
 * Wraps libcurl's URL calls so that handles and returned strings are released on every path.
 */
#include "platform/url_parser.h"

namespace velmora::platform {

UrlHandle parse_url(std::string_view text, unsigned flags) {
  if (!load_curl()) return nullptr;
  UrlHandle url(curl().url());
  if (!url) return nullptr;
  // libcurl needs a terminated string, which a string_view does not promise.
  const std::string owned(text);
  if (curl().url_set(url.get(), CURLUPART_URL, owned.c_str(), flags) != CURLUE_OK) return nullptr;
  return url;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* value = nullptr;
  if (curl().url_get(url, part, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  // Copied first, because libcurl's buffer is freed next.
  std::string text(value);
  curl().free(value);
  return text;
}

}  // namespace velmora::platform
