#pragma once
// Where the views of outside pages (the Microsoft sign-in window) connect. Production never sets
// this: those views reach the real hosts and trust only the system store. The window test's
// launcher sends them through a loopback proxy to its fakes and accepts each fake's own server
// certificate for exactly the host names written in that certificate; any other certificate
// fault still fails the load.

#include <optional>
#include <string>

namespace velmora {

struct OutsidePageNetwork {
  std::string proxy_uri;         // "http://127.0.0.1:<port>", the proxy for every connection
  std::string certificate_file;  // PEM server certificates to accept; empty: none
};

// Replaces the process-wide setting; views made afterwards use it.
void set_outside_page_network(OutsidePageNetwork value);
// The setting in force, if any.
std::optional<OutsidePageNetwork> outside_page_network();

}  // namespace velmora
