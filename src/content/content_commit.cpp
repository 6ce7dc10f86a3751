#include "content/content_commit.h"

#include <algorithm>

#include "content/content_files.h"
#include "content/list_filters.h"
#include "platform/fs.h"

namespace velmora {

Status commit_staged_content(InstallWork& work, const std::vector<PackOverride>& previous, CommitLists& lists) {
  Index next = work.index;
  for (const auto& pack : work.plan) {
    drop_entry(next.entries, pack.entry.projectId);
    next.entries.push_back(pack.entry);
  }
  drop_removed_records_for(next.removed_dependencies, work.plan);
  if (content_index_text(next).size() > kContentIndexLimit) return error_from_message(kIndexWouldBeTooLarge);

  for (const auto& pack : work.plan) {
    const std::string& id = pack.entry.projectId;
    if (work.reuse.count(id)) continue;
    if (const Installed* old = find_entry(work.index.entries, id)) {
      auto folder = content_folder(work.instance_folder, old->projectType);
      if (!folder) return folder.error();
      const auto former = installed_file_path(*folder, *old);
      const auto backup = work.staging / (id + ".backup");
      if (!platform::rename_no_replace(former, backup)) return error_from_message("Unable to replace installed content.");
      lists.backups.emplace_back(backup, former);
    }
    auto folder = content_folder(work.instance_folder, pack.entry.projectType);
    if (!folder) return folder.error();
    const auto target = installed_file_path(*folder, pack.entry);
    if (!platform::rename_no_replace(staged_file(work, id), target))
      return error_from_message("Unable to install verified content.");
    lists.installed.push_back(target);
  }
  for (std::size_t n = 0; n < previous.size(); ++n) {
    auto target = override_target_path(work.instance_folder, previous[n].path);
    if (!target) return target.error();
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(*target, ec))) continue;
    const auto backup = work.staging / ("override-" + std::to_string(n) + ".backup");
    if (!platform::rename_no_replace(*target, backup)) return error_from_message("Unable to replace modpack configuration.");
    lists.backups.emplace_back(backup, *target);
  }
  for (const auto& file : work.new_overrides) {
    auto target = override_target_path(work.instance_folder, file.path);
    if (!target) return target.error();
    std::error_code ec;
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(*target, ec));
    if (!existed) lists.installed.push_back(*target);
    if (!platform::write_file(*target, file.data, false))
      return error_from_message("Unable to install modpack configuration.");
    if (existed) lists.installed.push_back(*target);
  }
  if (auto saved = save_content_index(work.instance_folder, next); !saved) return saved;
  work.index = std::move(next);
  return {};
}

bool roll_back_commit(const CommitLists& lists) {
  bool complete = true;
  for (const auto& path : lists.installed) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) complete = false;
  }
  for (const auto& [backup, former] : lists.backups)
    if (!platform::rename_no_replace(backup, former)) complete = false;
  return complete;
}

}  // namespace velmora
