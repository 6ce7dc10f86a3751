#include "core/async_runtime.h"

#include <algorithm>
#include <system_error>

namespace velmora {

WorkerPool::WorkerPool(PoolOptions options) : options_(options) {
  options_.max_threads = std::max<std::size_t>(options_.max_threads, 1);
  options_.min_threads = std::min(options_.min_threads, options_.max_threads);
}

WorkerPool::~WorkerPool() { shutdown(); }

bool WorkerPool::submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
    // Every queued task needs a worker of its own: a woken worker takes exactly one task, and the
    // tasks already running may block for a long time.
    if (queue_.size() > idle_ && workers_.size() < options_.max_threads)
      start_worker_locked();
    else
      wake_.notify_one();
  }
  join_retired();
  return true;
}

void WorkerPool::start_worker_locked() {
  auto id = next_id_++;
  try {
    workers_.emplace(id, std::thread(&WorkerPool::work, this, id));
  } catch (const std::system_error&) {
    // The system refused another thread: the task stays queued for a worker that frees up.
    wake_.notify_one();
  }
}

void WorkerPool::work(std::size_t id) {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (queue_.empty() && !stopping_) {
      ++idle_;
      bool timed_out = wake_.wait_for(lock, options_.idle_timeout) == std::cv_status::timeout;
      --idle_;
      if (timed_out && queue_.empty() && !stopping_ && workers_.size() > options_.min_threads) {
        // Retire: hand our own thread object over to be joined by someone else.
        retired_.push_back(std::move(workers_.at(id)));
        workers_.erase(id);
        return;
      }
    }
    if (queue_.empty()) return;  // stopping and nothing left to run; shutdown joins us
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // destroy captured state outside the lock
    lock.lock();
  }
}

void WorkerPool::join_retired() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(retired_);
  }
  for (auto& t : done) t.join();
}

void WorkerPool::shutdown() {
  std::unordered_map<std::size_t, std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  // Workers leave once the queue is empty; a worker retiring meanwhile moves itself to retired_.
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (workers_.empty()) break;
      workers.swap(workers_);
    }
    for (auto& [id, t] : workers) t.join();
    workers.clear();
  }
  join_retired();
}

std::size_t WorkerPool::live_threads() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

AsyncRuntime::AsyncRuntime(PoolOptions tasks, PoolOptions blocking) : tasks_(tasks), blocking_(blocking) {}

void AsyncRuntime::shutdown() {
  tasks_.shutdown();
  blocking_.shutdown();
}

AsyncRuntime& async_runtime() {
  static AsyncRuntime* runtime = new AsyncRuntime();
  return *runtime;
}

}  // namespace velmora
