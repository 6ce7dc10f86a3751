#pragma once
// What the kinds of the warm launch benchmark share: a shell that records when each
// launch-progress stage began, the signed-in account of the benchmark's data folder, and the
// per-stage report.

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "auth/auth.h"
#include "platform/shell.h"

namespace velmora::bench {

using Clock = std::chrono::steady_clock;

// Records when each launch-progress stage was first reported.
class TimingShell final : public Shell {
 public:
  std::vector<std::pair<std::string, Clock::time_point>> stages;
  std::mutex mutex;
  void emit(std::string_view event, const json::OrderedJson& payload) override {
    if (event != "launch-progress") return;
    std::lock_guard lock(mutex);
    const auto stage = payload["stage"].get<std::string>();
    if (stages.empty() || stages.back().first != stage) stages.emplace_back(stage, Clock::now());
  }
  void set_page_call_handler(PageCallHandler) override {}
  void set_close_request_handler(CloseRequestHandler) override {}
  Status create_window(const WindowOptions&) override { return {}; }
  Status create_external_window(const ExternalWindowOptions&) override { return {}; }
  bool has_window(std::string_view) const override { return true; }
  Status show(std::string_view) override { return {}; }
  Status hide(std::string_view) override { return {}; }
  Status unminimize(std::string_view) override { return {}; }
  Status focus(std::string_view) override { return {}; }
  Status minimize(std::string_view) override { return {}; }
  Status maximize(std::string_view) override { return {}; }
  Status unmaximize(std::string_view) override { return {}; }
  Result<bool> is_maximized(std::string_view) const override { return false; }
  Status set_stepped_corners(std::string_view, bool) override { return {}; }
  Status start_drag(std::string_view) override { return {}; }
  Status request_close(std::string_view) override { return {}; }
  Status create_tray(const TrayOptions&, std::function<void(const std::string&)>, std::function<void()>) override {
    return {};
  }
  void run_on_window_thread(std::function<void()> task) override { task(); }
  void exit(int) override {}
  void restart() override {}
};

// An account store in `data` with a session valid for an hour, so that no launch asks Microsoft.
inline std::shared_ptr<Auth> signed_in_account(const std::filesystem::path& data, const std::filesystem::path& key) {
  AuthOptions options;
  options.protector = platform::DataProtector(key);
  auto auth = open_account_store(data, std::move(options));
  auto state = auth->state.lock();
  const auto later = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 3600);
  add_signed_in_account(*auth, **state, Account{"Steve_01", "0a1b2c3d4e5f60718293a4b5c6d7e8f9", false},
                        Credential{"0123abcd-0000-4000-8000-00000000abcd", "M.refresh", "mc-token", "", later});
  (void)save_account_store(*auth, **state);
  return auth;
}

inline long long whole_ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

using Span = std::pair<Clock::time_point, Clock::time_point>;

// Each appearance of the stage, from its report to the next stage's (or the launch's end).
inline std::vector<Span> stage_spans(const TimingShell& shell, const std::string& stage, Clock::time_point end) {
  std::vector<Span> spans;
  for (std::size_t i = 0; i < shell.stages.size(); ++i) {
    const auto next = i + 1 < shell.stages.size() ? shell.stages[i + 1].second : end;
    if (shell.stages[i].first == stage) spans.emplace_back(shell.stages[i].second, next);
  }
  return spans;
}

// Each stage's time, on stderr.
inline void report_stages(const TimingShell& shell, Clock::time_point end) {
  for (std::size_t i = 0; i < shell.stages.size(); ++i) {
    const auto next = i + 1 < shell.stages.size() ? shell.stages[i + 1].second : end;
    std::cerr << "  " << shell.stages[i].first << ": " << whole_ms(next - shell.stages[i].second) << " ms\n";
  }
}

// The "vanilla" and "fabric" kinds: builds, installs and times the warm launch; prints the
// benchmark program's line. Answers the exit code.
int run_loader_bench(const std::string& kind, const std::filesystem::path& work, const std::filesystem::path& java,
                     const std::filesystem::path& guard, const std::filesystem::path& classes);

}  // namespace velmora::bench
