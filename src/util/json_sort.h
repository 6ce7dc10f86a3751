#pragma once

#include <vector>

#include "util/json_values.h"

namespace velmora {

// Stable ascending sort by each value's "name" text (byte order); a value without a "name" text
// sorts as the empty text.
void sort_objects_by_name(std::vector<json::Json>& values);

}  // namespace velmora
