#pragma once
// One piece of music of the music catalogue's "tracks".

#include <cstdint>
#include <string>

#include "util/json_record.h"

namespace velmora {

struct Track {
  std::string id;
  std::string title;
  std::string sha256;
  std::uint64_t bytes = 0;
  double duration = 0;  // seconds; written as null when not finite
  std::string url;

  bool operator==(const Track&) const = default;
};

// Keys "id", "title", "sha256", "bytes", "duration", "url"; errors name "struct Track".
const json::Record<Track>& track_record();

}  // namespace velmora
