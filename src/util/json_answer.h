#pragma once
// A command's JSON answer: a value, or the compact text of one written once and shared read-only,
// so that an answer of tens of megabytes kept in a cache reaches every caller without being built
// as a tree, copied or written again.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/json_values.h"

namespace velmora::json {

// Room a writer of a large answer leaves around its text, so that the script handing the answer
// to the page can be written around it where it lies: before it, the call it resolves; after it,
// the closing parenthesis.
inline constexpr std::size_t kWrapRoomBefore = 96;
inline constexpr std::size_t kWrapRoomAfter = 8;

// Text written once, then only read, in a buffer that may keep room on either side of it.
class WrittenText {
 public:
  explicit WrittenText(std::string text) : buffer_(std::move(text)), size_(buffer_.size()) {}
  // `buffer` holds the text at `at`, `size` bytes long; the bytes around it are room.
  WrittenText(std::string buffer, std::size_t at, std::size_t size)
      : buffer_(std::move(buffer)), at_(at), size_(size) {}
  WrittenText(WrittenText&& other) noexcept
      : buffer_(std::move(other.buffer_)), at_(other.at_), size_(other.size_), wrapped_(other.wrapped_.load()) {}

  std::string_view text() const { return {buffer_.data() + at_, size_}; }
  std::size_t size() const { return size_; }

  // The text with `before` and `after` written into the room around it, for the first caller
  // only; later callers, and any when the room is too small, get nothing and copy. The text's own
  // bytes are never written, so readers of text() may read on meanwhile.
  std::optional<std::string_view> wrap(std::string_view before, std::string_view after) const;

 private:
  mutable std::string buffer_;
  std::size_t at_ = 0;
  std::size_t size_ = 0;
  mutable std::atomic<bool> wrapped_{false};
};

using SharedText = std::shared_ptr<const WrittenText>;

class AnswerJson : public OrderedJson {
 public:
  using OrderedJson::OrderedJson;
  AnswerJson() = default;
  AnswerJson(const OrderedJson& value) : OrderedJson(value) {}
  AnswerJson(OrderedJson&& value) : OrderedJson(std::move(value)) {}

  // The answer whose compact text is `text`, JSON this program wrote; the value stays null.
  static AnswerJson written(SharedText text) {
    AnswerJson answer;
    answer.text_ = std::move(text);
    return answer;
  }

  // The written text, or null for an answer carried as a value.
  const SharedText& text() const { return text_; }

 private:
  SharedText text_;
};

}  // namespace velmora::json
