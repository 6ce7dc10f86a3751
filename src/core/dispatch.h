#pragma once
// The command dispatch: routes each invoke of the front end to the body its table row names, on
// the window thread (synchronous commands) or as one task on the async runtime.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/async_runtime.h"
#include "core/command_args.h"
#include "core/command_spec.h"
#include "core/managed_states.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

struct Invoke {
  std::string name;
  json::Json args;     // the argument object; anything else counts as having no members
  std::string window;  // label of the calling window
  // Gives the one answer; may be called from any thread.
  std::function<void(CommandAnswer)> respond;
};

// What a body sees of its invoke: the arguments, the calling window and the managed states.
class Invocation : public CommandArgs {
 public:
  Invocation(std::string_view command, const json::Json& args, std::string_view window, const ManagedStates& states)
      : CommandArgs(command, args), window_(window), states_(states) {}

  const std::string& window() const { return window_; }

  // For a command that never answers (the process is being replaced): what the body returns is
  // dropped and the caller gets no answer at all.
  void withhold_answer() { answer_withheld_ = true; }
  bool answer_withheld() const { return answer_withheld_; }

  // The registered state of type T, or kStateNotReadyText when set-up has not registered it.
  template <class T>
  Result<std::shared_ptr<T>> state() const {
    return states_.template get<T>();
  }

 private:
  std::string window_;
  const ManagedStates& states_;
  bool answer_withheld_ = false;
};

// "Command <name as sent> not found": the answer for a name that is not in the table.
std::string command_not_found_text(std::string_view name);

// Answered when a body fails in an unexpected way (an exception escaped it).
std::string command_failed_text(std::string_view name);

class Dispatcher {
 public:
  // `table` must outlive the dispatcher and be sorted by name (commands_sorted); a table out of
  // order is a programming error: the process aborts with a message.
  Dispatcher(const ManagedStates& states, AsyncRuntime& runtime, std::span<const CommandSpec> table);

  // False, without answering, when the name is not in the table. Otherwise runs a synchronous
  // command at once on the calling thread, or starts an asynchronous one as a task and returns.
  bool dispatch(Invoke invoke);

 private:
  const ManagedStates& states_;
  AsyncRuntime& runtime_;
  std::span<const CommandSpec> table_;
};

// The process-wide managed states every command body reads.
ManagedStates& managed_states();

}  // namespace velmora
