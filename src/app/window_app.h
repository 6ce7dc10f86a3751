#pragma once

#include <string>
#include <vector>

namespace velmora {

// The normal start: the set-up step, the main window on the embedded front end, the tray, the
// command dispatch, then the event loop until the user quits. Answers the process exit code:
// 0 when the user quit, 101 after a fatal start-up error (its text on standard error, and in a
// message box when a display is available).
int run_window_app(const std::vector<std::string>& args, int argc, char** argv);

}  // namespace velmora
