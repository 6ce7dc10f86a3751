#pragma once
// "content-progress": sent to every page while a content file downloads (stage "downloading",
// with its bytes so far and its declared size) and once when an install or update has finished
// (stage "installed", without byte counts). Callable from any thread; a missing shell sends nothing.

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

class Shell;

struct ContentProgress {
  std::string instanceId;
  std::string projectId;
  std::string stage;                     // "downloading" or "installed"
  std::optional<std::uint64_t> completed;  // "downloading" only
  std::optional<std::uint64_t> total;      // "downloading" only
};

void emit_content_progress(Shell* shell, const ContentProgress& progress);

}  // namespace velmora
