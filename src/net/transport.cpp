#include "net/transport.h"

#include <mutex>
#include <utility>

namespace velmora::net {
namespace {

std::mutex& override_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<TransportOverride>& override_slot() {
  static std::optional<TransportOverride> slot;
  return slot;
}

}  // namespace

void set_transport_override(TransportOverride value) {
  std::lock_guard lock(override_mutex());
  override_slot() = std::move(value);
}

void clear_transport_override() {
  std::lock_guard lock(override_mutex());
  override_slot().reset();
}

std::optional<TransportOverride> current_transport_override() {
  std::lock_guard lock(override_mutex());
  return override_slot();
}

}  // namespace velmora::net
