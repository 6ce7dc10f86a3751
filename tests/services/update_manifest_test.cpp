// Channels, addresses, the path rule, manifest reading and judging, and the version comparison.

#include <gtest/gtest.h>

#include <string>

#include "services/update_manifest.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using test::TempDir;
using test::write_file;

// Sixty-four hex digits, the length of a SHA-256 in text, so this passes the digest check. The bad
// digest further down keeps the length and spoils one character.
const std::string kDigest(64, 'a');

// The default of 10 bytes makes totals easy to read: two default files add up to 20, three to 30.
// The empty role is what a manifest entry without a role reads as.
Download file(std::string path, std::uint64_t size = 10, std::string role = "") {
  // The initialiser is positional: path, role, address, size, digest. The first three are all
  // strings, so swapping two of them would still compile.
  return Download{std::move(path), std::move(role), "https://cdn.example/f", size, kDigest};
}

// The defaults describe an update that passes validation on the stable channel, so a case spells
// out just the part it changes. The trailing 0 is the build number.
UpdateManifest manifest_with(std::vector<Download> files, std::string version = "1.0.2",
                             std::string channel = "stable") {
  return UpdateManifest{std::move(version), std::move(channel), "linux-x86_64", std::move(files), 0};
}

// The two files validation insists on, both at the top of the launcher folder. Cases that expect
// some other answer start from this pair, so that a missing file is not what refuses them.
std::vector<Download> launcher_files() {
  return {file("velmora-launcher"), file("velmora-launcher-window.so")};
}

TEST(UpdatePath, SafeAndUnsafePaths) {
  // Near misses of the refused forms: COM0 and COM10 lie just outside the reserved device names
  // COM1 to COM9, a leading dot is fine where a trailing one is not, and 239 bytes is the longest
  // path accepted here.
  for (const std::string& path : std::vector<std::string>{"a/b.dll", "ü.txt", ".hidden", "COM10", "COM0", "lib/x.so", std::string(239, 'a')}) {
    EXPECT_TRUE(is_safe_update_path(path)) << path;
  }
  // The rule looks at each part between slashes: no empty part, no "." or "..", no trailing dot or
  // space, no device name in either case or with an extension. The bytes C2 85 are a control
  // character in UTF-8, and the literal is split after them because "\x85b" would be read as one
  // longer escape.
  for (const std::string& path : std::vector<std::string>{"", "/a", "a/", "a//b", "../a", "./a", "a/.", "a./b", "a /b", "C:x", "CON", "con.txt",
                           "lpt9.log", "a\\b", "a/../../x", "/etc/x", "x\x01y", "a|b", "a\xC2\x85" "b",
                           std::string(240, 'a')}) {
    EXPECT_FALSE(is_safe_update_path(path)) << path;
  }
}

TEST(UpdateUrl, AddressRule) {
  struct Case {
    std::string address;
    // One string holds either outcome, so a single comparison checks success and failure alike.
    std::string answer;  // the URL, or the error text
  };
  const std::string https_text = "Updates require HTTPS URLs without embedded credentials.";
  // An accepted address keeps its port, path and query, but the host updates.velmora.eu comes back
  // as api.velmora.eu. Text that does not parse as an absolute URL gets a different message from a
  // URL that breaks the HTTPS rule; a fragment counts as breaking that rule.
  const Case cases[] = {
      {"https://cdn.example:8443/a?b=c", "https://cdn.example:8443/a?b=c"},
      {"https://updates.velmora.eu/launcher/x.json?k=1", "https://api.velmora.eu/launcher/x.json?k=1"},
      {"http://cdn.example/a", https_text},
      {"https://user@cdn.example/a", https_text},
      {"https://user:pw@cdn.example/a", https_text},
      {"https://:pw@cdn.example/a", https_text},
      {"https://cdn.example/a#top", https_text},
      {"not a url", "Invalid update URL."},
      {"/relative/path", "Invalid update URL."},
  };
  for (const auto& c : cases) {
    auto url = check_update_url(c.address);
    EXPECT_EQ(url ? *url : url.error().message, c.answer) << c.address;
  }
}

TEST(UpdateSettings, ChannelAddresses) {
  TempDir dir;
  // The folder is handed over as a Result, so a failed lookup can be passed straight in; the last
  // check before the directory case does that and gets a fixed text rather than the original
  // error.
  auto folder = Result<std::filesystem::path>(dir.path());
  auto stable = read_update_settings(folder, "stable");
  // Two layers: the Result says whether the settings could be read, the optional inside says
  // whether the channel has an address. Both must hold before the double dereference.
  ASSERT_TRUE(stable && *stable);
  EXPECT_EQ(**stable, "https://api.velmora.eu/launcher/updates/stable.json");
  // Without a settings file just the built-in channels are known. The same name is accepted below
  // once a file defines it.
  EXPECT_EQ(read_update_settings(folder, "beta").error().message, "Unknown update channel.");
  EXPECT_EQ(read_update_settings(error_from_message("x"), "stable").error().message, "Launcher folder is unavailable.");

  // A folder of that name is no settings file.
  std::filesystem::create_directory(dir / "launcher-update.json");
  EXPECT_TRUE(read_update_settings(folder, "preview").value());
  // The directory has to go, or the cases below could not write a file under the same name.
  std::filesystem::remove(dir / "launcher-update.json");

  struct Case {
    std::string file;
    std::string channel;
    std::string answer;  // the address, "none", or the error text
  };
  // A settings file replaces the built-in addresses instead of adding to them: with an empty
  // channel list even stable has none. The whole list is checked, so a number under "a" fails a
  // request for stable, while an unrelated key beside "channels" is ignored.
  const Case cases[] = {
      {R"({"channels":{}})", "stable", "none"},
      {R"({"channels":{"beta":"http://x.example/b.json"}})", "beta",
       "Updates require HTTPS URLs without embedded credentials."},
      {R"({"channels":{"beta":"https://x.example/b.json"},"other":1})", "beta", "https://x.example/b.json"},
      {R"({"channels":{"beta":"https://x.example/b.json"}})", "stable", "none"},
      {R"({"channels":{},"channels":{}})", "stable", "Invalid update settings."},
      {R"({"channels":{"a":1}})", "stable", "Invalid update settings."},
      {R"({"channels":{}} x)", "stable", "Invalid update settings."},
      {R"({})", "stable", "Invalid update settings."},
      {R"([])", "stable", "Invalid update settings."},
  };
  for (const auto& c : cases) {
    write_file(dir / "launcher-update.json", c.file);
    auto address = read_update_settings(folder, c.channel);
    std::string answer = !address ? address.error().message : *address ? **address : "none";
    EXPECT_EQ(answer, c.answer) << c.file;
  }
}

TEST(UpdateManifestReading, StrictDocument) {
  // The entry has no role, which must read as an empty string and not as an error. Each bad
  // document below is this text with one change.
  const std::string good =
      R"({"version":"1.0.2","channel":"stable","platform":"linux-x86_64","files":[{"path":"a","url":"https://x/a",)"
      R"("size":1,"sha256":")" + kDigest + R"("}],"build":7})";
  auto manifest = read_update_manifest(good);
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->build, 7u);
  EXPECT_EQ(manifest->files.at(0).role, "");
  // Changes the first occurrence in a fresh copy. The searched text must occur in the document, as
  // a failed find would make std::string::replace throw.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Nothing is converted or guessed: 1.0 is no integer size, null is no build number, a repeated
  // key is an error, and so is text after the document. The last case puts a file written as an
  // array of values in front of the valid one.
  for (const std::string& bad :
       {replace("\"size\":1", "\"size\":1.0"), replace("\"size\":1", "\"size\":-1"),
        replace("\"build\":7", "\"build\":7,\"build\":8"), good + " {}", replace("\"version\":\"1.0.2\",", ""),
        replace("\"channel\":\"stable\"", "\"channel\":5"), replace("\"build\":7", "\"build\":null"),
        replace("{\"path\"", "[\"a\",\"\",\"https://x/a\",1,\"" + kDigest + "\"],{\"path\"")}) {
    EXPECT_FALSE(read_update_manifest(bad)) << bad;
  }
}

TEST(UpdateManifestRules, LauncherRole) {
  // The file marked as the launcher may have any name in the manifest; assigning the role renames
  // it to the installed executable's name. This must come before validation, which looks for the
  // launcher by path.
  auto manifest = manifest_with({file("anything", 10, "launcher"), file("velmora-launcher-window.so")});
  ASSERT_TRUE(assign_launcher_file_role(manifest, "velmora-launcher"));
  EXPECT_EQ(manifest.files[0].path, "velmora-launcher");
  EXPECT_EQ(validate_update_manifest(manifest, "stable", "velmora-launcher").value(), 20u);

  auto twice = manifest_with({file("a", 1, "launcher"), file("b", 1, "launcher")});
  EXPECT_EQ(assign_launcher_file_role(twice, "velmora-launcher").error().message, "Duplicate launcher update.");
  // Roles are compared with their case, unlike paths.
  auto unknown = manifest_with({file("a", 1, "Launcher")});
  EXPECT_EQ(assign_launcher_file_role(unknown, "velmora-launcher").error().message, "Unsupported update file role.");
  // An empty file list shows that the launcher's name is checked even when there is nothing to
  // rename. "a/b" is a usable path but not a plain filename.
  auto any = manifest_with({});
  EXPECT_EQ(assign_launcher_file_role(any, "a/b").error().message, "Invalid launcher filename.");
  EXPECT_EQ(assign_launcher_file_role(any, "CON").error().message, "Invalid launcher filename.");
}

TEST(UpdateManifestRules, ValidationAnswers) {
  struct Case {
    const char* what;
    UpdateManifest manifest;
    std::string channel;
    // The total size in bytes as decimal text, or the error text.
    std::string answer;
  };
  // Adds files to the valid pair, so an accepted extra of 10 bytes gives "30".
  auto with_extra = [](std::vector<Download> extra) {
    auto files = launcher_files();
    files.insert(files.end(), extra.begin(), extra.end());
    return files;
  };
  // 2^31 bytes, the largest size accepted for one file.
  auto big = [](std::string path) { return file(std::move(path), 2'147'483'648ULL); };
  auto other_platform = manifest_with(launcher_files());
  other_platform.platform = "windows-x86_64";
  auto bad_digest = launcher_files();
  bad_digest[0].sha256 = std::string(63, 'a') + "g";
  auto bad_url = launcher_files();
  bad_url[1].url = "https://u@x/a";
  std::vector<Download> too_many = launcher_files();
  // With the launcher pair this makes 10,001 distinct files of 10 bytes, about 100 kB together, so
  // it is the count that refuses them and not the total size.
  for (int i = 0; i < 9'999; ++i) too_many.push_back(file("f" + std::to_string(i)));
  // Many different faults share this text, so a failing case is told apart by its label.
  const std::string invalid = "Invalid update file.";
  const std::string wrong = "Update is for a different channel or platform.";
  // Names are compared without case. Reserved names count at the top of the folder, which is why
  // the settings file's name passes inside config/. A .partial or .velm-new name is refused when
  // the file it would belong to is also listed, in either order; alone it passes.
  const Case cases[] = {
      {"plain", manifest_with(launcher_files()), "stable", "20"},
      {"case-insensitive launcher name", manifest_with({file("Velmora-Launcher"), file("velmora-launcher-window.so")}),
       "stable", "20"},
      {"other channel", manifest_with(launcher_files(), "1.0.2", "preview"), "stable", wrong},
      {"other platform", other_platform, "stable", wrong},
      {"v prefix", manifest_with(launcher_files(), "v1.2.0"), "stable", wrong},
      {"two parts", manifest_with(launcher_files(), "1.2"), "stable", wrong},
      {"leading zero", manifest_with(launcher_files(), "01.2.0"), "stable", wrong},
      {"build metadata", manifest_with(launcher_files(), "1.2.0+7"), "stable", wrong},
      {"pre-release on stable", manifest_with(launcher_files(), "1.1.0-rc.1"), "stable",
       "Preview builds are not offered on the stable channel."},
      {"pre-release on preview", manifest_with(launcher_files(), "1.1.0-rc.1", "preview"), "preview", "20"},
      {"no files", manifest_with({}), "stable", "Invalid update file list."},
      {"10,001 files", manifest_with(too_many), "stable", "Invalid update file list."},
      {"same path by case", manifest_with(with_extra({file("Lib/A.dll"), file("lib/a.DLL")})), "stable", invalid},
      {"settings file", manifest_with(with_extra({file("LAUNCHER-UPDATE.JSON")})), "stable", invalid},
      {"settings file in a folder", manifest_with(with_extra({file("config/launcher-update.json")})), "stable", "30"},
      {"a marker", manifest_with(with_extra({file("install-pending.txt")})), "stable", invalid},
      {"the plan", manifest_with(with_extra({file("Install-Plan.json")})), "stable", invalid},
      // The installer is updated like any other file; its copy in the stage folder and the
      // installation's own files have names no update file can take.
      {"the installer", manifest_with(with_extra({file("velmora-update-installer")})), "stable", "30"},
      {"the installer's stage copy", manifest_with(with_extra({file("Install-Runner")})), "stable", invalid},
      {"the journal", manifest_with(with_extra({file("install-journal.json")})), "stable", invalid},
      {"the journal's staging file", manifest_with(with_extra({file("install-journal.tmp")})), "stable", invalid},
      {"the plan's staging file", manifest_with(with_extra({file("install-plan.tmp")})), "stable", invalid},
      {"the installation lock", manifest_with(with_extra({file("install.lock")})), "stable", invalid},
      {"a marker's staging file", manifest_with(with_extra({file("install-error.tmp")})), "stable", invalid},
      {"partial beside its file", manifest_with(with_extra({file("x"), file("x.partial")})), "stable", invalid},
      {"velm-new beside its file", manifest_with(with_extra({file("X.velm-new"), file("x")})), "stable", invalid},
      {"partial alone", manifest_with(with_extra({file("y.partial")})), "stable", "30"},
      {"unsafe path", manifest_with(with_extra({file("../x")})), "stable", invalid},
      {"bad digest", manifest_with(bad_digest), "stable", invalid},
      {"size 0", manifest_with(with_extra({file("z", 0)})), "stable", invalid},
      {"size 2^31 + 1", manifest_with(with_extra({file("z", 2'147'483'649ULL)})), "stable", invalid},
      {"size 2^31", manifest_with(with_extra({big("z")})), "stable", "2147483668"},
      {"bad url", manifest_with(bad_url), "stable", "Updates require HTTPS URLs without embedded credentials."},
      {"8 GiB + 20", manifest_with(with_extra({big("a"), big("b"), big("c"), big("d")})), "stable",
       "Update is too large."},
      {"no launcher", manifest_with({file("bin/velmora-launcher"), file("velmora-launcher-window.so")}), "stable",
       "Update does not contain this launcher executable."},
      {"no window part", manifest_with({file("velmora-launcher")}), "stable",
       "Update does not contain the window module velmora-launcher-window.so."},
      {"window part in a folder", manifest_with({file("velmora-launcher"), file("lib/velmora-launcher-window.so")}),
       "stable", "Update does not contain the window module velmora-launcher-window.so."},
  };
  for (const auto& c : cases) {
    auto total = validate_update_manifest(c.manifest, c.channel, "velmora-launcher");
    EXPECT_EQ(total ? std::to_string(*total) : total.error().message, c.answer) << c.what;
  }
  // Exactly 8 GiB passes: four files of 2^31 bytes, the launcher files among them.
  auto exact = manifest_with({big("velmora-launcher"), big("velmora-launcher-window.so"), big("c"), big("d")});
  // 4 x 2,147,483,648 = 8,589,934,592, which also needs a total wider than 32 bits.
  EXPECT_EQ(validate_update_manifest(exact, "stable", "velmora-launcher").value(), 8'589'934'592ULL);
  // One byte more is too large.
  exact.files.push_back(file("e", 1));
  EXPECT_EQ(validate_update_manifest(exact, "stable", "velmora-launcher").error().message, "Update is too large.");
}

TEST(UpdateVersion, Comparison) {
  struct Case {
    std::string offered;
    std::uint64_t build;
    std::string answer;
  };
  // The version decides first and the build number breaks a tie: against 1.0.1 build 2026102605,
  // version 1.0.2 wins with build 0, 1.0.1 needs a higher build, and 1.0.0 loses with any build
  // tried. A pre-release ranks below its own release, so 1.0.1-rc.1 is older, yet 1.1.0-rc.1 is
  // newer.
  const Case cases[] = {
      {"1.0.2", 0, "true"},          {"1.0.2", 1, "true"},       {"1.0.1", 2026102606, "true"},
      {"1.0.1", 2026102605, "false"}, {"1.0.1", 0, "false"},      {"1.0.0", 9999999999, "false"},
      {"1.0.1-rc.1", 9999999999, "false"}, {"1.1.0-rc.1", 0, "true"}, {"1.0", 0, "Invalid update version."},
  };
  for (const auto& c : cases) {
    auto newer = compare_update_version(c.offered, c.build, "1.0.1", 2026102605);
    EXPECT_EQ(newer ? (*newer ? "true" : "false") : newer.error().message, c.answer) << c.offered << " " << c.build;
  }
  // The offered version is valid here, so the error must name the installed one.
  EXPECT_EQ(compare_update_version("1.0.2", 0, "x", 0).error().message, "Invalid installed version.");
}

}  // namespace
}  // namespace velmora
