#pragma once
// The update installer's work on the launcher's files: the plan, the checks, the replacement of
// each file with a backup, and the rollback of every file replaced so far.

#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace velmora::installer {

struct PlanEntry {
  std::filesystem::path source, target, backup;
  std::string sha256;
};

struct Plan {
  long pid = 0;
  std::filesystem::path exe;
  std::filesystem::path data_directory;
  std::vector<PlanEntry> entries;
  bool notify = true;
};

Result<Plan> read_plan(const std::filesystem::path& path);

// An entry whose file was replaced (or newly placed) and must be undone on failure.
struct Applied {
  const PlanEntry* entry;
  bool had_backup;
};

// The first pass: every staged file intact, the target's and backup's folders made.
Status check_and_prepare(const Plan& plan);

// The second pass; `applied` lists what must be rolled back when it fails.
Status replace_files(const Plan& plan, std::vector<Applied>& applied);

// Puts back the old files; answers the notes of every step that failed ("Rollback: ..." lines).
std::string roll_back(const std::vector<Applied>& applied);

}  // namespace velmora::installer
