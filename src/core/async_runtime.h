#pragma once
// The process-wide runtime for asynchronous command bodies and background work.
//
// Tasks here may block (waiting for a lock, a network answer, a child process), so neither pool
// has a fixed size: a task that finds no idle worker gets a new thread, up to max_threads per
// pool; workers beyond min_threads retire after idle_timeout without work. When a pool is at its
// bound, further tasks wait in its queue for the next free worker.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace velmora {

using Task = std::function<void()>;

struct PoolOptions {
  std::size_t min_threads = 2;    // workers that never retire once started
  std::size_t max_threads = 256;  // upper bound of live workers
  std::chrono::milliseconds idle_timeout{5000};
};

// One growing pool of worker threads with a shared queue.
class WorkerPool {
 public:
  explicit WorkerPool(PoolOptions options = {});
  ~WorkerPool();  // shutdown()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the task; false (the task is dropped unrun) once shutdown has begun.
  bool submit(Task task);

  // Stops taking tasks, lets the workers run every task already queued, then joins them.
  // Must not be called from one of this pool's own tasks.
  void shutdown();

  std::size_t live_threads() const;

 private:
  void work(std::size_t id);
  void start_worker_locked();
  void join_retired();

  PoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::unordered_map<std::size_t, std::thread> workers_;
  std::vector<std::thread> retired_;  // ended on their own; joined by the next submit or shutdown
  std::size_t next_id_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// Two pools: one for async command bodies and background tasks, one for blocking file work
// and process starts.
class AsyncRuntime {
 public:
  explicit AsyncRuntime(PoolOptions tasks = {}, PoolOptions blocking = {});

  bool spawn(Task task) { return tasks_.submit(std::move(task)); }
  bool spawn_blocking(Task task) { return blocking_.submit(std::move(task)); }

  // Runs `work` on the blocking pool and waits for its answer; none when the pool refused the
  // task or `work` ended by an exception. Not for use from a task of the blocking pool itself.
  template <class F>
  std::optional<std::invoke_result_t<F&>> run_blocking(F work) {
    using Answer = std::optional<std::invoke_result_t<F&>>;
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    const bool queued = spawn_blocking([promise, work = std::move(work)]() mutable {
      try {
        promise->set_value(Answer(work()));
      } catch (...) {
        promise->set_value(std::nullopt);
      }
    });
    if (!queued) return std::nullopt;
    return answer.get();
  }

  // Shuts both pools down: queued tasks still run, new ones are refused; then joins all workers.
  void shutdown();

 private:
  WorkerPool tasks_;
  WorkerPool blocking_;
};

// The process-wide runtime. It lives until the process ends and is never torn down, so a task
// still waiting for the network cannot hold up the exit.
AsyncRuntime& async_runtime();

inline bool spawn(Task task) { return async_runtime().spawn(std::move(task)); }
inline bool spawn_blocking(Task task) { return async_runtime().spawn_blocking(std::move(task)); }
template <class F>
auto run_blocking(F work) {
  return async_runtime().run_blocking(std::move(work));
}

}  // namespace velmora
