// Installing the launcher's package archives and preparing Java package folders.

#include "runtime/package_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "instances/log_text.h"
#include "platform/file_lock.h"
#include "runtime/client_build.h"
#include "support/runtime_fakes.h"
#include "support/temp_dir.h"
#include "support/velmora_packages.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::make_package;
using test::read_file;
using test::write_file;
using test::ZipFile;

// Fixes both the Java version chosen for a game version and the packages that follow from it.
TEST(RequiredJavaMajor, FollowsTheVersionRules) {
  // The limits lie between 1.20.4 (17) and 1.20.5 (21), and between 25.1 (8) and 26.3 (25). An
  // unreadable second part gives 8, as in "1.21-pre1", while an unreadable third part counts like
  // a missing one, so "1.20.5-rc1" gives 17 like "1.20". A plus sign is accepted and a minus sign
  // is not.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"1.21.11", 21}, {"1.21", 21},   {"1.20.5", 21},     {"1.20.6", 21},     {"1.20.4", 17}, {"1.20", 17},
      {"1.18.2", 17},  {"1.17.1", 16}, {"1.16.5", 8},      {"1.7.10", 8},      {"26.3", 25},   {"25.1", 8},
      {"1", 8},        {"", 8},        {"25w14a", 8},      {"1.21-pre1", 8},   {"1.20.5-rc1", 17},
      {"2.20.5", 21},  {"+1.+21", 21}, {"1.-20.5", 8}};
  for (const auto& [version, major] : cases) EXPECT_EQ(required_java_major(version), major) << version;
  // The order is part of the result: Java first, then common, then native. 1.16.5 needs Java 8 and
  // gets no Java package in its list.
  EXPECT_EQ(package_list("1.21.11", "native"), (std::vector<std::string>{"java21", "common", "native"}));
  EXPECT_EQ(package_list("26.3", "fabric"), (std::vector<std::string>{"java25", "common"}));
  EXPECT_EQ(package_list("1.16.5", "forge"), (std::vector<std::string>{"common"}));
}

class PackageFilesTest : public ::testing::Test {
 protected:
  // Just a path: a test that installs into it creates the folder itself.
  fs::path root() const { return dir / "release"; }
  // Stores the archive under the digest its package declares, outside the release folder, so that
  // walking the release finds installed files only.
  fs::path archive_of(const test::GeneratedPackage& generated) {
    const fs::path path = dir / "packages" / generated.package.sha256;
    write_file(path, generated.archive);
    return path;
  }
  test::TempDir dir;
  // A large file, a program with execute bits and a two-byte text. Several tests damage
  // runtime.json with another two-byte text, so that its size still fits and only the digest can
  // tell.
  test::GeneratedPackage sample = make_package({
      {"build/client.jar", std::string(300000, 'c'), 0100644, false},
      {"build/java/bin/java.exe", "#!/bin/sh\n", 0100755},
      {"build/runtime.json", "{}"},
  });
};

TEST_F(PackageFilesTest, InstallsVerifiesAndRepairsWithoutRewritingIntactFiles) {
  fs::create_directories(root());
  const auto archive = archive_of(sample);
  // An empty folder is answered with false, not with an error.
  EXPECT_FALSE(package_installed(root(), sample.package));
  ASSERT_TRUE(install_runtime_package(root(), archive, sample.package).ok());
  EXPECT_TRUE(package_installed(root(), sample.package));
  EXPECT_EQ(read_file(root() / "build/client.jar"), std::string(300000, 'c'));
  struct stat info {};
  ASSERT_EQ(::stat((root() / "build/java/bin/java.exe").c_str(), &info), 0);
  // 0100 is the execute bit of the owner. It comes from the mode 0100755 in the archive and must
  // survive the installation.
  EXPECT_NE(info.st_mode & 0100, 0u);

  // The time is taken before the repair. If it is unchanged afterwards, the intact jar was
  // recognised and not written again.
  const auto kept = fs::last_write_time(root() / "build/client.jar");
  write_file(root() / "build/runtime.json", "{\"x\":1}");  // same size class, other content
  ASSERT_TRUE(install_runtime_package(root(), archive, sample.package).ok());
  EXPECT_EQ(read_file(root() / "build/runtime.json"), "{}");
  EXPECT_EQ(fs::last_write_time(root() / "build/client.jar"), kept);
  // Temporary files must be gone after a repair as well as after a first installation.
  for (const auto& entry : fs::recursive_directory_iterator(root()))
    EXPECT_NE(entry.path().extension(), ".install-part") << entry.path();
}

TEST_F(PackageFilesTest, RefusesArchivesThatDoNotMatchTheirFileList) {
  fs::create_directories(root());
  // Swaps the file list after the archive was built. The package keeps the digest of its real
  // archive, so the checksum of the whole passes and the checks of the single entries are reached.
  auto with = [](std::vector<ZipFile> files, std::vector<File> list) {
    auto generated = make_package(files);
    generated.package.files = std::move(list);
    return generated;
  };
  const File a{"a.txt", 1, test::sha256_hex("a")};
  const File b{"b.txt", 1, test::sha256_hex("b")};
  // Each case passes the checks before the one it aims at. Three entries against two listed files
  // fail by count, even though the third is a folder. Two entries with one unlisted name fail by
  // name. The mode 0120777 marks a symbolic link. "aa" has two bytes where one is listed, while
  // "z" has the right size and the wrong digest. "../a.txt" is listed consistently and is still
  // refused for its path.
  const std::pair<test::GeneratedPackage, std::string> cases[] = {
      {with({{"a.txt", "a"}, {"b.txt", "b"}, {"c/", ""}}, {a, b}), "Runtime package file list mismatch."},
      {with({{"a.txt", "a"}, {"x.txt", "b"}}, {a, b}), "Unexpected runtime package file."},
      {with({{"a.txt", "a"}, {"a.txt", "a"}}, {a, b}), "Invalid runtime package entry."},
      {with({{"a.txt", "a", 0120777}}, {a}), "Invalid runtime package entry."},
      {with({{"a.txt", "aa"}}, {a}), "Invalid runtime package entry."},
      {with({{"a.txt", "z"}}, {a}), "Runtime file checksum mismatch."},
      {with({{"../a.txt", "a"}}, {File{"../a.txt", 1, a.sha256}}), "Invalid runtime file path."},
  };
  for (const auto& [generated, text] : cases) {
    // Clears the folder, so that files of an earlier case cannot influence the next one.
    fs::remove_all(root());
    fs::create_directories(root());
    auto installed = install_runtime_package(root(), archive_of(generated), generated.package);
    ASSERT_FALSE(installed.ok()) << text;
    EXPECT_EQ(installed.error().message, text);
    // The temporary name replaces the extension, so a.txt would leave a.install-part behind.
    EXPECT_FALSE(fs::exists(root() / "a.install-part"));
  }

  auto tampered = sample;
  // Changes the declared digest and keeps the genuine archive, so the refusal must come from the
  // checksum of the archive as a whole.
  tampered.package.sha256 = std::string(64, '0');
  auto refused = install_runtime_package(root(), archive_of(sample), tampered.package);
  EXPECT_EQ(refused.error().message, "Runtime package checksum mismatch.");
}

TEST_F(PackageFilesTest, NeverWritesThroughAFolderLinkLeavingTheRoot) {
  fs::create_directories(root());
  fs::create_directories(dir / "elsewhere");
  // The link leads to an existing folder, so writing through it would succeed if the path were not
  // checked.
  fs::create_directory_symlink(dir / "elsewhere", root() / "build");
  auto installed = install_runtime_package(root(), archive_of(sample), sample.package);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().message, "Runtime path leaves its cache.");
  // The refusal must come before the first write, not after some of the files.
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(PackageFilesTest, FileMatchesAnswersFalseForEveryProblem) {
  write_file(dir / "f", "abc");
  const auto digest = test::sha256_hex("abc");
  EXPECT_TRUE(file_matches(dir / "f", 3, digest));
  std::string upper = digest;
  // The digest of "abc" contains letters, so the text in capitals really differs. The comparison
  // is case-sensitive, and a caller holding capitals has to convert them first.
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_FALSE(file_matches(dir / "f", 3, upper));
  EXPECT_FALSE(file_matches(dir / "f", 4, digest));
  EXPECT_FALSE(file_matches(dir / "missing", 3, digest));
  // A folder in place of the file is answered with false, like a missing file.
  EXPECT_FALSE(file_matches(dir.path(), 3, digest));
}

TEST_F(PackageFilesTest, JavaPackageFolderIsCopiedOnceAndGuardedByItsLock) {
  // The release lies one level below runtimes because the shared Java folder is created beside it,
  // in runtimes/java-packages.
  const fs::path release = dir / "runtimes" / "release-x";
  fs::create_directories(release);
  ASSERT_TRUE(install_runtime_package(release, archive_of(sample), sample.package).ok());
  auto folder = java_package_folder(release, sample.package.files);
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder->parent_path(), dir / "runtimes" / "java-packages");
  auto reversed = sample.package.files;
  std::reverse(reversed.begin(), reversed.end());
  // The folder is derived from the set of files and not from their order, so the same list in
  // another order leads to the same copy.
  EXPECT_EQ(java_package_folder(release, reversed).value(), *folder);

  ASSERT_TRUE(prepare_java_package(release, sample.package).ok());
  EXPECT_TRUE(package_installed(*folder, sample.package));
  // The second preparation must leave the copy's time alone, which shows that intact copies are
  // checked and not copied again.
  const auto kept = fs::last_write_time(*folder / "build/client.jar");
  ASSERT_TRUE(prepare_java_package(release, sample.package).ok());
  EXPECT_EQ(fs::last_write_time(*folder / "build/client.jar"), kept);

  {
    // Holds the lock until the end of the block. A second holder in the same process is refused
    // too, and the preparation answers at once instead of waiting.
    auto other = platform::try_lock_file(*folder / ".prepare.lock");
    ASSERT_TRUE(other.ok() && other->has_value());
    EXPECT_EQ(prepare_java_package(release, sample.package).error().message,
              "Another launcher is preparing Java. Try again shortly.");
  }
  fs::remove(*folder / ".prepare.lock");
  // A folder in place of the lock file makes opening it fail. This must be reported as the
  // system's error, not as another launcher at work.
  fs::create_directory(*folder / ".prepare.lock");
  EXPECT_EQ(prepare_java_package(release, sample.package).error().message, io_error_text(EISDIR));
  // Without this the last check would stop at the lock and not reach the source files.
  fs::remove(*folder / ".prepare.lock");

  // The missing copy has to be made again from the release, whose file is now damaged at the same
  // size. The source is checked by digest before it may serve as a copy.
  fs::remove(*folder / "build/runtime.json");
  write_file(release / "build/runtime.json", "{!");
  EXPECT_EQ(prepare_java_package(release, sample.package).error().message, "Java source integrity check failed.");
}

TEST_F(PackageFilesTest, PackagesCheckedTogetherEachGetTheirOwnAnswer) {
  fs::create_directories(root());
  const auto a = make_package({{"a/big.bin", test::generated_body(400000, 1)}, {"a/small.txt", "a"}});
  const auto b = make_package(
      {{"b/one.txt", "one"}, {"b/two.txt", "two"}, {"b/three.bin", test::generated_body(90000, 2)}});
  // A package without files has nothing that could be damaged and counts as installed.
  const Package empty;
  // Has the intact files of b plus one path outside the root, so its answer is false whatever is
  // on disk.
  Package escaping = b.package;
  escaping.files.push_back(File{"../outside.txt", 1, test::sha256_hex("x")});
  // The answers come back in this order. The list holds pointers, so the packages must outlive the
  // calls.
  const std::vector<const Package*> packages = {&a.package, &b.package, &empty, &escaping};

  struct Case {
    const char* what;
    std::function<void()> damage;
    std::vector<bool> answers;
  };
  // The third answer stays true and the fourth false throughout, while the first two follow the
  // damage. Files changed at the same size need the digest to be noticed; "short" is found by its
  // size already.
  const std::vector<Case> cases = {
      {"all intact", [] {}, {true, true, true, false}},
      {"largest file changed, same size",
       [&] { write_file(root() / "a/big.bin", test::generated_body(400000, 3)); },
       {false, true, true, false}},
      {"small file missing", [&] { fs::remove(root() / "b/two.txt"); }, {true, false, true, false}},
      {"one file of each damaged",
       [&] {
         write_file(root() / "a/small.txt", "b");
         write_file(root() / "b/three.bin", "short");
       },
       {false, false, true, false}},
  };
  for (const auto& c : cases) {
    // Installing again repairs the damage of the previous case, so each case starts from intact
    // files.
    ASSERT_TRUE(install_runtime_package(root(), archive_of(a), a.package).ok());
    ASSERT_TRUE(install_runtime_package(root(), archive_of(b), b.package).ok());
    c.damage();
    // Neither the number of threads nor checking the packages together may change an answer, so
    // each package is also asked for alone.
    for (unsigned threads : {1u, 4u}) {
      EXPECT_EQ(packages_installed(root(), packages, threads), c.answers) << c.what << ", " << threads << " threads";
      for (std::size_t i = 0; i < packages.size(); ++i)
        EXPECT_EQ(package_installed(root(), *packages[i], threads), c.answers[i]) << c.what << ", package " << i;
    }
  }
  // No packages give an empty list, even with several threads.
  EXPECT_TRUE(packages_installed(root(), {}, 4).empty());
}

// The copies of a Java folder hashed in someone else's pass: their answers are taken as found, a
// copy the pass never reached (it stopped once every package was found damaged) is hashed by
// finish itself, and the folder stays locked while the object lives.
TEST_F(PackageFilesTest, JavaCopiesAnsweredInASharedPassAreFinishedLikeAlone) {
  const fs::path release = dir / "runtimes" / "release-x";
  fs::create_directories(release);
  ASSERT_TRUE(install_runtime_package(release, archive_of(sample), sample.package).ok());
  ASSERT_TRUE(prepare_java_package(release, sample.package).ok());
  const fs::path folder = java_package_folder(release, sample.package.files).value();
  // Its only file is missing from the root, so a pass over this package ends with it being found
  // damaged.
  const auto broken = make_package({{"other/big.bin", test::generated_body(500000, 4)}});  // never installed

  // The first round hashes the copies in the shared pass, the second makes the pass stop before it
  // reaches them. Both must end with the same repaired folder.
  for (const bool stopped : {false, true}) {
    write_file(folder / "build/runtime.json", "{]");
    const auto kept = fs::last_write_time(folder / "build/client.jar");
    auto copies = JavaPackageCopies::open(release, sample.package);
    ASSERT_TRUE(copies.ok()) << copies.error().message;
    // There is one check for each file. The pass writes its answer through a pointer, so the
    // result can be read here before finish uses it.
    const auto checks = (*copies)->checks();
    ASSERT_EQ(checks.size(), sample.package.files.size());
    // Without packages the pass has just the copies to hash. With the broken one, and a single
    // thread, it stops early and leaves the copies unchecked.
    std::vector<const Package*> packages;
    if (stopped) packages.push_back(&broken.package);
    (void)packages_installed(root(), packages, 1, checks);
    for (const auto& check : checks) {
      const char expected = stopped ? kFileUnchecked : check.path.filename() == "runtime.json" ? kFileDamaged : kFileIntact;
      EXPECT_EQ(*check.answer, expected) << check.path << (stopped ? ", stopped" : "");
    }
    EXPECT_EQ(prepare_java_package(release, sample.package).error().message,
              "Another launcher is preparing Java. Try again shortly.");
    // Repairs runtime.json from the release in both rounds. The unchanged time of client.jar shows
    // that finish did not copy the intact file again, even when it had to hash it itself.
    ASSERT_TRUE((*copies)->finish().ok());
    EXPECT_EQ(read_file(folder / "build/runtime.json"), "{}");
    EXPECT_EQ(fs::last_write_time(folder / "build/client.jar"), kept);
  }

  // A copy found damaged whose source is damaged too is refused with the source's text.
  write_file(folder / "build/runtime.json", "{]");
  write_file(release / "build/runtime.json", "[}");
  auto copies = JavaPackageCopies::open(release, sample.package);
  ASSERT_TRUE(copies.ok());
  (void)packages_installed(release, {}, 2, (*copies)->checks());
  EXPECT_EQ((*copies)->finish().error().message, "Java source integrity check failed.");
}

// Only links are resolved on the way to a copy; one that leads out of the Java folder is refused
// whether it is the copy itself or a folder above it, and one that stays inside is followed.
TEST_F(PackageFilesTest, JavaCopiesBehindLinksLeavingTheirFolderAreRefused) {
  const fs::path release = dir / "runtimes" / "release-x";
  fs::create_directories(release);
  ASSERT_TRUE(install_runtime_package(release, archive_of(sample), sample.package).ok());
  // Computes the path without preparing the folder, so each case can plant its own links first.
  const fs::path folder = java_package_folder(release, sample.package.files).value();
  fs::create_directories(dir / "outside");
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* error;  // nullptr: prepared
  };
  // The targets exist in each case, so a write through the link would succeed unnoticed without
  // the check. The third case needs outside/bin because the package contains
  // build/java/bin/java.exe. In the last case build leads to real, so the copy of
  // build/runtime.json must appear as real/runtime.json.
  const std::vector<Case> cases = {
      {"the copy is a link out",
       [&] {
         fs::create_directories(folder / "build");
         write_file(dir / "outside" / "kept.json", "keep");
         fs::create_symlink(dir / "outside" / "kept.json", folder / "build/runtime.json");
       },
       "Java path leaves its cache."},
      {"its folder is a link out",
       [&] {
         fs::create_directories(folder);
         fs::create_directory_symlink(dir / "outside", folder / "build");
       },
       "Java path leaves its cache."},
      {"a folder further down is a link out",
       [&] {
         fs::create_directories(folder / "build");
         fs::create_directories(dir / "outside" / "bin");
         fs::create_directory_symlink(dir / "outside", folder / "build/java");
       },
       "Java path leaves its cache."},
      {"its folder is a link inside",
       [&] {
         fs::create_directories(folder / "real");
         fs::create_directory_symlink(folder / "real", folder / "build");
       },
       nullptr},
  };
  for (const auto& c : cases) {
    // remove_all deletes a link itself and not what it leads to, so the outside folder is cleared
    // separately.
    fs::remove_all(folder);
    fs::remove_all(dir / "outside");
    fs::create_directories(dir / "outside");
    c.plant();
    auto prepared = prepare_java_package(release, sample.package, 2);
    if (c.error) {
      ASSERT_FALSE(prepared.ok()) << c.what;
      EXPECT_EQ(prepared.error().message, c.error) << c.what;
    } else {
      ASSERT_TRUE(prepared.ok()) << c.what << ": " << prepared.error().message;
      EXPECT_EQ(read_file(folder / "real/runtime.json"), "{}");
    }
    for (const auto& entry : fs::recursive_directory_iterator(dir / "outside")) {
      // Folders are allowed outside, but kept.json must be the only regular file, so a copy
      // written through a link fails here. Reading it also shows that its content was not
      // replaced.
      EXPECT_EQ(entry.is_regular_file(), entry.path().filename() == "kept.json") << c.what << ": " << entry.path();
      if (entry.is_regular_file()) {
        EXPECT_EQ(read_file(entry.path()), "keep") << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace velmora
