#pragma once
// Modrinth records asked for many at a time: the releases of file digests (POST /version_files)
// and projects and releases by id (GET /projects and GET /versions with an `ids` list). Batches
// only save requests: a batch that fails, and any element of an answer that is not what was asked
// for, is left out, and the caller looks those up one at a time as it would without batches.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "modrinth/content_manager.h"
#include "modrinth/records.h"
#include "util/result.h"

namespace velmora {

// Items per batch request; a batch of ids also keeps its `ids` text short enough for a URL.
inline constexpr std::size_t kBatchItems = 100;
inline constexpr std::size_t kBatchIdsText = 2048;

// Projects and releases by id, as batch answers gave them.
struct KnownRecords {
  std::map<std::string, Project> projects;
  std::map<std::string, Version> versions;
};

// The known record of a valid id, else fetch_modrinth_project / fetch_modrinth_version (with
// their texts). `known` may be null.
Result<Project> known_or_fetched_project(const ContentManager& manager, const KnownRecords* known, std::string_view id);
Result<Version> known_or_fetched_version(const ContentManager& manager, const KnownRecords* known, std::string_view id);

// Digest text as given -> the release the service named for it. The digests go as written (the
// answer's key must be the same text), and a release is kept only when one of its files has that
// SHA-512, compared ignoring case. Up to `threads` requests at once.
std::map<std::string, Version> releases_of_sha512(const ContentManager& manager, const std::vector<std::string>& digests,
                                                  unsigned threads);

// Adds the projects and releases of these ids (repeats and invalid ids skipped) that batch answers
// hold, each under the id it was asked for. Up to `threads` requests at once.
void add_known_records(const ContentManager& manager, const std::vector<std::string>& project_ids,
                       const std::vector<std::string>& version_ids, unsigned threads, KnownRecords& known);

}  // namespace velmora
