#pragma once
// What the installer and a settling start share beyond the steps themselves: the journal's text,
// the judgement of what stands at a target, and the checks that tell an installation whole.

#include <filesystem>
#include <optional>
#include <string>

#include "services/install_steps.h"
#include "util/result.h"

namespace velmora::installer {

inline void run(const Step& step) {
  if (step) step();
}

bool listed(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& path);

// The journal's entry for a target; nothing in a journal without identities.
Stand* stand_for(Journal& journal, const std::filesystem::path& target);
const Stand* stand_for(const Journal& journal, const std::filesystem::path& target);

std::string journal_text(const Journal& journal);
// The journal, nothing when there is none, or an error: `damaged` tells a journal that was read
// but makes no sense (only changed from outside: it is replaced whole) from one that could not be
// looked at or read.
Result<std::optional<Journal>> load_journal(const std::filesystem::path& stage, bool& damaged);

// What a target holds now.
enum class Holds {
  missing,
  update,  // this update's file: the one the installer moved in (its bytes, without identities)
  old,     // the file it replaces (the same bytes as its backup, without identities)
  other,   // anything else (a reinstall, another installation's file): never touched
};
// A target that cannot be looked at or read is an error with the reason, never "other".
Result<Holds> holds(const PlanEntry& entry, const Journal& journal);

// Removes the ".velm-new" copies of the plan; the rollback notes of those that could not go.
std::string remove_copies(const Plan& plan);
// Looks at every target once more: the rollback notes of each that is not the old file (or
// missing where the journal says it was new).
std::string check_restored(const Plan& plan, const Journal& journal);

// Every target and backup lies below the launcher folder, with no link on the way.
bool stays_in_launcher_folder(const Plan& plan);
// So does every folder the journal names as made by the installation (a rollback removes them).
bool folders_stay_in_launcher_folder(const Plan& plan, const Journal& journal);

// Brings every target that holds the old file or nothing to its new content from the staged files
// (archiving the old one first), then checks that every target holds the update's file.
Status finish_replacing(const Plan& plan, const std::filesystem::path& stage, Journal& journal, const Step& step);

// The staging files stopped writes of the journal, the markers and the record leave.
bool has_staging_files(const std::filesystem::path& stage);
void clear_staging_files(const std::filesystem::path& stage);

}  // namespace velmora::installer
