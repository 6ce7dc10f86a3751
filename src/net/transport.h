#pragma once
// Where HTTPS connections go and which certificate authority they trust. Production never sets
// an override: connections go to the real hosts and the system trust store decides. Tests point
// real host names at loopback servers and trust their own authority; certificate and host-name
// checks stay on either way.

#include <optional>
#include <string>
#include <vector>

namespace velmora::net {

struct TransportOverride {
  // libcurl connect-to entries, e.g. "api.minecraftservices.com:443:127.0.0.1:40123".
  std::vector<std::string> connect_to;
  // PEM file of the certificate authority to trust instead of the system store.
  std::string ca_file;
};

// Replaces the process-wide override; requests started afterwards use it.
void set_transport_override(TransportOverride value);
// Back to the real hosts and the system trust store.
void clear_transport_override();
// A copy of the override in force, if any.
std::optional<TransportOverride> current_transport_override();

}  // namespace velmora::net
