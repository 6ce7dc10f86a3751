#include "runtime/client_build.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <map>
#include <memory>
#include <optional>

#include "net/curl_transfer.h"
#include "platform/file_lock.h"
#include "platform/fs.h"
#include "runtime/package_files.h"
#include "runtime/runtime_cache.h"
#include "runtime/runtime_hosts.h"
#include "platform/file_read.h"
#include "util/hashing.h"

namespace velmora {
namespace fs = std::filesystem;
using platform::curl;
namespace {

using namespace std::chrono_literals;

void report_package_progress(const ProgressReport& report, std::string_view id, std::string message,
                             std::uint64_t completed, std::uint64_t total) {
  if (report) report(LaunchProgress{std::string(id), "downloading", std::move(message), completed, total});
}

// One package download in progress: the staging file, the digest and the counts.
class PackageDownload {
 public:
  PackageDownload(CURL* handle, const std::string& name, const Package& package, fs::path part,
                  const ProgressReport& report, std::string_view id)
      : handle_(handle), name_(name), package_(package), part_(std::move(part)), report_(report), id_(id) {}
  ~PackageDownload() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Checked once the answer's head is complete: the status, the declared length, then the
  // staging file is created.
  bool accept_head() {
    if (head_done_) return failure_.ok();
    head_done_ = true;
    long status = 0;
    curl().easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      failure_ = error_from_message("Velmora download failed (HTTP " + std::to_string(status) + "). Please try again.");
      return false;
    }
    curl_off_t declared = -1;
    curl().easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    if (declared >= 0 && static_cast<std::uint64_t>(declared) != package_.size) {
      failure_ = error_from_message("Runtime package size mismatch.");
      return false;
    }
    auto opened = open_state_file(part_, StateFileAccess::write);
    if (!opened) {
      failure_ = error_from_message(file_failure_text(part_, opened.error()));
      return false;
    }
    fd_ = *opened;
    report_package_progress(report_, id_, message(), 0, package_.size);
    return true;
  }

  bool take(std::string_view chunk) {
    if (!accept_head()) return false;
    received_ += chunk.size();
    if (received_ > package_.size) {
      failure_ = error_from_message("Runtime package exceeds its declared size.");
      return false;
    }
    digest_.update(chunk);
    if (!platform::write_all(fd_, chunk).ok()) {
      failure_ = error_from_message(io_error_text(errno));
      return false;
    }
    if (received_ - last_reported_ >= net::kDownloadProgressStep) {
      report_package_progress(report_, id_, message(), received_, package_.size);
      last_reported_ = received_;
    }
    return true;
  }

  // After the transfer: the answer's outcome turned into the step's.
  Status finish(const net::HttpResult& result) {
    if (!failure_) return failure_;
    if (!result) {
      const auto& failure = result.error();
      if (!head_done_ && failure.status == 0)
        return error_from_message("Velmora download server is unavailable. Please try again.");
      if (!head_done_ && !accept_head()) return failure_;
      return error_from_message("Download interrupted. Please try again; completed packages are cached.");
    }
    if (!accept_head()) return failure_;
    if (::fsync(fd_) != 0) return error_from_message(io_error_text(errno));
    ::close(fd_);
    fd_ = -1;
    if (received_ != package_.size || digest_.hex() != package_.sha256)
      return error_from_message("Runtime package checksum mismatch. Please try again.");
    return {};
  }

  std::uint64_t received() const { return received_; }
  std::string message() const { return "Downloading " + name_ + " from Velmora"; }

 private:
  CURL* handle_;
  const std::string& name_;
  const Package& package_;
  fs::path part_;
  const ProgressReport& report_;
  std::string_view id_;
  int fd_ = -1;
  bool head_done_ = false;
  Status failure_;
  Sha256State digest_;
  std::uint64_t received_ = 0;
  std::uint64_t last_reported_ = 0;
};

bool is_java_package(std::string_view name) { return name.rfind("java", 0) == 0; }

// Whether each package of the list that the manifest has is intact below the cache, found for all
// of them at once so that their files share the threads. The copies in the Java packages' own
// folders are hashed in the same pass: each such folder that exists and whose lock could be taken
// is answered in `copies`, holding its lock (any other is left to prepare_java_package).
std::map<std::string, bool> intact_packages(const fs::path& cache, const std::vector<std::string>& names,
                                            const PackageGroups& packages, unsigned threads,
                                            std::map<std::string, std::unique_ptr<JavaPackageCopies>>& copies) {
  std::vector<const Package*> listed;
  std::vector<std::string> listed_names;
  std::vector<FileCheck> also;
  for (const auto& name : names)
    if (auto entry = packages.find(name); entry != packages.end()) {
      listed.push_back(&entry->second);
      listed_names.push_back(name);
      if (!is_java_package(name)) continue;
      // A folder not made yet holds no copies to check; prepare_java_package makes it when needed.
      auto folder = java_package_folder(cache, entry->second.files);
      std::error_code ec;
      if (!folder || !fs::is_directory(*folder, ec)) continue;
      if (auto opened = JavaPackageCopies::open(cache, entry->second)) {
        for (auto& check : (*opened)->checks()) also.push_back(std::move(check));
        copies[name] = std::move(*opened);
      }
    }
  const auto answers = packages_installed(cache, listed, threads, also);
  std::map<std::string, bool> intact;
  for (std::size_t i = 0; i < answers.size(); ++i) intact[listed_names[i]] = answers[i];
  return intact;
}

}  // namespace

std::uint64_t required_java_major(std::string_view version) {
  std::vector<std::uint32_t> numbers;
  std::size_t start = 0;
  while (start <= version.size()) {
    std::size_t end = version.find('.', start);
    if (end == std::string_view::npos) end = version.size();
    std::string_view piece = version.substr(start, end - start);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    std::uint32_t value = 0;
    auto [at, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (!piece.empty() && ec == std::errc() && at == piece.data() + piece.size()) numbers.push_back(value);
    start = end + 1;
  }
  if (numbers.empty()) return 8;
  if (numbers[0] > 25) return 25;
  if (numbers.size() == 1) return 8;
  if (numbers[1] > 20) return 21;
  if (numbers[1] == 20 && numbers.size() > 2) return numbers[2] >= 5 ? 21 : 17;
  if (numbers[1] >= 18) return 17;
  if (numbers[1] == 17) return 16;
  return 8;
}

net::ClientOptions download_client_options() {
  net::ClientOptions options;
  options.user_agent = std::string(kPackageUserAgent);
  options.connect_timeout = 20s;
  options.timeout = 1800s;
  options.follow_redirects = false;
  options.max_body_bytes = std::nullopt;
  return options;
}

std::vector<std::string> package_list(std::string_view version, std::string_view runtime) {
  std::vector<std::string> names = {"common"};
  const auto major = required_java_major(version);
  if (major == 21) names.insert(names.begin(), "java21");
  if (major == 25) names.insert(names.begin(), "java25");
  if (runtime == "native") names.push_back("native");
  return names;
}

Status download_package(const net::ClientOptions& options, std::string_view service_base, const std::string& name,
                        const Package& package, const fs::path& archive, const ProgressReport& report,
                        std::string_view instance_id) {
  const fs::path part = fs::path(archive).replace_extension("download");
  std::error_code ec;
  if (auto library = platform::load_curl(); !library) return library.error();
  std::unique_ptr<CURL, void (*)(CURL*)> handle(curl().easy_init(), curl().easy_cleanup);
  if (!handle) return error_from_message("Velmora download server is unavailable. Please try again.");

  PackageDownload download(handle.get(), name, package, part, report, instance_id);
  net::Request request;
  request.url = std::string(service_base) + "/downloads/" + package.sha256;
  Status outcome;
  {
    net::CurlTransfer transfer(options, request, [&](std::string_view chunk) { return download.take(chunk); });
    if (auto refused = transfer.attach(handle.get()))
      outcome = error_from_message("Velmora download server is unavailable. Please try again.");
    else
      outcome = download.finish(transfer.finish(handle.get(), curl().easy_perform(handle.get())));
  }
  if (outcome) {
    fs::rename(part, archive, ec);
    if (ec) outcome = error_from_message(io_error_text(ec.value()));
  }
  if (!outcome) {
    fs::remove(part, ec);
    return outcome;
  }
  report_package_progress(report, instance_id, download.message(), download.received(), package.size);
  return {};
}

Status prepare_client_build(const Profile& profile, const Settings& settings, const ProgressReport& report,
                            std::string_view service_base) {
  const fs::path cache = runtimes_dir();
  if (cache.filename() != distribution_release_id()) return {};
  const net::ClientOptions options = download_client_options();
  if (!distribution_offers_runtime(cache, profile.version, profile.runtime))
    return error_from_message("This client build is not published yet.");
  // The asset list of a native build is drafted beside the package check (see native_assets.h).
  std::future<std::optional<AssetListDraft>> draft;
  {
    auto lock = try_runtime_lock(cache / ".download.lock");
    if (!lock) return lock.error();
    if (!*lock) return error_from_message(kRuntimeBusy);
    if (!cache.has_parent_path()) return error_from_message("Invalid runtime cache.");
    const fs::path store = cache.parent_path() / "packages";
    std::error_code ec;
    platform::create_private_directories(store, ec);
    if (ec) return error_from_message(io_error_text(ec.value()));

    if (profile.runtime == "native") {
      try {
        draft = std::async(std::launch::async, [cache, version = profile.version] { return draft_asset_list(cache, version); });
      } catch (const std::exception&) {
        // No thread to spare: the asset step reads the index itself.
      }
    }
    auto packages = distribution_packages();
    const unsigned threads = settings.concurrentDownloads;
    const auto names = package_list(profile.version, profile.runtime);
    // The first check looks at every package of the list at once (see intact_packages); its
    // answers hold until this step installs a package, and each package after that is checked
    // again on its own.
    std::optional<std::map<std::string, bool>> intact;
    // The Java folders whose copies the first check hashed too, each holding its lock until its
    // package is handled; dropped once the release folder changes.
    std::map<std::string, std::unique_ptr<JavaPackageCopies>> copies;
    for (const auto& name : names) {
      auto found = packages->find(name);
      if (found == packages->end()) return error_from_message("Missing runtime package.");
      const Package& package = found->second;
      const bool java = is_java_package(name);
      report_package_progress(report, profile.id, "Checking " + name, 0, package.size);
      if (!intact) intact = intact_packages(cache, names, *packages, threads, copies);
      const auto known = intact->find(name);
      if (known != intact->end() ? known->second : package_installed(cache, package, threads)) {
        if (!java) continue;
        auto checked = copies.extract(name);
        if (auto prepared = checked ? checked.mapped()->finish() : prepare_java_package(cache, package, threads); !prepared)
          return prepared;
        continue;
      }
      copies.clear();  // no lock is held through a download or an install
      const fs::path archive = store / package.sha256;
      if (!file_matches(archive, package.size, package.sha256)) {
        if (auto downloaded = download_package(options, service_base, name, package, archive, report, profile.id);
            !downloaded)
          return downloaded;
      }
      report_package_progress(report, profile.id, "Installing " + name, package.size, package.size);
      intact.emplace();  // the release folder changes now: nothing found before counts any more
      if (auto written = install_runtime_package(cache, archive, package); !written) return written;
      if (java)
        if (auto prepared = prepare_java_package(cache, package, threads); !prepared) return prepared;
    }
  }
  if (profile.runtime != "native") return {};
  return prepare_native_assets(cache, profile, settings, report, &draft);
}

}  // namespace velmora
