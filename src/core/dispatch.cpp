#include "core/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace velmora {
namespace {

// Runs the body (or the stand-in of a feature without one) and gives the one answer.
void run_and_answer(const CommandSpec& spec, const CommandBody& body, Invoke& invoke, const ManagedStates& states) {
  CommandAnswer answer = error_from_message(feature_unavailable_text(spec.feature));
  if (body) {
    bool withheld = false;
    try {
      Invocation invocation(invoke.name, invoke.args, invoke.window, states);
      answer = body(invocation);
      withheld = invocation.answer_withheld();
    } catch (...) {
      // Nothing may escape into the window's event loop or end a worker thread.
      answer = error_from_message(command_failed_text(invoke.name));
    }
    if (withheld) return;
  }
  if (invoke.respond) invoke.respond(std::move(answer));
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string command_failed_text(std::string_view name) {
  return "The command " + std::string(name) + " failed unexpectedly.";
}

Dispatcher::Dispatcher(const ManagedStates& states, AsyncRuntime& runtime)
    : states_(states), runtime_(runtime), bodies_(command_table().size()) {}

void Dispatcher::register_command(std::string_view name, CommandBody body) {
  const CommandSpec* spec = find_command(name);
  if (!spec) {
    std::fprintf(stderr, "register_command: \"%.*s\" is not a command of the table\n", static_cast<int>(name.size()),
                 name.data());
    std::abort();
  }
  std::unique_lock lock(mutex_);
  bodies_[command_index(*spec)] = std::move(body);
}

CommandBody Dispatcher::body_for(const CommandSpec& spec) const {
  std::shared_lock lock(mutex_);
  return bodies_[command_index(spec)];
}

bool Dispatcher::dispatch(Invoke invoke) {
  const CommandSpec* spec = find_command(invoke.name);
  if (!spec) return false;
  CommandBody body = body_for(*spec);

  if (spec->mode == CommandMode::sync) {
    run_and_answer(*spec, body, invoke, states_);
    return true;
  }

  // Shared so that the invoke can still be answered when the runtime refuses the task.
  auto pending = std::make_shared<Invoke>(std::move(invoke));
  const ManagedStates& states = states_;
  bool started = runtime_.spawn([spec, body = std::move(body), pending, &states] {
    run_and_answer(*spec, body, *pending, states);
  });
  if (!started && pending->respond) pending->respond(error_from_message("The launcher is shutting down."));
  return true;
}

ManagedStates& managed_states() {
  static ManagedStates* states = new ManagedStates();
  return *states;
}

Dispatcher& command_dispatcher() {
  static Dispatcher* dispatcher = new Dispatcher(managed_states(), async_runtime());
  return *dispatcher;
}

}  // namespace velmora
