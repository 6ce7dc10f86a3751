/*
 * Frames a written text in place: prefix and suffix are copied into the spare bytes around it,
 * making one contiguous view without moving the text.
 */
#include "util/json_answer.h"

#include <cstring>

namespace velmora::json {

std::optional<std::string_view> WrittenText::wrap(std::string_view before, std::string_view after) const {
  if (before.size() > at_ || after.size() > buffer_.size() - at_ - size_) return std::nullopt;
  // Claimed after the size check, so pieces that do not fit leave the single use open.
  if (wrapped_.exchange(true)) return std::nullopt;
  char* start = buffer_.data() + at_ - before.size();
  std::memcpy(start, before.data(), before.size());
  std::memcpy(buffer_.data() + at_ + size_, after.data(), after.size());
  return std::string_view(start, before.size() + size_ + after.size());
}

}  // namespace velmora::json
