// What stands at the other end of the output: an input under another name,
// linked there while the tool runs, a pipe or FIFO, the console's own file, a
// reader that leaves, a file-size limit, no memory, a standard output that is
// non-blocking. Each ends in the merge or in a named failure, never in a lost
// input, a hang or a silent death.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/named_pipe.h"
#include "tests/support/process.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wordweld_command.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using testing_support::kBanner;
using testing_support::NamedPipe;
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

class OutputSafety : public testing_support::CommandFiles {};

// Another thread links the dictionary to the output's name and takes the link
// away again, over and over. Whatever the tool meets at that name, it replaces
// the name and never writes into the dictionary, whose own name keeps its
// bytes: a run merges (into the link, or into a file of its own); or, when the
// name went and came between its looks, fails to open it; or, when it found
// the dictionary there and the link went before its commit, which changes the
// dictionary's change time, replaces nothing. (Each run is a process start,
// which under Wine takes the better part of a second: fewer runs there.)
TEST_F(OutputSafety, ADictionaryLinkedToTheOutputNameWhileItRunsKeepsItsBytes) {
#if defined(_WIN32)
  constexpr int kRuns = 30;
#else
  constexpr int kRuns = 200;
#endif
  std::atomic<bool> stop = false;
  std::thread linker([&] {
    while (!stop) {
      std::error_code ignored;
      std::filesystem::create_hard_link(dictionary, output, ignored);
      std::filesystem::remove(output, ignored);
    }
  });
  int runs = 0, merged = 0, not_opened = 0, not_replaced = 0;
  for (; runs < kRuns; ++runs) {
    ProcessResult result = Wordweld({dictionary, words, output});
    // Wine refuses opens of a file while a removal of one of its links is
    // pending, so a dictionary that cannot be read now is looked at again once
    // the linker has stopped.
    const std::string kept = ReadFile(dictionary);
    if (kept != "b\r\nd\r\n" && kept != "<missing>") {
      ADD_FAILURE() << "run " << runs << " changed the dictionary to [" << kept << "]:\n"
                    << result.out;
      break;
    }
    if (result.exit_code == 0) {
      ++merged;
    } else if (result.exit_code == 2) {
      ++not_replaced;
      EXPECT_EQ(result.out, kBanner + "     7 words.\r\nCould not write " + output + "\r\n")
          << result.err;
    } else {
      ++not_opened;
      EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
      EXPECT_EQ(result.out, kBanner + "Could not open " + output + "\r\n") << result.err;
    }
  }
  stop = true;
  linker.join();
  EXPECT_EQ(ReadFile(dictionary), "b\r\nd\r\n");
  std::cout << "[ race ] runs " << runs << ", merged " << merged << ", not opened " << not_opened
            << ", not replaced " << not_replaced << "\n";
}

struct ConsoleFileCase {
  const char* name;
  // The output's name: in the test's folder, or nullptr for the file standard
  // output writes.
  const char* output_operand;
  StandardOutput standard_output;
};

void PrintTo(const ConsoleFileCase& c, std::ostream* os) { *os << c.name; }

class ConsoleFile : public OutputSafety, public ::testing::WithParamInterface<ConsoleFileCase> {};

// An output that is the file or pipe standard output writes would hold the
// console's text and the merge at two offsets of one file.
TEST_P(ConsoleFile, IsRefusedLikeAnInput) {
  const ConsoleFileCase& c = GetParam();
  std::string console_file = dir.File("console");
  std::string operand = !c.output_operand            ? console_file
                        : c.output_operand[0] == '/' ? c.output_operand
                                                     : dir.File(c.output_operand);
  ProcessResult result = Wordweld({dictionary, words, operand},
                                  {.output = c.standard_output, .output_file = console_file});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + "Could not open " + operand +
                            "\r\nThe output file is the standard output.\r\n");
}

const ConsoleFileCase kConsoleFileCases[] = {
    {"TheRedirectedFile", nullptr, StandardOutput::File},
#if defined(_WIN32)
    {"TheFileInOtherLetterCase", "CONSOLE", StandardOutput::File},
#else
    {"DevStdoutToAFile", "/dev/stdout", StandardOutput::File},
    {"DevStdoutToAPipe", "/dev/stdout", StandardOutput::Captured},
#endif
};

INSTANTIATE_TEST_SUITE_P(Outputs, ConsoleFile, ::testing::ValuesIn(kConsoleFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipe as the output gets the whole merge, in order, though it cannot seek.
TEST_F(OutputSafety, APipeOutputGetsTheWholeMerge) {
  NamedPipe pipe(NamedPipe::Named::WriteEnd);
  std::string received;
  std::thread reader([&] { received = pipe.Take(kMerged.size()); });
  ProcessResult result = Wordweld({dictionary, words, pipe.Name()}, {.timeout_seconds = 20});
  reader.join();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(received, kMerged);
}

// A reader that goes away early fails the next write: the tool says so instead
// of writing into a pipe that nobody reads.
TEST_F(OutputSafety, APipeReaderThatLeavesFailsTheWrite) {
  NamedPipe pipe(NamedPipe::Named::WriteEnd);
  std::string big = dir.Write("big", NumberedLines(20000, "w"));
  std::thread reader([&] {
    pipe.Take(10);
    pipe.Finish();
  });
  ProcessResult result = Wordweld({big, words, pipe.Name()}, {.timeout_seconds = 20});
  reader.join();
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(result.out.ends_with(" words.\r\nCould not write " + pipe.Name() + "\r\n"))
      << result.out;
}

#if defined(WORDWELD_FAILING_MALLOC)
// With every allocation failing from the (N + 1)th on, from N = 0, the tool
// stops for want of a block with 203 and its message, never with an abort; and
// once it has its blocks (and the C++ runtime the pool it takes at start, if
// any), it merges: nothing else takes memory from the heap.
TEST_F(OutputSafety, NoMemoryForABlockStopsWithCode203AndNothingElseAllocates) {
  int first_merge = -1;
  for (int allowed = 0; allowed <= 8; ++allowed) {
    std::remove(output.c_str());
    ProcessResult result =
        Wordweld({dictionary, words, output},
                 {.environment = {{"LD_PRELOAD", WORDWELD_FAILING_MALLOC},
                                  {"WORDWELD_ALLOCATIONS_ALLOWED", std::to_string(allowed)}}});
    if (result.exit_code == 203) {
      EXPECT_EQ(first_merge, -1) << allowed << " allocations: 203 after a merge with fewer";
      EXPECT_EQ(result.out, kBanner + "Runtime error 203 at block allocation.\r\n") << allowed;
      EXPECT_EQ(result.err, "wordweld: no memory for the three file blocks of 10,000 bytes\n");
      EXPECT_FALSE(std::filesystem::exists(output)) << allowed;
      continue;
    }
    EXPECT_EQ(result.exit_code, 0) << allowed << " allocations\n" << result.err;
    EXPECT_EQ(ReadFile(output), kMerged) << allowed;
    if (first_merge < 0) first_merge = allowed;
  }
  EXPECT_GE(first_merge, 3) << "three blocks";
  EXPECT_LE(first_merge, 4) << "the blocks, and at most the runtime's pool at start";
}
#endif

#if !defined(_WIN32)
// POSIX only: FIFOs, pipes reached by other names, file-size limits and
// non-blocking descriptors.

// Reading and writing FIFOs from a thread of the test must not end the test
// process with SIGPIPE when the tool has gone.
void BlockPipeSignal() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

// A pipe or FIFO that is an input is the same open file under any name: the
// output is refused at once instead of waiting for a reader for ever.
TEST_F(OutputSafety, AnInputPipeOrFifoAsTheOutputIsRefusedAtOnce) {
  ProcessResult piped = Wordweld({dictionary, "/dev/stdin", "/dev/stdin"},
                                 {.input = "a\r\nc\r\n", .timeout_seconds = 20});
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_EQ(piped.out, kBanner + "Could not open /dev/stdin\r\n" +
                           "The output file is the standard input.\r\n");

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

// The limit is the reason given, not a full disk, which a write cut short by
// it would otherwise read as.
TEST_F(OutputSafety, AFileSizeLimitFailsTheWriteInsteadOfEndingTheTool) {
  std::string big = dir.Write("big", NumberedLines(2000, "w"));
  ProcessResult result = Wordweld({big, words, output}, {.file_size_limit = 4000});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(result.out.ends_with(" words.\r\nCould not write " + output + "\r\n")) << result.out;
  namespace system_error = testing_support::system_error;
  EXPECT_EQ(result.err,
            "wordweld: " + output + ": " + system_error::Text(system_error::FileTooLarge) + "\n");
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
#endif

#if !defined(_WIN32)
// A pipe that an input reads, named as the output too, is refused before the
// merge, with the input it is named: the dictionary or the new words.
TEST_F(OutputSafety, APipeThatAnInputReadsIsRefusedAsTheOutputWithThatInput) {
  for (const bool dictionary_pipe : {true, false}) {
    NamedPipe pipe(NamedPipe::Named::ReadEnd);
    const std::string& name = pipe.Name();
    ProcessResult result = dictionary_pipe
                               ? Wordweld({name, words, name}, {.timeout_seconds = 20})
                               : Wordweld({dictionary, name, name}, {.timeout_seconds = 20});
    pipe.Finish();
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(result.err, "wordweld: " + name + ": is the same file as the " +
                              (dictionary_pipe ? "dictionary" : "new words") + ", " + name + "\n");
  }
}
#endif

}  // namespace
