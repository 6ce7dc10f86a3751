#pragma once
// One skin of the user's skin library file.

#include <string>

#include "util/json_record.h"

namespace velmora {

struct SavedSkin {
  std::string id;
  std::string name;
  std::string variant;

  bool operator==(const SavedSkin&) const = default;
};

// Keys "id", "name", "variant"; errors name "struct SavedSkin".
const json::Record<SavedSkin>& saved_skin_record();

}  // namespace velmora
