#pragma once
// The rules a whole settings record must meet before it becomes the launcher's settings.

#include "core/settings.h"
#include "util/result.h"

namespace velmora {

// Success, or the text of the first failing rule group, e.g. "Invalid appearance settings.".
// Reads nothing but the record.
Status validate_settings(const Settings& settings);

}  // namespace velmora
