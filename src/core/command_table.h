#pragma once
// The fixed table of the commands the front end can invoke: each name, whether it runs on the
// window thread or as a task, the argument keys it reads, the shared states it takes and the
// feature whose code carries its body.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class CommandMode : std::uint8_t { sync, async };

// The managed states and handles a command body takes, as bits of CommandSpec::states.
enum StateUse : std::uint8_t {
  kUsesStore = 1 << 0,    // "store"
  kUsesAuth = 1 << 1,     // "auth"
  kUsesManager = 1 << 2,  // "manager"
  kUsesUpdater = 1 << 3,  // "updater"
  kUsesApp = 1 << 4,      // the application handle
  kUsesWindow = 1 << 5,   // the calling window
};

// The feature (subsystem) whose code carries a command's body.
enum class Feature : std::uint8_t {
  core,
  accounts,
  runtimes,
  instances,
  catalogue,
  content,
  import_export,
  community,
  services,
};

inline constexpr std::size_t kMaxCommandArgs = 9;
inline constexpr std::size_t kShortestCommandName = 8;
inline constexpr std::size_t kLongestCommandName = 26;

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  std::array<std::string_view, kMaxCommandArgs> args;  // argument keys; unused slots are empty
  std::uint8_t states;                                 // StateUse bits
  Feature feature;

  std::vector<std::string_view> arg_keys() const;
  bool uses(StateUse state) const { return (states & state) != 0; }
};

// All commands, sorted by name in byte order.
std::span<const CommandSpec> command_table();

// The command with exactly this name (byte for byte, case-sensitive, no trimming), or null.
const CommandSpec* find_command(std::string_view name);

// Position of a command inside command_table().
std::size_t command_index(const CommandSpec& spec);

// The answer of a command whose feature has no body in this build, e.g.
// "Accounts and sign-in are not available in this build yet."
std::string_view feature_unavailable_text(Feature feature);

}  // namespace velmora
