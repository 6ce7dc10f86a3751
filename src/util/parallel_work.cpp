/*
 * Threads claim indexes from one shared counter and lower a shared minimum when a step fails; the
 * joins come before the final read.
 */
#include "util/parallel_work.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

namespace velmora {

std::size_t run_until_first_failure(std::size_t count, unsigned threads, const std::function<bool(std::size_t)>& step) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failure{count};
  auto run = [&] {
    while (true) {
      const std::size_t at = next.fetch_add(1);
      // first_failure starts at `count`, so this test also ends the list.
      if (at >= first_failure.load()) return;
      if (step(at)) continue;
      std::size_t seen = first_failure.load();
      // Keeps the minimum: a failed exchange reloads `seen`, so if 7 and 4 both fail, 4 stays
      // whichever is stored first.
      while (at < seen && !first_failure.compare_exchange_weak(seen, at)) {
      }
    }
  };
  // The caller works too, hence the minus one; zero threads count as one.
  const std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u), count > 0 ? count : 1) - 1;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) pool.emplace_back(run);
  run();
  for (auto& t : pool) t.join();
  return first_failure.load();
}

std::vector<std::size_t> largest_first(const std::vector<std::uint64_t>& sizes) {
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

}  // namespace velmora
