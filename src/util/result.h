#pragma once
// Errors are values: an operation answers its result or one complete English sentence.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmora {

// The failure of an operation: one owned text, shown to the user unchanged.
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

// Turns a fixed message into the failure of any result type.
inline Error error_from_message(std::string_view message) { return Error{std::string(message)}; }

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
  // Anything the value type can be made from (a JSON value of another flavour, a string literal).
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Result> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, E> && std::is_constructible_v<T, U &&>)
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  // The result of a value type this one can be made from, moved over (a command's answer from a
  // JSON value's result).
  template <class U>
    requires(!std::is_same_v<U, T> && !std::is_void_v<U> && std::is_constructible_v<T, U &&>)
  Result(Result<U, E>&& other)
      : v_(other ? std::variant<T, E>(std::in_place_index<0>, std::move(*other))
                 : std::variant<T, E>(std::in_place_index<1>, std::move(other.error()))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const { return std::get<1>(v_); }
  E& error() { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

// Success without a value, or a failure.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { return error_; }
  E& error() { return error_; }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace velmora
