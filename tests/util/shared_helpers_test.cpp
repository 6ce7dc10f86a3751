/*
 * Covers a name check, a version comparison, a sort of JSON values by name, and Guarded, a locked
 * value that refuses access after a holder has left by an exception. The first three run on fixed
 * tables or lists. The Guarded tests depend on scope, because an access object keeps the lock
 * until it is destroyed.
 */
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "util/guarded.h"
#include "util/json_sort.h"
#include "util/names.h"
#include "util/versions.h"

namespace velmora {
namespace {

TEST(SafeName, Table) {
  struct Case { std::string text; bool safe; };
  // The length limit is 64 bytes. The last case passes its length explicitly, because a plain
  // literal would end at the NUL and test just "a".
  const Case cases[] = {
      {"", false}, {"a", true}, {".", false}, {"..", false}, {"...", true}, {".hidden", true},
      {"-x", true}, {"1.21.11", true}, {"a_b", false}, {"a b", false}, {std::string(64, 'a'), true},
      {std::string(65, 'a'), false}, {"caf\xc3\xa9", false}, {"a/b", false}, {"a\\b", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_name(c.text), c.safe) << c.text;
}

TEST(VersionIsNewer, ComparesNumerically) {
  struct Case { const char* a; const char* b; bool newer; };
  // Parts compare as numbers, so 10 beats 9, and an extra ".0" makes a version newer. A part that
  // is no number, or exceeds 4294967295, makes the answer false on whichever side it stands.
  const Case cases[] = {
      {"1.21.10", "1.21.9", true},  {"1.21.9", "1.21.10", false}, {"1.21.0", "1.21", true},
      {"1.21", "1.21.0", false},    {"1.x", "1.0", false},        {"1.0", "1.x", false},
      {"1.21", "1.21", false},      {"+2", "1", true},            {"1.21-pre1", "1.0", false},
      {"1..2", "1.0.1", true},      {"4294967296", "1", false},   {"4294967295", "1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(version_is_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(SortObjectsByName, StableByteOrderWithNamelessFirst) {
  using json::Json;
  std::vector<Json> values = {Json{{"name", "b"}, {"n", 1}}, Json{{"n", 2}},        Json{{"name", "B"}},
                              Json{{"name", 5}},              Json{{"name", "b"}, {"n", 3}}, Json("text")};
  sort_objects_by_name(values);
  // A missing name, a name that is no string and a value that is no object rank alike and keep
  // their list order. "B" (0x42) then precedes "b" (0x62).
  std::vector<Json> expected = {Json{{"n", 2}},      Json{{"name", 5}}, Json("text"),
                                Json{{"name", "B"}}, Json{{"name", "b"}, {"n", 1}}, Json{{"name", "b"}, {"n", 3}}};
  EXPECT_EQ(values, expected);
}

TEST(Guarded, FailedHolderPoisonsTheState) {
  Guarded<int> value(1);
  {
    // This access ends normally with its scope, which frees the lock without poisoning, so the
    // next lock can read the 2.
    auto access = value.lock_or("Settings are busy.");
    ASSERT_TRUE(access.ok());
    **access = 2;
  }
  EXPECT_EQ(**value.lock(), 2);
  try {
    auto access = value.lock();
    **access = 3;
    // Unwinding destroys access while the exception is in flight, and that is what poisons the
    // value.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(value.poisoned());
  EXPECT_FALSE(value.lock().has_value());
  EXPECT_EQ(value.lock_or("Settings are busy.").error().message, "Settings are busy.");
  EXPECT_EQ(value.try_lock().first, Guarded<int>::TryState::poisoned);
}

TEST(Guarded, TryLockSeesAHolder) {
  Guarded<int> value;
  auto held = value.lock();
  // The thread is joined before held is reset, so the lock is certainly taken during its attempt.
  std::thread other([&] { EXPECT_EQ(value.try_lock().first, Guarded<int>::TryState::held); });
  other.join();
  held.reset();
  EXPECT_EQ(value.try_lock().first, Guarded<int>::TryState::acquired);
}

}  // namespace
}  // namespace velmora
