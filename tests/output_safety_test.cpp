// What stands at the other end of the output: an input under another name,
// linked there while the tool runs, a pipe or FIFO, the console's own file, a
// reader that leaves, a file-size limit, no memory, a standard output that is
// non-blocking. Each ends in the merge or in a named failure, never in a lost
// input, a hang or a silent death.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wordweld_command.h"

namespace {

using testing_support::kBanner;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::StandardOutput;
using testing_support::TempDir;
using testing_support::Wordweld;

const std::string kMerged = "a\r\nb\r\nc\r\nd\r\ne\r\n";
const std::string kInputRefused = "The output file is one of the input files.\r\n";

// Numbered lines, so that a merge of them spans several blocks.
std::string NumberedLines(int count, const std::string& stem) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += stem + std::to_string(100000 + i) + "\r\n";
  return lines;
}

// Reading and writing FIFOs from a thread of the test must not end the test
// process with SIGPIPE when the tool has gone.
void BlockPipeSignal() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

class OutputSafety : public ::testing::Test {
 protected:
  TempDir dir;
  std::string dictionary = dir.Write("dictionary", "b\r\nd\r\n");
  std::string words = dir.Write("words", "a\r\nC\r\ne\r\n");
  std::string output = dir.File("merged");
};

// Another process links the dictionary to the output's name and takes the link
// away again, over and over: whenever the tool's create meets the link, it is
// refused, and the dictionary is never cut.
TEST_F(OutputSafety, ADictionaryLinkedToTheOutputNameWhileItRunsIsNeverCut) {
  std::atomic<bool> stop = false;
  std::thread linker([&] {
    while (!stop) {
      ::link(dictionary.c_str(), output.c_str());
      ::unlink(output.c_str());
    }
  });
  int runs = 0, refused = 0, merged = 0;
  for (; runs < 200; ++runs) {
    ProcessResult result = Wordweld({dictionary, words, output});
    if (ReadFile(dictionary) != "b\r\nd\r\n") {
      ADD_FAILURE() << "run " << runs << " cut the dictionary:\n" << result.out;
      break;
    }
    if (result.exit_code == 1) {
      ++refused;
      EXPECT_EQ(result.out, kBanner + "Could not open " + output + "\r\n" + kInputRefused);
    } else {
      ++merged;
      EXPECT_EQ(result.exit_code, 0) << result.out;
    }
  }
  stop = true;
  linker.join();
  std::cout << "[ race ] runs " << runs << ", refused " << refused << ", merged " << merged << "\n";
}

// A pipe or FIFO that is an input is the same open file under any name: the
// output is refused at once instead of waiting for a reader for ever.
TEST_F(OutputSafety, AnInputPipeOrFifoAsTheOutputIsRefusedAtOnce) {
  ProcessResult piped = Wordweld({dictionary, "/dev/stdin", "/dev/stdin"},
                                 {.input = "a\r\nc\r\n", .timeout_seconds = 20});
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_EQ(piped.out, kBanner + "Could not open /dev/stdin\r\n" + kInputRefused);

  std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    BlockPipeSignal();
    int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd >= 0 && ::write(fd, "a\r\n", 3) < 0) {
      // the tool may be gone already
    }
    ::close(fd);
  });
  ProcessResult named = Wordweld({dictionary, fifo, fifo}, {.timeout_seconds = 20});
  writer.join();
  EXPECT_EQ(named.exit_code, 1);
  EXPECT_EQ(named.out, kBanner + "Could not open " + fifo + "\r\n" + kInputRefused);
}

struct ConsoleFileCase {
  const char* name;
  const char* output_operand;  // nullptr: the file standard output writes
  StandardOutput standard_output;
};

void PrintTo(const ConsoleFileCase& c, std::ostream* os) { *os << c.name; }

class ConsoleFile : public OutputSafety, public ::testing::WithParamInterface<ConsoleFileCase> {};

// An output that is the file or pipe standard output writes would hold the
// console's text and the merge at two offsets of one file.
TEST_P(ConsoleFile, IsRefusedLikeAnInput) {
  const ConsoleFileCase& c = GetParam();
  std::string console_file = dir.File("console");
  std::string operand = c.output_operand ? c.output_operand : console_file;
  ProcessResult result = Wordweld({dictionary, words, operand},
                                  {.output = c.standard_output, .output_file = console_file});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + "Could not open " + operand +
                            "\r\nThe output file is the standard output.\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ConsoleFile,
    ::testing::Values(ConsoleFileCase{"TheRedirectedFile", nullptr, StandardOutput::File},
                      ConsoleFileCase{"DevStdoutToAFile", "/dev/stdout", StandardOutput::File},
                      ConsoleFileCase{"DevStdoutToAPipe", "/dev/stdout", StandardOutput::Captured}),
    [](const auto& info) { return std::string(info.param.name); });

// A FIFO with no reader yet is waited on, as every writer does, and then gets
// the whole merge.
TEST_F(OutputSafety, AFifoOutputWaitsForItsReader) {
  std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    ::usleep(100000);
    int fd = ::open(fifo.c_str(), O_RDONLY);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
      received.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    done = true;
  });
  ProcessResult result = Wordweld({dictionary, words, fifo}, {.timeout_seconds = 20});
  // A tool that went without waiting would leave the reader waiting for a
  // writer: be that writer.
  while (!done) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    ::usleep(10000);
  }
  reader.join();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(received, kMerged);
}

// A reader that goes away early fails the next write with EPIPE: the tool says
// so instead of writing into a pipe that nobody reads.
TEST_F(OutputSafety, AFifoReaderThatLeavesFailsTheWrite) {
  std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string big = dir.Write("big", NumberedLines(20000, "w"));
  std::thread reader([&] {
    int fd = ::open(fifo.c_str(), O_RDONLY);
    char buffer[10];
    if (::read(fd, buffer, sizeof buffer) < 0) {
      // a failed read leaves just as early
    }
    ::close(fd);
  });
  ProcessResult result = Wordweld({big, words, fifo}, {.timeout_seconds = 20});
  reader.join();
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(result.out.ends_with(" words.\r\nCould not write " + fifo + "\r\n")) << result.out;
}

TEST_F(OutputSafety, AFileSizeLimitFailsTheWriteInsteadOfEndingTheTool) {
  std::string big = dir.Write("big", NumberedLines(2000, "w"));
  ProcessResult result = Wordweld({big, words, output}, {.file_size_limit = 4000});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(result.out.ends_with(" words.\r\nCould not write " + output + "\r\n")) << result.out;
}

// The three blocks are the only memory the tool takes from the heap: with every
// allocation from the Nth on failing, the first three runs stop for want of a
// block, and every later one merges.
TEST_F(OutputSafety, NoMemoryForABlockStopsWithCode203AndNothingElseAllocates) {
  for (int from = 1; from <= 6; ++from) {
    std::remove(output.c_str());
    ProcessResult result = testing_support::RunProcess(
        {WORDWELD_FAILING_HEAP_BINARY, dictionary, words, output},
        {.environment = {{"WORDWELD_FAIL_ALLOCATIONS_FROM", std::to_string(from)}}});
    if (from <= 3) {
      EXPECT_EQ(result.exit_code, 203) << from;
      EXPECT_EQ(result.out, kBanner + "Runtime error 203 at block allocation.\r\n") << from;
      EXPECT_FALSE(std::filesystem::exists(output)) << from;
    } else {
      EXPECT_EQ(result.exit_code, 0) << from << "\n" << result.err;
      EXPECT_EQ(result.out, kBanner + "     7 words.\r\n") << from;
      EXPECT_EQ(ReadFile(output), kMerged) << from;
    }
  }
}

// A non-blocking standard output that fills is waited on until its reader
// makes room.
TEST_F(OutputSafety, ANonBlockingStandardOutputThatFillsIsWaitedOn) {
  std::string lines = NumberedLines(100000, "w");
  std::string big = dir.Write("big", lines);
  ProcessResult result = Wordweld({big, dir.Write("none", ""), output},
                                  {.output = StandardOutput::SlowPipe, .timeout_seconds = 30});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_GT(result.out.size(), 8192u) << "more than the pipe holds";
  EXPECT_TRUE(result.out.ends_with("100000 words.\r\n"));
  EXPECT_TRUE(ReadFile(output) == lines) << "the merge is the dictionary";
}

}  // namespace
