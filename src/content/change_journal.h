#pragma once
// A change that moves several installed files (or a world's datapacks) and then saves its index
// first writes a journal into its staging folder: every rename it is about to make, in order, and
// digests of the index before and after. When the process dies half-way, the next operation that holds the
// content lock settles the folder: when the new index was saved the change is complete and only
// the staging folder is left to delete; otherwise every rename that happened is undone, so that
// the files always match the saved index.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "util/result.h"

namespace velmora {

struct JournalMove {
  std::filesystem::path from;
  std::filesystem::path to;
  // Digest of the file at `to` after the move, for a file placed outside the staging folder; a
  // file found there with another digest is not the one the change put there and stays.
  std::string sha512;
};

struct ChangeJournal {
  std::vector<JournalMove> moves;
  // The index file the change saves last: empty for the instance's velmora-content.json, or a
  // world's datapack index.
  std::filesystem::path index_file;
  std::string index_before;  // SHA-512 of that index before the change, "" when absent
  std::string index_after;   // SHA-512 of the text the change saves
};

// SHA-512 of an index file as it is now, "" when there is none; an unreadable one is an error
// that names the reason.
Result<std::string> index_file_digest(const std::filesystem::path& index_file);

// index_file_digest of the instance's velmora-content.json.
Result<std::string> current_index_digest(const std::filesystem::path& instance_folder);

// Writes the journal into the staging folder (flushed to the disk) before the first move.
Status write_change_journal(const std::filesystem::path& instance_folder, const std::filesystem::path& staging,
                            const ChangeJournal& journal);

// Settles every install, removal or datapack staging folder that an ended process left in the
// instance folder, gives a file left under the other name by an interrupted enable or disable the
// name the index records, and removes a staging file of the index left by an interrupted save.
// Call only with the instance's content lock held. A folder whose moves cannot all be undone
// stays, with its journal, for the next attempt. A look or read that fails stops the settlement
// with its error, leaving that folder and every file as they are, to be tried again next time.
Status settle_interrupted_changes(const std::filesystem::path& instance_folder);

// The content lock, then settle_interrupted_changes; its error is the answer.
Result<platform::FileLock> lock_content_and_settle(const std::filesystem::path& instance_folder);

// For readers that take no content lock: when something is left to settle (a staging folder, the
// index's staging file, a file under the other state's name) and the content lock is free right
// now, settles the instance under that lock and lets it go again. An error when a look failed.
Status settle_if_unlocked(const std::filesystem::path& instance_folder);

}  // namespace velmora
