/*
 * Translates planned downloads into the generic batch downloader's terms and hands them over in
 * one call. content_rules supplies the address check, the stall limit and the error texts, while
 * download_packs adds the files and a callback that turns byte counts into progress events. A
 * single download takes the same path as a list of one.
 */
#include "content/content_download.h"

#include <map>

#include "core/events.h"
#include "modrinth/content_rules.h"
#include "net/download_batch.h"

namespace velmora {
namespace {

net::BatchRules content_rules() {
  net::BatchRules rules;
  // An accepted address is passed on unchanged; a refused one yields the status's own error.
  rules.url_rule = [](std::string_view url) -> Result<std::string> {
    if (auto status = check_modrinth_download_url(url); !status) return status.error();
    return std::string(url);
  };
  rules.staging_suffix = ".part";
  rules.http_status_in_text = false;
  rules.stall_limit = std::chrono::seconds(30);
  auto& t = rules.texts;
  t.failed = "Modrinth download failed.";
  t.http_failed = "Modrinth download is unavailable.";
  t.interrupted = "Modrinth download interrupted.";
  t.missing = t.unreadable = t.unreadable_size = "Unable to stage pack.";
  t.no_folder = t.bad_name = t.no_staging = "Unable to stage pack.";
  t.no_digest = "Modrinth file verification failed.";
  t.too_large = "Modrinth download exceeded its declared size.";
  t.unsaved = t.not_installed = "Unable to save pack.";
  t.mismatch = "Modrinth file verification failed.";
  t.size_changed = "Modrinth download size changed.";
  return rules;
}

}  // namespace

Status download_packs(const std::vector<PackDownload>& downloads, const ContentManager& manager, Shell* shell,
                      std::string_view instance_id, std::uint8_t concurrency) {
  if (downloads.empty()) return {};
  std::vector<net::BatchFile> files;
  // The progress callback receives only the BatchFile, which is given no project id here, so the
  // id is found again by target path. Targets must therefore differ: with two equal ones, both
  // would report the later id.
  std::map<std::filesystem::path, std::string> projects;
  for (const auto& d : downloads) {
    net::BatchFile file;
    file.path = d.target;
    file.url = d.file.url;
    file.digest = DigestKind::sha512;
    auto digest = d.file.hashes.find("sha512");
    // Without a sha512 entry the expected digest stays empty; no other hash is used in its place.
    file.expected = digest == d.file.hashes.end() ? "" : digest->second;
    file.size = d.file.size;
    files.push_back(std::move(file));
    projects[d.target] = d.project_id;
  }
  auto rules = content_rules();
  const std::string instance(instance_id);
  // Captures locals by reference, so it must not be called after download_batch has returned.
  rules.file_progress = [&](const net::BatchFile& file, std::uint64_t completed, std::uint64_t total) {
    emit_content_progress(shell, {instance, projects[file.path], "downloading", completed, total});
  };
  return net::download_batch(files, manager.api_client, rules, {}, concurrency);
}

Status download_pack(const PackDownload& download, const ContentManager& manager, Shell* shell,
                     std::string_view instance_id) {
  return download_packs({download}, manager, shell, instance_id, 1);
}

}  // namespace velmora
