#pragma once
// The message the user sees when an update could not be installed; nothing without a display.

#include <string>

namespace velmora::installer {

void show_failure_dialog(const std::string& text, const std::string& title);

}  // namespace velmora::installer
