#pragma once
// Reading a command's arguments from its argument object, with the dispatch's error text:
// "invalid args `KEY` for command `NAME`: REASON", REASON being
// "command NAME missing required key KEY" for a missing key, or the decoder's description of the
// mismatch ("invalid type: integer `5`, expected a string"). Extra members are ignored; an
// argument object that is not a JSON object counts as having no members.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// How an argument of type T is decoded from its member. Specialise it for a type of your own
// (static Result<T> decode(const json::Json&)), or pass a decoder to arg_with.
template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
  static Result<std::string> decode(const json::Json& value) { return json::read_string(value); }
};

template <>
struct ArgDecoder<bool> {
  static Result<bool> decode(const json::Json& value) { return json::read_bool(value); }
};

template <>
struct ArgDecoder<double> {
  static Result<double> decode(const json::Json& value) { return json::read_double(value); }
};

// Any JSON value, null included.
template <>
struct ArgDecoder<json::Json> {
  static Result<json::Json> decode(const json::Json& value) { return value; }
};

template <>
struct ArgDecoder<std::vector<std::string>> {
  static Result<std::vector<std::string>> decode(const json::Json& value);
};

// Integers: only JSON integers within the type's range ("u8", "i32", "u64", ... in errors).
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct ArgDecoder<T> {
  static constexpr std::string_view type_name() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
      case 1: return s ? "i8" : "u8";
      case 2: return s ? "i16" : "u16";
      case 4: return s ? "i32" : "u32";
      default: return s ? "i64" : "u64";
    }
  }
  static Result<T> decode(const json::Json& value) {
    if constexpr (std::is_signed_v<T>) {
      auto r = json::read_signed(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), type_name());
      if (!r) return r.error();
      return static_cast<T>(*r);
    } else {
      auto r = json::read_unsigned(value, std::numeric_limits<T>::max(), type_name());
      if (!r) return r.error();
      return static_cast<T>(*r);
    }
  }
};

namespace detail {
template <class R>
struct ResultValue;
template <class T>
struct ResultValue<Result<T>> {
  using type = T;
};
template <class F>
using DecodedType = typename ResultValue<std::remove_cvref_t<std::invoke_result_t<F&, const json::Json&>>>::type;
}  // namespace detail

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const json::Json& args) : command_(command), args_(args) {}

  const std::string& command() const { return command_; }
  // The argument object as received.
  const json::Json& raw_args() const { return args_; }

  // A required argument: missing, null or mismatched members are argument errors.
  template <class T>
  Result<T> arg(std::string_view key) const {
    return arg_with(key, &ArgDecoder<T>::decode);
  }

  // An optional argument: absent or null gives nothing.
  template <class T>
  Result<std::optional<T>> optional_arg(std::string_view key) const {
    return optional_arg_with(key, &ArgDecoder<T>::decode);
  }

  // The same with a decoder of the caller's own, `Result<T>(const json::Json&)`; its error text
  // becomes the reason of the argument error.
  template <class F>
  Result<detail::DecodedType<F>> arg_with(std::string_view key, F&& decode) const {
    const json::Json* value = member(key);
    if (!value) return invalid(key, "command " + command_ + " missing required key " + std::string(key));
    auto decoded = decode(*value);
    if (!decoded) return invalid(key, decoded.error().message);
    return std::move(decoded).value();
  }

  template <class F>
  Result<std::optional<detail::DecodedType<F>>> optional_arg_with(std::string_view key, F&& decode) const {
    using T = detail::DecodedType<F>;
    const json::Json* value = member(key);
    if (!value || value->is_null()) return std::optional<T>();
    auto decoded = decode(*value);
    if (!decoded) return invalid(key, decoded.error().message);
    return std::optional<T>(std::move(decoded).value());
  }

 private:
  // The member with this key, or null when absent.
  const json::Json* member(std::string_view key) const;
  Error invalid(std::string_view key, std::string_view reason) const;

  std::string command_;
  const json::Json& args_;
};

}  // namespace velmora
