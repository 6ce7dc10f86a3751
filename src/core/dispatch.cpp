#include "core/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace velmora {
namespace {

// The body's answer; nothing when the body withholds it.
std::optional<CommandAnswer> run_body(const CommandSpec& spec, const Invoke& invoke, const ManagedStates& states) {
  try {
    Invocation invocation(invoke.name, invoke.args, invoke.window, states);
    CommandAnswer answer = spec.body(invocation);
    if (invocation.answer_withheld()) return std::nullopt;
    return answer;
  } catch (...) {
    // Nothing may escape into the window's event loop or end a worker thread.
    return error_from_message(command_failed_text(invoke.name));
  }
}

// Runs the body and gives its one answer.
void run_and_answer(const CommandSpec& spec, Invoke& invoke, const ManagedStates& states) {
  auto answer = run_body(spec, invoke, states);
  if (answer && invoke.respond) invoke.respond(std::move(*answer));
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string command_failed_text(std::string_view name) {
  return "The command " + std::string(name) + " failed unexpectedly.";
}

Dispatcher::Dispatcher(const ManagedStates& states, AsyncRuntime& runtime, std::span<const CommandSpec> table)
    : states_(states), runtime_(runtime), table_(table) {
  if (!commands_sorted(table)) {
    std::fputs("Dispatcher: the command table is not sorted by name\n", stderr);
    std::abort();
  }
}

bool Dispatcher::dispatch(Invoke invoke) {
  const CommandSpec* spec = find_command(table_, invoke.name);
  if (!spec) return false;

  if (spec->mode == CommandMode::sync) {
    run_and_answer(*spec, invoke, states_);
    return true;
  }

  // Shared so that the invoke can still be answered when the runtime refuses the task.
  auto pending = std::make_shared<Invoke>(std::move(invoke));
  const ManagedStates& states = states_;
  bool started = runtime_.spawn([spec, pending, &states] { run_and_answer(*spec, *pending, states); });
  if (!started && pending->respond) pending->respond(error_from_message("The launcher is shutting down."));
  return true;
}

ManagedStates& managed_states() {
  static ManagedStates* states = new ManagedStates();
  return *states;
}

}  // namespace velmora
