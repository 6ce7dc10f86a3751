/*
 * Runs a Dispatcher over small command bodies and checks what each invoke is answered, how many
 * times and on which thread. The fixture registers a Probe in the managed states, the bodies fetch
 * it through their Invocation, and the responder in each Invoke collects the outcome in Answers.
 * Synchronous bodies finish inside dispatch(), while asynchronous ones run on the runtime and have
 * to be waited for. Answers pile up during a test, so each later wait asks for the running total.
 */
#include "core/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>

#include "wait_helpers.h"

namespace velmora {
namespace {

using test::Answer;
using test::Answers;
using test::Counter;
using test::Gate;
using json::Json;

struct FakeStore {
  int generation = 7;
};

// What the test bodies share with the test, reached like any state through the managed states.
struct Probe {
  Gate gate;
  Counter entered;
  // Atomic, as are the calls below, because asynchronous bodies run on worker threads while the
  // test thread reads the result.
  std::atomic<bool> body_ran{false};
  std::atomic<int> calls{0};
};

// Gives null when no Probe is registered. The bodies dereference the result unchecked, so they
// rely on SetUp having put one in place.
std::shared_ptr<Probe> probe_of(Invocation& inv) {
  auto probe = inv.state<Probe>();
  return probe ? *probe : nullptr;
}

CommandAnswer settings_body(Invocation& inv) {
  auto settings = inv.arg<Json>("settings");
  if (!settings) return settings.error();
  // Set only after the argument has decoded, so a false flag proves that bad arguments stopped the
  // body here.
  probe_of(inv)->body_ran = true;
  return Json(nullptr);
}

CommandAnswer launch_body(Invocation& inv) {
  auto id = inv.arg<std::string>("instanceId");
  if (!id) return id.error();
  auto local = inv.optional_arg<bool>("localTest");
  if (!local) return local.error();
  probe_of(inv)->body_ran = true;
  // A null or absent localTest leaves the optional empty and counts as false, so "alpha" comes
  // back without the suffix.
  return Json(*id + (local->value_or(false) ? " local" : ""));
}

// The increment comes first, so the first call answers 1 and the second 2, which makes the order
// of calls visible in the answers.
CommandAnswer counting_body(Invocation& inv) { return Json(++probe_of(inv)->calls); }

CommandAnswer together_body(Invocation& inv) {
  auto probe = probe_of(inv);
  probe->entered.add();
  // Only returns "together" when the other invoke is inside the body as well.
  bool together = probe->entered.wait_for(2);
  // Holds both bodies back so that the test can see dispatch return before any answer exists. A
  // wait that gives up becomes an error answer instead of a false success.
  if (!probe->gate.wait()) return error_from_message("gate never opened");
  return Json{{"together", together}, {"window", inv.window()}};
}

CommandAnswer store_body(Invocation& inv) {
  auto store = inv.state<FakeStore>();
  if (!store) return store.error();
  return Json((*store)->generation);
}

CommandAnswer throwing_body(Invocation&) { throw std::runtime_error("boom"); }

// Rows must stay in strictly ascending order of name, or the Dispatcher constructor aborts. A new
// body goes in at its alphabetical place.
constexpr CommandSpec kBodies[] = {
    {"check_updates", Async, throwing_body},
    {"get_state", Sync, counting_body},
    {"get_update_state", Sync, throwing_body},
    {"launch_instance", Async, launch_body},
    {"modrinth_search", Async, together_body},
    {"reset_settings", Sync, store_body},
    {"save_settings", Sync, settings_body},
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { states.put(probe); }

  Invoke invoke(std::string name, Json args = Json::object()) {
    return Invoke{std::move(name), std::move(args), "main", answers.responder()};
  }
  // Waits for one answer in total, so it suits only the first invoke of a test. With an earlier
  // answer already collected, the wait could end before the new one arrives.
  std::vector<Answer> answer_of(std::string name, Json args = Json::object()) {
    EXPECT_TRUE(dispatcher.dispatch(invoke(std::move(name), std::move(args))));
    return answers.wait_for(1);
  }

  // Declared before the runtime, so that they outlive its tasks.
  Answers answers;
  std::shared_ptr<Probe> probe = std::make_shared<Probe>();
  ManagedStates states;
  AsyncRuntime runtime;
  // Built from the states and the runtime, so it must be declared after both; it is then also
  // destroyed before them.
  Dispatcher dispatcher{states, runtime, kBodies};
};

TEST_F(DispatchTest, UnknownNamesAreNotHandledAndNotAnswered) {
  // The last name, "skin_save", belongs to a real command but has no row in kBodies. The
  // dispatcher knows only the table it was given, so it returns false and leaves the answer to its
  // caller.
  for (std::string name : {"Get_state", " get_state", "get_state ", "sign_ou", "modrinth_new_instance_plans", "",
                           "skin_save"}) {
    EXPECT_FALSE(dispatcher.dispatch(invoke(name))) << name;
  }
  EXPECT_EQ(answers.count(), 0u);
  EXPECT_EQ(command_not_found_text("Get_state"), "Command Get_state not found");
  // Two spaces are intended: the name is quoted untouched, including its leading blank.
  EXPECT_EQ(command_not_found_text(" get_state"), "Command  get_state not found");
}

TEST_F(DispatchTest, ArgumentErrorsAnswerTheInvalidArgsTextAndTheBodyDoesNotRun) {

  auto saved = answer_of("save_settings", Json::object());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].text,
            "invalid args `settings` for command `save_settings`: command save_settings missing required key settings");

  EXPECT_TRUE(dispatcher.dispatch(invoke("launch_instance", Json{{"instanceId", 5}})));
  auto got = answers.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].text,
            "invalid args `instanceId` for command `launch_instance`: invalid type: integer `5`, expected a string");
  // Has to be read before the next invoke, whose valid arguments let the body run and set the
  // flag.
  EXPECT_FALSE(probe->body_ran);

  // An optional argument may be null; extra members are ignored.
  EXPECT_TRUE(dispatcher.dispatch(invoke("launch_instance", Json{{"instanceId", "alpha"}, {"localTest", nullptr},
                                                                 {"extra", 1}})));
  got = answers.wait_for(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[2].ok);
  EXPECT_EQ(got[2].text, "\"alpha\"");
}

TEST_F(DispatchTest, SynchronousCommandsAnswerInOrderOnTheCallingThread) {
  ASSERT_TRUE(dispatcher.dispatch(invoke("get_state")));
  // count() is read without waiting: the answer must already be there when dispatch returns.
  ASSERT_EQ(answers.count(), 1u);
  ASSERT_TRUE(dispatcher.dispatch(invoke("get_state")));
  ASSERT_EQ(answers.count(), 2u);
  auto got = answers.wait_for(2);
  EXPECT_EQ(got[0].text, "1");
  EXPECT_EQ(got[1].text, "2");
  for (const auto& a : got) EXPECT_EQ(a.thread, std::this_thread::get_id());
}

TEST_F(DispatchTest, TwoInvokesOfOneAsyncCommandRunAtTheSameTime) {
  ASSERT_TRUE(dispatcher.dispatch(invoke("modrinth_search")));
  ASSERT_TRUE(dispatcher.dispatch(invoke("modrinth_search")));
  EXPECT_EQ(answers.count(), 0u);  // dispatch returned while both bodies are still running
  ASSERT_TRUE(probe->entered.wait_for(2));
  probe->gate.open();
  auto got = answers.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  for (const auto& a : got) {
    EXPECT_EQ(a.text, R"({"together":true,"window":"main"})");
    // The answer comes from a worker thread, unlike that of a synchronous command.
    EXPECT_NE(a.thread, std::this_thread::get_id());
  }
}

TEST_F(DispatchTest, StatesAreErrorsUntilSetUpRegistersThem) {
  // The body asks for a FakeStore, which SetUp does not register, so the lookup error becomes the
  // answer.
  auto before = answer_of("reset_settings");
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].text, std::string(kStateNotReadyText));

  // The dispatcher already exists at this point. The state is looked up on each invoke, so one
  // registered later is still found.
  states.put(std::make_shared<FakeStore>());
  ASSERT_TRUE(dispatcher.dispatch(invoke("reset_settings")));
  auto after = answers.wait_for(2);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(after[1].ok);
  EXPECT_EQ(after[1].text, "7");
}

TEST_F(DispatchTest, ABodyThatThrowsStillAnswersOnce) {
  // The synchronous command goes first and has answered before the second is dispatched, which
  // fixes the order of the two texts below. Neither text contains the exception's own "boom".
  ASSERT_TRUE(dispatcher.dispatch(invoke("get_update_state")));
  ASSERT_TRUE(dispatcher.dispatch(invoke("check_updates")));
  auto got = answers.wait_for(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "The command get_update_state failed unexpectedly.");
  EXPECT_EQ(got[1].text, "The command check_updates failed unexpectedly.");
}

TEST_F(DispatchTest, AsyncInvokeAfterRuntimeShutdownIsStillAnswered) {
  runtime.shutdown();
  // Still true, because the name is known. The body can no longer be started, so the answer is an
  // error text and the caller is not left waiting.
  ASSERT_TRUE(dispatcher.dispatch(invoke("modrinth_search")));
  auto got = answers.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "The launcher is shutting down.");
}

TEST(DispatchTable, ATableOutOfOrderAborts) {
  // The threadsafe style starts the test program afresh for each death check instead of relying on
  // a bare fork, which would carry over only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static constexpr CommandSpec kUnsorted[] = {
      {"get_state", Sync, counting_body},
      {"check_updates", Async, counting_body},
  };
  ManagedStates states;
  AsyncRuntime runtime;
  EXPECT_DEATH(Dispatcher(states, runtime, kUnsorted), "not sorted by name");
  // Equal neighbours also count as unsorted, so the same check keeps duplicate names out of the
  // table.
  static constexpr CommandSpec kTwice[] = {
      {"get_state", Sync, counting_body},
      {"get_state", Sync, counting_body},
  };
  EXPECT_DEATH(Dispatcher(states, runtime, kTwice), "not sorted by name");
}

}  // namespace
}  // namespace velmora
