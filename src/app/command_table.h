#pragma once
// The fixed table of the commands the front end can invoke, each row naming its body, and the
// process-wide dispatch over it.

#include <span>

#include "core/command_spec.h"
#include "core/dispatch.h"

namespace velmora {

// All commands, sorted by name in byte order.
std::span<const CommandSpec> command_table();

// The process-wide dispatch of command_table(), with managed_states() and async_runtime().
Dispatcher& command_dispatcher();

// The command handler the window's script bridge calls for every invoke; on false it answers
// command_not_found_text(name) itself.
inline bool dispatch_command(Invoke invoke) { return command_dispatcher().dispatch(std::move(invoke)); }

}  // namespace velmora
