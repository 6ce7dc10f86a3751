/*
 * Keeps one process-wide setting in a function-local static, created on first use; the setter
 * replaces it and the getter hands it out.
 */
#include "platform/outside_page_network.h"

#include <utility>

#include "util/shared_setting.h"

namespace velmora {
namespace {

SharedSetting<OutsidePageNetwork>& network_setting() {
  static SharedSetting<OutsidePageNetwork> setting;
  return setting;
}

}  // namespace

void set_outside_page_network(OutsidePageNetwork value) { network_setting().set(std::move(value)); }

std::optional<OutsidePageNetwork> outside_page_network() { return network_setting().get(); }

}  // namespace velmora
