// velmora-seed-account <data folder> [<name> <profile id>]: saves a signed-in Microsoft account
// ("Steve_01", or the one named) whose Minecraft session stays valid for six hours into the data folder's account store, through the
// launcher's own account code, so that a launch asks no sign-in service. The vault's key file is
// the current user's default one: the window test points LOCALAPPDATA at a temporary folder for
// this tool and the launcher alike. A running launcher picks the account up at its next state poll.

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "auth/auth.h"

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: velmora-seed-account <data folder> [<name> <profile id>]\n");
    return 2;
  }
  auto auth = open_account_store(argv[1]);
  auto state = auth->state.lock();
  if (!state) {
    std::fprintf(stderr, "The account store is unavailable.\n");
    return 1;
  }
  const auto later = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
      6 * 3600);
  const Account account =
      argc == 4 ? Account{argv[2], argv[3], false} : Account{"Steve_01", "0a1b2c3d4e5f60718293a4b5c6d7e8f9", false};
  add_signed_in_account(*auth, **state, account,
                        Credential{"0123abcd-0000-4000-8000-00000000abcd", "M.refresh", "mc-token", "", later});
  if (auto saved = save_account_store(*auth, **state); !saved) {
    std::fprintf(stderr, "%s\n", saved.error().message.c_str());
    return 1;
  }
  return 0;
}
