#include "platform/open_external.h"

#include "platform/process.h"

namespace velmora::platform {

Status open_external(std::string_view target, const std::string& opener) {
  ProcessOptions options;
  options.argv = {opener, std::string(target)};
  Result<ChildProcess> child = start_process(options);
  if (!child) return child.error();
  child->detach();
  return {};
}

}  // namespace velmora::platform
