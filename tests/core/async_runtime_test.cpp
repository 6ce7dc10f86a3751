#include "core/async_runtime.h"

#include <gtest/gtest.h>

#include "wait_helpers.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::Counter;
using test::Gate;

// 64 tasks that all hold their worker until released, plus one more: every one of them starts.
TEST(AsyncRuntime, BlockedTasksDoNotStarveEitherPool) {
  for (bool blocking : {false, true}) {
    Gate release;
    Counter started, finished;
    {
      AsyncRuntime runtime;
      auto submit = [&](Task t) { return blocking ? runtime.spawn_blocking(std::move(t)) : runtime.spawn(std::move(t)); };
      for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(submit([&] {
          started.add();
          release.wait();
          finished.add();
        }));
      }
      ASSERT_TRUE(submit([&] {
        started.add();
        finished.add();
      }));
      EXPECT_TRUE(started.wait_for(65)) << "blocking=" << blocking << " started " << started.value();
      EXPECT_TRUE(finished.wait_for(1));
      release.open();
      EXPECT_TRUE(finished.wait_for(65));
      runtime.shutdown();
    }
    EXPECT_EQ(finished.value(), 65u);
  }
}

TEST(WorkerPool, StaysWithinItsBoundAndQueuesTheRest) {
  Gate release;
  Counter started, finished;
  WorkerPool pool({.min_threads = 0, .max_threads = 2, .idle_timeout = 5s});
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(pool.submit([&] {
      started.add();
      release.wait();
      finished.add();
    }));
  }
  // Workers are made when tasks are submitted, so the bound shows at once; with both workers
  // blocked, no third task can have started.
  EXPECT_EQ(pool.live_threads(), 2u);
  ASSERT_TRUE(started.wait_for(2));
  EXPECT_EQ(started.value(), 2u);
  release.open();
  EXPECT_TRUE(finished.wait_for(5));
  pool.shutdown();
}

TEST(WorkerPool, IdleWorkersRetireAndNewOnesStartLater) {
  Counter done;
  WorkerPool pool({.min_threads = 1, .max_threads = 8, .idle_timeout = 30ms});
  Gate release;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.submit([&] { release.wait(), done.add(); }));
  release.open();
  ASSERT_TRUE(done.wait_for(4));
  EXPECT_GE(pool.live_threads(), 2u);
  auto deadline = std::chrono::steady_clock::now() + test::kPatience;
  while (pool.live_threads() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pool.live_threads(), 1u);  // down to min_threads
  ASSERT_TRUE(pool.submit([&] { done.add(); }));
  EXPECT_TRUE(done.wait_for(5));
}

// Shutdown refuses new tasks but runs every task queued before it, then joins the workers.
TEST(WorkerPool, ShutdownRunsQueuedTasksAndRefusesNewOnes) {
  Gate release;
  Counter ran;
  WorkerPool pool({.min_threads = 0, .max_threads = 1, .idle_timeout = 5s});
  ASSERT_TRUE(pool.submit([&] {
    release.wait();
    ran.add();
  }));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.submit([&] { ran.add(); }));

  std::thread stopper([&] { pool.shutdown(); });
  // Wait until shutdown has begun: submissions are refused from then on.
  auto deadline = std::chrono::steady_clock::now() + test::kPatience;
  while (pool.submit([] {}) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(ran.value(), 0u);
  release.open();
  stopper.join();
  EXPECT_EQ(ran.value(), 4u);
  EXPECT_EQ(pool.live_threads(), 0u);
  EXPECT_FALSE(pool.submit([] {}));
}

TEST(AsyncRuntime, TasksCanStartFurtherTasks) {
  Counter done;
  AsyncRuntime runtime;
  ASSERT_TRUE(runtime.spawn([&] {
    runtime.spawn_blocking([&] {
      done.add();
      runtime.spawn([&] { done.add(); });
    });
  }));
  EXPECT_TRUE(done.wait_for(2));
  runtime.shutdown();
}

}  // namespace
}  // namespace velmora
