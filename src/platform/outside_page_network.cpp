#include "platform/outside_page_network.h"

#include <mutex>
#include <utility>

namespace velmora {
namespace {

std::mutex& network_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<OutsidePageNetwork>& network_slot() {
  static std::optional<OutsidePageNetwork> slot;
  return slot;
}

}  // namespace

void set_outside_page_network(OutsidePageNetwork value) {
  std::lock_guard lock(network_mutex());
  network_slot() = std::move(value);
}

std::optional<OutsidePageNetwork> outside_page_network() {
  std::lock_guard lock(network_mutex());
  return network_slot();
}

}  // namespace velmora
