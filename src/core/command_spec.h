#pragma once
// The shape of a command table row: the command's name, whether it runs on the window thread or
// as a task, and the function that carries its body. The table itself lives with the
// application, which knows every subsystem.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "util/json_answer.h"
#include "util/result.h"

namespace velmora {

class Invocation;

// A command's answer: its JSON result (null for "no result"; a large one may come as its written
// text) or one error text. Objects keep the order their members were added in, so records come
// out in their declared key order.
using CommandAnswer = Result<json::AnswerJson>;

// A command body: `CommandAnswer <command name>_command(Invocation&)`, declared in the
// subsystem's commands.h.
using CommandBody = CommandAnswer(Invocation&);
using CommandFn = CommandBody*;

enum class CommandMode : std::uint8_t { sync, async };
inline constexpr CommandMode Sync = CommandMode::sync;
inline constexpr CommandMode Async = CommandMode::async;

inline constexpr std::size_t kShortestCommandName = 8;
inline constexpr std::size_t kLongestCommandName = 26;

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  CommandBody& body;  // a reference: a row cannot be written without its body
};

// Names strictly increasing in byte order, as find_command needs.
constexpr bool commands_sorted(std::span<const CommandSpec> table) {
  for (std::size_t i = 1; i < table.size(); ++i)
    if (!(table[i - 1].name < table[i].name)) return false;
  return true;
}

// The row with exactly this name (byte for byte, case-sensitive, no trimming), or null.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

}  // namespace velmora
