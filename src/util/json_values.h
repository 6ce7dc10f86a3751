#pragma once
// Reading single JSON values with the decode-error wording every record reader shares:
// "invalid type: <found>, expected <what>", "invalid value: ...", "invalid length N, expected ...",
// "missing field `k`", "duplicate field `k`".

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace velmora::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// How a found value is named in decode errors: null, boolean `true`, integer `5`,
// floating point `2.5`, string "x", sequence, map.
std::string describe(const Json& value);
std::string describe_float(double value);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

// "struct Profile with 6 elements" / "struct Config with 1 element".
std::string struct_with_elements(std::string_view record, std::size_t count);
inline constexpr std::string_view kFewerElements = "fewer elements in array";

// A token's lifetime in seconds from an "expires in" value: a non-negative JSON integer less 60
// seconds (a minute's margin), within 0 to 86,400; anything else (missing = null, negative,
// fractional, a text) 3,540.
std::uint64_t token_lifetime_secs(const Json& expires_in);

Result<std::string> read_string(const Json& value);
Result<bool> read_bool(const Json& value);
// Only JSON integers within [0, max]; `type_name` names the type in errors ("u8", "u16", ...).
Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view type_name);
Result<std::int64_t> read_signed(const Json& value, std::int64_t min, std::int64_t max,
                                 std::string_view type_name);
// Any JSON number, integers included.
Result<double> read_double(const Json& value);

inline Result<std::uint8_t> read_u8(const Json& v) {
  auto r = read_unsigned(v, 255, "u8");
  if (!r) return r.error();
  return static_cast<std::uint8_t>(*r);
}
inline Result<std::uint16_t> read_u16(const Json& v) {
  auto r = read_unsigned(v, 65535, "u16");
  if (!r) return r.error();
  return static_cast<std::uint16_t>(*r);
}
inline Result<std::uint32_t> read_u32(const Json& v) {
  auto r = read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!r) return r.error();
  return static_cast<std::uint32_t>(*r);
}
inline Result<std::uint64_t> read_u64(const Json& v) {
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}
inline Result<std::int32_t> read_i32(const Json& v) {
  auto r = read_signed(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
  if (!r) return r.error();
  return static_cast<std::int32_t>(*r);
}

}  // namespace velmora::json
