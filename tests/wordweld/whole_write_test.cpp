// WriteWhole, the console's write: every byte through the library's handle
// writes, a write cut short by the medium a full medium, and a stream that is
// full waited on, whether it blocks or not.
#include "merge/whole_write.h"

#include <gtest/gtest.h>

#include <string>

#include "blockfile/blockfile.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

using namespace blockfile;
using faults::Call;
using testing_support::NameOf;
using testing_support::ReadFile;
using testing_support::WithTempDir;
using wordweld::WriteWhole;
namespace system_error = testing_support::system_error;

// Text is size bytes that show where each came from.
std::string Text(std::size_t size) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

class WholeWrite : public WithTempDir<::testing::Test> {
 protected:
  void SetUp() override { ASSERT_EQ(HandleCreate(NameOf(path), handle), StatusOk); }
  void TearDown() override { EXPECT_EQ(HandleClose(handle), StatusOk); }
  std::string path = dir.File("out");
  std::uint16_t handle = 0;
};

// More than one handle write takes, of a size that ends mid-way through one.
TEST_F(WholeWrite, ATextLongerThanOneHandleWriteArrivesWhole) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                           std::size_t{200000}}) {
    ASSERT_EQ(HandleSeek(handle, 0, 0, 0), StatusOk);
    EXPECT_EQ(WriteWhole(handle, Text(size)), StatusOk) << size;
    EXPECT_EQ(ReadFile(path).substr(0, size), Text(size)) << size;
  }
}

TEST_F(WholeWrite, AWriteTheMediumCutShortIsAFullMediumWithWhatWentOutKept) {
  faults::ShortenNthWrite(2, 100);
  EXPECT_EQ(WriteWhole(handle, Text(70000)), system_error::MediumFull);
  EXPECT_EQ(ReadFile(path), Text(65535 + 100));
}

TEST_F(WholeWrite, AFailedWriteIsItsErrorAndNoFurtherWriteIsMade) {
  faults::FailNth(Call::Write, 2, system_error::NoReader);
  EXPECT_EQ(WriteWhole(handle, Text(200000)), system_error::NoReader);
  EXPECT_EQ(ReadFile(path), Text(65535));
}

#if !defined(_WIN32)
// POSIX only: a pipe that fills, its writer interrupted by signals, and one
// made non-blocking by whoever shares it.

// DrainLater forks a reader of the pipe's read end that starts after a while,
// and returns its pid; the reader, which closes its copy of the writer's
// descriptor, exits with 0 when it read exactly text.
pid_t DrainLater(int ends[2], int writer, const std::string& text) {
  const pid_t reader = ::fork();
  if (reader == 0) {
    ::close(writer);
    ::usleep(300000);
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    ::_exit(got == text ? 0 : 1);
  }
  ::close(ends[0]);
  return reader;
}

int ExitOf(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// OpenWriteEnd opens the pipe's write end through the library, by its name in
// /proc, and tells the descriptor that the library holds: the lowest free.
std::uint16_t OpenWriteEnd(int end, int& descriptor) {
  descriptor = ::dup(0);
  ::close(descriptor);
  std::uint16_t handle = 0;
  EXPECT_EQ(HandleOpen(NameOf("/proc/self/fd/" + std::to_string(end)), 1, handle), StatusOk);
  return handle;
}

// WholeWriteToAPipe gives each test the library's handle of the write end of a
// pipe of 4,096 bytes, and its reader, which starts after a while: at the end
// the handle is closed and the reader must have read exactly text.
class WholeWriteToAPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    handle = OpenWriteEnd(ends[1], descriptor);
    ::close(ends[1]);
    reader_ = DrainLater(ends, descriptor, text);
  }
  // TearDown closes the handle even after a failed assertion, so that the
  // reader meets the end of the pipe and exits.
  void TearDown() override {
    if (reader_ < 0) return;
    EXPECT_EQ(HandleClose(handle), StatusOk);
    EXPECT_EQ(ExitOf(reader_), 0) << "the reader got other bytes";
  }

  const std::string text = Text(100000);
  int descriptor = -1;  // the system's descriptor behind handle
  std::uint16_t handle = 0;

 private:
  pid_t reader_ = -1;
};

volatile std::sig_atomic_t interrupts = 0;
extern "C" void CountInterrupt(int) { interrupts = interrupts + 1; }

TEST_F(WholeWriteToAPipe, AWriteInterruptedBySignalsGoesOnUntilAllIsWritten) {
  // Without SA_RESTART, each signal that comes while the write waits cuts the
  // write short (EINTR, or a partial count).
  struct sigaction action {
  }, before{};
  action.sa_handler = CountInterrupt;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &action, &before), 0);
  interrupts = 0;
  itimerval every{{0, 20000}, {0, 20000}}, off{};
  ::setitimer(ITIMER_REAL, &every, nullptr);
  const Status status = WriteWhole(handle, text);
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &before, nullptr);
  EXPECT_EQ(status, StatusOk);
  EXPECT_GT(interrupts, 0) << "the write was never interrupted";
}

TEST_F(WholeWriteToAPipe, ANonBlockingPipeThatFillsIsWaitedOn) {
  ASSERT_EQ(::fcntl(descriptor, F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(WriteWhole(handle, text), StatusOk);
}
#endif

}  // namespace
