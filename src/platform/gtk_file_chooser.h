#pragma once
// The system's file chooser (GtkFileChooserNative: xdg-desktop-portal's chooser where the portal
// runs, GTK's own otherwise) for choosing an import source.

#include <functional>
#include <string>

#include "util/result.h"

typedef struct _GtkWindow GtkWindow;

namespace velmora::platform {

// Window thread only. Shows the chooser modal over `parent` (may be null) without blocking:
// a pack archive (.mrpack or .zip, either letter case) or, with `folder`, a folder. `done` runs
// once on the window thread with the chosen path, "" when cancelled.
void show_import_chooser(GtkWindow* parent, bool folder, std::function<void(Result<std::string>)> done);

}  // namespace velmora::platform
