/*
 * Orders version texts by two separate rules. The lenient rule cuts both texts at their dots and
 * reads an unusable part as 0, so it has an answer for any text. The strict rule takes two steps:
 * parsing refuses malformed text, and comparing then relies on what parsing let through, above all
 * on numbers without leading zeros. No state is kept between calls.
 */
#include "util/versions.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace velmora {
namespace {

// One leading plus is dropped by hand because from_chars accepts no plus sign: "+5" gives 5, while
// "++5", "3a" and "4294967296" give 0.
std::uint32_t part_value(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return 0;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return 0;
  return value;
}

// The result has at least one part: an empty text gives a single 0, and "1..2" gives 1, 0, 2.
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
  // All shared parts are equal here, so "1.0" is newer than "1". Equal lengths give false, as a
  // sort test must for equal items.
  return pa.size() > pb.size();
}

namespace {

bool is_alphanumeric_identifier(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

bool is_numeric(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part)
    if (c < '0' || c > '9') return false;
  return true;
}

// A number without leading zeros that fits 64 bits.
std::optional<std::uint64_t> numeric_identifier(std::string_view part) {
  // A lone "0" passes, "01" does not.
  if (!is_numeric(part) || (part.size() > 1 && part.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    out.push_back(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  // The build is cut off first because it may hold a dash: in "1.0.0+a-b" that dash must not start
  // a pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view part : split_dots(text.substr(plus + 1)))
      if (!is_alphanumeric_identifier(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  bool has_pre = false;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    has_pre = true;
    text = text.substr(0, dash);
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  SemanticVersion version;
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto value = numeric_identifier(core[i]);
    if (!value) return std::nullopt;
    *fields[i] = *value;
  }
  if (has_pre) {
    for (std::string_view part : split_dots(pre)) {
      // "1.0.0-" is refused here, since splitting the empty text yields one empty part;
      // "1.0.0-rc.01" is refused for its leading zero.
      if (!is_alphanumeric_identifier(part) || (is_numeric(part) && !numeric_identifier(part))) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
  }
  return version;
}

int compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // With equal numbers the version without a pre-release is higher: 1.0.0 comes after 1.0.0-rc.
  if (a.prerelease.empty() || b.prerelease.empty())
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : a.prerelease.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    const std::string& x = a.prerelease[i];
    const std::string& y = b.prerelease[i];
    const bool xn = is_numeric(x), yn = is_numeric(y);
    if (xn && yn) {
      // Without leading zeros a longer number is larger, so "9" sorts before "10" with no
      // conversion.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (x != y) return x < y ? -1 : 1;
    } else if (xn != yn) {
      // A numeric part ranks below one with letters or dashes.
      return xn ? -1 : 1;
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace velmora
