/*
 * Gives each test its own folder, key path and clock, and opens stores over them. Stores from open
 * share the files but not their state, so two of them act like two launcher windows. sign_in takes
 * the state lock itself, so its caller must not hold it.
 */
#pragma once
// A data folder, a per-test protection key and hand-moved clocks for account store tests.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "auth/auth.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace velmora::test {

inline constexpr std::int64_t kNowSecs = 1'800'000'000;
inline const std::string kUuidA = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
inline const std::string kUuidB = "ffeeddccbbaa99887766554433221100";

struct AccountFixture {
  // Declared first because data and key are built from it.
  TempDir dir;
  std::filesystem::path data = dir / "data";
  std::filesystem::path key = dir / "keys" / "vault.key";
  platform::ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(kNowSecs)),
                              std::chrono::steady_clock::time_point(std::chrono::hours(10))};

  // An empty key_path selects the fixture's key. The store keeps a pointer to clock, so it must
  // not be used after the fixture is gone.
  AuthOptions options(std::filesystem::path key_path = {}) {
    AuthOptions o;
    o.clock = &clock;
    o.protector = platform::DataProtector(key_path.empty() ? key : key_path);
    return o;
  }
  std::shared_ptr<Auth> open() { return open_account_store(data, options()); }

  // Both tokens derive from one word: "a1" gives token a1 and refresh token M.refresh-a1.
  static Credential credential(const std::string& token, std::uint64_t expires_at,
                               std::string client_id = "000000004C1F7A2E") {
    return Credential{std::move(client_id), "M.refresh-" + token, token, "https://textures.example/skin.png",
                      expires_at};
  }

  // Adds and saves one account; answers the save's outcome.
  static Status sign_in(Auth& auth, const Account& account, const Credential& credential) {
    auto locked = auth.state.lock();
    add_signed_in_account(auth, **locked, account, credential);
    return save_account_store(auth, **locked);
  }
};

}  // namespace velmora::test
