#include "util/json_parse.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "util/json_syntax.h"
#include "util/json_tree.h"

namespace velmora::json {
namespace {

// Hands the parser's events on, refuses containers nested too deep and records the first syntax
// error in the decoder's wording.
class EventAdapter {
 public:
  EventAdapter(std::string_view text, Events& events) : text_(text), events_(events) {}

  bool null() { return events_.scalar(Json(nullptr)); }
  bool boolean(bool value) { return events_.scalar(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return events_.scalar(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return events_.scalar(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return events_.scalar(Json(value)); }
  bool string(Json::string_t& value) { return events_.scalar(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has no binary values
  bool start_object(std::size_t) { return open(true); }
  bool key(Json::string_t& key) { return events_.key(key); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string& last_token, const Json::exception& error) {
    error_ = syntax_error_text(text_, position, last_token, error);
    return false;
  }

  const std::string& error() const { return error_; }
  bool stopped() const { return stopped_; }

 private:
  bool open(bool object) {
    if (depth_ >= kMaxNesting) {
      error_ = nesting_error_text(text_);
      return false;
    }
    ++depth_;
    return step(events_.open(object));
  }
  bool close() {
    --depth_;
    return step(events_.close());
  }
  bool step(bool going_on) {
    if (!going_on) stopped_ = true;
    return going_on;
  }

  std::string_view text_;
  Events& events_;
  std::size_t depth_ = 0;
  bool stopped_ = false;
  std::string error_;
};

// Builds a Node tree from the events, keeping repeated keys.
class TreeBuilder final : public Events {
 public:
  bool scalar(Json value) override {
    place(std::move(value));
    return true;
  }
  bool key(std::string& key) override {
    pending_key_ = std::move(key);
    return true;
  }
  // A container's node stays in place while it is open: only the innermost open one grows.
  bool open(bool object) override {
    open_.push_back(place(object ? Json::object() : Json::array()));
    return true;
  }
  bool close() override {
    open_.pop_back();
    return true;
  }

  Node& root() { return root_; }

 private:
  Node* place(Json value) {
    if (open_.empty()) {
      root_.value = std::move(value);
      return &root_;
    }
    Node& parent = *open_.back();
    if (parent.is_object()) parent.keys.push_back(std::move(pending_key_));
    parent.items.push_back(Node{std::move(value), {}, {}});
    return &parent.items.back();
  }

  Node root_;
  std::vector<Node*> open_;
  std::string pending_key_;
};

// Builds an ordered value from the events; only the innermost open container grows, so the
// pointers to the open ones stay valid.
class OrderedBuilder final : public Events {
 public:
  bool scalar(Json value) override {
    place(OrderedJson(std::move(value)));
    return true;
  }
  bool key(std::string& key) override {
    pending_key_ = std::move(key);
    return true;
  }
  bool open(bool object) override {
    open_.push_back(place(object ? OrderedJson::object() : OrderedJson::array()));
    return true;
  }
  bool close() override {
    open_.pop_back();
    return true;
  }

  OrderedJson& root() { return root_; }

 private:
  OrderedJson* place(OrderedJson value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    OrderedJson& parent = *open_.back();
    if (parent.is_object()) {
      OrderedJson& slot = parent[pending_key_];
      slot = std::move(value);
      return &slot;
    }
    parent.push_back(std::move(value));
    return &parent.back();
  }

  OrderedJson root_;
  std::vector<OrderedJson*> open_;
  std::string pending_key_;
};

}  // namespace

Status parse_events(std::string_view text, Events& events) {
  // The decoder does not skip a byte order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return error_from_message(at_position("expected value", text, 1));
  // The parser takes a zero byte for the end of its input and would accept a document followed by
  // a zero byte and anything at all. No JSON text holds a zero byte (inside a string it must be
  // escaped), so one that does is parsed with that byte as another control character: the whole
  // text is read, and the error names the position of the byte.
  std::string without_zero;
  std::string_view input = text;
  if (text.find('\0') != std::string_view::npos) {
    without_zero.assign(text);
    std::replace(without_zero.begin(), without_zero.end(), '\0', '\x01');
    input = without_zero;
  }
  EventAdapter adapter(text, events);
  try {
    if (!Json::sax_parse(input.begin(), input.end(), &adapter, Json::input_format_t::json, true, false)) {
      if (adapter.stopped()) return error_from_message("");
      return error_from_message(adapter.error().empty() ? at_position("expected value", text, 0) : adapter.error());
    }
  } catch (const std::exception& e) {
    return error_from_message(e.what());
  }
  return {};
}

Result<Node> parse_tree(std::string_view text) {
  TreeBuilder builder;
  if (auto parsed = parse_events(text, builder); !parsed) return parsed.error();
  return std::move(builder.root());
}

Result<Json> parse_value(std::string_view text) {
  auto tree = parse_tree(text);
  if (!tree) return tree.error();
  return json_from_node(*tree);
}

Result<OrderedJson> parse_ordered_value(std::string_view text) {
  OrderedBuilder builder;
  if (auto parsed = parse_events(text, builder); !parsed) return parsed.error();
  return std::move(builder.root());
}

bool same_json(const Json& a, const Json& b) {
  if (a.is_number_integer() && b.is_number_integer()) {
    // Signed and unsigned integers of the same value are the same number.
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      if ((a.is_number_unsigned() ? false : a.get<std::int64_t>() < 0) ||
          (b.is_number_unsigned() ? false : b.get<std::int64_t>() < 0))
        return false;
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_json(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_json(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

Node node_from_json(const Json& value) {
  Node node;
  if (value.is_object()) {
    node.value = Json::object();
    for (const auto& [key, member] : value.items()) {
      node.keys.push_back(key);
      node.items.push_back(node_from_json(member));
    }
  } else if (value.is_array()) {
    node.value = Json::array();
    for (const auto& element : value) node.items.push_back(node_from_json(element));
  } else {
    node.value = value;
  }
  return node;
}

Json json_from_node(const Node& node) {
  if (node.is_object()) {
    Json object = Json::object();
    for (std::size_t i = 0; i < node.items.size(); ++i) object[node.keys[i]] = json_from_node(node.items[i]);
    return object;
  }
  if (node.is_array()) {
    Json array = Json::array();
    for (const auto& item : node.items) array.push_back(json_from_node(item));
    return array;
  }
  return node.value;
}

}  // namespace velmora::json
