#pragma once
// Records read from and written to JSON. A record type lists its keys once, in declaration order,
// as a table of fields, and gets from it a strict reader and a writer:
//
//   const json::Record<Category>& category_record() {
//     static const json::Record<Category> record("Category", {
//         json::field("name", &Category::name),
//         json::field("header", &Category::header),
//         json::field("projectType", &Category::projectType),
//     });
//     return record;
//   }
//
// Reading takes an object (unknown keys ignored; a known key given twice fails with
// "duplicate field `k`", an absent required one with "missing field `k`") or the array form (the
// values in declaration order; too few: "invalid length N, expected struct X with M elements",
// too many: "invalid length N, expected fewer elements in array"); anything else fails with
// "invalid type: <found>, expected struct X". Member values are strict: texts only from strings,
// booleans only from true/false, integers only from JSON integers inside the member's range.
//
// A std::optional member may be absent and accepts null; `.optional()` lets any other key be
// absent, keeping the member's initial value; `.omit_when_absent()` leaves an empty optional out
// when writing instead of writing null; `.read_as("k")` reads the member from another key than
// the one written, `.also_read_as("k")` from either of two keys (both given fail as a duplicate).
// A member that is a record, or a list of records, names that record's table:
// json::field("overrides", &Installed::overrides, pack_override_record()).

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/json_tree.h"
#include "util/json_values.h"
#include "util/json_write.h"

namespace velmora::json {

template <class V>
struct is_optional : std::false_type {};
template <class V>
struct is_optional<std::optional<V>> : std::true_type {};

template <class I>
concept Integer = std::is_integral_v<I> && !std::is_same_v<I, bool>;

// ---- Member values -------------------------------------------------------------------------

Status read_member(const Node& node, std::string& out);
Status read_member(const Node& node, bool& out);
Status read_member(const Node& node, double& out);
template <Integer I>
Status read_member(const Node& node, I& out);
template <class V>
Status read_member(const Node& node, std::optional<V>& out);
template <class V>
Status read_member(const Node& node, std::vector<V>& out);

inline OrderedJson write_member(const std::string& value) { return value; }
inline OrderedJson write_member(bool value) { return value; }
inline OrderedJson write_member(double value) { return float_or_null(value); }
template <Integer I>
OrderedJson write_member(I value) {
  if constexpr (std::is_signed_v<I>) return static_cast<std::int64_t>(value);
  else return static_cast<std::uint64_t>(value);
}
template <class V>
OrderedJson write_member(const std::optional<V>& value) {
  return value ? write_member(*value) : OrderedJson(nullptr);
}
template <class V>
OrderedJson write_member(const std::vector<V>& values) {
  OrderedJson array = OrderedJson::array();
  for (const auto& value : values) array.push_back(write_member(value));
  return array;
}

template <Integer I>
Status read_member(const Node& node, I& out) {
  const std::string type_name = (std::is_signed_v<I> ? "i" : "u") + std::to_string(sizeof(I) * 8);
  if constexpr (std::is_signed_v<I>) {
    auto value = read_signed(node.value, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), type_name);
    if (!value) return value.error();
    out = static_cast<I>(*value);
  } else {
    auto value = read_unsigned(node.value, std::numeric_limits<I>::max(), type_name);
    if (!value) return value.error();
    out = static_cast<I>(*value);
  }
  return {};
}

template <class V>
Status read_member(const Node& node, std::optional<V>& out) {
  if (node.value.is_null()) {
    out.reset();
    return {};
  }
  V value{};
  if (auto status = read_member(node, value); !status) return status;
  out = std::move(value);
  return {};
}

inline Error not_a_sequence(const Node& node) { return error_from_message(invalid_type(describe(node.value), "a sequence")); }

template <class V>
Status read_member(const Node& node, std::vector<V>& out) {
  if (!node.is_array()) return not_a_sequence(node);
  std::vector<V> values;
  values.reserve(node.items.size());
  for (const auto& item : node.items) {
    V value{};
    if (auto status = read_member(item, value); !status) return status;
    values.push_back(std::move(value));
  }
  out = std::move(values);
  return {};
}

// ---- Record tables -------------------------------------------------------------------------

template <class T>
struct Field {
  std::string key;           // the key written
  std::string read_key;      // the key read, usually the same
  std::string alias;         // a second key read into the same member; giving both fails
  bool required = true;      // an absent key fails with "missing field `key`"
  bool omit_absent = false;  // an empty optional is left out when writing
  std::function<Status(const Node&, T&)> read;
  std::function<OrderedJson(const T&)> write;
  std::function<bool(const T&)> absent;  // true for an empty optional

  Field& optional() {
    required = false;
    return *this;
  }
  Field& omit_when_absent() {
    omit_absent = true;
    return *this;
  }
  // Reads the member from another key than the one written (a service's own spelling).
  Field& read_as(std::string name) {
    read_key = std::move(name);
    return *this;
  }
  // Also reads the member from `name`; an object carrying both keys fails as a duplicate.
  Field& also_read_as(std::string name) {
    alias = std::move(name);
    return *this;
  }
};

template <class T>
class Record {
 public:
  Record(std::string name, std::vector<Field<T>> fields) : name_(std::move(name)), fields_(std::move(fields)) {}

  const std::string& name() const { return name_; }

  Result<T> read(const Node& node) const {
    if (node.is_object()) return read_object(node);
    if (node.is_array()) return read_array(node);
    return error_from_message(invalid_type(describe(node.value), "struct " + name_));
  }
  Result<T> read(const Json& value) const { return read(node_from_json(value)); }
  // Syntax errors of the text come first, then the record's own.
  Result<T> read_text(std::string_view text) const {
    auto tree = parse_tree(text);
    if (!tree) return tree.error();
    return read(*tree);
  }

  // A JSON array of records; the first element that fails fails the whole list.
  Result<std::vector<T>> read_list(const Node& node) const {
    if (!node.is_array()) return not_a_sequence(node);
    std::vector<T> records;
    records.reserve(node.items.size());
    for (const auto& item : node.items) {
      auto record = read(item);
      if (!record) return record.error();
      records.push_back(std::move(*record));
    }
    return records;
  }
  Result<std::vector<T>> read_list_text(std::string_view text) const {
    auto tree = parse_tree(text);
    if (!tree) return tree.error();
    return read_list(*tree);
  }

  // One object with the keys in declaration order.
  OrderedJson write(const T& record) const {
    OrderedJson object = OrderedJson::object();
    for (const auto& field : fields_) {
      if (field.omit_absent && field.absent(record)) continue;
      object[field.key] = field.write(record);
    }
    return object;
  }
  OrderedJson write_list(const std::vector<T>& records) const {
    OrderedJson array = OrderedJson::array();
    for (const auto& record : records) array.push_back(write(record));
    return array;
  }

 private:
  Result<T> read_object(const Node& node) const {
    T record{};
    std::vector<bool> seen(fields_.size(), false);
    for (std::size_t i = 0; i < node.items.size(); ++i) {
      const std::size_t k = index_of(node.keys[i]);
      if (k == fields_.size()) continue;
      if (seen[k]) return error_from_message(duplicate_field(fields_[k].read_key));
      seen[k] = true;
      if (auto status = fields_[k].read(node.items[i], record); !status) return status.error();
    }
    for (std::size_t k = 0; k < fields_.size(); ++k) {
      if (!seen[k] && fields_[k].required) return error_from_message(missing_field(fields_[k].read_key));
    }
    return record;
  }

  Result<T> read_array(const Node& node) const {
    T record{};
    const std::size_t count = node.items.size();
    for (std::size_t k = 0; k < fields_.size(); ++k) {
      if (k < count) {
        if (auto status = fields_[k].read(node.items[k], record); !status) return status.error();
      } else if (fields_[k].required) {
        return error_from_message(invalid_length(count, struct_with_elements(name_, fields_.size())));
      }
    }
    if (count > fields_.size()) return error_from_message(invalid_length(count, kFewerElements));
    return record;
  }

  std::size_t index_of(const std::string& key) const {
    for (std::size_t k = 0; k < fields_.size(); ++k) {
      if (fields_[k].read_key == key || (!fields_[k].alias.empty() && fields_[k].alias == key)) return k;
    }
    return fields_.size();
  }

  std::string name_;
  std::vector<Field<T>> fields_;
};

// A member of a plain value type: a text, boolean, integer, float, or an optional or list of them.
template <class T, class M>
Field<T> field(std::string key, M T::*member) {
  Field<T> f;
  f.read_key = key;
  f.key = std::move(key);
  f.required = !is_optional<M>::value;
  f.read = [member](const Node& node, T& record) { return read_member(node, record.*member); };
  f.write = [member](const T& record) { return write_member(record.*member); };
  f.absent = [member](const T& record) {
    if constexpr (is_optional<M>::value) return !(record.*member).has_value();
    else return false;
  };
  return f;
}

// A member that is itself a record, read and written by that record's table (which must outlive
// this one: keep tables in function-local statics).
template <class T, class E>
Field<T> field(std::string key, E T::*member, const Record<E>& table) {
  Field<T> f;
  f.read_key = key;
  f.key = std::move(key);
  f.read = [member, &table](const Node& node, T& record) -> Status {
    auto value = table.read(node);
    if (!value) return value.error();
    record.*member = std::move(*value);
    return {};
  };
  f.write = [member, &table](const T& record) { return table.write(record.*member); };
  f.absent = [](const T&) { return false; };
  return f;
}

// A member that is a list of records.
template <class T, class E>
Field<T> field(std::string key, std::vector<E> T::*member, const Record<E>& table) {
  Field<T> f;
  f.read_key = key;
  f.key = std::move(key);
  f.read = [member, &table](const Node& node, T& record) -> Status {
    auto values = table.read_list(node);
    if (!values) return values.error();
    record.*member = std::move(*values);
    return {};
  };
  f.write = [member, &table](const T& record) { return table.write_list(record.*member); };
  f.absent = [](const T&) { return false; };
  return f;
}

}  // namespace velmora::json
