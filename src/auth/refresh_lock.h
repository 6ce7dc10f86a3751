#pragma once
// A lock with one holder that serialises the account work done across network requests (session
// renewals, sign-in completions, name changes). Command bodies run on growing pools, so a waiter
// may block its thread. Unlike std::mutex it may be released from any thread, and a holder that
// leaves its scope by any path releases it through RefreshGuard.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora {

class RefreshLock;

// Holds the lock until destroyed or released.
class RefreshGuard {
 public:
  RefreshGuard(RefreshGuard&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
  RefreshGuard& operator=(RefreshGuard&&) = delete;
  RefreshGuard(const RefreshGuard&) = delete;
  ~RefreshGuard() { release(); }
  void release();

 private:
  friend class RefreshLock;
  explicit RefreshGuard(RefreshLock* owner) : owner_(owner) {}
  RefreshLock* owner_;
};

class RefreshLock {
 public:
  // Waits until the lock is free, then holds it.
  RefreshGuard lock() {
    std::unique_lock l(mutex_);
    free_.wait(l, [this] { return !held_; });
    held_ = true;
    return RefreshGuard(this);
  }
  // Holds the lock only when it is free right now.
  std::optional<RefreshGuard> try_lock() {
    std::lock_guard l(mutex_);
    if (held_) return std::nullopt;
    held_ = true;
    return RefreshGuard(this);
  }

 private:
  friend class RefreshGuard;
  void unlock() {
    {
      std::lock_guard l(mutex_);
      held_ = false;
    }
    free_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;
};

inline void RefreshGuard::release() {
  if (owner_) std::exchange(owner_, nullptr)->unlock();
}

}  // namespace velmora
