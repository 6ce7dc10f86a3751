#pragma once
// Data behind a mutex, with "poisoning": when a holder leaves its scope because an exception is
// unwinding through it, the data may be half-changed, so every later lock reports the state as
// busy instead of handing out the data. Callers turn that into their state's busy text
// ("Settings are busy.", "Instance is busy.", ...).

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace velmora {

template <class T>
class Guarded {
 public:
  class Access {
   public:
    Access(Access&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    Access& operator=(Access&&) = delete;
    ~Access() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    Access(Guarded* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Waits for the lock; nothing when a failed holder poisoned it.
  std::optional<Access> lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_.load()) return std::nullopt;
    return Access(this, std::move(l));
  }

  // Waits for the lock; the given busy text when it is poisoned.
  Result<Access> lock_or(std::string_view busy_text) {
    auto access = lock();
    if (!access) return error_from_message(busy_text);
    return std::move(*access);
  }

  enum class TryState { acquired, held, poisoned };
  // Takes the lock only when it is free right now.
  std::pair<TryState, std::optional<Access>> try_lock() {
    std::unique_lock<std::mutex> l(mutex_, std::try_to_lock);
    if (!l.owns_lock()) return {TryState::held, std::nullopt};
    if (poisoned_.load()) return {TryState::poisoned, std::nullopt};
    return {TryState::acquired, Access(this, std::move(l))};
  }

  bool poisoned() const { return poisoned_.load(); }
  // Marks the state as left behind by a failed holder (what an exception in a holder does).
  void poison() { poisoned_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace velmora
