#pragma once
// Independent steps of one list run on a few threads at once, with the answer a one-at-a-time
// loop over the list would give.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace velmora {

// Runs step(0) .. step(count - 1), each once, on up to `threads` threads (the caller's among
// them), handing out the indexes in ascending order. Once a step answers false, no higher index
// is handed out any more; steps already running finish. Answers the lowest index whose step
// answered false, or `count` when every step answered true. Every step below the answer has run
// and answered true.
std::size_t run_until_first_failure(std::size_t count, unsigned threads, const std::function<bool(std::size_t)>& step);

// The indexes of `sizes` ordered largest first, equal sizes in index order. Handing out the
// largest jobs first lets a big one start at once instead of ending a run alone on one thread.
std::vector<std::size_t> largest_first(const std::vector<std::uint64_t>& sizes);

}  // namespace velmora
