/*
 * Checks a JSON value's stored kind and then, for integers, its range, before handing it out as a
 * C++ type. A mismatch goes through describe, which names what was found, into invalid_type or
 * invalid_value, and comes back as the error of the Result. The library stores integers as either
 * signed or unsigned, so the integer code tests both forms. token_lifetime_secs stands apart: it
 * reports no error and falls back to a default.
 */
#include "util/json_values.h"

#include <algorithm>

#include <charconv>
#include <cmath>

namespace velmora::json {

std::string describe_float(double value) {
  if (std::isnan(value)) return "floating point `NaN`";
  if (std::isinf(value)) return value > 0 ? "floating point `inf`" : "floating point `-inf`";
  char buf[64];
  // Without a precision argument to_chars gives the shortest digits that read back as the same
  // double, and it ignores the locale. A result such as 1e+22 already has an exponent and gets no
  // ".0".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string digits(buf, ec == std::errc() ? end : buf);
  // Always show that it is a floating-point number: 25 becomes 25.0.
  if (digits.find_first_of(".eE") == std::string::npos) digits += ".0";
  return "floating point `" + digits + "`";
}

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return describe_float(value.get<double>());
    case Json::value_t::string:
      // Wrapping the text in a fresh Json and dumping it supplies the quotes and escapes. The
      // replace handler turns ill-formed UTF-8 into U+FFFD; the default handler would throw while
      // an error is being worded.
      return "string " + Json(value.get<std::string>()).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unexpected value";
  }
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_length(std::size_t count, std::string_view expected) {
  return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}
std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string struct_with_elements(std::string_view record, std::size_t count) {
  return "struct " + std::string(record) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return error_from_message(invalid_type(describe(value), "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return error_from_message(invalid_type(describe(value), "a boolean"));
  return value.get<bool>();
}

Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view type_name) {
  // Must come before the is_number_integer test, which is also true for unsigned values: read as
  // int64_t, a number above 2^63 - 1 would turn negative.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > max) return error_from_message(invalid_value(describe(value), type_name));
    return n;
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    // The sign is tested before the cast, since -1 would become 2^64 - 1 and pass when max is the
    // full 64-bit range.
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      return error_from_message(invalid_value(describe(value), type_name));
    return static_cast<std::uint64_t>(n);
  }
  return error_from_message(invalid_type(describe(value), type_name));
}

Result<std::int64_t> read_signed(const Json& value, std::int64_t min, std::int64_t max, std::string_view type_name) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    // Casting max is exact only while it is not negative. For i32, 2147483648 is refused here, so
    // the cast below cannot overflow.
    if (n > static_cast<std::uint64_t>(max)) return error_from_message(invalid_value(describe(value), type_name));
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n < min || n > max) return error_from_message(invalid_value(describe(value), type_name));
    return n;
  }
  // Floats end up here even when whole: 5.0 is an invalid type, not an invalid value.
  return error_from_message(invalid_type(describe(value), type_name));
}

Result<double> read_double(const Json& value) {
  if (!value.is_number()) return error_from_message(invalid_type(describe(value), "f64"));
  return value.get<double>();
}

std::uint64_t token_lifetime_secs(const Json& expires_in) {
  constexpr std::uint64_t kDefault = 3'540;
  constexpr std::uint64_t kMax = 86'400;
  // True for signed and unsigned integers alike, so 3600.0, null and texts take the default.
  if (!expires_in.is_number_integer()) return kDefault;
  if (expires_in.is_number_unsigned()) {
    const std::uint64_t v = expires_in.get<std::uint64_t>();
    // Testing against 60 first keeps the unsigned subtraction from wrapping. The cap applies after
    // the margin: 3600 gives 3540, 45 gives 0 and 100000 gives 86400.
    return v <= 60 ? 0 : std::min<std::uint64_t>(v - 60, kMax);
  }
  const std::int64_t v = expires_in.get<std::int64_t>();
  // A negative number counts as unusable and gives 3540, not 0.
  if (v < 0) return kDefault;
  return v <= 60 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(v) - 60, kMax);
}

}  // namespace velmora::json
