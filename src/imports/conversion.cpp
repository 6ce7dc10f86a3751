#include "imports/conversion.h"

namespace velmora {

Result<std::vector<std::string>> convert_pack_to_modrinth(const std::vector<std::string>& /*choices*/,
                                                          ImportSource& /*source*/, const Profile& /*profile*/) {
  return error_from_message("The conversion no longer matches this pack.");
}

}  // namespace velmora
