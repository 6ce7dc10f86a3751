#pragma once
// Small thread helpers for the dispatch and runtime tests: a gate tasks block on, a counter one
// can wait for, and a collector of command answers.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/dispatch.h"

namespace velmora::test {

inline constexpr auto kPatience = std::chrono::seconds(20);

// Closed until open(); wait() blocks until then (or the patience runs out: false).
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

class Counter {
 public:
  std::size_t add() {
    std::lock_guard lock(mutex_);
    ++count_;
    cv_.notify_all();
    return count_;
  }
  // True once the count reached n.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return count_ >= n; });
  }
  std::size_t value() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t count_ = 0;
};

// One answer as the tests look at it: the JSON text on success, the error text otherwise.
struct Answer {
  bool ok = false;
  std::string text;
  std::thread::id thread;
};

class Answers {
 public:
  std::function<void(CommandAnswer)> responder() {
    return [this](CommandAnswer answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back({answer.ok(), answer.ok() ? answer.value().dump() : answer.error().message,
                          std::this_thread::get_id()});
      cv_.notify_all();
    };
  }
  // The first n answers, in the order they came; fewer when the patience ran out.
  std::vector<Answer> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, kPatience, [&] { return answers_.size() >= n; });
    return answers_;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Answer> answers_;
};

}  // namespace velmora::test
