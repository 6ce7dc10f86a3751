#pragma once
// The work of an update installation on the launcher's files, shared by the installer program and
// the launcher's start: the plan, the checks, the replacement of each file with a backup, the
// journal that tells a later start how far an installation came, and the two ways to end one
// (finish it from the plan or put every old file back).
//
// The journal (install-journal.json in the stage folder) is the truth about the launcher folder
// while an installation is unsettled, and it goes last:
// - It is written, and flushed, before the first file of the launcher folder changes. As each file
//   is moved in, the journal first records which file stands at the target (the old file's and the
//   moved-in file's device, inode and modification time), so a later start tells the installation's
//   own files apart from a reinstall, whatever their bytes.
// - It is removed only after the launcher folder has been seen whole (every target checked: all
//   the old files, or all the update's) and the marker saying which has been written and flushed.
// - Anything that cannot be looked at, opened, read, written or flushed on the way keeps the
//   journal, changes nothing further and leaves a marker with the system's reason (where no marker
//   can be written, the journal's own state says it), and the next start of either launcher tries
//   again. A file that could not be read is never taken for one changed since, nor a file put back
//   unchecked for restored.
// While the journal exists the installation is unsettled: "replacing" and "rolling back" end with
// the old files, "finishing" (the new launcher has confirmed its start) with the new ones, and so
// does any state once the new launcher's confirmation is recorded in the stage folder
// (install-confirmed.txt, written by the new launcher before it answers the installer).
// install.lock in the stage folder is held from before the launcher writes the pending marker to
// the end of the installer's run (the launcher hands it down), so a start never settles an
// installation at work.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace velmora::installer {

inline constexpr std::string_view kJournalName = "install-journal.json";
inline constexpr std::string_view kLockName = "install.lock";
// Written by the new launcher, before it confirms its start to the installer.
inline constexpr std::string_view kConfirmedName = "install-confirmed.txt";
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
// The error marker's text, after the installer's own text when there is one, while an installation
// could not be settled yet (the journal stays); the system's reason follows.
inline constexpr std::string_view kNotSettledText =
    "The update installation is not settled yet; a later start of the launcher will try again.";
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

// A file as the file system knows it: the same file keeps these until it is written to.
struct Identity {
  std::uint64_t device = 0, inode = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const Identity&) const = default;
};

// Which files may stand at one target: the old file (and the installation's own copies of it),
// and the update's file the installer moved in.
struct Stand {
  std::filesystem::path target;
  std::vector<Identity> old_files, update_files;
};

struct Journal {
  std::string state;                               // "replacing", "rolling back" or "finishing"
  std::vector<std::filesystem::path> new_files;    // targets that did not exist before
  std::vector<std::filesystem::path> new_folders;  // folders made for them, outer ones first
  // False for a journal of an earlier installer, which knew the files by their bytes only.
  bool identified = false;
  std::vector<Stand> stands = {};  // one per target, in plan order
  std::string error = {};     // the installer's failure text, for when its marker is lost
};

// Nothing when there is no journal; an error when one exists but cannot be read.
Result<std::optional<Journal>> read_journal(const std::filesystem::path& stage);
// Replaces the journal whole and durably (the file and its folder flushed); the error has the reason.
Status write_journal(const std::filesystem::path& stage, const Journal& journal);
// Removes the journal (and a staging copy a stopped write left) durably, then the confirmation record.
Status remove_journal(const std::filesystem::path& stage);

// Called between the steps that change files; the installer counts them (tests stop it there).
using Step = std::function<void()>;

// The first pass: every staged file intact; every target and backup strictly inside the launcher
// folder once normalised, named without "..", with no link on the way.
Status check_sources(const Plan& plan);

// Notes which targets and folders are new and which file stands at each target, clears a stale
// confirmation record, writes the "replacing" journal, then makes the folders of the targets and
// backups.
Result<Journal> begin_replacing(const Plan& plan, const std::filesystem::path& stage, const Step& step);

// The second pass: each file copied beside its target, checked, its old file kept as backup (the
// archive folder flushed), the copy recorded in the journal, and moved over the target. A failure
// names its cause.
Status replace_files(const Plan& plan, const std::filesystem::path& stage, Journal& journal, const Step& step);

// Removes the ".velm-new" copies first, then puts back every old file (a link to the archived
// file moved over the target, so no free space is needed) and removes every new one; a target
// that holds anything but this update's file or the old one is left alone. `attempts` tries per
// file (500 ms apart). Then looks at every target again. Answers the notes of every file that
// could not be put back or looked at (kRollbackNote lines); an empty answer means every old file
// was seen in place.
std::string roll_back(const Plan& plan, const std::filesystem::path& stage, Journal& journal, int attempts,
                      const Step& step);

// Success when every target holds this update's file (the one the journal names, where it names one).
Status check_installed(const Plan& plan, const Journal& journal);

// Removes the folders a rollback left empty.
void remove_new_folders(const Journal& journal);

// The markers in the stage folder: success removes the error and pending markers; a failure
// keeps the pending marker, so that update is not offered again. Each answers whether its marker
// was written and flushed.
Status record_success(const std::filesystem::path& stage);
Status record_failure(const std::filesystem::path& stage, std::string_view text);

// How a start settled the installation of one stage folder.
struct Settled {
  std::filesystem::path stage;
  bool finished = false;    // whole new; otherwise whole old
  bool left_alone = false;  // the files had changed since (another installation): none was touched
  bool kept = false;        // something could not be checked or changed: the journal stays for a later start
};

// Settles every unfinished installation below <data folder>/updates that no installer is working
// on: finishes it when the new launcher had confirmed its start, otherwise rolls it back. Clears
// the staging files of stopped marker and journal writes.
std::vector<Settled> settle_interrupted_installs(const std::filesystem::path& data_folder, const Step& step = {});

}  // namespace velmora::installer
