#pragma once
// One process-wide value that any thread may replace or read (a copy), e.g. where connections go.

#include <mutex>
#include <optional>
#include <utility>

namespace velmora {

template <class T>
class SharedSetting {
 public:
  void set(std::optional<T> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace velmora
