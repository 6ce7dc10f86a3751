// An installation that fails for want of space, and rollbacks that must not make things worse:
// the launcher folder runs out of space at each copy in turn (for real on a small tmpfs where this
// process may mount one, else through strace failing the copies' writes with ENOSPC), and a
// journal kept from a failed installation meets a launcher folder reinstalled since.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "util/json_parse.h"

namespace velmora {
namespace {

using namespace test;

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kBlock = 65'536;  // what the installer writes at a time

// The update (in plan order): a replaced data file, a new file in a new folder, a window part that
// grows and the launcher itself. Its files are large enough that a small disk fills at each copy.
void arrange_large_update(InstallFixture& f) {
  write_file(f.app / "data-a.bin", std::string(2 * kMiB, 'a'));
  write_file(f.app / "velmora-launcher-window.so", std::string(1 * kMiB, 'w'));
  f.release.files = {UpdateFakeFile{"data-a.bin", std::string(2 * kMiB, 'A')},
                     UpdateFakeFile{"lib/data-c.bin", std::string(1 * kMiB, 'C')},
                     UpdateFakeFile{"velmora-launcher-window.so", std::string(3 * kMiB, 'W')},
                     UpdateFakeFile{"velmora-launcher", f.old_launcher + "\n", "launcher"}};
}

std::size_t writes_of(std::size_t size) { return (size + kBlock - 1) / kBlock; }
std::size_t pages(std::size_t size) { return (size + 4095) / 4096 * 4096; }

// How a launcher folder runs out of space.
enum class Disk { tmpfs, strace };

const char* name_of(Disk disk) { return disk == Disk::tmpfs ? "tmpfs" : "strace"; }

// A mount namespace of this thread's own (so nothing mounted here outlives the test) in which a
// tmpfs can be mounted; false where this process may not.
bool can_mount() {
  static const bool able = [] {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    TempDir probe;
    if (::mount("tmpfs", probe.path().c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    return ::umount2(probe.path().c_str(), MNT_DETACH) == 0;
  }();
  return able;
}

bool can_trace() {
  static const bool able = ::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
  return able;
}

std::vector<Disk> disks() {
  std::vector<Disk> found;
  if (can_mount()) found.push_back(Disk::tmpfs);
  if (can_trace()) found.push_back(Disk::strace);
  return found;
}

// A tmpfs mounted over a folder for the life of this object.
class Tmpfs {
 public:
  Tmpfs(std::filesystem::path at, std::size_t size) : at_(std::move(at)) {
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + std::to_string(size)).c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;

  bool mounted() const { return mounted_; }
  std::size_t used() const {
    struct statvfs info {};
    ::statvfs(at_.c_str(), &info);
    return (info.f_blocks - info.f_bfree) * info.f_frsize;
  }
  bool resize(std::size_t size) {
    return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + std::to_string(size)).c_str()) == 0;
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

// The launcher folder of a prepared installation, put back as it was and set to run out of space
// in the middle of the update's copy number `full_at` (1 = the first file). With `archive_apart`
// the archive lies where no link from the launcher folder reaches (its own tmpfs, or links refused
// by strace), so backups and their restores are copies.
struct FillingDisk {
  PreparedInstall& f;
  Disk disk;
  std::unique_ptr<Tmpfs> launcher_fs, archive_fs;
  std::vector<std::string> tracer;
  std::vector<std::pair<std::string, std::string>> env;

  FillingDisk(PreparedInstall& install, Disk kind, int full_at, bool archive_apart) : f(install), disk(kind) {
    // What the copies before the filling one keep taking: each new file, less the old file it
    // replaced where its backup went to the other filesystem.
    std::size_t before = 0, written_before = 0;
    for (int i = 0; i + 1 < full_at; ++i) {
      const auto& file = f.release.files[i];
      std::error_code none;
      const std::size_t old_size = std::filesystem::file_size(f.kept / file.path, none);
      before += pages(file.bytes.size()) - (archive_apart && !none ? pages(old_size) : 0);
      written_before += writes_of(file.bytes.size());
    }
    // Half of the filling copy's writes (at least one) still fit.
    const std::size_t fitting = std::max<std::size_t>(1, writes_of(f.release.files[full_at - 1].bytes.size()) / 2);
    if (disk == Disk::tmpfs) {
      launcher_fs = std::make_unique<Tmpfs>(f.app, 256 * kMiB);
      EXPECT_TRUE(launcher_fs->mounted());
      f.reset();
      EXPECT_TRUE(launcher_fs->resize(launcher_fs->used() + before + fitting * kBlock));
      if (archive_apart) {
        std::filesystem::create_directory(f.app / "update-archive");
        archive_fs = std::make_unique<Tmpfs>(f.app / "update-archive", 64 * kMiB);
        EXPECT_TRUE(archive_fs->mounted());
      }
      return;
    }
    f.reset();
    // Every write into one of the update's copies from that write on fails; the rest of the disk
    // (markers, journal, links) works.
    tracer = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write,link,linkat", "-e",
              "inject=write:error=ENOSPC:when=" + std::to_string(written_before + fitting + 1) + "+"};
    const auto plan = json::parse_value(read_file(f.staged / "install-plan.json")).value();
    for (const auto& entry : plan.at("entries")) {
      tracer.insert(tracer.end(), {"-P", entry.at("target").get<std::string>() + ".velm-new"});
      if (archive_apart) tracer.insert(tracer.end(), {"-P", entry.at("backup").get<std::string>()});
    }
    if (archive_apart) tracer.insert(tracer.end(), {"-e", "inject=link,linkat:error=EXDEV"});
    // The leak checker cannot run under strace.
    env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  }

  platform::ExitStatus run_installer() { return test::run_installer(f.staged, 0, tracer, env); }

  // Space enough again for a start that follows.
  void free_space() {
    if (launcher_fs) {
      EXPECT_TRUE(launcher_fs->resize(256 * kMiB));
    }
  }
};

std::string no_space_text(const std::filesystem::path& file) {
  return "Unable to write " + file.string() + ".velm-new: No space left on device.";
}

const std::string kPreserved = "Velmora could not install the update. Your previous launcher was preserved. Please install "
                               "the latest launcher setup. Details: ";
const std::string kNotPreserved = "Velmora could not install the update. Your previous launcher could not be fully "
                                  "restored, so it may need its setup again. Please install the latest launcher setup. Details: ";

// The launcher folder fills up in the middle of each copy in turn: the failure names the full
// disk, the rollback needs no space (the update's copies go first, archived files come back as
// links), so the folder is whole old again and the dialog says the launcher was preserved.
TEST(UpdateRollback, AFullDiskAtAnyCopyLeavesTheOldLauncherWhole) {
  const auto kinds = disks();
  if (kinds.empty()) GTEST_SKIP() << "neither a tmpfs mount nor strace is available here";
  PreparedInstall f(false, arrange_large_update);
  for (const Disk kind : kinds) {
    for (int full_at = 1; full_at <= 4; ++full_at) {
      const std::string what = std::string(name_of(kind)) + ", full at copy " + std::to_string(full_at);
      FillingDisk disk(f, kind, full_at, false);
      EXPECT_EQ(disk.run_installer(), (platform::ExitStatus{false, 1})) << what;
      const auto got = image_of(f.app);
      EXPECT_EQ(got, f.old_image) << what << ":" << differences(got, f.old_image);
      const std::string marker = read_file(f.staged / "install-error.txt");
      EXPECT_EQ(marker, no_space_text(f.app / f.release.files[full_at - 1].path)) << what;
      EXPECT_TRUE(f.marked("install-pending.txt")) << what;
      EXPECT_FALSE(f.marked("install-journal.json")) << what;
      const std::string log = read_file(f.staged / "install.log");
      EXPECT_NE(log.find(kPreserved + (f.staged / "install-error.txt").string()), std::string::npos) << what << ": " << log;
      EXPECT_TRUE(installer::settle_interrupted_installs(f.data).empty()) << what;
    }
  }
}

// Where no link can be made, an archived file comes back as a copy, which a full disk can refuse
// too. The journal then stays, the texts say the launcher may need its setup again, and the next
// start of the launcher, with space again, puts the rest back.
TEST(UpdateRollback, ARollbackThatCouldNotRestoreEveryFileIsCompletedByTheNextStart) {
  const auto kinds = disks();
  if (kinds.empty()) GTEST_SKIP() << "neither a tmpfs mount nor strace is available here";
  PreparedInstall f(false, arrange_large_update);
  for (const Disk kind : kinds) {
    const std::string what = name_of(kind);
    {
      // Full at the first copy: nothing had changed yet.
      FillingDisk disk(f, kind, 1, true);
      EXPECT_EQ(disk.run_installer(), (platform::ExitStatus{false, 1})) << what;
      EXPECT_EQ(image_of(f.app), f.old_image) << what;
      EXPECT_FALSE(f.marked("install-journal.json")) << what;
    }
    // Full at the window part's copy: data-a.bin was replaced, and its restore is a copy.
    FillingDisk disk(f, kind, 3, true);
    EXPECT_EQ(disk.run_installer(), (platform::ExitStatus{false, 1})) << what;
    const std::string marker = read_file(f.staged / "install-error.txt");
    EXPECT_EQ(marker, no_space_text(f.app / "velmora-launcher-window.so") + std::string(installer::kRollbackNote) +
                          no_space_text(f.app / "data-a.bin"))
        << what;
    EXPECT_NE(image_of(f.app), f.old_image) << what;
    EXPECT_TRUE(f.marked("install-journal.json")) << what;
    const std::string log = read_file(f.staged / "install.log");
    EXPECT_NE(log.find(kNotPreserved + (f.staged / "install-error.txt").string()), std::string::npos) << what << ": " << log;
    EXPECT_EQ(log.find("preserved"), std::string::npos) << what;

    disk.free_space();
    const std::string said = start_launcher_once(f.data);
    EXPECT_NE(said.find("no display"), std::string::npos) << what << ": " << said;
    const auto got = image_of(f.app);
    EXPECT_EQ(got, f.old_image) << what << ":" << differences(got, f.old_image);
    EXPECT_FALSE(f.marked("install-journal.json")) << what;
    EXPECT_EQ(read_file(f.staged / "install-error.txt"), marker + "\n" + std::string(installer::kRestoredLaterText)) << what;
    EXPECT_TRUE(installer::settle_interrupted_installs(f.data).empty()) << what;
  }
}

// Stops the installer at its first step after which the journal is in `state`.
bool stop_where_journal_says(PreparedInstall& f, const std::string& state) {
  for (int step = 1; step < 100; ++step) {
    f.reset();
    if (!f.run_installer_at(step).signaled) return false;
    if (!f.marked("install-journal.json")) continue;
    auto journal = installer::read_journal(f.staged);
    if (journal && *journal && (**journal).state == state) return true;
  }
  return false;
}

// The launcher folder replaced whole by a reinstall: every file (the update's new file too) with
// bytes of its own, or, as a reinstall of the latest launcher would have it, the executable with
// the update's bytes. The archive stays, as a setup would leave it.
FolderImage reinstall(PreparedInstall& f, bool latest_launcher) {
  for (const auto& entry : std::filesystem::directory_iterator(f.app)) {
    if (entry.path().filename() != "update-archive") std::filesystem::remove_all(entry.path());
  }
  for (const auto& [path, value] : f.old_image) {
    if (!path.ends_with("/")) write_file(f.app / path, "reinstalled " + path + "\n");
  }
  for (const auto& file : f.release.files) {
    const bool update_bytes = latest_launcher && file.role == "launcher";
    write_file(f.app / file.path, update_bytes ? file.bytes : "reinstalled " + file.path + "\n");
  }
  return image_of(f.app);
}

// The stage folder's journal and markers, kept to be put back as they were.
struct StageFiles {
  std::map<std::string, std::optional<std::string>> files;

  explicit StageFiles(const std::filesystem::path& stage) {
    for (const char* name : {"install-journal.json", "install-error.txt", "install-pending.txt", "install-success.txt"}) {
      files[name] = std::filesystem::exists(stage / name) ? std::optional(read_file(stage / name)) : std::nullopt;
    }
  }
  void put_back(const std::filesystem::path& stage) const {
    for (const auto& [name, text] : files) {
      if (text) write_file(stage / name, *text);
      else std::filesystem::remove(stage / name);
    }
  }
};

// A journal outlives its installation (kept by a rollback that could not finish, or left by an
// installer that was stopped), and the user reinstalls the launcher from its setup: the next start
// leaves every reinstalled file as it is and retires the journal. The setup's files are not the
// update's, so not even an installation whose new launcher had confirmed is called a success.
TEST(UpdateRollback, AReinstallOverAKeptJournalStaysByteForByte) {
  struct Case {
    const char* what;
    bool large;  // the large update on a filling disk (only where one can be made)
    // Leaves the journal; answers what must live on with it (the disk's mounts).
    std::function<std::shared_ptr<FillingDisk>(PreparedInstall&)> leave_journal;
    bool new_launcher_exits;
  };
  const Case cases[] = {
      {"a rollback kept its journal on a full disk", true,
       [](PreparedInstall& f) {
         auto disk = std::make_shared<FillingDisk>(f, disks()[0], 3, true);
         EXPECT_EQ(disk->run_installer(), (platform::ExitStatus{false, 1}));
         disk->free_space();
         return disk;
       },
       false},
      {"an installer stopped while rolling back", false,
       [](PreparedInstall& f) {
         EXPECT_TRUE(stop_where_journal_says(f, "rolling back"));
         return nullptr;
       },
       true},
      {"an installer stopped once its new launcher confirmed", false,
       [](PreparedInstall& f) {
         EXPECT_TRUE(stop_where_journal_says(f, "finishing"));
         return nullptr;
       },
       false},
  };
  for (const Case& c : cases) {
    if (c.large && disks().empty()) continue;
    PreparedInstall f(c.new_launcher_exits, c.large ? arrange_large_update : std::function<void(InstallFixture&)>{});
    const auto keep = c.leave_journal(f);
    ASSERT_TRUE(f.marked("install-journal.json")) << c.what;
    const StageFiles journal_left(f.staged);
    for (const bool latest_launcher : {false, true}) {
      const std::string what = std::string(c.what) + (latest_launcher ? ", the latest launcher reinstalled" : ", all reinstalled");
      journal_left.put_back(f.staged);
      const auto reinstalled = reinstall(f, latest_launcher);
      const auto settled = installer::settle_interrupted_installs(f.data);
      ASSERT_EQ(settled.size(), 1u) << what;
      EXPECT_TRUE(settled[0].left_alone) << what;
      const auto got = image_of(f.app);
      EXPECT_EQ(got, reinstalled) << what << ":" << differences(got, reinstalled);
      EXPECT_FALSE(f.marked("install-journal.json")) << what;
      EXPECT_FALSE(f.marked("install-success.txt")) << what;
      EXPECT_TRUE(f.marked("install-error.txt")) << what;
      EXPECT_TRUE(installer::settle_interrupted_installs(f.data).empty()) << what;
      EXPECT_EQ(image_of(f.app), reinstalled) << what;
    }
  }
}

}  // namespace
}  // namespace velmora
