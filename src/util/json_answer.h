#pragma once
// A command's JSON answer: a value, or the compact text of one written once and shared read-only,
// so that an answer of tens of megabytes kept in a cache reaches every caller without being built
// as a tree, copied or written again.

#include <memory>
#include <string>
#include <utility>

#include "util/json_values.h"

namespace velmora::json {

using SharedText = std::shared_ptr<const std::string>;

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
