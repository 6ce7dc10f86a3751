/*
 * Orders JSON values by a text key that is looked up anew in each comparison.
 */
#include "util/json_sort.h"

#include <algorithm>
#include <string_view>

namespace velmora {
namespace {

std::string_view name_key(const json::Json& value) {
  if (!value.is_object()) return {};
  auto it = value.find("name");
  if (it == value.end() || !it->is_string()) return {};
  // The view points into the value's own string, so it must not outlast the comparison, after
  // which the sort may move values.
  return it->get_ref<const std::string&>();
}

}  // namespace

void sort_objects_by_name(std::vector<json::Json>& values) {
  std::stable_sort(values.begin(), values.end(),
                   [](const json::Json& a, const json::Json& b) { return name_key(a) < name_key(b); });
}

}  // namespace velmora
