#pragma once
// application/x-www-form-urlencoded, as query strings and form bodies are written.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// Letters, digits and "*-._" as they are, a blank as "+", every other byte as %XX.
std::string form_urlencode(std::string_view text);
// "name=value" pairs in the given order, joined with "&"; empty for no pairs.
std::string form_urlencode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace velmora
