/*
 * Cuts lists of digests or ids into batches, sends them in parallel and keeps only the answer
 * elements that match what was asked. Batches and answers stay paired by index throughout, which
 * is how each element is checked against its own request. Failures are never reported here: a
 * missing entry in the resulting map is the only sign, and the single-record lookups then fall
 * back to a request of their own.
 */
#include "modrinth/batch_lookups.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <set>

#include "modrinth/content_rules.h"
#include "modrinth/lookups.h"
#include "util/json_write.h"
#include "util/names.h"
#include "util/parallel_work.h"

namespace velmora {
namespace {

// The items without repeats, in order, cut into batches of at most kBatchItems items whose JSON
// array text stays within `text_limit` bytes.
std::vector<json::Json> batches_of(const std::vector<std::string>& items, std::size_t text_limit) {
  std::vector<json::Json> batches;
  // The views point into `items`, which outlives the set.
  std::set<std::string_view> seen;
  std::size_t text = 0;
  for (const auto& item : items) {
    if (!seen.insert(item).second) continue;
    const std::size_t size = item.size() + 3;  // quotes and a comma
    // The text count starts at 1 for the opening bracket, and the comma counted for the last item
    // stands for the closing one. With a limit of 2048, ids of 64 characters take 67 bytes each,
    // so 30 fit (1 + 30 * 67 = 2011) and the next opens a new batch. Ids of 8 characters take 11
    // bytes and reach the limit of 100 items first. An item too long for the limit still gets a
    // batch to itself.
    if (batches.empty() || batches.back().size() >= kBatchItems || text + size > text_limit) {
      batches.push_back(json::Json::array());
      text = 1;
    }
    batches.back().push_back(item);
    text += size;
  }
  return batches;
}

// Sends requests 0 .. count - 1, up to `threads` at once; a failed request leaves its slot empty.
std::vector<std::optional<json::Json>> send_batches(std::size_t count, unsigned threads,
                                                    const std::function<Result<json::Json>(std::size_t)>& send) {
  std::vector<std::optional<json::Json>> answers(count);
  // The callback returns true even for a failed request, so one failure does not stop the rest.
  // The slots exist before the work starts and each call writes only its own, so the threads need
  // no lock.
  run_until_first_failure(count, std::max(threads, 1u), [&](std::size_t at) {
    if (auto answer = send(at)) answers[at] = std::move(*answer);
    return true;
  });
  return answers;
}

bool carries_sha512(const Version& release, std::string_view digest) {
  const std::string wanted = ascii_lower(digest);
  return std::any_of(release.files.begin(), release.files.end(), [&](const RemoteFile& file) {
    auto sha = file.hashes.find("sha512");
    return sha != file.hashes.end() && ascii_lower(sha->second) == wanted;
  });
}

std::vector<std::string> valid_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> valid;
  for (const auto& id : ids)
    if (is_modrinth_id(id)) valid.push_back(id);
  return valid;
}

// Each element of a list answer that reads as a record and carries an id that was asked for.
template <typename Record, typename Read>
void keep_asked_for(const std::vector<json::Json>& batches, const std::vector<std::optional<json::Json>>& answers,
                    Read read, std::map<std::string, Record>& into) {
  for (std::size_t at = 0; at < batches.size(); ++at) {
    if (!answers[at] || !answers[at]->is_array()) continue;
    for (const auto& element : *answers[at]) {
      auto record = read(element);
      if (!record) continue;
      // The id is looked for in the batch this answer belongs to, not in all batches. Since
      // emplace does not overwrite, a record already in the map stays when the same id turns up
      // again.
      const bool asked = std::find(batches[at].begin(), batches[at].end(), json::Json(record->id)) != batches[at].end();
      if (asked) into.emplace(record->id, std::move(*record));
    }
  }
}

}  // namespace

Result<Project> known_or_fetched_project(const ContentManager& manager, const KnownRecords* known, std::string_view id) {
  // An invalid id skips the map and goes to the fetch, whose error text the caller then gets.
  if (known && is_modrinth_id(id))
    if (auto found = known->projects.find(std::string(id)); found != known->projects.end()) return found->second;
  return fetch_modrinth_project(manager, id);
}

Result<Version> known_or_fetched_version(const ContentManager& manager, const KnownRecords* known, std::string_view id) {
  if (known && is_modrinth_id(id))
    if (auto found = known->versions.find(std::string(id)); found != known->versions.end()) return found->second;
  return fetch_modrinth_version(manager, id);
}

std::map<std::string, Version> releases_of_sha512(const ContentManager& manager, const std::vector<std::string>& digests,
                                                  unsigned threads) {
  // The digests travel in a request body, so no text limit applies and only the item count splits
  // them.
  const auto batches = batches_of(digests, std::string::npos);
  const auto answers = send_batches(batches.size(), threads, [&](std::size_t at) {
    return modrinth_post(manager, "/version_files", json::Json{{"hashes", batches[at]}, {"algorithm", "sha512"}});
  });
  std::map<std::string, Version> releases;
  for (std::size_t at = 0; at < batches.size(); ++at) {
    if (!answers[at] || !answers[at]->is_object()) continue;
    for (const auto& digest : batches[at]) {
      // Walking the digests asked for, and not the keys of the answer, ignores any extra entries
      // the service sends.
      auto element = answers[at]->find(digest.get<std::string>());
      if (element == answers[at]->end()) continue;
      auto release = read_version(*element);
      if (release && carries_sha512(*release, digest.get<std::string>()))
        releases.emplace(digest.get<std::string>(), std::move(*release));
    }
  }
  return releases;
}

void add_known_records(const ContentManager& manager, const std::vector<std::string>& project_ids,
                       const std::vector<std::string>& version_ids, unsigned threads, KnownRecords& known) {
  // Ids already known are left out, so calling this again with the same map asks only for what is
  // still missing.
  std::vector<std::string> missing_projects, missing_versions;
  for (const auto& id : valid_ids(project_ids))
    if (!known.projects.count(id)) missing_projects.push_back(id);
  for (const auto& id : valid_ids(version_ids))
    if (!known.versions.count(id)) missing_versions.push_back(id);
  const auto project_batches = batches_of(missing_projects, kBatchIdsText);
  const auto version_batches = batches_of(missing_versions, kBatchIdsText);

  // Projects and releases are asked for together.
  const std::size_t projects = project_batches.size();
  // One index range covers both kinds. With 2 project batches and 3 version batches, 0 and 1 are
  // projects and 3 is version_batches[3 - 2], the second version batch.
  auto answers = send_batches(projects + version_batches.size(), threads, [&](std::size_t at) {
    const bool project = at < projects;
    const json::Json& ids = project ? project_batches[at] : version_batches[at - projects];
    return modrinth_get(manager, project ? "/projects" : "/versions", {{"ids", json::to_compact(ids)}});
  });
  // The version answers must be moved out before the resize below cuts them off. Afterwards both
  // lists line up with their batches from index 0.
  std::vector<std::optional<json::Json>> version_answers(std::make_move_iterator(answers.begin() + projects),
                                                         std::make_move_iterator(answers.end()));
  answers.resize(projects);
  keep_asked_for(project_batches, answers, read_project, known.projects);
  keep_asked_for(version_batches, version_answers, read_version, known.versions);
}

}  // namespace velmora
