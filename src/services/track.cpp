/*
 * Builds the track's record on first use and shares it afterwards; the field order here is the
 * order of the written keys.
 */
#include "services/track.h"

namespace velmora {

const json::Record<Track>& track_record() {
  static const json::Record<Track> record("Track", {
      json::field("id", &Track::id),
      json::field("title", &Track::title),
      json::field("sha256", &Track::sha256),
      json::field("bytes", &Track::bytes),
      json::field("duration", &Track::duration),
      json::field("url", &Track::url),
  });
  return record;
}

}  // namespace velmora
