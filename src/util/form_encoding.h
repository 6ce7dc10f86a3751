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

// The value of one hexadecimal digit, -1 for any other character.
int hex_digit_value(char c);
// %XX as its byte (and "+" as a blank when `plus_is_blank`); an escape without two hexadecimal
// digits stays as it is.
std::string percent_decode(std::string_view text, bool plus_is_blank = false);

}  // namespace velmora
