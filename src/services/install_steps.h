#pragma once
// The work of an update installation on the launcher's files, shared by the installer program and
// the launcher's start: the plan, the checks, the replacement of each file with a backup, the
// journal that tells a later start how far an installation came, and the two ways to end one
// (finish it from the plan or put every old file back).
//
// The journal (install-journal.json in the stage folder) is written before the first file of the
// launcher folder changes and removed after the markers say how the installation ended; a rollback
// that could not put every file back keeps it. While it exists the installation is unsettled:
// "replacing" and "rolling back" end with the old files, "finishing" (the new launcher has
// confirmed its start) with the new ones. install.lock in the stage folder is held from before the
// launcher writes the pending marker to the end of the installer's run (the launcher hands it
// down), so a start never settles an installation at work.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace velmora::installer {

inline constexpr std::string_view kJournalName = "install-journal.json";
inline constexpr std::string_view kLockName = "install.lock";
// The error marker's texts when a start settled an interrupted installation: it put the old files
// back; it could not put every one back (the journal stays, each file adds a rollback note); it
// found the installation stopped before any launcher file changed; it found files changed since
// by another installation and left them all.
inline constexpr std::string_view kInterruptedText =
    "The update installation was interrupted; the previous launcher files were restored.";
inline constexpr std::string_view kNotRestoredText =
    "The update installation was interrupted; some previous launcher files could not be restored yet.";
inline constexpr std::string_view kNotBegunText =
    "The update installation was interrupted before any launcher file changed.";
inline constexpr std::string_view kChangedSinceText =
    "The update installation was interrupted; the launcher files have changed since and were left as they are.";
// Added on a line of its own to a text with rollback notes once a later start restored the files.
inline constexpr std::string_view kRestoredLaterText = "The previous launcher files were restored at a later start.";
// Each file a rollback could not put back adds this and the reason to the error marker.
inline constexpr std::string_view kRollbackNote = "\nRollback: ";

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

struct Journal {
  std::string state;                               // "replacing", "rolling back" or "finishing"
  std::vector<std::filesystem::path> new_files;    // targets that did not exist before
  std::vector<std::filesystem::path> new_folders;  // folders made for them, outer ones first
};

// Nothing when there is no journal; an error when one exists but cannot be read.
Result<std::optional<Journal>> read_journal(const std::filesystem::path& stage);
// Replaces the journal whole and durably.
Status write_journal(const std::filesystem::path& stage, const Journal& journal);
Status remove_journal(const std::filesystem::path& stage);

// Called between the steps that change files; the installer counts them (tests stop it there).
using Step = std::function<void()>;

// The first pass: every staged file intact; every target and backup strictly inside the launcher
// folder once normalised, named without "..", with no link on the way.
Status check_sources(const Plan& plan);

// Notes which targets and folders are new, writes the "replacing" journal, then makes the
// folders of the targets and backups.
Result<Journal> begin_replacing(const Plan& plan, const std::filesystem::path& stage, const Step& step);

// The second pass: each file copied beside its target, checked, its old file kept as backup (the
// archive folder flushed), and moved over the target. A failed copy names its cause.
Status replace_files(const Plan& plan, const Step& step);

// True when every target holds this update's file, the file it replaced, or nothing. Otherwise
// another installation has changed the launcher folder since, and nothing there may be touched.
bool folder_unchanged_since(const Plan& plan, const Journal& journal);

// Removes the ".velm-new" copies first, then puts back every old file (a link to the archived
// file moved over the target, so no free space is needed) and removes every new one; a target
// that holds anything but this update's file or the old one is left alone. `attempts` tries per
// file (500 ms apart). Answers the notes of every file that could not be put back (kRollbackNote
// lines); an empty answer means every old file is in place.
std::string roll_back(const Plan& plan, const Journal& journal, int attempts, const Step& step);

// Brings every target that holds the old file or nothing to its new content from the staged files.
Status finish_replacing(const Plan& plan, const Journal& journal, const Step& step);

// Removes the ".velm-new" copies of the plan and, after a rollback, the folders it made.
void remove_leftovers(const Plan& plan, const Journal& journal, bool rolled_back);

// The markers in the stage folder: success removes the error and pending markers; a failure
// keeps the pending marker, so that update is not offered again.
void record_success(const std::filesystem::path& stage);
void record_failure(const std::filesystem::path& stage, std::string_view text);

// How a start settled the installation of one stage folder.
struct Settled {
  std::filesystem::path stage;
  bool finished = false;    // whole new; otherwise whole old
  bool left_alone = false;  // the files had changed since (another installation): none was touched
};

// Settles every unfinished installation below <data folder>/updates that no installer is working
// on: finishes it when the new launcher had confirmed its start, otherwise rolls it back.
std::vector<Settled> settle_interrupted_installs(const std::filesystem::path& data_folder, const Step& step = {});

}  // namespace velmora::installer
