#pragma once
// The shared states that command bodies take (Store, Auth, ContentManager, Updater, the
// application handle, ...), registered once by type during set-up and then read by any thread.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "util/result.h"

namespace velmora {

// Answered when a command asks for a state that set-up has not registered (yet).
inline constexpr std::string_view kStateNotReadyText = "The launcher is still starting. Try again in a moment.";

class ManagedStates {
 public:
  // Registers (or replaces) the state of type T.
  template <class T>
  void put(std::shared_ptr<T> state) {
    std::unique_lock lock(mutex_);
    states_[std::type_index(typeid(T))] = std::move(state);
  }

  // The registered state of type T, or kStateNotReadyText.
  template <class T>
  Result<std::shared_ptr<T>> get() const {
    std::shared_lock lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end() || !it->second) return error_from_message(kStateNotReadyText);
    return std::static_pointer_cast<T>(it->second);
  }

  // Forgets every state (tests, and the end of the process). The states are destroyed after the
  // registry is unlocked, so a state that stops a thread reading the registry can wait for it.
  void clear() {
    decltype(states_) forgotten;
    std::unique_lock lock(mutex_);
    forgotten.swap(states_);
    lock.unlock();
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// The process-wide registry that set-up fills and the command dispatch reads.
ManagedStates& managed_states();

}  // namespace velmora
