#pragma once
// Files dragged onto a web view: the view's own handling is replaced for file lists, and the page
// gets "enter" (with the paths), "over", "drop" (with the paths) and "leave", each with the
// pointer's position in physical pixels.

#include <webkit2/webkit2.h>

#include <functional>

#include "util/json_values.h"

namespace velmora {

// The event name the page listens to.
inline constexpr const char* kDragDropEvent = "velmora:drag-drop";

// `deliver` gets {type, paths, position: {x, y}}; it runs on the window thread.
void connect_file_drop(WebKitWebView* view, std::function<void(const json::OrderedJson&)> deliver);

}  // namespace velmora
