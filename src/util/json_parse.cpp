#include "util/json_parse.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "util/json_syntax.h"
#include "util/json_tree.h"

namespace velmora::json {
namespace {

// Builds a Node tree from the parser's events, keeping repeated keys, and records the first
// syntax error in the decoder's wording.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view text) : text_(text) {}

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(Json(value)); }
  bool string(Json::string_t& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has no binary values
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(Json::string_t& key) {
    pending_key_ = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string& last_token, const Json::exception& error) {
    error_ = syntax_error_text(text_, position, last_token, error);
    return false;
  }

  Node& root() { return root_; }
  const std::string& error() const { return error_; }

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
  bool add(Json value) {
    place(std::move(value));
    return true;
  }
  // A container's node stays in place while it is open: only the innermost open one grows.
  bool open(Json kind) {
    if (open_.size() >= kMaxNesting) {
      error_ = nesting_error_text(text_);
      return false;
    }
    open_.push_back(place(std::move(kind)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::string_view text_;
  Node root_;
  std::vector<Node*> open_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

Result<Node> parse_tree(std::string_view text) {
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
  TreeBuilder builder(text);
  try {
    if (!Json::sax_parse(input.begin(), input.end(), &builder, Json::input_format_t::json, true, false)) {
      return error_from_message(builder.error().empty() ? at_position("expected value", text, 0) : builder.error());
    }
  } catch (const std::exception& e) {
    return error_from_message(e.what());
  }
  return std::move(builder.root());
}

Result<Json> parse_value(std::string_view text) {
  auto tree = parse_tree(text);
  if (!tree) return tree.error();
  return json_from_node(*tree);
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
