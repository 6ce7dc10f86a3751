#pragma once
// Moving an install's verified files, a modpack's configuration files and the new index entries
// into place together, recording every change so that a failure can be undone.

#include <filesystem>
#include <vector>

#include "content/install_work.h"
#include "util/result.h"

namespace velmora {

// Sets aside each file that a planned pack replaces (as "<project id>.backup" in the staging
// folder), moves each staged download to its place (never over an existing file), sets aside the
// previous configuration files ("override-<n>.backup"), writes the new ones and saves the index
// once. The new index is built and its size checked before the first file moves. `work.index`
// becomes the saved index.
Status commit_staged_content(InstallWork& work, const std::vector<PackOverride>& previous, CommitLists& lists);

// Deletes what the commit placed, then puts every backup back; false when any step failed.
bool roll_back_commit(const CommitLists& lists);

}  // namespace velmora
