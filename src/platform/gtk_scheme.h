#pragma once
// Serves the embedded front end on the application scheme of a web context.

#include <webkit2/webkit2.h>

namespace velmora {

// Registers the scheme (secure and CORS-enabled) on `context`.
void register_app_scheme(WebKitWebContext* context);

}  // namespace velmora
