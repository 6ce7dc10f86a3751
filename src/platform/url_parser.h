#pragma once
// libcurl's URL parser, shared by every check of where an address may point. When libcurl cannot
// be loaded every address is refused.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/curl_library.h"

namespace velmora::platform {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl().url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// The parsed URL, or null when the parser refuses the text (or cannot be created).
UrlHandle parse_url(std::string_view text, unsigned flags);

// The part's text, nothing when the URL has no such part. `url` comes from `parse_url`.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0);

}  // namespace velmora::platform
