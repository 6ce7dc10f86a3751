// The packages step of a launch against the loopback Velmora and resources services.

#include "runtime/client_build.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <future>

#include "core/app_config.h"
#include "instances/log_text.h"
#include "launch_support.h"
#include "platform/file_lock.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::FakeReply;

// GoogleTest builds a new fixture for each test, so settings and recorded progress start fresh,
// while the loopback services, folders and served packages come from DistributionFixture.
// prepare() runs the packages step; its outcome is judged by the result, the progress texts, the
// request counts and what lies on disk.
class ClientBuildTest : public test::DistributionFixture {
 protected:
  // Appends to events without clearing it, so a test that compares the progress of a later run has
  // to empty the list first.
  Status prepare(const Profile& profile) {
    return prepare_client_build(profile, settings, [&](const LaunchProgress& p) { events.push_back(p); },
                                kVelmoraServiceBase);
  }
  Status prepare() { return prepare(default_profile()); }
  // Folds neighbouring repeats into one entry: A, A, B, A becomes A, B, A. A text that comes back
  // after another one is kept, so the order of the steps stays visible.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      EXPECT_EQ(e.stage, "downloading");
      if (out.empty() || out.back() != e.message) out.push_back(e.message);
    }
    return out;
  }
  bool no_staging_left() const {
    for (const auto& entry : fs::recursive_directory_iterator(data() / "runtimes"))
      if (entry.path().extension() == ".download") return false;
    return true;
  }

  Settings settings = default_settings();
  std::vector<LaunchProgress> events;
};

TEST_F(ClientBuildTest, FreshCacheDownloadsInstallsAndFetchesAssetsThenReusesEverything) {
  ASSERT_TRUE(prepare().ok()) << prepare().error().message;
  EXPECT_EQ(messages(), (std::vector<std::string>{"Checking java21", "Downloading java21 from Velmora", "Installing java21",
                                                  "Checking common", "Downloading common from Velmora", "Installing common",
                                                  "Checking native", "Downloading native from Velmora", "Installing native",
                                                  "Preparing Minecraft runtime files", "Minecraft runtime files verified"}));
  EXPECT_EQ(velmora.request_count(), 3u);
  EXPECT_EQ(runtime.request_count(), assets.size());
  for (const auto& [name, generated] : distribution.packages) EXPECT_TRUE(package_installed(release(), generated.package));
  auto java = java_for_package(release(), 21);
  ASSERT_TRUE(java.ok()) << java.error().message;
  EXPECT_TRUE(fs::exists(*java));
  EXPECT_TRUE(velmora.fake().requests().front().header("User-Agent") == std::string(kPackageUserAgent));

  // An unchanged request count shows that nothing was downloaded, and unchanged file times show
  // that no file was rewritten with the same bytes, which comparing contents would miss.
  const auto before = file_times();
  const auto served = requests();
  events.clear();
  ASSERT_TRUE(prepare().ok());
  EXPECT_EQ(requests(), served);
  EXPECT_EQ(file_times(), before);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Checking java21", "Checking common", "Checking native",
                                                  "Preparing Minecraft runtime files", "Minecraft runtime files verified"}));
}

TEST_F(ClientBuildTest, TamperedInstalledFileIsRepairedFromTheStoredArchive) {
  ASSERT_TRUE(prepare().ok());
  const auto jar = release() / "native-1.21.11" / "client.jar";
  std::string bytes = test::read_file(jar);
  // Flipping one bit keeps the file's length, so a size comparison cannot notice it; the contents
  // have to be checked.
  bytes[10] ^= 1;
  test::write_file(jar, bytes);
  const auto served = velmora.request_count();
  ASSERT_TRUE(prepare().ok());
  EXPECT_EQ(velmora.request_count(), served);
  EXPECT_TRUE(package_installed(release(), distribution.packages.at("native").package));

  // A damaged archive is fetched again when the installed files need it.
  test::write_file(archive("native"), "broken");
  fs::remove(jar);
  ASSERT_TRUE(prepare().ok());
  EXPECT_EQ(velmora.request_count(), served + 1);
  EXPECT_TRUE(package_installed(release(), distribution.packages.at("native").package));
}

TEST_F(ClientBuildTest, BadDownloadsGiveTheirTextAndLeaveNoFileBehind) {
  const auto& java = distribution.packages.at("java21");
  // A plain reply announces the length of its body. chunked() sends no length up front, so the
  // client learns the size while reading. declared() announces a length that the body does not
  // reach.
  auto reply = [&](std::string body) {
    FakeReply r;
    r.content_type = "application/octet-stream";
    r.body = std::move(body);
    return r;
  };
  auto chunked = [&](std::string body) {
    FakeReply r = reply(std::move(body));
    r.chunked = true;
    return r;
  };
  auto declared = [&](std::string body, std::size_t length) {
    FakeReply r = reply(std::move(body));
    r.declared_length = length;
    return r;
  };
  const std::string& good = java.archive;
  // The first four bodies are one byte off, and the text tells which check caught them. Without an
  // announced length, a byte too many goes over the package's size and a byte too few fails on the
  // digest. With one, the extra byte is a size mismatch, and a body that stops early is an
  // interrupted download. A redirect counts as a failed answer and is not followed.
  const std::pair<FakeReply, std::string> cases[] = {
      {chunked(good + "x"), "Runtime package exceeds its declared size."},
      {chunked(good.substr(0, good.size() - 1)), "Runtime package checksum mismatch. Please try again."},
      {reply(good + "x"), "Runtime package size mismatch."},
      {declared(good.substr(0, good.size() - 1), good.size()),
       "Download interrupted. Please try again; completed packages are cached."},
      {FakeReply::text("missing", 404), "Velmora download failed (HTTP 404). Please try again."},
      {FakeReply::text("", 302), "Velmora download failed (HTTP 302). Please try again."},
  };
  for (const auto& [answer, text] : cases) {
    velmora.serve(java, answer);
    events.clear();
    auto prepared = prepare();
    ASSERT_FALSE(prepared.ok()) << text;
    EXPECT_EQ(prepared.error().message, text);
    EXPECT_FALSE(fs::exists(archive("java21"))) << text;
    EXPECT_TRUE(no_staging_left()) << text;
    EXPECT_FALSE(fs::exists(release().parent_path() / "java-packages")) << text;
  }
  velmora.fake().stop();
  EXPECT_EQ(prepare().error().message, "Velmora download server is unavailable. Please try again.");
}

// A link or a pipe planted at a package's staging name is refused at once (nothing written through
// the link, no wait for a reader) and cleared, so the next attempt downloads normally.
TEST_F(ClientBuildTest, LinkOrPipeAtAPackageStagingNameIsRefusedThenCleared) {
  const fs::path part = fs::path(archive("java21")).replace_extension("download");
  fs::create_directories(part.parent_path());
  test::write_file(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", part);
  auto prepared = prepare();
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error().message, part.string() + " is a symbolic link; links are not followed.");
  EXPECT_EQ(test::read_file(dir / "victim"), "keep");
  // symlink_status looks at the name itself. A plain exists() would follow the link to the victim
  // and so report on the wrong file.
  EXPECT_FALSE(fs::exists(fs::symlink_status(part)));

  // mkfifo fails if the name is taken, so this also depends on the first attempt having removed
  // the link.
  ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
  prepared = prepare();
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error().message, part.string() + " is a named pipe, not a regular file.");
  EXPECT_FALSE(fs::exists(fs::symlink_status(part)));

  ASSERT_TRUE(prepare().ok());
  EXPECT_TRUE(package_installed(release(), distribution.packages.at("java21").package));
}

// The copies in the Java package folder are checked in the same pass as the packages: a damaged
// copy is still repaired without touching the others, a folder another launcher is preparing is
// still refused with its text, a copy that became a link out of the folder is refused, and no
// lock of the folder is held while a package is downloaded.
TEST_F(ClientBuildTest, JavaCopiesCheckedBesideThePackagesAreRepairedOrRefused) {
  ASSERT_TRUE(prepare().ok());
  const auto& java = distribution.packages.at("java21");
  const fs::path folder = java_package_folder(release(), java.package.files).value();
  const fs::path copy = folder / "native-1.21.11/java/release";
  const fs::path program = folder / "native-1.21.11/java/bin/java.exe";
  const std::string body = test::read_file(copy);
  std::string damaged = body;
  damaged[0] ^= 1;
  test::write_file(copy, damaged);
  const auto kept = fs::last_write_time(program);
  const auto served = requests();
  ASSERT_TRUE(prepare().ok());
  EXPECT_EQ(test::read_file(copy), body);
  EXPECT_EQ(fs::last_write_time(program), kept);
  EXPECT_EQ(requests(), served);

  {
    auto other = platform::try_lock_file(folder / ".prepare.lock");
    // Two layers: ok() says the lock file could be used, has_value() that the lock was obtained.
    // It is held until the end of this block, and the steps after it need it free.
    ASSERT_TRUE(other.ok() && other->has_value());
    EXPECT_EQ(prepare().error().message, "Another launcher is preparing Java. Try again shortly.");
  }

  // The file outside holds exactly the right bytes, so its contents cannot be the reason for the
  // refusal; the place the link leads to is.
  test::write_file(dir / "outside", body);
  fs::remove(copy);
  fs::create_symlink(dir / "outside", copy);
  EXPECT_EQ(prepare().error().message, "Java path leaves its cache.");
  fs::remove(copy);

  // The Java package itself damaged, its archive gone: downloaded again with the folder's lock free.
  fs::remove(release() / "native-1.21.11/java/release");
  fs::remove(archive("java21"));
  // Stays empty unless the handler runs, and an empty optional does not equal false. The
  // comparison below therefore proves both that a download took place and that the folder's lock
  // was free during it.
  std::optional<bool> locked_during_download;
  velmora.fake().on("GET", test::kVelmoraHost, "/downloads/" + java.package.sha256, [&](const test::FakeRequest&) {
    auto locked = platform::is_locked_by_other(folder / ".prepare.lock");
    locked_during_download = !locked.ok() || *locked;
    FakeReply reply;
    reply.content_type = "application/octet-stream";
    reply.body = java.archive;
    return reply;
  });
  ASSERT_TRUE(prepare().ok());
  EXPECT_EQ(locked_during_download, false);
  EXPECT_EQ(test::read_file(copy), body);
  EXPECT_TRUE(package_installed(release(), java.package));
}

TEST_F(ClientBuildTest, SecondLauncherPreparingTheRuntimeIsRefusedAtOnce) {
  {
    auto other = platform::try_lock_file(release() / ".download.lock");
    ASSERT_TRUE(other.ok() && other->has_value());
    EXPECT_EQ(prepare().error().message, kRuntimeBusy);
    EXPECT_EQ(requests(), 0u);
  }
  // With the package lock free again the packages can go through, and the run stops at the asset
  // step's own lock; hence the runtime service alone is checked for zero requests.
  auto other = platform::try_lock_file(release() / ".assets.lock");
  ASSERT_TRUE(other.ok() && other->has_value());
  EXPECT_EQ(prepare().error().message, kAssetsBusy);
  EXPECT_EQ(runtime.request_count(), 0u);
}

TEST_F(ClientBuildTest, LockFileThatCannotBeOpenedGivesTheSystemText) {
  // Opening a directory for writing fails with EISDIR, an error that does not depend on
  // permissions and so also appears when the tests run as root.
  const std::string expected = io_error_text(EISDIR);
  fs::create_directory(release() / ".download.lock");
  EXPECT_EQ(prepare().error().message, expected);
  fs::remove(release() / ".download.lock");
  fs::create_directory(release() / ".assets.lock");
  // Calls the asset step directly, since the full step would first download the packages and spoil
  // the zero request count below.
  EXPECT_EQ(prepare_native_assets(release(), default_profile(), settings, {}).error().message, expected);
  EXPECT_EQ(requests(), 0u);
}

TEST_F(ClientBuildTest, AssetIndexIsValidatedWholeBeforeAnyRequest) {
  ASSERT_TRUE(prepare().ok());
  const auto index = release() / "native-1.21.11" / "assets" / "indexes" / "29.json";
  const auto served = runtime.request_count();
  // In the second case entry a is valid and b has a 40-character hash ending in g, which is no
  // hexadecimal digit. If files were requested as they are parsed, a would already have been asked
  // for; the unchanged count after the loop shows that the whole index is checked first.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"objects":[]})", "Invalid asset index."},
      {R"({"objects":{"a":{"hash":"0123456789012345678901234567890123456789","size":1},"b":{"hash":"012345678901234567890123456789012345678g","size":1}}})",
       "Invalid asset hash."},
      {R"({"objects":{"a":{"hash":"0123456789012345678901234567890123456789","size":-1}}})", "Invalid asset size."},
      {R"({"objects":{"a":{"hash":"0123456789012345678901234567890123456789","size":1.5}}})", "Invalid asset size."},
  };
  for (const auto& [text, expected] : cases) {
    test::write_file(index, text);
    EXPECT_EQ(prepare_native_assets(release(), default_profile(), settings, {}).error().message, expected);
  }
  test::write_file(index, R"({"objects":{}})");
  EXPECT_TRUE(prepare_native_assets(release(), default_profile(), settings, {}).ok());
  EXPECT_EQ(runtime.request_count(), served);
}

// A drafted asset list is taken only when it was made from the very text the asset step reads
// from the same index file; any other draft is left aside and the index read again.
TEST_F(ClientBuildTest, AnAssetListDraftIsTakenOnlyForTheSameIndexText) {
  ASSERT_TRUE(prepare().ok());
  const auto index = release() / "native-1.21.11" / "assets" / "indexes" / "29.json";
  const std::string good = test::read_file(index);
  const std::string bad = R"({"objects":{"a":{"hash":"0123456789012345678901234567890123456789","size":-1}}})";
  // A marker: this text can appear in the result only if the step took the draft, because reading
  // the index does not produce it.
  const Error drafted{"Drafted list."};
  struct Case {
    const char* what;
    std::string now;  // the index text when the asset step reads it
    AssetListDraft draft;
    std::string expected;  // empty: prepared
  };
  // Draft and index give different outcomes in each case, so the result tells which was used. In
  // the second, the draft is an empty list that would succeed while the index holds size -1, so
  // the error proves the index was read again. In the last two, the draft holds the marker error
  // and the index is good, so success proves the draft was dropped.
  const Case cases[] = {
      {"same file, same text", good, {index, good, drafted}, drafted.message},
      {"index changed since the draft", bad, {index, good, std::vector<net::BatchFile>{}}, "Invalid asset size."},
      {"index repaired since the draft", good, {index, bad, drafted}, ""},
      {"another index file", good, {index.parent_path() / "30.json", good, drafted}, ""},
  };
  const auto served = runtime.request_count();
  for (const auto& c : cases) {
    test::write_file(index, c.now);
    // The promise is filled before the step starts, so the future is ready at once. A future gives
    // its value a single time, so each case needs its own.
    std::promise<std::optional<AssetListDraft>> made;
    made.set_value(c.draft);
    auto draft = made.get_future();
    auto prepared = prepare_native_assets(release(), default_profile(), settings, {}, &draft);
    EXPECT_EQ(prepared.ok() ? std::string() : prepared.error().message, c.expected) << c.what;
  }
  EXPECT_EQ(runtime.request_count(), served);

  // Drafted from the files themselves, the list is the one the index gives.
  test::write_file(index, good);
  auto draft = draft_asset_list(release(), "1.21.11");
  ASSERT_TRUE(draft && draft->files.ok());
  EXPECT_EQ(draft->index, index);
  EXPECT_EQ(draft->files->size(), assets.size());
  EXPECT_EQ(draft_asset_list(release(), "1.20.1"), std::nullopt);
}

TEST_F(ClientBuildTest, KindsNotOfferedAreRefusedBeforeAnyRequest) {
  Profile profile = default_profile();
  profile.version = "1.20.1";
  EXPECT_EQ(prepare(profile).error().message, "This client build is not published yet.");
  EXPECT_EQ(requests(), 0u);
}

TEST_F(ClientBuildTest, PackagesFoundIntactBeforeAnInstallAreCheckedAgainAfterIt) {
  // A "common" package that also carries a file of the "native" package, with other content:
  // installing "common" damages "native", which was intact when the step began.
  const std::string guard = test::read_file(test::guard_jar());
  distribution.packages["common"] = test::make_package({
      {"fabric/velmora-mod.jar", "mod bytes"},
      {"loader-instance-guard.jar", guard},
      {"native-1.21.11/instance-guard.jar", guard},
      {"native-1.21.11/client.jar", "not the client"},
  });
  // The new contents change the package's digest, so both the list the launcher checks against and
  // the served archive have to be replaced before the first run.
  set_distribution_packages(distribution.groups());
  velmora.serve(distribution.packages.at("common"));
  ASSERT_TRUE(prepare().ok());
  const Package& native = distribution.packages.at("native").package;
  ASSERT_TRUE(package_installed(release(), native));

  // bytes becomes bytez, the same length, so only the contents reveal the change. common is
  // unpacked again from its stored archive and overwrites native's client.jar with "not the
  // client". native was intact when the step began, but that finding no longer holds; it is
  // checked again in its turn and installed again, without a download.
  test::write_file(release() / "fabric" / "velmora-mod.jar", "mod bytez");
  events.clear();
  ASSERT_TRUE(prepare().ok());
  EXPECT_EQ(messages(), (std::vector<std::string>{"Checking java21", "Checking common", "Installing common",
                                                  "Checking native", "Installing native",
                                                  "Preparing Minecraft runtime files", "Minecraft runtime files verified"}));
  EXPECT_TRUE(package_installed(release(), native));
}

}  // namespace
}  // namespace velmora
