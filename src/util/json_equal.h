#pragma once
// Equality of JSON values that keeps the written kind of numbers apart: 1 and 1.0 differ (unlike
// nlohmann's ==), while 1 read as signed and 1 read as unsigned are the same integer. Objects
// compare member by member in any order, arrays element by element.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora::json {

template <class J>
bool same_json(const J& a, const J& b) {
  const bool a_int = a.is_number_integer();  // signed or unsigned
  const bool b_int = b.is_number_integer();
  if (a_int || b_int) {
    if (!a_int || !b_int) return false;
    if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
    // One signed, one unsigned: equal only when the signed one is not negative.
    const auto& s = a.is_number_unsigned() ? b : a;
    const auto& u = a.is_number_unsigned() ? a : b;
    const auto sv = s.template get<std::int64_t>();
    return sv >= 0 && static_cast<std::uint64_t>(sv) == u.template get<std::uint64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_json(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_json(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

// The member `key` of an object, or null when the value is no object or lacks it.
template <class J>
const J& member_or_null(const J& object, std::string_view key) {
  static const J null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

}  // namespace velmora::json
