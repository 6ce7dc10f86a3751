#pragma once
// What an import assembles carries a mark file until the new instance is recorded in the
// settings: the staging folder from its creation, then the instance folder it is renamed to. The
// running import holds the mark locked (an open-file-description lock), so a start of the
// launcher, or a later import, tells the leftovers of a killed import from work in progress and
// from folders no import made. Just before the move to the instance's name, the import writes
// into the mark a record of exactly what it staged, so that a folder moved in but never recorded
// is told from one the user has added to since.

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/profile.h"
#include "util/result.h"

namespace velmora {

inline constexpr std::string_view kImportMarkName = ".velmora-import-unfinished";
// The name a staging folder is made under, before its own name: the prefix, then that name.
inline constexpr std::string_view kMakingPrefix = ".velmora-making";

// The mark of one running import and the folder it marks. Unless finished, the folder goes with
// the guard (the mark last, so a kill during the removal still leaves a marked folder).
class ImportMark {
 public:
  // Creates the staging folder (no parents; failing when it exists) with its locked mark inside:
  // made and marked under the making name, then renamed to `folder`, so that it never appears
  // without the mark. `step` runs after each of those three steps (tests stop there).
  static Result<ImportMark> make_folder(const std::filesystem::path& folder, const std::function<void()>& step = {});

  ImportMark(ImportMark&& other) noexcept;
  ImportMark& operator=(ImportMark&&) = delete;
  ImportMark(const ImportMark&) = delete;
  ImportMark& operator=(const ImportMark&) = delete;
  ~ImportMark();

  // Writes into the held mark the record of exactly what the folder holds now (staged_record),
  // whole and flushed, keeping the lock: called once the staging is done, just before the folder
  // is renamed to the instance's name, so that a clean-up can tell what the import staged from
  // anything added since. Answers "Import failed: ..." when the folder could not be looked at
  // whole or the mark could not be written.
  Status record_staged();
  // The marked folder was renamed to `folder`.
  void moved_to(const std::filesystem::path& folder) { folder_ = folder; }
  // The instance is recorded: the mark goes (tried a few times) and the folder stays. Answers
  // why the mark stayed, when it did; the next start removes it then.
  Status finish();

 private:
  ImportMark(std::filesystem::path folder, int fd) : folder_(std::move(folder)), fd_(fd) {}
  std::filesystem::path folder_;
  int fd_ = -1;
};

// Settles what imports that no longer run left in `instances`. A folder that `listed` names keeps
// all it holds, and only its mark goes. An unlisted staging folder (".import-...", or the making
// name before it) with its mark, or empty, is removed, its mark last. An unlisted marked folder
// under any other name was moved in by an import killed before the settings were written: it is
// removed, its mark last, only when the mark's record was read whole and the folder holds exactly
// what it records (every entry of the same kind, size, inode and modification time, and nothing
// else); with any difference, a record that is empty (a mark of an older import) or not a record,
// the folder is kept whole and only the mark goes. Folders without a mark, and marked folders of
// imports still running, are left alone; a linked `instances` is not entered. Nothing is decided
// on a look that failed (at a folder, its mark, the record or anything the record is checked
// against): that folder is left as it is for the next start, and the answer lists each such
// failure and each removal that failed.
std::vector<Error> remove_unfinished_imports(const std::filesystem::path& instances, const std::vector<Profile>& listed);

}  // namespace velmora
