/*
 * Checks the three answers a look at a path can give: there, not there, or an error with its
 * reason. Real files and links in a scratch folder stand behind each case, and the link mode
 * decides whether a link itself or its target is asked about.
 */
#include "platform/presence.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using velmora::platform::is_there;
using velmora::platform::Links;
using velmora::platform::look_at;

namespace {

// The process id keeps test processes running side by side apart. Tests within one process share
// the name, so the folder must be removed before the next one starts.
struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("presence-" + std::to_string(::getpid()));
  Scratch() { fs::create_directories(dir); }
  ~Scratch() { fs::remove_all(dir); }
};

}  // namespace

TEST(Presence, TellsThereNotThereAndLinksApart) {
  Scratch s;
  std::ofstream(s.dir / "file") << "x";
  fs::create_symlink("file", s.dir / "link");
  fs::create_symlink("nowhere", s.dir / "dangling");
  struct Case {
    const char* name;
    Links links;
    bool there;
  } cases[] = {
      {"file", Links::not_followed, true},       {"file", Links::followed, true},
      {"link", Links::not_followed, true},       {"link", Links::followed, true},
      {"dangling", Links::not_followed, true},   {"dangling", Links::followed, false},
      {"missing", Links::not_followed, false},   {"file/below", Links::not_followed, false},
  };
  // "file/below" asks for something beneath a regular file, which counts as not there rather than
  // as an error.
  for (const auto& c : cases) {
    auto answer = is_there(s.dir / c.name, c.links);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message;
    EXPECT_EQ(*answer, c.there) << c.name;
  }
  auto link = look_at(s.dir / "link");
  // The outer check is for a failed look, the inner one for a missing path.
  ASSERT_TRUE(link && link->has_value());
  EXPECT_TRUE(S_ISLNK((*link)->st_mode));
}

TEST(Presence, AFailedLookIsAnErrorWithTheReason) {
  Scratch s;
  // A name longer than the system allows cannot be looked at: neither there nor not there.
  const fs::path too_long = s.dir / std::string(300, 'a');
  auto answer = is_there(too_long);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Unable to look at " + too_long.string() + ": File name too long.");
  // A loop of links followed is an error too, never "missing".
  fs::create_symlink("b", s.dir / "a");
  fs::create_symlink("a", s.dir / "b");
  // Following a leads to b and back to a, so the system gives up.
  auto loop = is_there(s.dir / "a", Links::followed);
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().message.find("Too many levels of symbolic links"), std::string::npos);
}
