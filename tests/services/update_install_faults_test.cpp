// Faults made for real at the exact call (strace failing the opens, writes or flushes of one file)
// in the installer and in a start of the launcher that settles an installation: whatever could not
// be read, written or flushed keeps the journal and changes nothing further, the texts carry the
// system's reason and never claim what was not checked, and a later start ends the installation
// whole. Also: a reinstall known by identity, the new launcher's confirmation recorded before it
// answers, and an installer started by hand without the launcher's descriptors.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "util/json_parse.h"
#include "util/json_write.h"

namespace velmora {
namespace {

using namespace test;

// After the launcher and the window part were moved into place, before the new file was.
constexpr int kMixed = 9;

bool can_trace() {
  static const bool able = ::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
  return able;
}

// strace failing `call` on `path` with `error` from its `when`-th such call on ("2+") or once ("2").
std::vector<std::string> failing(const std::filesystem::path& path, const std::string& call, const std::string& error,
                                 const std::string& when) {
  return {"strace", "-f", "-qq", "-o", "/dev/null", "-P", path.string(), "-e", "trace=" + call,
          "-e", "inject=" + call + ":error=" + error + ":when=" + when};
}

const std::vector<std::pair<std::string, std::string>> kNoLeakCheck = {{"ASAN_OPTIONS", "detect_leaks=0"}};

std::string text_of(const std::filesystem::path& path) {
  return std::filesystem::exists(path) ? read_file(path) : "(none)";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Stops the installer at the first step after which `reached` holds.
int stop_where(PreparedInstall& f, const std::function<bool()>& reached) {
  for (int step = 1; step < 100; ++step) {
    f.reset();
    if (!f.run_installer_at(step).signaled) return 0;
    if (reached()) return step;
  }
  return 0;
}

std::string journal_state(const PreparedInstall& f) {
  auto journal = installer::read_journal(f.staged);
  return journal && *journal ? (**journal).state : "";
}

// A new launcher that exits at once, and a target that cannot be opened when the installer rolls
// back (from its second open on: the first is the read-back after the move). Once, the retry
// puts it back; from there on, the journal stays, the texts say the launcher was not fully
// restored and why, and the next start puts the file back.
TEST(UpdateInstallFaults, ATargetThatCannotBeOpenedInTheRollbackKeepsTheJournal) {
  if (!can_trace()) GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char* target;
    const char* error;
    const char* reason;
    const char* when;
  };
  const Case cases[] = {{"velmora-launcher-window.so", "EIO", "Input/output error", "2"},
                        {"velmora-launcher-window.so", "EIO", "Input/output error", "2+"},
                        {"velmora-launcher", "EMFILE", "Too many open files", "2+"},
                        {"lib/new.txt", "ENOSPC", "No space left on device", "2+"}};
  PreparedInstall f(true);
  for (const Case& c : cases) {
    const std::string what = std::string(c.target) + " " + c.error + " when=" + c.when;
    const bool lasting = std::string(c.when).ends_with("+");
    f.reset();
    const auto target = f.app / c.target;
    EXPECT_EQ(run_installer(f.staged, 0, failing(target, "openat", c.error, c.when), kNoLeakCheck),
              (platform::ExitStatus{false, 1}))
        << what;
    const std::string marker = text_of(f.staged / "install-error.txt");
    const std::string log = read_file(f.staged / "install.log");
    EXPECT_TRUE(marker.starts_with("The updated launcher did not start.")) << what << ": " << marker;
    if (!lasting) {
      EXPECT_EQ(marker, "The updated launcher did not start.") << what;
      EXPECT_EQ(image_of(f.app), f.old_image) << what;
      EXPECT_FALSE(f.marked("install-journal.json")) << what;
      continue;
    }
    EXPECT_TRUE(has(marker, std::string(installer::kRollbackNote) + "Unable to read " + target.string() + ": " + c.reason + "."))
        << what << ": " << marker;
    EXPECT_TRUE(f.marked("install-journal.json")) << what;
    EXPECT_TRUE(has(log, "could not be fully restored")) << what << ": " << log;
    EXPECT_TRUE(has(log, c.reason)) << what << ": the dialog carries the cause: " << log;

    const std::string said = start_launcher_once(f.data);
    EXPECT_TRUE(has(said, "no display")) << what << ": " << said;
    const auto got = image_of(f.app);
    EXPECT_EQ(got, f.old_image) << what << ":" << differences(got, f.old_image);
    EXPECT_FALSE(f.marked("install-journal.json")) << what;
    EXPECT_EQ(text_of(f.staged / "install-error.txt"), marker + "\n" + std::string(installer::kRestoredLaterText)) << what;
  }
}

// A start that settles an installation stopped part-way, or one whose new launcher had
// confirmed, while a target or the journal cannot be opened: it changes nothing, keeps the journal
// and says why; it never calls the folder changed since or restored. The next start, without the
// fault, ends the installation whole.
TEST(UpdateInstallFaults, AStartThatCannotReadATargetOrTheJournalChangesNothing) {
  if (!can_trace()) GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char* what;
    const char* file;  // below the launcher folder, or the journal
    const char* error;
    const char* reason;
    const char* when;
    bool finishing;       // the journal said "finishing"
    bool partly_changed;  // the faulted start put some files back before the fault
    int stop_at = kMixed;
  };
  const Case cases[] = {
      {"judging a target", "velmora-launcher-window.so", "EIO", "Input/output error", "1+", false, false},
      {"judging the new file", "lib/new.txt", "EMFILE", "Too many open files", "1+", false, false, 11},
      {"restoring a target", "velmora-launcher-window.so", "EIO", "Input/output error", "2+", false, true},
      {"reading the journal", "install-journal.json", "EIO", "Input/output error", "1+", false, false},
      {"reading a finishing journal", "install-journal.json", "EIO", "Input/output error", "1+", true, false},
      {"judging a target of a finishing journal", "velmora-launcher", "ENOMEM", "Cannot allocate memory", "1+", true, false},
  };
  PreparedInstall f(false);
  for (const Case& c : cases) {
    if (c.finishing) {
      ASSERT_NE(stop_where(f, [&] { return journal_state(f) == "finishing"; }), 0) << c.what;
    } else {
      f.reset();
      ASSERT_TRUE(f.run_installer_at(c.stop_at).signaled) << c.what;
    }
    const auto journal_before = read_file(f.staged / "install-journal.json");
    const auto before = image_of(f.app);
    const bool in_stage = std::string(c.file).starts_with("install-");
    const auto file = in_stage ? f.staged / c.file : f.app / c.file;
    const std::string said = start_launcher_once(f.data, failing(file, "openat", c.error, c.when));
    EXPECT_TRUE(has(said, "no display")) << c.what << ": " << said;
    EXPECT_TRUE(f.marked("install-journal.json")) << c.what;
    if (!c.partly_changed) {
      EXPECT_EQ(image_of(f.app), before) << c.what << ":" << differences(image_of(f.app), before);
      EXPECT_EQ(read_file(f.staged / "install-journal.json"), journal_before) << c.what;
    }
    const std::string marker = text_of(f.staged / "install-error.txt");
    EXPECT_TRUE(has(marker, std::string(c.reason) + ".")) << c.what << ": " << marker;
    EXPECT_TRUE(has(marker, file.string())) << c.what << ": " << marker;
    EXPECT_FALSE(has(marker, "changed since")) << c.what << ": " << marker;
    EXPECT_FALSE(has(marker, std::string(installer::kInterruptedText))) << c.what << ": " << marker;
    EXPECT_FALSE(has(marker, "before any launcher file changed")) << c.what << ": " << marker;

    const std::string again = start_launcher_once(f.data);
    const auto& want = c.finishing ? f.new_image : f.old_image;
    const auto got = image_of(f.app);
    EXPECT_EQ(got, want) << c.what << ":" << differences(got, want);
    EXPECT_FALSE(f.marked("install-journal.json")) << c.what;
    EXPECT_EQ(f.marked("install-success.txt"), c.finishing) << c.what;
    if (!c.finishing && !c.partly_changed) {
      EXPECT_EQ(text_of(f.staged / "install-error.txt"), installer::kInterruptedText) << c.what;
    }
    EXPECT_TRUE(installer::settle_interrupted_installs(f.data).empty()) << c.what;
  }
}

// The error marker or the success marker cannot be written (a full stage folder at its staging
// file): the journal stays, holding the installer's text, the dialog carries the cause itself, no
// "Verified installed files." is claimed, and the next start writes the marker that says what
// happened.
TEST(UpdateInstallFaults, AMarkerThatCannotBeWrittenKeepsTheJournal) {
  if (!can_trace()) GTEST_SKIP() << "strace cannot trace here";
  for (const bool rolls_back : {true, false}) {
    const char* what = rolls_back ? "error marker" : "success marker";
    PreparedInstall f(rolls_back);
    f.reset();
    const auto staging = f.staged / (rolls_back ? "install-error.tmp" : "install-success.tmp");
    EXPECT_EQ(run_installer(f.staged, 0, failing(staging, "openat", "ENOSPC", "1+"), kNoLeakCheck),
              (platform::ExitStatus{false, 1}))
        << what;
    EXPECT_TRUE(f.marked("install-journal.json")) << what;
    EXPECT_FALSE(f.marked("install-success.txt")) << what;
    EXPECT_FALSE(std::filesystem::exists(staging)) << what;
    const std::string log = read_file(f.staged / "install.log");
    EXPECT_FALSE(has(log, "Verified installed files.")) << what << ": " << log;
    EXPECT_TRUE(has(log, "No space left on device")) << what << ": " << log;
    if (rolls_back) {
      EXPECT_FALSE(f.marked("install-error.txt")) << what;
      EXPECT_TRUE(has(log, "Details: The updated launcher did not start.")) << log;
      EXPECT_EQ(image_of(f.app), f.old_image) << what;
    } else {
      EXPECT_EQ(image_of(f.app), f.new_image) << what;
    }

    start_launcher_once(f.data);
    EXPECT_EQ(image_of(f.app), rolls_back ? f.old_image : f.new_image) << what;
    EXPECT_FALSE(f.marked("install-journal.json")) << what;
    if (rolls_back) {
      EXPECT_EQ(text_of(f.staged / "install-error.txt"), "The updated launcher did not start.") << what;
    } else {
      EXPECT_EQ(text_of(f.staged / "install-success.txt"), "Verified installed files.\n") << what;
      EXPECT_FALSE(f.marked("install-pending.txt")) << what;
    }
  }
}

// A write stopped before its rename leaves its staging file: the next start clears it.
TEST(UpdateInstallFaults, StagingFilesOfStoppedWritesAreClearedByTheNextStart) {
  if (!can_trace()) GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char* staging;
    bool finished;  // the installation ends whole new
  };
  PreparedInstall f(false);
  for (const Case c : {Case{"install-journal.tmp", false}, Case{"install-success.tmp", true}}) {
    f.reset();
    const auto staging = f.staged / c.staging;
    const std::vector<std::string> kill_at_rename = {"strace", "-f", "-qq", "-o", "/dev/null", "-P", staging.string(),
                                                     "-e", "trace=rename", "-e", "inject=rename:signal=SIGKILL:when=1"};
    EXPECT_TRUE(run_installer(f.staged, 0, kill_at_rename, kNoLeakCheck).signaled) << c.staging;
    ASSERT_TRUE(std::filesystem::exists(staging)) << c.staging;
    start_launcher_once(f.data);
    EXPECT_FALSE(std::filesystem::exists(staging)) << c.staging;
    EXPECT_EQ(image_of(f.app), c.finished ? f.new_image : f.old_image) << c.staging;
    EXPECT_EQ(f.marked("install-success.txt"), c.finished) << c.staging;
    if (!c.finished) {
      EXPECT_EQ(text_of(f.staged / "install-error.txt"), installer::kNotBegunText) << c.staging;
    }
  }
}

// Each failure the installer meets names itself with the system's reason; "verification failed"
// is left for a real digest mismatch. Nothing stays changed.
TEST(UpdateInstallFaults, FailuresNameTheSystemsReason) {
  if (!can_trace()) GTEST_SKIP() << "strace cannot trace here";
  PreparedInstall f(false);
  const auto plan = json::parse_value(read_file(f.staged / "install-plan.json")).value();
  const std::filesystem::path source = plan.at("entries").at(1).at("source").get<std::string>();
  const auto window = f.app / "velmora-launcher-window.so";
  struct Case {
    const char* what;
    std::filesystem::path file;
    std::string call, error, when, text;
  };
  const Case cases[] = {
      {"a staged file", source, "openat", "EIO", "1", "Unable to read " + source.string() + ": Input/output error."},
      {"the copy", window.string() + ".velm-new", "openat", "EMFILE", "2",
       "Unable to read " + window.string() + ".velm-new: Too many open files."},
      {"the installed file", window, "openat", "EIO", "1", "Unable to read " + window.string() + ": Input/output error."},
      {"the journal", f.staged / "install-journal.tmp", "write", "ENOSPC", "1",
       "Unable to record the installation's progress: Unable to write " + (f.staged / "install-journal.tmp").string() +
           ": No space left on device."},
      {"the launcher folder's flush after a move", f.app, "fsync", "EIO", "3",
       "Unable to replace " + (f.app / "velmora-launcher").string() + ": Cannot flush folder " + f.app.string() +
           ": Input/output error (os error 5)."},
  };
  for (const Case& c : cases) {
    f.reset();
    EXPECT_EQ(run_installer(f.staged, 0, failing(c.file, c.call, c.error, c.when), kNoLeakCheck),
              (platform::ExitStatus{false, 1}))
        << c.what;
    EXPECT_EQ(text_of(f.staged / "install-error.txt"), c.text) << c.what;
    EXPECT_TRUE(has(read_file(f.staged / "install.log"), c.text)) << c.what << ": the dialog carries the cause";
    EXPECT_EQ(image_of(f.app), f.old_image) << c.what << ":" << differences(image_of(f.app), f.old_image);
    EXPECT_FALSE(f.marked("install-journal.json")) << c.what;
  }
}

// Every fsync of the launcher folder failing in turn: no flush failure is ever ignored, the
// installation ends whole old with the reason, or, at a flush after the new launcher confirmed,
// stays whole new.
TEST(UpdateInstallFaults, AFailedFolderFlushFailsItsStep) {
  if (!can_trace()) GTEST_SKIP() << "strace cannot trace here";
  PreparedInstall f(false);
  int failed = 0;
  for (int n = 1; n < 40; ++n) {
    f.reset();
    const auto ended = run_installer(f.staged, 0, failing(f.app, "fsync", "EIO", std::to_string(n)), kNoLeakCheck);
    if (ended == platform::ExitStatus{false, 0}) {
      EXPECT_EQ(image_of(f.app), f.new_image) << n;
      break;
    }
    ++failed;
    EXPECT_EQ(ended, (platform::ExitStatus{false, 1})) << n;
    EXPECT_TRUE(has(text_of(f.staged / "install-error.txt"), "Input/output error")) << n;
    EXPECT_EQ(image_of(f.app), f.old_image) << n << ":" << differences(image_of(f.app), f.old_image);
  }
  // The two folders made in it, and the two moves into it.
  EXPECT_EQ(failed, 4);
}

// The installer is stopped after the new launcher confirmed its start, before it wrote so in the
// journal: the new launcher recorded its confirmation first, so a second start finishes the
// installation instead of rolling it back under the running new launcher.
TEST(UpdateInstallFaults, AConfirmedInstallationIsFinishedEvenWhenTheInstallerStoppedBeforeSayingSo) {
  PreparedInstall f(false);
  const int step = stop_where(f, [&] { return f.marked("install-confirmed.txt"); });
  ASSERT_NE(step, 0);
  ASSERT_EQ(journal_state(f), "replacing");
  const auto settled = installer::settle_interrupted_installs(f.data);
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_TRUE(settled[0].finished);
  EXPECT_EQ(image_of(f.app), f.new_image) << differences(image_of(f.app), f.new_image);
  EXPECT_EQ(text_of(f.staged / "install-success.txt"), "Verified installed files.\n");
  EXPECT_FALSE(f.marked("install-journal.json"));
  EXPECT_FALSE(f.marked("install-confirmed.txt"));
  // A record left from an earlier installation does not speak for the next one.
  f.reset();
  write_file(f.staged / "install-confirmed.txt", "confirmed\n");
  ASSERT_TRUE(f.run_installer_at(kMixed).signaled);
  EXPECT_FALSE(f.marked("install-confirmed.txt"));
  installer::settle_interrupted_installs(f.data);
  EXPECT_EQ(image_of(f.app), f.old_image);
}

// A journal that says "finishing" over a folder whose targets are not all the update's (a state
// the installer never writes, made by hand): the start archives each old file before it replaces
// it and records success only once every target holds the update's file. With the staged file it
// needs unreadable, it changes nothing, keeps the journal and never rolls back: the next start
// finishes.
TEST(UpdateInstallFaults, AFinishingJournalOverAMixedFolderArchivesAndChecksBeforeSuccess) {
  if (!can_trace()) GTEST_SKIP() << "strace cannot trace here";
  PreparedInstall f(false);
  const auto plan = json::parse_value(read_file(f.staged / "install-plan.json")).value();
  const std::filesystem::path window_source = plan.at("entries").at(1).at("source").get<std::string>();
  const std::filesystem::path window_backup = plan.at("entries").at(1).at("backup").get<std::string>();
  for (const bool source_unreadable : {false, true}) {
    const char* what = source_unreadable ? "a staged file unreadable" : "all readable";
    f.reset();
    // The launcher moved in; the window part and the new file not yet.
    ASSERT_TRUE(f.run_installer_at(6).signaled) << what;
    auto journal = json::parse_value(read_file(f.staged / "install-journal.json")).value();
    journal["state"] = "finishing";
    write_file(f.staged / "install-journal.json", json::to_pretty(journal));
    const auto mixed = image_of(f.app);
    if (source_unreadable) {
      start_launcher_once(f.data, failing(window_source, "openat", "EIO", "1+"));
      EXPECT_EQ(image_of(f.app), mixed) << what << ":" << differences(image_of(f.app), mixed);
      EXPECT_TRUE(f.marked("install-journal.json")) << what;
      EXPECT_FALSE(f.marked("install-success.txt")) << what;
      EXPECT_TRUE(has(text_of(f.staged / "install-error.txt"), "Unable to read " + window_source.string() +
                                                                   ": Input/output error."))
          << what;
    }
    start_launcher_once(f.data);
    EXPECT_EQ(image_of(f.app), f.new_image) << what << ":" << differences(image_of(f.app), f.new_image);
    EXPECT_EQ(text_of(window_backup), f.old_window) << what;
    EXPECT_EQ(text_of(f.staged / "install-success.txt"), "Verified installed files.\n") << what;
    EXPECT_FALSE(f.marked("install-journal.json")) << what;
    std::filesystem::remove_all(window_backup.parent_path());
  }
}

// Waits until a file written now gets a later modification time than `file` has (the clock the
// file system stamps with moves in ticks), so that a write over `file` shows in its stamp.
void wait_for_a_later_modification_time(const std::filesystem::path& probe, const std::filesystem::path& file) {
  struct stat written {};
  if (::stat(file.c_str(), &written) != 0) return;
  const auto later = [&] {
    write_file(probe, "probe");
    struct stat now {};
    ::stat(probe.c_str(), &now);
    return now.st_mtim.tv_sec > written.st_mtim.tv_sec ||
           (now.st_mtim.tv_sec == written.st_mtim.tv_sec && now.st_mtim.tv_nsec > written.st_mtim.tv_nsec);
  };
  EXPECT_TRUE(wait_until(later, std::chrono::seconds(60)));
}

// The launcher folder reinstalled over a journal kept at a step: every target written anew or
// written over in place with the update's own bytes, as a setup does. The files are not the ones
// the installer moved in, so the start leaves all of them; a journal of the earlier installer,
// which knows files by bytes only, settles as it always did.
TEST(UpdateInstallFaults, AReinstallWithTheUpdatesBytesIsChangedSince) {
  struct Case {
    const char* what;
    int stop_at;
    bool in_place;  // files written over in place (same inode) rather than anew
  };
  PreparedInstall f(false);
  for (const Case c : {Case{"after the first replacement, written anew", 6, false},
                       Case{"after the first replacement, written over in place", 6, true},
                       Case{"after every replacement, written anew", 11, false},
                       Case{"after every replacement, written over in place", 11, true}}) {
    f.reset();
    ASSERT_TRUE(f.run_installer_at(c.stop_at).signaled) << c.what;
    for (const auto& file : f.release.files) {
      const auto target = f.app / file.path;
      if (c.in_place) wait_for_a_later_modification_time(f.dir / "probe", target);
      if (!c.in_place) std::filesystem::remove(target);
      std::filesystem::create_directories(target.parent_path());
      std::ofstream(target, std::ios::binary | std::ios::trunc) << file.bytes;
    }
    const auto reinstalled = image_of(f.app);
    const auto settled = installer::settle_interrupted_installs(f.data);
    ASSERT_EQ(settled.size(), 1u) << c.what;
    EXPECT_TRUE(settled[0].left_alone) << c.what;
    EXPECT_EQ(image_of(f.app), reinstalled) << c.what << ":" << differences(image_of(f.app), reinstalled);
    EXPECT_EQ(text_of(f.staged / "install-error.txt"), installer::kChangedSinceText) << c.what;
    EXPECT_FALSE(f.marked("install-journal.json")) << c.what;
  }
  // The same stop with a journal as the earlier installer wrote it: no identities.
  f.reset();
  ASSERT_TRUE(f.run_installer_at(kMixed).signaled);
  auto journal = json::parse_value(read_file(f.staged / "install-journal.json")).value();
  ASSERT_TRUE(journal.contains("identities"));
  journal.erase("identities");
  write_file(f.staged / "install-journal.json", json::to_pretty(journal));
  const auto settled = installer::settle_interrupted_installs(f.data);
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_FALSE(settled[0].left_alone);
  EXPECT_EQ(image_of(f.app), f.old_image) << differences(image_of(f.app), f.old_image);
  EXPECT_EQ(text_of(f.staged / "install-error.txt"), installer::kInterruptedText);
}

// A setup of the old version run after the new launcher confirmed its start (the confirmation
// recorded, "finishing" written, success written): the start leaves the setup's files as they are,
// removes the folder the update made and the setup left empty, and never calls the folder a
// success. A confirmation record whose journal has gone speaks for nothing and is cleared.
TEST(UpdateInstallFaults, ASetupOfTheOldVersionOverAConfirmedInstallationIsNoSuccess) {
  PreparedInstall f(false);
  struct Case {
    const char* what;
    std::function<bool()> reached;
  };
  const Case cases[] = {
      {"confirmation recorded", [&] { return f.marked("install-confirmed.txt"); }},
      {"finishing written", [&] { return journal_state(f) == "finishing"; }},
      {"success written", [&] { return journal_state(f) == "finishing" && f.marked("install-success.txt"); }},
  };
  for (const auto& c : cases) {
    ASSERT_NE(stop_where(f, c.reached), 0) << c.what;
    // The setup writes each of its files anew and has none of the update's new one.
    std::filesystem::remove(f.app / "lib" / "new.txt");
    for (const auto& entry : std::filesystem::directory_iterator(f.kept)) {
      if (!entry.is_regular_file()) continue;
      std::filesystem::remove(f.app / entry.path().filename());
      std::filesystem::copy_file(entry.path(), f.app / entry.path().filename());
    }
    const auto settled = installer::settle_interrupted_installs(f.data);
    ASSERT_EQ(settled.size(), 1u) << c.what;
    EXPECT_TRUE(settled[0].left_alone) << c.what;
    EXPECT_FALSE(settled[0].finished) << c.what;
    EXPECT_EQ(image_of(f.app), f.old_image) << c.what << ":" << differences(image_of(f.app), f.old_image);
    EXPECT_EQ(text_of(f.staged / "install-error.txt"), installer::kChangedSinceText) << c.what;
    EXPECT_TRUE(f.marked("install-pending.txt")) << c.what;
    EXPECT_FALSE(f.marked("install-success.txt")) << c.what;
    EXPECT_FALSE(f.marked("install-journal.json")) << c.what;
    EXPECT_FALSE(f.marked("install-confirmed.txt")) << c.what;
  }
  f.reset();
  ASSERT_EQ(f.run_installer_at(0), (platform::ExitStatus{false, 0}));
  write_file(f.staged / "install-confirmed.txt", "confirmed\n");
  EXPECT_TRUE(installer::settle_interrupted_installs(f.data).empty());
  EXPECT_FALSE(f.marked("install-confirmed.txt"));
  EXPECT_EQ(image_of(f.app), f.new_image);
  EXPECT_EQ(text_of(f.staged / "install-success.txt"), "Verified installed files.\n");
}

// The system call the process `pid` waits in ("7" is poll), or "" when it runs or is gone.
std::string waiting_in(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  in >> number;
  return number;
}

// The installer started by hand, without the launcher's descriptors 3 and 4, or with others in
// their place: it takes install.lock itself and holds it, waits for the plan's pid (a launcher
// still running) before it changes anything, and passes none of those descriptors on to the new
// launcher.
TEST(UpdateInstallFaults, AnInstallerStartedByHandWaitsForThePlansLauncherAndHoldsItsLock) {
  struct Case {
    const char* what;
    const char* redirections;
  };
  PreparedInstall f(false);
  const auto other = f.dir / "other-file.txt";
  write_file(other, "other\n");
  const auto lock = f.staged / std::string(installer::kLockName);
  const Case cases[] = {{"3 and 4 closed", "3<&- 4<&-"},
                        {"3 not a process handle, 4 another file", "3</dev/null 4<\"$2\""},
                        {"4 a fresh open of install.lock", "3<&- 4<\"$3\""}};
  for (const Case& c : cases) {
    f.reset();
    std::filesystem::remove(f.data / "inherited-descriptors.txt");
    platform::ProcessOptions sleeper;
    sleeper.argv = {"sleep", "600"};
    auto launcher = platform::start_process(sleeper);
    ASSERT_TRUE(launcher) << c.what;
    auto plan = json::parse_value(read_file(f.staged / "install-plan.json")).value();
    plan["pid"] = launcher->pid();
    write_file(f.staged / "install-plan.json", json::to_pretty(plan));

    platform::ProcessOptions options;
    options.argv = {"/bin/sh", "-c", std::string("exec \"$0\" \"$1\" ") + c.redirections,
                    (f.staged / "install-runner").string(), (f.staged / "install-plan.json").string(), other.string(),
                    lock.string()};
    options.output_file = f.staged / "install.log";
    auto installer_run = platform::start_process(options);
    ASSERT_TRUE(installer_run) << c.what;
    const pid_t pid = installer_run->pid();
    const bool waiting = wait_until(
        [&] {
          const auto locked = platform::is_locked_by_other(lock);
          return locked && *locked && waiting_in(pid) == "7";
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(waiting) << c.what << ": " << read_file(f.staged / "install.log");
    // Waiting for the launcher: nothing has changed, and a start leaves the installation alone.
    EXPECT_FALSE(f.marked("install-journal.json")) << c.what;
    EXPECT_EQ(image_of(f.app), f.old_image) << c.what;
    EXPECT_TRUE(installer::settle_interrupted_installs(f.data).empty()) << c.what;
    EXPECT_FALSE(f.marked("install-error.txt")) << c.what;

    EXPECT_TRUE(launcher->kill()) << c.what;
    auto ended = installer_run->wait();
    ASSERT_TRUE(ended) << c.what;
    EXPECT_EQ(*ended, (platform::ExitStatus{false, 0})) << c.what << ": " << read_file(f.staged / "install.log");
    EXPECT_EQ(image_of(f.app), f.new_image) << c.what;
    EXPECT_EQ(text_of(f.data / "inherited-descriptors.txt"), "") << c.what;
  }
}

}  // namespace
}  // namespace velmora
