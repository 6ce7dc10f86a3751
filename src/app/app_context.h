#pragma once
// The application context: what the window needs from the program itself before anything else
// runs — the product name and identifier, the main window's label and start page, the pages'
// security policy and the table of embedded front-end files.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/embedded_files.h"
#include "util/result.h"

namespace velmora {

struct AppContext {
  std::string_view product_name;
  std::string_view identifier;
  std::string_view main_window;
  std::string_view start_page;  // a path of the file table
  std::string security_policy;
  std::span<const EmbeddedFile> files;
};

// The context of this build.
AppContext app_context();

// A usable context: every text present; the file table sorted by path with no path twice, every
// path starting with "/" and every file with a content type; the start page among the files.
// The error names the first fault.
Status check_app_context(const AppContext& context);

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it. A failure (an error
// or an exception) writes one line to standard error, as does a thread that cannot be started;
// both answer false.
bool create_app_context(const std::function<Status()>& build);

// create_app_context for this build's context.
bool create_app_context();

}  // namespace velmora
