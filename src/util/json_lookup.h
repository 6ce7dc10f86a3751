#pragma once
// Reading loosely shaped outside documents (version metadata, loader profiles): a member path
// that may be missing or of another type at any step.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "util/json_values.h"

namespace velmora::json {

// The value at the member path, or null when a step is not an object or lacks the member.
inline const Json* find_path(const Json& value, std::initializer_list<std::string_view> keys) {
  const Json* at = &value;
  for (std::string_view key : keys) {
    if (!at->is_object()) return nullptr;
    auto found = at->find(key);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

// The text at the member path, when there is one.
inline const std::string* text_at(const Json& value, std::initializer_list<std::string_view> keys) {
  const Json* at = find_path(value, keys);
  return at && at->is_string() ? &at->get_ref<const std::string&>() : nullptr;
}

// The non-negative integer at the member path, when there is one.
inline std::optional<std::uint64_t> unsigned_at(const Json& value, std::initializer_list<std::string_view> keys) {
  const Json* at = find_path(value, keys);
  if (!at) return std::nullopt;
  if (at->is_number_unsigned()) return at->get<std::uint64_t>();
  if (at->is_number_integer() && at->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(at->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace velmora::json
