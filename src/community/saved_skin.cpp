#include "community/saved_skin.h"

namespace velmora {

const json::Record<SavedSkin>& saved_skin_record() {
  static const json::Record<SavedSkin> record("SavedSkin", {
      json::field("id", &SavedSkin::id),
      json::field("name", &SavedSkin::name),
      json::field("variant", &SavedSkin::variant),
  });
  return record;
}

}  // namespace velmora
