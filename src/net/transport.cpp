/*
 * Keeps one optional override for the process, which the setters replace whole.
 */
#include "net/transport.h"

#include <utility>

#include "util/shared_setting.h"

namespace velmora::net {
namespace {

// Built on the first call, so code running during static initialisation can use it too.
SharedSetting<TransportOverride>& override_setting() {
  static SharedSetting<TransportOverride> setting;
  return setting;
}

}  // namespace

void set_transport_override(TransportOverride value) { override_setting().set(std::move(value)); }

void clear_transport_override() { override_setting().set(std::nullopt); }

std::optional<TransportOverride> current_transport_override() { return override_setting().get(); }

}  // namespace velmora::net
