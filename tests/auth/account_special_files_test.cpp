// Something other than a regular file at one of the account files' names: every text that results
// names the file and what is in its place, and the bridge's list answers it instead of no accounts.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "auth/account_bridge.h"
#include "auth/account_fixture.h"
#include "auth/auth.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using test::AccountFixture;
using test::kNowSecs;
using test::kUuidA;
using test::kUuidB;

enum class Kind { pipe, folder, link };

struct Placed {
  Kind kind;
  const char* what;  // the end of the text that names the file
};

const Placed kKinds[] = {
    {Kind::pipe, " is a named pipe, not a regular file."},
    {Kind::folder, " is a folder, not a file."},
    {Kind::link, " is a symbolic link; links are not followed."},
};

class AccountSpecialFiles : public ::testing::Test, public AccountFixture {
 protected:
  // Puts `kind` at `path`; a link points at a whole copy of what was there, so following it would work.
  void place(const std::filesystem::path& path, Kind kind) {
    const auto aside = dir / "aside" / path.filename();
    std::filesystem::create_directories(aside.parent_path());
    if (std::filesystem::exists(path)) std::filesystem::rename(path, aside);
    switch (kind) {
      case Kind::pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
      case Kind::folder: std::filesystem::create_directory(path); break;
      case Kind::link: std::filesystem::create_symlink(aside, path); break;
    }
  }
};

TEST_F(AccountSpecialFiles, EveryTextNamesTheFileAndTheListIsAnError) {
  struct Case {
    std::function<std::filesystem::path(const AccountFixture&)> file;
    const char* opening;  // the start of the store's load error; empty: the store opens fine
    const char* saving;   // the start of a save's error
  } cases[] = {
      {[](const AccountFixture& f) { return f.data / "accounts.json"; }, "Saved accounts could not be opened: ",
       "Saved accounts could not be opened: "},
      {[](const AccountFixture& f) { return f.data / "accounts.lock"; }, "Account storage could not be locked: ",
       "Account storage could not be locked: "},
      {[](const AccountFixture& f) { return f.data / "accounts.vault"; }, "Saved accounts could not be opened: ",
       "Saved accounts could not be opened: "},
      {[](const AccountFixture& f) { return f.key; }, "Saved accounts could not be unlocked by this user: the key file cannot be used: ",
       "Saved accounts could not be unlocked by this user: the key file cannot be used: "},
      {[](const AccountFixture& f) { return f.data / "accounts.tmp"; }, "", "Accounts could not be saved: "},
  };
  for (const auto& c : cases) {
    for (const auto& kind : kKinds) {
      std::filesystem::remove_all(dir / "data");
      std::filesystem::remove_all(dir / "keys");
      std::filesystem::remove_all(dir / "aside");
      ASSERT_TRUE(sign_in(*open(), Account{"Steve_01", kUuidA, false}, credential("tok", kNowSecs + 3600)).ok());
      const auto file = c.file(*this);
      place(file, kind.kind);
      const std::string named = file.string() + kind.what;
      const std::string label = named;

      auto auth = open();
      const auto load_error = (*auth->state.lock())->load_error;
      auto listed = account_bridge_entries(*auth);
      if (*c.opening) {
        EXPECT_EQ(load_error.value_or(""), c.opening + named) << label;
        ASSERT_FALSE(listed.ok()) << label << ": the list must not be empty";
        EXPECT_EQ(listed.error().message, c.opening + named) << label;
      } else {
        EXPECT_FALSE(load_error) << label << ": " << *load_error;
        ASSERT_TRUE(listed.ok()) << label;
        EXPECT_EQ(listed->size(), 1u) << label;
      }
      auto saved = sign_in(*auth, Account{"Alex", kUuidB, false}, credential("t2", kNowSecs + 3600));
      ASSERT_FALSE(saved.ok()) << label;
      EXPECT_EQ(saved.error().message, c.saving + named) << label;
      // Nothing was followed, emptied or replaced.
      EXPECT_EQ(std::filesystem::symlink_status(file).type(),
                kind.kind == Kind::pipe     ? std::filesystem::file_type::fifo
                : kind.kind == Kind::folder ? std::filesystem::file_type::directory
                                            : std::filesystem::file_type::symlink)
          << label;
    }
  }
}

}  // namespace
}  // namespace velmora
