// The POSIX file services: what the library relies on in their answers, on files
// that seek and on pipes that cannot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "blockfile/blockfile.h"
#include "blockfile/services/os_file_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

namespace {

using namespace blockfile;
using testing_support::TempDir;

// The write end closes before the first read, so once the 6 bytes are gone the pipe reports its
// end instead of making the reader wait. Reads of 4 and 4 therefore give 4 and 2.
TEST(FileService, APipeReportsThePositionFromTheBytesPassedAndRefusesMoves) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "abcdef", 6), 6);
  ::close(ends[1]);
  // Opening the descriptor's name under /proc gives a second descriptor on the same pipe, so the
  // handle passes through os::Open and outlives the close of ends[0].
  std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
  std::uint16_t handle = 0;
  ASSERT_EQ(os::Open(name.c_str(), 0, handle), StatusOk);
  ::close(ends[0]);
  char bytes[4];
  std::uint16_t got = 0;
  // Starting at 99 shows that the query stores the 0 itself.
  std::uint32_t position = 99;
  ASSERT_EQ(os::Seek(handle, 1, 0, position), StatusOk);
  EXPECT_EQ(position, 0u);
  ASSERT_EQ(os::Read(handle, bytes, 4, got), StatusOk);
  EXPECT_EQ(got, 4);
  ASSERT_EQ(os::Seek(handle, 1, 0, position), StatusOk);
  EXPECT_EQ(position, 4u);
  // Even a move to the start is refused; on a pipe only method 1 with offset 0, the plain query,
  // succeeds.
  EXPECT_EQ(os::Seek(handle, 0, 0, position), ESPIPE);
  EXPECT_EQ(os::Seek(handle, 1, -1, position), ESPIPE);
  ASSERT_EQ(os::Read(handle, bytes, 4, got), StatusOk);
  EXPECT_EQ(got, 2) << "a short read means the end of the pipe";
  EXPECT_EQ(os::Close(handle), StatusOk);
}

// A pipe delivers what its writer has written so far; the read goes on until
// the count is whole or the writer is done, so that a short count still means
// the end. A non-blocking descriptor is waited on, not failed with EAGAIN.
TEST(FileService, AReadOfAPipeCollectsPiecesUntilTheCountIsWhole) {
  for (bool non_blocking : {false, true}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    if (non_blocking) {
      ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    }
    // The child writes 5 pieces of 2 bytes, 2 ms apart, so a read that stopped at the first piece
    // would count 2, not 10. It leaves through _exit, so it never runs the rest of the test
    // program.
    pid_t writer = ::fork();
    if (writer == 0) {
      for (int i = 0; i < 5; ++i) {
        ::usleep(2000);
        if (::write(ends[1], "xy", 2) != 2) ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(ends[1]);
    char bytes[16];
    std::uint16_t got = 0;
    // The raw descriptor serves as the handle without os::Open. The parent's write end must be
    // closed by now: 16 bytes are asked for and 10 come, so only the writer's exit can end the
    // read.
    ASSERT_EQ(os::Read(static_cast<std::uint16_t>(ends[0]), bytes, 16, got), StatusOk)
        << non_blocking;
    EXPECT_EQ(got, 10) << non_blocking;
    ::close(ends[0]);
    ::waitpid(writer, nullptr, 0);
  }
}

// A write to a full non-blocking pipe waits for the reader to make room.
TEST(FileService, AWriteToAFullNonBlockingPipeWaitsForRoom) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  // The child drops its copy of the write end, or its own read would never see the end of the
  // pipe. It takes at most 1000 bytes a turn, with a pause before each, so the 20000 bytes keep
  // meeting a full pipe.
  pid_t reader = ::fork();
  if (reader == 0) {
    ::close(ends[1]);
    char sink[1000];
    ssize_t n, total = 0;
    do {
      ::usleep(1000);
      n = ::read(ends[0], sink, sizeof sink);
      // A failed read returns -1, which adds nothing and ends the loop; the total then falls short
      // and the exit code is 1.
      total += n > 0 ? n : 0;
    } while (n > 0);
    ::_exit(total == 20000 ? 0 : 1);
  }
  ::close(ends[0]);
  const std::string bytes(20000, 'w');
  std::uint16_t written = 0;
  EXPECT_EQ(os::Write(static_cast<std::uint16_t>(ends[1]), bytes.data(), 20000, written),
            StatusOk);
  EXPECT_EQ(written, 20000);
  ::close(ends[1]);
  // The write end is closed before the wait. Otherwise the reader would wait for the end of the
  // pipe and the parent for the reader.
  int status = 0;
  ::waitpid(reader, &status, 0);
  EXPECT_EQ(status, 0) << "the reader got every byte";
}

TEST(FileService, APositionPast32BitsIsRefusedAndThePointerStays) {
  TempDir dir;
  std::string path = dir.Write("sparse", "");
  // The file grows to 4 GiB and 16 bytes without its contents being written.
  ASSERT_EQ(::truncate(path.c_str(), 0x100000010LL), 0);
  std::uint16_t handle = 0;
  ASSERT_EQ(os::Open(path.c_str(), 0, handle), StatusOk);
  std::uint32_t position = 0;
  ASSERT_EQ(os::Seek(handle, 0, 7, position), StatusOk);
  // The end lies at 0x100000010, which a 32-bit position cannot hold. 0x20 bytes before it is
  // 0xFFFFFFF0, which still fits.
  EXPECT_EQ(os::Seek(handle, 2, 0, position), EOVERFLOW);
  EXPECT_EQ(os::Seek(handle, 2, -0x20, position), StatusOk);
  EXPECT_EQ(position, 0xFFFFFFF0u);
  // 0xFFFFFFF0 + 0x20 is 0x100000010 again, this time reached from the current position.
  EXPECT_EQ(os::Seek(handle, 1, 0x20, position), EOVERFLOW);
  ASSERT_EQ(os::Seek(handle, 1, 0, position), StatusOk);
  EXPECT_EQ(position, 0xFFFFFFF0u) << "a refused move leaves the pointer where it was";
  EXPECT_EQ(os::Close(handle), StatusOk);
}

// The position query is answered from the layer's own record of the pointer;
// it must agree with the OS after every kind of call, failed ones included.
TEST(FileService, ThePositionQueryAgreesWithTheOsAfterEveryCall) {
  TempDir dir;
  std::string path = dir.Write("f", "0123456789");
  std::uint16_t handle = 0, reading = 0, writing = 0;
  ASSERT_EQ(os::Open(path.c_str(), 2, handle), StatusOk);
  ASSERT_EQ(os::Open(path.c_str(), 0, reading), StatusOk);
  ASSERT_EQ(os::Open(path.c_str(), 1, writing), StatusOk);
  // A handle is also the OS descriptor, so lseek can be asked about the same number. An ASSERT in
  // here leaves only the lambda, and the test goes on.
  auto agrees = [&](std::uint16_t on, const char* after) {
    std::uint32_t reported = 0;
    ASSERT_EQ(os::Seek(on, 1, 0, reported), StatusOk);
    EXPECT_EQ(reported, static_cast<std::uint32_t>(::lseek(on, 0, SEEK_CUR))) << after;
  };
  char bytes[16];
  std::uint16_t count = 0;
  agrees(handle, "open");
  // The pointer of handle goes 4, 6, 10, 10, then 7, 5 and 20 through the moves. The last move
  // would reach -10, so it is refused and 20 stays.
  ASSERT_EQ(os::Read(handle, bytes, 4, count), StatusOk);
  agrees(handle, "read");
  ASSERT_EQ(os::Write(handle, "ab", 2, count), StatusOk);
  agrees(handle, "write");
  ASSERT_EQ(os::Read(handle, bytes, 16, count), StatusOk);
  agrees(handle, "read to the end");
  ASSERT_EQ(os::Read(handle, bytes, 16, count), StatusOk);
  agrees(handle, "read at the end");
  std::uint32_t position = 0;
  ASSERT_EQ(os::Seek(handle, 2, -3, position), StatusOk);
  agrees(handle, "move from the end");
  ASSERT_EQ(os::Seek(handle, 1, -2, position), StatusOk);
  agrees(handle, "move back");
  ASSERT_EQ(os::Seek(handle, 0, 20, position), StatusOk);
  agrees(handle, "move past the end");
  EXPECT_EQ(os::Seek(handle, 1, -30, position), EINVAL);
  agrees(handle, "refused move");
  // A first successful read puts the pointer at 3, so a refused write that moved or cleared the
  // record would show. The write-only handle is tested the same way.
  ASSERT_EQ(os::Read(reading, bytes, 3, count), StatusOk);
  EXPECT_EQ(os::Write(reading, "x", 1, count), EBADF);
  agrees(reading, "refused write");
  ASSERT_EQ(os::Write(writing, "xyz", 3, count), StatusOk);
  EXPECT_EQ(os::Read(writing, bytes, 3, count), EBADF);
  agrees(writing, "refused read");
  for (std::uint16_t open : {handle, reading, writing}) EXPECT_EQ(os::Close(open), StatusOk);
  EXPECT_EQ(os::Seek(handle, 1, 0, position), EBADF) << "a closed handle has no position";
}

TEST(FileService, MethodsOutsideZeroToTwoAndAccessModeThreeAreRefused) {
  TempDir dir;
  std::string path = dir.Write("f", "0123456789abcdef");
  std::uint16_t handle = 0;
  EXPECT_EQ(os::Open(path.c_str(), 3, handle), EINVAL);
  ASSERT_EQ(os::Open(path.c_str(), 0, handle), StatusOk);
  std::uint32_t position = 0;
  // Linux's lseek knows 3 and 4 as SEEK_DATA and SEEK_HOLE and would accept both calls on this
  // 16-byte file, so the layer has to refuse them itself.
  EXPECT_EQ(os::Seek(handle, 3, 12, position), EINVAL);
  EXPECT_EQ(os::Seek(handle, 4, 0, position), EINVAL);
  EXPECT_EQ(os::Seek(handle, 0, -1, position), EINVAL);
  EXPECT_EQ(os::Close(handle), StatusOk);
  EXPECT_EQ(os::Close(handle), EBADF);
}

// Threads that open, create and close at once, so that handle numbers pass from
// one thread to another all the time: each keeps the record of its own file (a
// create of a file it holds open is refused, and no file is cut), and the
// position of its pipe counts its own bytes.
TEST(FileService, ThreadsThatOpenCreateAndCloseAtOnceKeepTheirOwnRecords) {
  TempDir dir;
  constexpr int kThreads = 8;
  std::atomic<int> failures = 0;
  auto work = [&](int index) {
    const std::string mine = dir.Write("held" + std::to_string(index), "held");
    const std::string churn = dir.File("churn" + std::to_string(index));
    for (int round = 0; round < 200; ++round) {
      std::uint16_t held = 0, created = 0, piped = 0;
      // With -1 in both ends, the closes at the end of the round touch no descriptor if pipe
      // fails.
      int ends[2] = {-1, -1};
      char bytes[8];
      std::uint16_t count = 0;
      std::uint32_t position = 0;
      // The create must find this thread's open file in the records. Were the record lost or
      // replaced by another thread's, the create could cut the file to nothing.
      const bool held_file_kept = os::Open(mine.c_str(), 0, held) == StatusOk &&
                                  os::Create(mine.c_str(), created) == StatusInUse;
      const bool churned =
          os::Create(churn.c_str(), created) == StatusOk && os::Close(created) == StatusOk;
      // A count left over from an earlier holder of the same handle number would make the position
      // differ from 4.
      const bool pipe_counted =
          ::pipe(ends) == 0 && ::write(ends[1], "abcdef", 6) == 6 &&
          os::Open(("/proc/self/fd/" + std::to_string(ends[0])).c_str(), 0, piped) == StatusOk &&
          os::Read(piped, bytes, 4, count) == StatusOk &&
          os::Seek(piped, 1, 0, position) == StatusOk && position == 4;
      // Asking for 8 bytes and getting 4 shows that the file still has its whole length after the
      // refused create.
      const bool held_read = os::Read(held, bytes, 8, count) == StatusOk && count == 4;
      const bool ok = held_file_kept && churned && pipe_counted && held_read;
      if (!ok) ++failures;
      os::Close(piped);
      os::Close(held);
      ::close(ends[0]);
      ::close(ends[1]);
    }
    if (testing_support::ReadFile(mine) != "held") ++failures;
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(work, i);
  // The threads use dir and failures by reference, so they must all be joined before either is
  // read for the result or destroyed.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

TEST(FileService, AWriteOnAFullDeviceReportsTheError) {
  std::uint16_t handle = 0;
  // Every write to /dev/full fails with ENOSPC, while opening and closing it succeed.
  ASSERT_EQ(os::Open("/dev/full", 1, handle), StatusOk);
  std::uint16_t written = 99;
  EXPECT_EQ(os::Write(handle, "abc", 3, written), ENOSPC);
  EXPECT_EQ(written, 99) << "no count on failure";
  EXPECT_EQ(os::Close(handle), StatusOk);
}

}  // namespace
