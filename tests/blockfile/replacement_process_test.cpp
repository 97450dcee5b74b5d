// Replacements seen from whole processes: several that take turns at one name
// lose no update, whether a file stood there or not; a handler of the
// program's own removes the new files; signals deferred after a commit act when
// they are released, a release of no hold changes nothing, and a signal that
// the process ignores is none.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace {

using testing_support::NamesBesides;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::TempDir;

// Eight processes add one to a counter fifty times each, locking its name,
// reading, writing and committing: all 400 updates are there at the end,
// whether the counter existed at the start or not.
TEST(ReplacementProcesses, EightThatCountInOneFileTakeTurnsAndLoseNoUpdate) {
  constexpr int Processes = 8, Rounds = 50;
  for (bool existing : {false, true}) {
    TempDir dir;
    const std::string counter = dir.File("counter");
    if (existing) dir.Write("counter", "0\n");
    std::vector<ProcessResult> results(Processes);
    std::vector<std::thread> runs;
    for (int i = 0; i < Processes; ++i) {
      runs.emplace_back([&, i] {
        results[i] = RunProcess({REPLACEMENT_CHILD, "count", counter, std::to_string(Rounds)},
                                {.timeout_seconds = 300});
      });
    }
    for (std::thread& run : runs) run.join();
    for (const ProcessResult& result : results) EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(ReadFile(counter), std::to_string(Processes * Rounds) + "\n") << existing;
    EXPECT_EQ(NamesBesides(dir.Path(), {"counter"}), std::vector<std::string>{}) << existing;
  }
}

#if !defined(_WIN32)
// A program that handles SIGTERM itself keeps its handler, which removes the
// new files with RemoveReplacementFiles before it ends.
TEST(ReplacementProcesses, AProgramsOwnHandlerRemovesTheNewFiles) {
  TempDir dir;
  const std::string target = dir.Write("words.txt", "old\n");
  std::atomic<bool> ready{false};
  ProcessOptions options{.timeout_seconds = 30,
                         .started =
                             [&](int pid) {
                               while (!ready.load())
                                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               ::kill(pid, SIGTERM);
                             },
                         .seen =
                             [&](const std::string& so_far) {
                               if (so_far.find("ready") != std::string::npos) ready.store(true);
                             }};
  const ProcessResult result = RunProcess({REPLACEMENT_CHILD, "own-handler", target}, options);
  EXPECT_EQ(result.exit_code, 7) << result.err;
  EXPECT_EQ(ReadFile(target), "old\n");
  EXPECT_EQ(NamesBesides(dir.Path(), {"words.txt"}), std::vector<std::string>{});
}

// A signal that comes while the signals are deferred after a commit is told by
// DeferredSignal and acts on the release; an ignored one is no signal.
TEST(ReplacementProcesses, AHeldStopActsOnItsReleaseAndAnIgnoredOneIsNone) {
  TempDir dir;
  const std::string target = dir.Write("words.txt", "old\n");
  ProcessResult held = RunProcess({REPLACEMENT_CHILD, "hold", target});
  EXPECT_EQ(held.exit_code, 128 + SIGINT) << held.err;
  EXPECT_EQ(held.out, "held " + std::to_string(SIGINT) + "\n");
  EXPECT_EQ(ReadFile(target), "committed\n");
  ProcessResult ignored = RunProcess({REPLACEMENT_CHILD, "hold", target, "ignore"});
  EXPECT_EQ(ignored.exit_code, 0) << ignored.err;
  EXPECT_EQ(ignored.out, "held 0\nreleased\n");
  EXPECT_EQ(NamesBesides(dir.Path(), {"words.txt"}), std::vector<std::string>{});
}

// Releasing the signals where no commit held them changes nothing: a signal then
// ends the process as it would have, and removes the new file.
TEST(ReplacementProcesses, AReleaseOfNoHoldLeavesTheStopsAsTheyAre) {
  TempDir dir;
  const std::string target = dir.Write("words.txt", "old\n");
  const ProcessResult result = RunProcess({REPLACEMENT_CHILD, "release", target});
  EXPECT_EQ(result.exit_code, 128 + SIGINT) << result.out << result.err;
  EXPECT_EQ(ReadFile(target), "old\n");
  EXPECT_EQ(NamesBesides(dir.Path(), {"words.txt"}), std::vector<std::string>{});
}
#endif

#if defined(_WIN32)
// Ctrl-C ends a process that replaces a file with the exit code of an
// interrupt, its new file removed and the old file as it was.
TEST(ReplacementProcesses, CtrlCEndsTheRunAsAnInterruptAndLeavesTheOldFile) {
  TempDir dir;
  const std::string target = dir.Write("words.txt", "old\n");
  const ProcessResult result = RunProcess({REPLACEMENT_CHILD, "interrupt", target});
  EXPECT_EQ(static_cast<unsigned>(result.exit_code), 0xC000013Au) << result.err;
  EXPECT_EQ(ReadFile(target), "old\n");
  EXPECT_EQ(NamesBesides(dir.Path(), {"words.txt"}), std::vector<std::string>{});
}
#endif

}  // namespace
