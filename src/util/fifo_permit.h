#pragma once
// A semaphore with one permit whose waiters are served in the order they arrived.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace velmora {

class FifoPermit {
 public:
  // The held permit; released when destroyed.
  class Held {
   public:
    Held(Held&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Held& operator=(Held&&) = delete;
    Held(const Held&) = delete;
    ~Held() {
      if (owner_) owner_->release();
    }

   private:
    friend class FifoPermit;
    explicit Held(FifoPermit* owner) : owner_(owner) {}
    FifoPermit* owner_;
  };

  // Waits for the permit behind everyone who asked earlier.
  Held acquire() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
    return Held(this);
  }

  // The permit only when it is free and nobody waits for it; nothing otherwise.
  std::optional<Held> try_acquire() {
    std::lock_guard lock(mutex_);
    if (serving_ != next_ticket_) return std::nullopt;
    ++next_ticket_;
    return Held(this);
  }

 private:
  void release() {
    {
      std::lock_guard lock(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;  // the ticket the next caller gets
  std::uint64_t serving_ = 0;      // the ticket that holds (or may take) the permit
};

}  // namespace velmora
