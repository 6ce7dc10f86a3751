#pragma once
// The command dispatch: routes each invoke of the front end to the body registered for its name,
// on the window thread (synchronous commands) or as one task on the async runtime.
//
// Bodies live in their own subsystems and are added by that subsystem's register_*_commands(),
// which start-up calls before the window can invoke anything. A command of the table without a
// registered body answers the not-available text of its feature.

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/async_runtime.h"
#include "core/command_args.h"
#include "core/command_table.h"
#include "core/managed_states.h"
#include "util/json_values.h"
#include "util/result.h"

namespace velmora {

// A command's answer: its JSON result (null for "no result") or one error text. Objects keep the
// order their members were added in, so records come out in their declared key order.
using CommandAnswer = Result<json::OrderedJson>;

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

using CommandBody = std::function<CommandAnswer(Invocation&)>;

// "Command <name as sent> not found": the answer for a name that is not in the table.
std::string command_not_found_text(std::string_view name);

// Answered when a body fails in an unexpected way (an exception escaped it).
std::string command_failed_text(std::string_view name);

class Dispatcher {
 public:
  Dispatcher(const ManagedStates& states, AsyncRuntime& runtime);

  // Adds the body of a command of the table, replacing an earlier one. A name that is not in
  // the table is a programming error: the process aborts with a message.
  void register_command(std::string_view name, CommandBody body);

  // False, without answering, when the name is not in the table. Otherwise runs a synchronous
  // command at once on the calling thread, or starts an asynchronous one as a task and returns.
  bool dispatch(Invoke invoke);

 private:
  CommandBody body_for(const CommandSpec& spec) const;

  const ManagedStates& states_;
  AsyncRuntime& runtime_;
  mutable std::shared_mutex mutex_;
  std::vector<CommandBody> bodies_;  // by position in command_table()
};

// The process-wide dispatch, with managed_states() and async_runtime().
Dispatcher& command_dispatcher();

inline void register_command(std::string_view name, CommandBody body) {
  command_dispatcher().register_command(name, std::move(body));
}

// The command handler the window's script bridge calls for every invoke; on false it answers
// command_not_found_text(name) itself.
inline bool dispatch_command(Invoke invoke) { return command_dispatcher().dispatch(std::move(invoke)); }

}  // namespace velmora
