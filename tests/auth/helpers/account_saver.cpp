// Test helper: opens the account store of argv[1] (protection key argv[2]) as a second launcher
// process would, signs in the account argv[3] (uuid) named argv[4], saves, and prints "saved" or
// the save's error text.
#include <cstdio>
#include <ctime>

#include "auth/auth.h"

int main(int argc, char** argv) {
  if (argc != 5) return 64;
  velmora::AuthOptions options;
  options.protector = velmora::platform::DataProtector(argv[2]);
  auto auth = velmora::open_account_store(argv[1], std::move(options));
  const velmora::Credential credential{"000000004C1F7A2E", "M.refresh-helper", "mc-helper-token", "",
                                       static_cast<std::uint64_t>(std::time(nullptr)) + 3600};
  auto locked = auth->state.lock();
  velmora::add_signed_in_account(*auth, **locked, velmora::Account{argv[4], argv[3], false}, credential);
  auto saved = velmora::save_account_store(*auth, **locked);
  std::printf("%s", saved ? "saved" : saved.error().message.c_str());
  return saved ? 0 : 1;
}
