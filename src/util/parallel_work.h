#pragma once
// Independent steps of one list run on a few threads at once, with the answer a one-at-a-time
// loop over the list would give.

#include <cstddef>
#include <functional>

namespace velmora {

// Runs step(0) .. step(count - 1), each once, on up to `threads` threads (the caller's among
// them), handing out the indexes in ascending order. Once a step answers false, no higher index
// is handed out any more; steps already running finish. Answers the lowest index whose step
// answered false, or `count` when every step answered true. Every step below the answer has run
// and answered true.
std::size_t run_until_first_failure(std::size_t count, unsigned threads, const std::function<bool(std::size_t)>& step);

}  // namespace velmora
