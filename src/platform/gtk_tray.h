#pragma once
// The tray icon through Ayatana AppIndicator.

#include <functional>
#include <string>

#include "platform/shell.h"

namespace velmora {

// Builds the indicator with its menu; it stays until the process ends. Panels open the menu on
// a click; a middle click runs the first item. Without a panel nothing shows, which is fine.
Status create_app_indicator(const TrayOptions& options, std::function<void(const std::string&)> on_menu);

}  // namespace velmora
