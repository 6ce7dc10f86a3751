#include "util/versions.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace velmora {
namespace {

std::uint32_t part_value(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return 0;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return 0;
  return value;
}

std::vector<std::uint32_t> parts_of(std::string_view text) {
  std::vector<std::uint32_t> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    parts.push_back(part_value(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

bool version_is_newer(std::string_view a, std::string_view b) {
  auto pa = parts_of(a);
  auto pb = parts_of(b);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    if (pa[i] != pb[i]) return pa[i] > pb[i];
  }
  return pa.size() > pb.size();
}

}  // namespace velmora
