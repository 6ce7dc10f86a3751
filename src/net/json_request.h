#pragma once

#include <string_view>

#include "net/http_client.h"
#include "util/json_values.h"

namespace velmora::net {

// A POST of `body` as compact JSON (members in ascending byte order) with the content type
// application/json and no other header.
Request json_post(std::string_view url, const json::Json& body);

}  // namespace velmora::net
