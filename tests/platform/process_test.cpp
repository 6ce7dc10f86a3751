/*
 * Starts real helper programs and checks what reached them, how they ended and which starts are
 * refused. The print_args helper records its working folder and arguments, each ended by a NUL,
 * and split_nul turns that record back into a list to compare. The OpenExternal tests use the same
 * helper as the opener and find its record through VELMORA_ARGS_OUT, which has to be set before
 * the opener starts.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "platform/child_wait.h"
#include "platform/open_external.h"
#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

using test::helper_program;
using test::read_file;
using test::TempDir;

// Returns just the parts that end in a NUL; text after the last one is dropped. Two NULs in a row
// give an empty part, so an empty argument still shows up in the comparison.
std::vector<std::string> split_nul(const std::string& record) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1)
    parts.push_back(record.substr(start, end - start));
  return parts;
}

TEST(Process, PassesArgumentsVerbatimAndAppendsOutput) {
  TempDir dir;
  std::filesystem::create_directory(dir / "work");
  // Spaces, quotes, a wildcard, an empty argument and shell syntax: if a shell ever saw these, the
  // touch command would create "pwned", which the end of the test looks for.
  const std::vector<std::string> args = {helper_program("print_args"), "two words", "\"quoted\" 'single'",
                                         "$(touch " + (dir / "pwned").string() + ")", "`id`;|&>x", "", "*"};
  ProcessOptions options;
  options.argv = args;
  options.working_folder = dir / "work";
  options.extra_env = {{"VELMORA_EXIT_CODE", "7"}};
  options.output_file = dir / "out.log";
  test::write_file(options.output_file, "earlier\n");

  // The second round shows that a new child adds to the output file instead of emptying it.
  for (int round = 0; round < 2; ++round) {
    auto child = start_process(options);
    ASSERT_TRUE(child.ok()) << child.error().message;
    EXPECT_GT(child->pid(), 0);
    auto status = child->wait();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, (ExitStatus{false, 7}));
    EXPECT_EQ(*child->try_wait(), status.value());  // stays answered after the wait
  }
  const std::string out = read_file(dir / "out.log");
  ASSERT_EQ(out.rfind("earlier\n", 0), 0u);
  // One run records the working folder first, then the whole argument list with the program at its
  // head.
  std::vector<std::string> expected = {(dir / "work").string()};
  expected.insert(expected.end(), args.begin(), args.end());
  std::vector<std::string> twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  // The eight bytes skipped are "earlier\n", the text that was in the file before the first run.
  EXPECT_EQ(split_nul(out.substr(8)), twice);
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(Process, RunningChildCanBeWaitedForAndKilled) {
  TempDir dir;
  ProcessOptions options;
  options.argv = {helper_program("lock_holder"), (dir / "l").string(), (dir / "ready").string()};
  options.input_pipe = true;
  auto child = start_process(options);
  ASSERT_TRUE(child.ok());
  // Once the ready file exists the helper is known to be running, so the kill below meets a live
  // child.
  ASSERT_TRUE(test::wait_for_file(dir / "ready"));
  EXPECT_FALSE(child->try_wait()->has_value());
  EXPECT_TRUE(child->write_input("ignored input").ok());
  ASSERT_TRUE(child->kill().ok());
  // With true the number is the signal that ended the child; with false, as in the test above, it
  // is the exit code.
  EXPECT_EQ(*child->wait(), (ExitStatus{true, SIGKILL}));
  EXPECT_TRUE(child->kill().ok()) << "killing a reaped child is a no-op";
  EXPECT_FALSE(child->write_input("x").ok()) << "the reader is gone";
}

TEST(Process, StartFailureIsReported) {
  TempDir dir;
  // Without any arguments there is no program to start.
  EXPECT_FALSE(start_process(ProcessOptions{}).ok());
  ProcessOptions missing;
  missing.argv = {(dir / "no-such-program").string()};
  EXPECT_FALSE(start_process(missing).ok());
  missing.argv = {"velmora-no-such-program-in-path"};
  EXPECT_FALSE(start_process(missing).ok());
  ProcessOptions bad_folder;
  bad_folder.argv = {helper_program("print_args")};
  // The program exists here, so the absent working folder alone must make the start fail.
  bad_folder.working_folder = dir / "absent";
  EXPECT_FALSE(start_process(bad_folder).ok());
}

// The output file lies in a folder others may fill (an instance folder); a link there must not
// make the child write elsewhere.
TEST(Process, OutputFileThatIsALinkIsRefused) {
  TempDir dir;
  test::write_file(dir / "victim.txt", "keep me");
  std::filesystem::create_symlink(dir / "victim.txt", dir / "out.log");
  ProcessOptions options;
  options.argv = {helper_program("print_args"), "written"};
  options.output_file = dir / "out.log";
  auto child = start_process(options);
  // If a child did start, it is waited for, so that the victim file is read after the child can no
  // longer write to it.
  if (child.ok()) (void)child->wait();
  EXPECT_FALSE(child.ok());
  EXPECT_EQ(read_file(dir / "victim.txt"), "keep me");
}

TEST(OpenExternal, OnlyHttpsAddressesAndFoldersReachTheOpener) {
  TempDir dir;
  test::write_file(dir / "program.sh", "#!/bin/sh\n");
  // Among these are a scheme in capitals, user names before the host, line breaks and tabs, an
  // option, a relative path, and a file or missing path where a folder is needed.
  const std::string refused[] = {
      "file://" + dir.path().string(),
      "file:///usr/bin/xterm",
      "http://example.invalid/",
      "HTTPS://example.invalid/",
      "javascript:alert(1)",
      "ssh://example.invalid",
      "https://user:pw@example.invalid/",
      "https://user@example.invalid/",
      "https://",
      "https:/example.invalid",
      "https://example.invalid/\nfile:///usr/bin/xterm",
      "https://example.invalid/\t",
      "--help",
      "relative/folder",
      "",
      (dir / "program.sh").string(),
      (dir / "missing").string(),
      dir.path().string() + "\n/tmp",
  };
  const auto record = dir / "args";
  ASSERT_EQ(::setenv("VELMORA_ARGS_OUT", record.c_str(), 1), 0);
  // Each target is refused twice, by the check alone and by the call that would start the opener.
  for (const std::string& target : refused) {
    EXPECT_FALSE(check_open_target(target).ok()) << target;
    EXPECT_FALSE(open_external(target, helper_program("print_args")).ok()) << target;
  }
  for (const std::string& target : {std::string("https://www.microsoft.com/link"), std::string("https://velmora.eu/"),
                                    std::string("https://example.invalid:8443/a?q=x+y#f"), dir.path().string()})
    EXPECT_TRUE(check_open_target(target).ok()) << target;
  // An opener started after all of them has recorded its run: one that a refused target started
  // would have recorded its own by then.
  const auto after = dir / "args-after";
  // A child keeps the environment it was started with, so an opener wrongly started above would
  // still write to the first record, not to this one.
  ASSERT_EQ(::setenv("VELMORA_ARGS_OUT", after.c_str(), 1), 0);
  ASSERT_TRUE(open_external("https://velmora.eu/", helper_program("print_args")).ok());
  ASSERT_TRUE(test::wait_for_file(after));
  ::unsetenv("VELMORA_ARGS_OUT");
  EXPECT_FALSE(std::filesystem::exists(record)) << "a refused target started the opener";
}

TEST(OpenExternal, RunsTheOpenerWithTheTargetAlone) {
  TempDir dir;
  const auto record = dir / "args";
  ASSERT_EQ(::setenv("VELMORA_ARGS_OUT", record.c_str(), 1), 0);
  const std::string target = "https://example.invalid/a b?q=$(x)&r=`y`";
  // The space, the command substitution and the backquotes must arrive unchanged as one argument.
  Status st = open_external(target, helper_program("print_args"));
  ASSERT_TRUE(st.ok()) << st.error().message;
  ASSERT_TRUE(test::wait_for_file(record));
  ::unsetenv("VELMORA_ARGS_OUT");
  auto parts = split_nul(read_file(record));
  // Working folder, program and target: a fourth part would mean the opener was given something
  // more.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], helper_program("print_args"));
  EXPECT_EQ(parts[2], target);

  // The folder is an allowed target, so it is the missing opener that makes this fail.
  EXPECT_FALSE(open_external("/tmp", (dir / "no-opener").string()).ok());
}

}  // namespace
}  // namespace velmora::platform
