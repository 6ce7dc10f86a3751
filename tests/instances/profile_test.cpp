/*
 * Checks how profiles are read from and written to JSON, and which runtime names are known and
 * have a Modrinth loader. The reader tests send text through read() into profile_from_json, which
 * takes an object or a positional array, and compare error messages word for word. Writing has two
 * routes, serialize_profile for text in declared field order and profile_to_json for a JSON value,
 * whose result is also read back to show that nothing is lost. The tests share no state and can
 * run in any order.
 */
#include "core/profile.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/runtime_kind.h"

namespace velmora {
namespace {

using json::Json;

// Parsing happens before profile_from_json, so the Result carries only errors about the shape of
// the data. The texts given here must be well-formed JSON.
Result<Profile> read(const char* text) { return profile_from_json(Json::parse(text)); }

TEST(ProfileReader, ObjectForm) {
  // The keys come in another order, "color" is unknown and ignored, and the escaped surrogate pair
  // becomes the single character U+1F600. A missing runtime defaults to "native".
  auto p = read(R"({"color":"red","memory":4,"version":"1.20.4","name":"Ä \uD83D\uDE00","id":"a-1"})");
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(p->id, "a-1");
  EXPECT_EQ(p->name, "Ä \U0001F600");
  EXPECT_EQ(p->version, "1.20.4");
  EXPECT_EQ(p->memory, 4);
  EXPECT_EQ(p->runtime, "native");
  EXPECT_EQ(p->lastPlayed, std::nullopt);

  // The time needs 64 bits: 1700000000123 is far above the 32-bit limit of 4294967295.
  auto q = read(R"({"id":"a","name":"n","version":"v","memory":2,"runtime":"fabric","lastPlayed":1700000000123})");
  ASSERT_TRUE(q.ok()) << q.error().message;
  EXPECT_EQ(q->runtime, "fabric");
  EXPECT_EQ(q->lastPlayed, 1700000000123u);

  // A null lastPlayed means the same as a missing one. "Runtime" is skipped as an unknown key, so
  // the default stays.
  auto r = read(R"({"id":"a","name":"n","version":"v","memory":2,"lastPlayed":null,"Runtime":"forge"})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->lastPlayed, std::nullopt);
  EXPECT_EQ(r->runtime, "native");  // keys are case-sensitive
}

TEST(ProfileReader, ArrayForm) {
  // The elements stand for id, name, version, memory, runtime and lastPlayed, in this order; the
  // last two may be left out.
  auto four = read(R"(["a","n","v",3])");
  ASSERT_TRUE(four.ok()) << four.error().message;
  EXPECT_EQ(four->runtime, "native");
  EXPECT_EQ(four->lastPlayed, std::nullopt);

  auto six = read(R"(["a","n","v",3,"forge",42])");
  ASSERT_TRUE(six.ok()) << six.error().message;
  EXPECT_EQ(*six, (Profile{"a", "n", "v", 3, "forge", 42}));

  auto six_null = read(R"(["a","n","v",3,"forge",null])");
  ASSERT_TRUE(six_null.ok());
  EXPECT_EQ(six_null->lastPlayed, std::nullopt);
}

TEST(ProfileReader, Errors) {
  struct Case { const char* text; const char* error; };
  // Missing fields are reported in declared order, so {} names id. Memory must be an integer from
  // 0 to 255: 4.0 is refused although it is whole, and 300 is too large. Unlike lastPlayed,
  // runtime may be missing but not null. Arrays with fewer than four elements or more than six
  // fail with different messages.
  const Case cases[] = {
      {R"({"name":"n","version":"v","memory":2})", "missing field `id`"},
      {R"({"id":"a","version":"v","memory":2})", "missing field `name`"},
      {R"({"id":"a","name":"n","memory":2})", "missing field `version`"},
      {R"({"id":"a","name":"n","version":"v"})", "missing field `memory`"},
      {R"({})", "missing field `id`"},
      {R"({"id":"a","name":"n","version":"v","memory":4.0})", "invalid type: floating point `4.0`, expected u8"},
      {R"({"id":"a","name":"n","version":"v","memory":300})", "invalid value: integer `300`, expected u8"},
      {R"({"id":"a","name":"n","version":"v","memory":2,"lastPlayed":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":"a","name":"n","version":"v","memory":2,"lastPlayed":"5"})", "invalid type: string \"5\", expected u64"},
      {R"({"id":7,"name":"n","version":"v","memory":2})", "invalid type: integer `7`, expected a string"},
      {R"({"id":"a","name":"n","version":"v","memory":2,"runtime":null})", "invalid type: null, expected a string"},
      {R"([])", "invalid length 0, expected struct Profile with 6 elements"},
      {R"(["a","n","v"])", "invalid length 3, expected struct Profile with 6 elements"},
      {R"(["a","n","v",2,"native",1,true])", "invalid length 7, expected fewer elements in array"},
      {R"(["a","n",1,2])", "invalid type: integer `1`, expected a string"},
      {R"("default")", "invalid type: string \"default\", expected struct Profile"},
      {R"(null)", "invalid type: null, expected struct Profile"},
      {R"(5)", "invalid type: integer `5`, expected struct Profile"},
  };
  for (const auto& c : cases) {
    auto p = read(c.text);
    ASSERT_FALSE(p.ok()) << c.text;
    EXPECT_EQ(p.error().message, c.error) << c.text;
  }
}

TEST(ProfileWriter, DeclaredOrderAndOmittedLastPlayed) {
  Profile p{"a", "Say \"hi\" ä", "1.21", 4, "native", std::nullopt};
  // An unset lastPlayed leaves its key out instead of writing null. Quotes are escaped, while "ä"
  // is written as it is.
  EXPECT_EQ(serialize_profile(p, json::Layout::compact),
            R"({"id":"a","name":"Say \"hi\" ä","version":"1.21","memory":4,"runtime":"native"})");
  p.lastPlayed = 1700000000000u;
  EXPECT_EQ(serialize_profile(p, json::Layout::compact),
            R"({"id":"a","name":"Say \"hi\" ä","version":"1.21","memory":4,"runtime":"native","lastPlayed":1700000000000})");
  EXPECT_EQ(serialize_profile(p, json::Layout::pretty),
            "{\n  \"id\": \"a\",\n  \"name\": \"Say \\\"hi\\\" ä\",\n  \"version\": \"1.21\",\n  \"memory\": 4,\n"
            "  \"runtime\": \"native\",\n  \"lastPlayed\": 1700000000000\n}");
  // The JSON value sorts its keys by name, so lastPlayed comes second here. Where the declared
  // order counts, serialize_profile is the one to use.
  EXPECT_EQ(profile_to_json(p).dump(),
            R"({"id":"a","lastPlayed":1700000000000,"memory":4,"name":"Say \"hi\" ä","runtime":"native","version":"1.21"})");
  p.lastPlayed.reset();
  EXPECT_FALSE(profile_to_json(p).contains("lastPlayed"));
  EXPECT_EQ(*profile_from_json(profile_to_json(p)), p);
}

TEST(RuntimeKind, ModrinthLoaders) {
  struct Case { const char* runtime; std::optional<std::string> loader; bool known; };
  // An empty loader does not mean an unknown runtime: "native" and "vanilla" are known but have
  // none. "fabric-standalone" shares the loader "fabric", and names are case-sensitive, so "Forge"
  // is unknown.
  const Case cases[] = {
      {"forge", "forge", true},       {"neoforge", "neoforge", true},
      {"fabric", "fabric", true},     {"fabric-standalone", "fabric", true},
      {"native", std::nullopt, true}, {"vanilla", std::nullopt, true},
      {"Forge", std::nullopt, false}, {"quilt", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modrinth_loader_of_runtime(c.runtime), c.loader) << c.runtime;
    EXPECT_EQ(is_known_runtime(c.runtime), c.known) << c.runtime;
  }
}

}  // namespace
}  // namespace velmora
