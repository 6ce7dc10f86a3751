/*
 * Reads text, boolean and floating-point members through the strict reader of each type, handing
 * its error on unchanged.
 */
#include "util/json_record.h"

namespace velmora::json {

Status read_member(const Node& node, std::string& out) {
  auto value = read_string(node.value);
  if (!value) return value.error();
  // Assigned after the check, so a failed read leaves the member's earlier value.
  out = std::move(*value);
  return {};
}

Status read_member(const Node& node, bool& out) {
  auto value = read_bool(node.value);
  if (!value) return value.error();
  out = *value;
  return {};
}

Status read_member(const Node& node, double& out) {
  auto value = read_double(node.value);
  if (!value) return value.error();
  out = *value;
  return {};
}

}  // namespace velmora::json
