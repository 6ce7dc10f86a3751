// A start of the launcher settles every installation that was stopped part-way, following the
// journal rule written at the top of install_steps.h: the folder is seen whole before the journal
// goes, and anything that cannot be read or changed keeps the journal for a later start.

#include <algorithm>

#include "platform/file_lock.h"
#include "platform/presence.h"
#include "services/install_files.h"
#include "services/install_judge.h"
#include "services/install_steps.h"

namespace velmora::installer {
namespace {

// True when the stage folder's installation was started and has not been settled yet; a look that
// fails counts as unsettled (settling it then keeps it and says why).
bool unsettled(const std::filesystem::path& stage) {
  auto journal = platform::is_there(stage / kJournalName);
  if (!journal || *journal) return true;
  auto pending = platform::is_there(stage / "install-pending.txt");
  auto error = platform::is_there(stage / "install-error.txt");
  return !pending || !error || (*pending && !*error);
}

// The error marker's text without what an earlier start added while it could not settle.
std::string without_not_settled(std::string text) {
  const std::string tail = "\n" + std::string(kNotSettledText);
  if (text.starts_with(kNotSettledText)) return {};
  if (auto at = text.find(tail); at != std::string::npos) text.erase(at);
  return text;
}

std::string not_settled_text(const std::string& earlier, const std::string& why) {
  return (earlier.empty() ? "" : earlier + "\n") + std::string(kNotSettledText) + " " + why;
}

// The error marker's text after a start's rollback: an installer's own text stays (a later start
// adds that it restored what the installer's rollback could not); a start's own text says
// whether every file came back.
std::string rolled_back_text(const std::string& earlier, const std::string& notes) {
  if (earlier.empty()) return notes.empty() ? std::string(kInterruptedText) : std::string(kNotRestoredText) + notes;
  const std::string restored_later = "\n" + std::string(kRestoredLaterText);
  if (notes.empty() && earlier.find(kRollbackNote) != std::string::npos && !earlier.ends_with(restored_later)) {
    return earlier + restored_later;
  }
  if (!notes.empty() && earlier.find(kRollbackNote) == std::string::npos) return earlier + notes;
  return earlier;
}

// True when every target holds a regular file with the update's bytes, judged by bytes alone (as
// for a journal without identities): whoever put them there.
Result<bool> holds_update_bytes(const Plan& plan) {
  for (const auto& entry : plan.entries) {
    auto now = holds(entry, Journal{});
    if (!now) return now.error();
    if (*now != Holds::update) return false;
  }
  return true;
}

// A confirmation record outlives its journal only when the journal's removal was stopped before
// the record's: it speaks for no installation and goes.
bool stray_confirmation(const std::filesystem::path& stage) {
  auto record = platform::is_there(stage / kConfirmedName);
  auto journal = platform::is_there(stage / kJournalName);
  return record && *record && journal && !*journal;
}

// Settles one stage folder whose lock is held.
Settled settle(const std::filesystem::path& stage, const Plan& plan, const Step& step) {
  Settled settled{stage};
  std::string earlier;
  // Nothing further changes: the journal stays, the marker says why, a later start tries again.
  const auto keep = [&](const std::string& why) {
    (void)record_failure(stage, not_settled_text(earlier, why));
    settled.kept = true;
    return settled;
  };
  auto marker = read_text(stage / "install-error.txt");
  if (!marker) return keep(marker.error().message);
  earlier = without_not_settled(marker->value_or(""));
  bool damaged = false;
  auto read = load_journal(stage, damaged);
  if (!read && !damaged) return keep(read.error().message);
  if (read && !*read) {
    // The journal is written before the first launcher file changes: nothing needs undoing, and
    // nothing was restored.
    (void)record_failure(stage, kNotBegunText);
    return settled;
  }
  // A damaged journal (only changed from outside: it is replaced whole) tells nothing of new
  // files, so only the backups are put back.
  Journal journal = read ? **read : Journal{};
  if (earlier.empty()) earlier = journal.error;
  auto recorded = platform::is_there(stage / kConfirmedName);
  if (!recorded) return keep(recorded.error().message);
  // Once the new launcher has confirmed its start the installation finishes, even when the
  // installer was stopped before it could write so: a start never rolls back under it.
  const bool confirmed = journal.state == "finishing" || *recorded;

  bool changed_since = false;
  for (const auto& entry : plan.entries) {
    auto now = holds(entry, journal);
    if (!now) return keep(now.error().message);
    changed_since = changed_since || *now == Holds::other;
  }
  if (changed_since) {
    // Another installation (the setup run again, say) has replaced files since: all of them stay.
    if (auto copies = remove_copies(plan); !copies.empty()) return keep(copies.substr(kRollbackNote.size()));
    // Only folders the installation made and left empty go.
    remove_new_folders(journal);
    // A confirmed installation counts as a success only where the files left are the update's,
    // whoever put them there; a setup of the old version over it is not one.
    bool installed = false;
    if (confirmed) {
      auto update_bytes = holds_update_bytes(plan);
      if (!update_bytes) return keep(update_bytes.error().message);
      installed = *update_bytes;
    }
    auto marked = installed ? record_success(stage)
                            : record_failure(stage, earlier.empty() ? std::string(kChangedSinceText) : earlier);
    run(step);
    settled.left_alone = true;
    settled.kept = !marked || !remove_journal(stage);
    return settled;
  }
  if (confirmed) {
    if (auto finished = finish_replacing(plan, stage, journal, step); !finished) return keep(finished.error().message);
    auto marked = record_success(stage);
    run(step);
    settled.finished = true;
    settled.kept = !marked || !remove_journal(stage);
    return settled;
  }
  const std::string notes = roll_back(plan, stage, journal, 1, step);
  if (notes.empty()) remove_new_folders(journal);
  auto marked = record_failure(stage, rolled_back_text(earlier, notes));
  run(step);
  // A file that could not be put back keeps the journal, so that the next start tries again.
  settled.kept = !notes.empty() || !marked || !remove_journal(stage);
  return settled;
}

}  // namespace

std::vector<Settled> settle_interrupted_installs(const std::filesystem::path& data_folder, const Step& step) {
  std::vector<Settled> settled;
  std::error_code ec;
  std::filesystem::directory_iterator folders(data_folder / "updates", ec);
  if (ec) return settled;
  for (const auto& item : folders) {
    const auto stage = item.path();
    if (!item.is_directory(ec) || item.is_symlink(ec)) continue;
    const bool leftovers = has_staging_files(stage) || stray_confirmation(stage);
    if (!leftovers && !unsettled(stage)) continue;
    // A held lock means an installer still works here (or another start settles it); the
    // launcher that starts an installer holds it from before its pending marker on.
    auto lock = platform::try_lock_file(stage / kLockName);
    if (!lock || !*lock) continue;
    // Stopped writes leave their staging files; the files they were for are always whole.
    if (leftovers) clear_staging_files(stage);
    if (stray_confirmation(stage)) (void)remove_synced(stage / kConfirmedName);
    if (!unsettled(stage)) continue;
    // A plan or journal that names anything outside the launcher folder is not acted on.
    auto plan = read_plan(stage / "install-plan.json");
    if (!plan || !stays_in_launcher_folder(*plan)) continue;
    if (auto journal = read_journal(stage); journal && *journal && !folders_stay_in_launcher_folder(*plan, **journal)) continue;
    settled.push_back(settle(stage, *plan, step));
  }
  return settled;
}

}  // namespace velmora::installer
