// The system's file services: what the library relies on in their answers, on
// files that seek and on pipes that cannot. The same cases run on POSIX and on
// Windows; those that only one system can have are marked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "blockfile/blockfile.h"
#include "blockfile/services/os_file_service.h"
#include "tests/support/named_pipe.h"
#include "tests/support/redirected.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace blockfile;
using testing_support::NamedPipe;
using testing_support::ReadFile;
using testing_support::Redirected;
using testing_support::TempDir;
namespace system_error = testing_support::system_error;

// NextDescriptor is the descriptor that the next open gets on POSIX, the lowest
// one free: the tests' way to the system's descriptor behind a handle. On
// Windows, -1.
int NextDescriptor() {
#if defined(_WIN32)
  return -1;
#else
  const int next = ::dup(0);
  ::close(next);
  return next;
#endif
}

// ReadCount is os::Read for the cases that look at the count alone.
Status ReadCount(std::uint16_t handle, void* bytes, std::uint16_t count, std::uint16_t& got) {
  bool ended = false;
  return os::Read(handle, bytes, count, got, ended);
}

TEST(FileService, APipeReportsThePositionFromTheBytesPassedAndRefusesMoves) {
  NamedPipe pipe(NamedPipe::Named::ReadEnd);
  std::uint16_t handle = 0;
  ASSERT_EQ(os::Open(pipe.Name().c_str(), 0, handle), StatusOk);
  ASSERT_TRUE(pipe.Put("abcdef"));
  pipe.Finish();
  char bytes[4];
  std::uint16_t got = 0;
  bool ended = true;
  std::uint32_t position = 99;
  ASSERT_EQ(os::Seek(handle, 1, 0, position), StatusOk);
  EXPECT_EQ(position, 0u);
  ASSERT_EQ(os::Read(handle, bytes, 4, got, ended), StatusOk);
  EXPECT_EQ(got, 4);
  EXPECT_FALSE(ended);
  ASSERT_EQ(os::Seek(handle, 1, 0, position), StatusOk);
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(os::Seek(handle, 0, 0, position), system_error::NotSeekable);
  EXPECT_EQ(os::Seek(handle, 1, -1, position), system_error::NotSeekable);
  ASSERT_EQ(os::Read(handle, bytes, 4, got, ended), StatusOk);
  EXPECT_EQ(got, 2);
  EXPECT_FALSE(ended) << "a short read of a pipe is no end";
  ASSERT_EQ(os::Read(handle, bytes, 4, got, ended), StatusOk);
  EXPECT_EQ(got, 0);
  EXPECT_TRUE(ended) << "a read that brings nothing is the end";
  EXPECT_EQ(os::Close(handle), StatusOk);
}

// A create of a pipe that refuses reading opens it for writing only; what the
// library writes reaches the reader, and the pipe cannot be moved on.
TEST(FileService, ACreatedPipeIsWrittenInOrderAndCannotMove) {
  NamedPipe pipe(NamedPipe::Named::WriteEnd);
  std::uint16_t handle = 0, written = 0;
  std::uint32_t position = 0;
  ASSERT_EQ(os::Create(pipe.Name().c_str(), handle), StatusOk);
  ASSERT_EQ(os::Write(handle, "abc", 3, written), StatusOk);
  EXPECT_EQ(written, 3);
  EXPECT_EQ(os::Seek(handle, 1, -3, position), system_error::NotSeekable);
  ASSERT_EQ(os::Write(handle, "de", 2, written), StatusOk);
  ASSERT_EQ(os::Seek(handle, 1, 0, position), StatusOk);
  EXPECT_EQ(position, 5u);
  EXPECT_EQ(pipe.Take(5), "abcde");
  EXPECT_EQ(os::Close(handle), StatusOk);
}

// A pipe delivers what its writer has written so far, and a read gives it as
// soon as it has come: here the writer waits for the reader to have its first
// bytes before it writes more, which a read that waited for its whole count
// would never let it do. (After a while the writer gives up waiting and ends
// the pipe, so that such a read fails the test rather than hang it.)
TEST(FileService, AReadOfAPipeGivesWhatHasComeWithoutWaitingForTheCount) {
  NamedPipe pipe(NamedPipe::Named::ReadEnd);
  std::uint16_t handle = 0;
  ASSERT_EQ(os::Open(pipe.Name().c_str(), 0, handle), StatusOk);
  std::atomic<bool> had_first = false;
  std::thread writer([&] {
    pipe.Put("xy\n");
    for (int waited = 0; !had_first && waited < 10000; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (had_first) pipe.Put("more\n");
    pipe.Finish();
  });
  char bytes[16];
  std::uint16_t got = 0;
  bool ended = true;
  EXPECT_EQ(os::Read(handle, bytes, 16, got, ended), StatusOk);
  had_first = true;
  EXPECT_EQ(std::string(bytes, got), "xy\n");
  EXPECT_FALSE(ended);
  std::string rest;
  while (os::Read(handle, bytes, 16, got, ended) == StatusOk && !ended) rest.append(bytes, got);
  writer.join();
  EXPECT_EQ(rest, "more\n");
  EXPECT_EQ(os::Close(handle), StatusOk);
}

TEST(FileService, APositionPast32BitsIsRefusedAndThePointerStays) {
  TempDir dir;
  std::string path = dir.Write("sparse", "");
  std::filesystem::resize_file(path, 0x100000010LL);
  std::uint16_t handle = 0;
  ASSERT_EQ(os::Open(path.c_str(), 0, handle), StatusOk);
  std::uint32_t position = 0;
  ASSERT_EQ(os::Seek(handle, 0, 7, position), StatusOk);
  EXPECT_EQ(os::Seek(handle, 2, 0, position), system_error::PastFourGiB);
  EXPECT_EQ(os::Seek(handle, 2, -0x20, position), StatusOk);
  EXPECT_EQ(position, 0xFFFFFFF0u);
  EXPECT_EQ(os::Seek(handle, 1, 0x20, position), system_error::PastFourGiB);
  ASSERT_EQ(os::Seek(handle, 1, 0, position), StatusOk);
  EXPECT_EQ(position, 0xFFFFFFF0u) << "a refused move leaves the pointer where it was";
  EXPECT_EQ(os::Seek(handle, 0, 0x100000000LL, position), system_error::PastFourGiB);
  // A read that ends at the 4 GiB mark leaves a pointer that 32 bits cannot tell.
  char bytes[16];
  std::uint16_t got = 0;
  bool ended = true;
  ASSERT_EQ(os::Read(handle, bytes, 16, got, ended), StatusOk);
  EXPECT_EQ(got, 16);
  EXPECT_FALSE(ended);
  EXPECT_EQ(os::Seek(handle, 1, 0, position), system_error::PastFourGiB);
  EXPECT_EQ(os::Close(handle), StatusOk);
}

// The position query is answered from the layer's own record of the pointer;
// it must be where every kind of call, failed ones included, left the pointer,
// and on POSIX agree with the OS's own.
TEST(FileService, ThePositionQueryFollowsEveryCall) {
  TempDir dir;
  std::string path = dir.Write("f", "0123456789");
  std::uint16_t handle = 0, reading = 0, writing = 0;
  std::map<std::uint16_t, int> descriptors;  // the system's behind each handle, on POSIX
  for (auto [access, opened] : {std::pair{2, &handle}, {0, &reading}, {1, &writing}}) {
    const int descriptor = NextDescriptor();
    ASSERT_EQ(os::Open(path.c_str(), static_cast<std::uint8_t>(access), *opened), StatusOk);
    descriptors[*opened] = descriptor;
  }
  auto at = [&](std::uint16_t on, std::uint32_t expected, const char* after) {
    std::uint32_t reported = 0;
    ASSERT_EQ(os::Seek(on, 1, 0, reported), StatusOk);
    EXPECT_EQ(reported, expected) << after;
#if !defined(_WIN32)
    EXPECT_EQ(reported, static_cast<std::uint32_t>(::lseek(descriptors[on], 0, SEEK_CUR))) << after;
#endif
  };
  char bytes[16];
  std::uint16_t count = 0;
  at(handle, 0, "open");
  ASSERT_EQ(ReadCount(handle, bytes, 4, count), StatusOk);
  at(handle, 4, "read");
  ASSERT_EQ(os::Write(handle, "ab", 2, count), StatusOk);
  at(handle, 6, "write");
  bool ended = false;
  ASSERT_EQ(os::Read(handle, bytes, 16, count, ended), StatusOk);
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(ended) << "a short read of a regular file is its end";
  at(handle, 10, "read to the end");
  ASSERT_EQ(os::Read(handle, bytes, 16, count, ended), StatusOk);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(ended);
  at(handle, 10, "read at the end");
  std::uint32_t position = 0;
  ASSERT_EQ(os::Seek(handle, 2, -3, position), StatusOk);
  at(handle, 7, "move from the end");
  ASSERT_EQ(os::Seek(handle, 1, -2, position), StatusOk);
  at(handle, 5, "move back");
  ASSERT_EQ(os::Seek(handle, 0, 20, position), StatusOk);
  at(handle, 20, "move past the end");
  EXPECT_EQ(os::Seek(handle, 1, -30, position), system_error::NegativePosition);
  at(handle, 20, "refused move");
  ASSERT_EQ(ReadCount(reading, bytes, 3, count), StatusOk);
  EXPECT_EQ(os::Write(reading, "x", 1, count), system_error::NotOpenForThat);
  at(reading, 3, "refused write");
  ASSERT_EQ(os::Write(writing, "xyz", 3, count), StatusOk);
  EXPECT_EQ(ReadCount(writing, bytes, 3, count), system_error::NotOpenForThat);
  at(writing, 3, "refused read");
  for (std::uint16_t open : {handle, reading, writing}) EXPECT_EQ(os::Close(open), StatusOk);
  EXPECT_EQ(os::Seek(handle, 1, 0, position), system_error::BadHandle)
      << "a closed handle has no position";
}

TEST(FileService, MethodsOutsideZeroToTwoAndAccessModeThreeAreRefused) {
  TempDir dir;
  std::string path = dir.Write("f", "0123456789abcdef");
  std::uint16_t handle = 0;
  EXPECT_EQ(os::Open(path.c_str(), 3, handle), system_error::InvalidArgument);
  ASSERT_EQ(os::Open(path.c_str(), 0, handle), StatusOk);
  std::uint32_t position = 0;
  EXPECT_EQ(os::Seek(handle, 3, 12, position), system_error::InvalidArgument);
  EXPECT_EQ(os::Seek(handle, 4, 0, position), system_error::InvalidArgument);
  EXPECT_EQ(os::Seek(handle, 0, -1, position), system_error::NegativePosition);
  EXPECT_EQ(os::Close(handle), StatusOk);
  EXPECT_EQ(os::Close(handle), system_error::BadHandle);
}

// Names are bytes taken as UTF-8 on Windows, and as they are on POSIX, so a
// UTF-8 name reaches the same file on both; one too long for the old path limit
// of Windows (260) opens too.
TEST(FileService, Utf8AndLongNamesReachTheirFiles) {
  TempDir dir;
  const std::filesystem::path folder = dir.Path() / std::string(120, 'd') / std::string(70, 'e');
  std::filesystem::create_directories(folder);
  const std::string names[] = {dir.File("w\xC3\xB6rter-\xE2\x82\xAC.txt"),
                               (folder / std::string(60, 'f')).string()};
  for (const std::string& name : names) {
    std::uint16_t handle = 0, count = 0;
    ASSERT_EQ(os::Create(name.c_str(), handle), StatusOk) << name.size();
    ASSERT_EQ(os::Write(handle, "abc", 3, count), StatusOk);
    EXPECT_EQ(os::Close(handle), StatusOk);
    char bytes[8];
    ASSERT_EQ(os::Open(name.c_str(), 0, handle), StatusOk) << name.size();
    ASSERT_EQ(ReadCount(handle, bytes, 8, count), StatusOk);
    EXPECT_EQ(std::string(bytes, count), "abc") << name.size();
    EXPECT_EQ(os::Close(handle), StatusOk);
  }
  EXPECT_TRUE(
      std::filesystem::exists(dir.Path() / std::filesystem::path(u8"w\u00F6rter-\u20AC.txt")));
}

// Handles are numbers from FirstHandle to LastHandle, none a status's; the
// system's limit, or the end of the numbers, is an error and never a handle
// that stands for another file.
TEST(FileService, OpensBeyondTheLastHandleNumberAreRefused) {
#if !defined(_WIN32)
  // Only with a descriptor limit above the 32,752 handle numbers does the
  // layer meet its own limit before the system's: raised as far as the
  // process may.
  struct rlimit limit;
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const rlimit wanted{70000, std::max<rlim_t>(limit.rlim_max, 70000)};
  if (::setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
#endif
  TempDir dir;
  const std::string path = dir.Write("f", "x");
  std::vector<std::uint16_t> handles;
  Status refused = StatusOk;
  while (handles.size() < 70000) {
    std::uint16_t handle = 0;
    refused = os::Open(path.c_str(), 0, handle);
    if (refused != StatusOk) break;
    handles.push_back(handle);
  }
  // Read through the last handle, then release them all before any check:
  // the checks' own output may need a descriptor.
  char byte = 0;
  std::uint16_t count = 0;
  const Status last_read = handles.empty() ? StatusOk : ReadCount(handles.back(), &byte, 1, count);
  for (std::uint16_t handle : handles) EXPECT_EQ(os::Close(handle), StatusOk);
  EXPECT_EQ(refused, system_error::TooManyOpenFiles) << handles.size() << " handles";
  std::cout << "[ handles ] " << handles.size() << " open at once\n";
  ASSERT_FALSE(handles.empty());
  EXPECT_EQ(last_read, StatusOk);
  EXPECT_EQ(byte, 'x');
  std::vector<bool> seen(65536);
  for (std::uint16_t handle : handles) {
    EXPECT_GE(handle, FirstHandle) << "no handle has the number of a status";
    EXPECT_LE(handle, LastHandle) << "no handle has the number of a status";
    EXPECT_FALSE(seen[handle]) << handle << " given twice";
    seen[handle] = true;
  }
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
      NamedPipe pipe(NamedPipe::Named::ReadEnd);
      char bytes[8];
      std::uint16_t count = 0;
      std::uint32_t position = 0;
      const bool held_file_kept = os::Open(mine.c_str(), 0, held) == StatusOk &&
                                  os::Create(mine.c_str(), created) == StatusInUse;
      const bool churned =
          os::Create(churn.c_str(), created) == StatusOk && os::Close(created) == StatusOk;
      const bool pipe_counted = os::Open(pipe.Name().c_str(), 0, piped) == StatusOk &&
                                pipe.Put("abcdef") &&
                                ReadCount(piped, bytes, 4, count) == StatusOk &&
                                os::Seek(piped, 1, 0, position) == StatusOk && position == 4;
      const bool held_read = ReadCount(held, bytes, 8, count) == StatusOk && count == 4;
      const bool ok = held_file_kept && churned && pipe_counted && held_read;
      if (!ok) ++failures;
      EXPECT_EQ(os::Close(piped), StatusOk);
      EXPECT_EQ(os::Close(held), StatusOk);
    }
    if (testing_support::ReadFile(mine) != "held") ++failures;
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(work, i);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

#if !defined(_WIN32)
// POSIX only: descriptors set non-blocking by whoever shares them, and /dev/full.

// A non-blocking descriptor is waited on, not failed with EAGAIN.
// OpenedEnd is a pipe's end opened through the layer, by its name in /proc,
// with the layer's descriptor made non-blocking: the lowest one free when it
// opened, as POSIX gives them.
struct OpenedEnd {
  std::uint16_t handle = 0;
  int descriptor = -1;
};

OpenedEnd OpenEnd(int end, std::uint8_t access) {
  OpenedEnd opened;
  opened.descriptor = NextDescriptor();
  const std::string name = "/proc/self/fd/" + std::to_string(end);
  EXPECT_EQ(os::Open(name.c_str(), access, opened.handle), StatusOk);
  EXPECT_EQ(::fcntl(opened.descriptor, F_SETFL, O_NONBLOCK), 0);
  return opened;
}

// Each read waits for bytes where the descriptor would refuse at once, and
// gives them as they come; only the writer's going is the end.
TEST(FileService, ANonBlockingPipeIsWaitedOnForBytes) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::uint16_t handle = OpenEnd(ends[0], 0).handle;
  ::close(ends[0]);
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
  bool ended = false;
  std::string read;
  int reads = 0;
  for (; !ended; ++reads) {
    ASSERT_EQ(os::Read(handle, bytes, 16, got, ended), StatusOk);
    EXPECT_TRUE(got > 0 || ended) << "a read brings bytes or ends the pipe";
    read.append(bytes, got);
  }
  EXPECT_EQ(read, "xyxyxyxyxy");
  EXPECT_GT(reads, 2) << "the pieces came as they were written";
  EXPECT_EQ(os::Close(handle), StatusOk);
  ::waitpid(writer, nullptr, 0);
}

TEST(FileService, AWriteToAFullNonBlockingPipeWaitsForRoom) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  const auto [handle, descriptor] = OpenEnd(ends[1], 1);
  ::close(ends[1]);
  pid_t reader = ::fork();
  if (reader == 0) {
    ::close(descriptor);
    char sink[1000];
    ssize_t n, total = 0;
    do {
      ::usleep(1000);
      n = ::read(ends[0], sink, sizeof sink);
      total += n > 0 ? n : 0;
    } while (n > 0);
    ::_exit(total == 20000 ? 0 : 1);
  }
  ::close(ends[0]);
  const std::string bytes(20000, 'w');
  std::uint16_t written = 0;
  EXPECT_EQ(os::Write(handle, bytes.data(), 20000, written), StatusOk);
  EXPECT_EQ(written, 20000);
  EXPECT_EQ(os::Close(handle), StatusOk);
  int status = 0;
  ::waitpid(reader, &status, 0);
  EXPECT_EQ(status, 0) << "the reader got every byte";
}

// A file that its user may write but not read is created for writing alone,
// and cut; as root the create runs as nobody, for whom the file is so.
TEST(FileService, ACreateOfAFileItsUserMayOnlyWriteOpensItForWriting) {
  TempDir dir;
  const std::string path = dir.Write("write-only", "old bytes");
  auto create = [&] {
    std::uint16_t handle = 0, count = 0;
    char byte = 0;
    if (os::Create(path.c_str(), handle) != StatusOk) return 1;
    const bool written = os::Write(handle, "new", 3, count) == StatusOk && count == 3;
    const bool unread = ReadCount(handle, &byte, 1, count) == system_error::NotOpenForThat;
    return os::Close(handle) == StatusOk && written && unread ? 0 : 2;
  };
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    EXPECT_EQ(create(), 0);
  } else {
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      ::_exit(::access(path.c_str(), W_OK) == 0 ? create() : 4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 4)
      GTEST_SKIP() << "the user nobody cannot reach " << path;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(ReadFile(path), "new");
}

// A standard stream that is not open gives no handle.
TEST(FileService, AStandardStreamThatIsNotOpenIsRefused) {
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ::close(0);
  std::uint16_t handle = 0;
  const Status status = os::Standard(0, handle);
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(status, system_error::BadHandle);
  EXPECT_EQ(os::Standard(3, handle), system_error::InvalidArgument);
}

TEST(FileService, AWriteOnAFullDeviceReportsTheError) {
  std::uint16_t handle = 0;
  ASSERT_EQ(os::Open("/dev/full", 1, handle), StatusOk);
  std::uint16_t written = 99;
  EXPECT_EQ(os::Write(handle, "abc", 3, written), ENOSPC);
  EXPECT_EQ(written, 99) << "no count on failure";
  EXPECT_EQ(os::Close(handle), StatusOk);
}

// A sync that the system refuses (a device cannot be synced) is its error,
// never taken as a file made durable.
TEST(FileService, ASyncTheSystemRefusesIsItsError) {
  std::uint16_t handle = 0;
  ASSERT_EQ(os::Open("/dev/full", 1, handle), StatusOk);
  EXPECT_EQ(os::Sync(handle), EINVAL);
  EXPECT_EQ(os::Close(handle), StatusOk);
  TempDir dir;
  ASSERT_EQ(os::Open(dir.Write("file", "bytes").c_str(), 1, handle), StatusOk);
  EXPECT_EQ(os::Sync(handle), StatusOk);
  EXPECT_EQ(os::Close(handle), StatusOk);
}
#endif

#if defined(_WIN32)
// Windows only: sharing modes, names that are not UTF-8, and handles that are
// the layer's numbers for the system's.

// A file the layer holds open can still be renamed and deleted by others, and
// read and written through other handles: the layer shares it every way.
TEST(FileService, AFileOpenThroughTheLayerIsSharedWithReadWriteAndDelete) {
  TempDir dir;
  const std::string path = dir.Write("held", "held");
  const std::string moved = dir.File("moved");
  std::uint16_t handle = 0;
  ASSERT_EQ(os::Open(path.c_str(), 0, handle), StatusOk);
  HANDLE other = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "a handle that shares nothing is refused";
  other = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE);
  ::CloseHandle(other);
  EXPECT_TRUE(::MoveFileA(path.c_str(), moved.c_str()));
  char bytes[4];
  std::uint16_t count = 0;
  EXPECT_EQ(ReadCount(handle, bytes, 4, count), StatusOk);
  EXPECT_EQ(std::string(bytes, count), "held");
  EXPECT_TRUE(::DeleteFileA(moved.c_str()));
  EXPECT_EQ(os::Close(handle), StatusOk);
}

// A file that another program holds open without sharing it for writing is a
// sharing violation for the create, reported and left whole.
TEST(FileService, ACreateOfAFileAnotherProgramLockedIsRefusedUntouched) {
  TempDir dir;
  const std::string path = dir.Write("locked", "keep");
  HANDLE other = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  std::uint16_t handle = 0;
  EXPECT_EQ(os::Create(path.c_str(), handle), ERROR_SHARING_VIOLATION);
  ::CloseHandle(other);
  EXPECT_EQ(testing_support::ReadFile(path), "keep");
}

TEST(FileService, ANameThatIsNotUtf8FailsToOpen) {
  TempDir dir;
  for (std::string bad : {"\xFF", "a\xC3", "\xED\xA0\x80", "\xC0\xAF"}) {
    const std::string name = dir.File("bad-" + bad);
    std::uint16_t handle = 0;
    EXPECT_EQ(os::Open(name.c_str(), 0, handle), system_error::NotUtf8);
    EXPECT_EQ(os::Create(name.c_str(), handle), system_error::NotUtf8);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "no file was created under a guess";
}
#endif

}  // namespace

namespace {

// A handle number the services did not give out is not open, whatever the
// system has behind it: every call fails, none reaches the system, and on
// POSIX the descriptor stays open for its owner.
TEST(FileService, AHandleTheLayerDidNotGiveOutIsNotOpen) {
  TempDir dir;
  const std::string path = dir.Write("f", "0123456789");
#if defined(_WIN32)
  const std::uint16_t handle = 777;
#else
  const int descriptor = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(descriptor, 0);
  const auto handle = static_cast<std::uint16_t>(descriptor);
#endif
  char bytes[4];
  std::uint16_t count = 0;
  std::uint32_t position = 0;
  bool same = false;
  EXPECT_EQ(ReadCount(handle, bytes, 4, count), system_error::BadHandle);
  EXPECT_EQ(os::Write(handle, "ab", 2, count), system_error::BadHandle);
  EXPECT_EQ(os::Seek(handle, 1, 0, position), system_error::BadHandle);
  EXPECT_EQ(os::Seek(handle, 0, 5, position), system_error::BadHandle);
  EXPECT_EQ(os::SameFile(handle, handle, same), system_error::BadHandle);
  EXPECT_EQ(os::Close(handle), system_error::BadHandle);
#if !defined(_WIN32)
  EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), 0) << "not read, not moved";
  EXPECT_EQ(::close(descriptor), 0) << "not closed";
#endif
}

// The calls of files replaced whole follow the same rule: a folder, a file or
// a lock that the services did not give out is not open, whichever argument
// names it, and the calls touch nothing of what the other arguments name.
TEST(FileService, TheReplacementCallsTakeNoHandleTheLayerDidNotGiveOut) {
  TempDir dir;
  const std::string path = dir.Write("f", "0123456789");
  const std::uint16_t bad = 777;  // never one of the services' numbers
  std::uint16_t folder = 0, target = 0, handle = 0, lock = 0;
  std::uint8_t found = 0;
  char leaf[LeafCapacity], folder_name[FolderNameCapacity];
  ASSERT_EQ(os::OpenTarget(path.c_str(), false, found, folder, target, leaf, folder_name),
            StatusOk);
  std::string new_name = "f.new-XXXXXX";
  std::uint64_t ticket = 0, size = 0, changed = 0;
  ASSERT_EQ(os::CreateNew(folder, new_name.data(), false, handle, ticket), StatusOk);
  bool same = false;
  std::uint16_t reopened = 0, unknown = bad;
#if !defined(_WIN32)
  std::uint32_t position = 0;
  EXPECT_EQ(os::Seek(folder, 0, 0, position), system_error::NotSeekable) << "a folder has no bytes";
#endif
  EXPECT_EQ(os::ReopenIn(bad, "f", reopened), system_error::BadHandle);
  std::string other_name = "g.new-XXXXXX";
  EXPECT_EQ(os::CreateNew(bad, other_name.data(), false, reopened, ticket),
            system_error::BadHandle);
  for (std::string name : {"g.new", "XXXXX", "g.new-XXXXXx"}) {
    EXPECT_EQ(os::CreateNew(folder, name.data(), false, reopened, ticket),
              system_error::InvalidArgument)
        << name << ": no random part to draw";
  }
  EXPECT_EQ(os::KeepAttributes(bad, new_name.c_str(), handle, target), system_error::BadHandle);
  EXPECT_EQ(os::KeepAttributes(folder, new_name.c_str(), bad, target), system_error::BadHandle);
  EXPECT_EQ(os::KeepAttributes(folder, new_name.c_str(), handle, bad), system_error::BadHandle);
  EXPECT_EQ(os::LockIn(bad, ".f.lock", target, false, 0, lock), system_error::BadHandle);
  EXPECT_EQ(os::LockIn(folder, ".f.lock", unknown, false, 0, lock), system_error::BadHandle);
  EXPECT_EQ(os::Stamp(bad, size, changed), system_error::BadHandle);
  EXPECT_EQ(os::SameName(bad, "f", target, same), system_error::BadHandle);
  EXPECT_EQ(os::SameName(folder, "f", bad, same), system_error::BadHandle);
  EXPECT_EQ(os::ReplaceIn(bad, ticket, "f", 0, false), system_error::BadHandle);
  // Nor is a folder the services gave for another file the new file's.
  std::uint16_t elsewhere = 0, elsewhere_target = 0;
  TempDir other;
  ASSERT_EQ(os::OpenTarget(other.File("g").c_str(), false, found, elsewhere, elsewhere_target, leaf,
                           folder_name),
            StatusOk);
  EXPECT_EQ(os::ReplaceIn(elsewhere, ticket, "f", 0, false), system_error::BadHandle);
  EXPECT_EQ(os::Close(elsewhere), StatusOk);
  EXPECT_TRUE(os::NewFileActive(ticket)) << "the new file is still the ticket's";
  EXPECT_EQ(testing_support::EntryNames(dir.Path()).size(), 2u) << "only f and its new file";
  // A lock released through a folder that is not open is still released.
  ASSERT_EQ(os::LockIn(folder, ".f.lock", target, false, 0, lock), StatusOk);
  os::UnlockIn(bad, ".f.lock", 0, lock);
  EXPECT_EQ(os::Close(lock), system_error::BadHandle) << "the lock's handle is closed";
  ASSERT_EQ(os::LockIn(folder, ".f.lock", target, false, 0, lock), StatusOk) << "and free again";
  os::UnlockIn(folder, ".f.lock", 0, lock);
  EXPECT_EQ(os::Close(handle), StatusOk);
  EXPECT_EQ(os::RemoveNew(ticket), StatusOk);
  EXPECT_EQ(os::Close(target), StatusOk);
  EXPECT_EQ(os::Close(folder), StatusOk);
  EXPECT_EQ(ReadFile(path), "0123456789");
}

// Every way of opening gives a handle whose end releases the system's file,
// and a folder's close has no signal remove a new file in it any more: the
// folder's descriptor may go to another folder next.
TEST(FileService, TheEndOfEveryHandleReleasesTheSystemsFile) {
  TempDir dir;
  const std::string path = dir.Write("f", "0123456789");
  const std::size_t before = testing_support::SystemHandles();
  std::uint16_t handle = 0, folder = 0, target = 0, lock = 0;
  ASSERT_EQ(os::Open(path.c_str(), 0, handle), StatusOk);
  EXPECT_EQ(os::Close(handle), StatusOk);
  ASSERT_EQ(os::Create(dir.File("c").c_str(), handle), StatusOk);
  EXPECT_EQ(os::Close(handle), StatusOk);
  std::uint8_t found = 0;
  char leaf[LeafCapacity], folder_name[FolderNameCapacity];
  ASSERT_EQ(os::OpenTarget(path.c_str(), false, found, folder, target, leaf, folder_name),
            StatusOk);
  std::uint16_t reopened = 0;
  ASSERT_EQ(os::ReopenIn(folder, "c", reopened), StatusOk);
  EXPECT_EQ(os::Close(reopened), StatusOk);
  ASSERT_EQ(os::LockIn(folder, ".f.lock", target, false, 0, lock), StatusOk);
  os::UnlockIn(folder, ".f.lock", 0, lock);
  std::string new_name = "f.new-XXXXXX";
  std::uint64_t ticket = 0;
  ASSERT_EQ(os::CreateNew(folder, new_name.data(), false, handle, ticket), StatusOk);
  EXPECT_EQ(os::Close(handle), StatusOk);
  EXPECT_EQ(os::Close(target), StatusOk);
  EXPECT_EQ(os::Close(folder), StatusOk);
  EXPECT_FALSE(os::NewFileActive(ticket)) << "forgotten with its folder";
  os::RemoveNewFiles();
  EXPECT_TRUE(std::filesystem::exists(dir.File(new_name))) << "no stop removes it any more";
  EXPECT_EQ(testing_support::SystemHandles(), before);
}

// The position query follows the bytes passed through every kind of handle,
// each from where the system had its pointer, and ends with the handle.
TEST(FileService, ThePositionQueryFollowsEveryKindOfHandle) {
  TempDir dir;
  const std::string text = "0123456789abcdefghij";
  const std::string path = dir.Write("f", text);
  NamedPipe pipe(NamedPipe::Named::ReadEnd);
  Redirected input(0, dir.Write("input", text));
  Redirected output(1, dir.File("output"));
  struct Kind {
    const char* name;
    std::function<Status(std::uint16_t&)> open;
    bool reads;
  };
  std::string new_name = "new-XXXXXX";
  std::uint16_t folder = 0;
  std::uint64_t ticket = 0;
  const Kind kinds[] = {
      {"Opened", [&](std::uint16_t& h) { return os::Open(path.c_str(), 2, h); }, true},
      {"Created", [&](std::uint16_t& h) { return os::Create(dir.File("c").c_str(), h); }, false},
      {"CreatedNew",
       [&](std::uint16_t& h) {
         std::uint16_t target = 0;
         std::uint8_t found = 0;
         char leaf[LeafCapacity], folder_name[FolderNameCapacity];
         Status status =
             os::OpenTarget(dir.File("n").c_str(), false, found, folder, target, leaf, folder_name);
         return status == StatusOk ? os::CreateNew(folder, new_name.data(), false, h, ticket)
                                   : status;
       },
       false},
      // A pipe's writer puts its bytes once the pipe is open, which Windows
      // needs.
      {"Pipe",
       [&](std::uint16_t& h) {
         Status status = os::Open(pipe.Name().c_str(), 0, h);
         pipe.Put(text);
         pipe.Finish();
         return status;
       },
       true},
      {"StandardInput", [&](std::uint16_t& h) { return os::Standard(0, h); }, true},
      {"StandardOutput", [&](std::uint16_t& h) { return os::Standard(1, h); }, false},
  };
  for (const Kind& kind : kinds) {
    std::uint16_t handle = 0, count = 0;
    ASSERT_EQ(kind.open(handle), StatusOk) << kind.name;
    std::uint32_t position = 99;
    ASSERT_EQ(os::Seek(handle, 1, 0, position), StatusOk) << kind.name;
    EXPECT_EQ(position, 0u) << kind.name;
    char bytes[8];
    ASSERT_EQ(kind.reads ? ReadCount(handle, bytes, 4, count) : os::Write(handle, "wxyz", 4, count),
              StatusOk)
        << kind.name;
    EXPECT_EQ(count, 4) << kind.name;
    ASSERT_EQ(os::Seek(handle, 1, 0, position), StatusOk) << kind.name;
    EXPECT_EQ(position, 4u) << kind.name;
    ASSERT_EQ(os::Close(handle), StatusOk) << kind.name;
    EXPECT_EQ(os::Seek(handle, 1, 0, position), system_error::BadHandle) << kind.name;
  }
  EXPECT_EQ(os::RemoveNew(ticket), StatusOk);
  EXPECT_EQ(os::Close(folder), StatusOk);
}

// Standard input from a file, through the library: read on a handle, told and
// moved in a block attached to it; standard output to a file, told after a
// write. Each from where the stream stood.
TEST(FileService, AStandardStreamFromAFileIsReadToldAndMovedThroughTheLibrary) {
  TempDir dir;
  Redirected input(0, dir.Write("input", "0123456789abcdefghijklmnopqrstuvwxyz"));
  Redirected output(1, dir.File("output"));
  std::uint16_t in = 0, out = 0, count = 0, low = 0, high = 0;
  ASSERT_EQ(HandleStandard(0, in), StatusOk);
  std::uint8_t bytes[10];
  ASSERT_EQ(HandleRead(bytes, in, 10, count), StatusOk);
  EXPECT_EQ(count, 10);
  alignas(FileBlock) std::byte memory[HeaderSize + 8];
  auto* block = reinterpret_cast<FileBlock*>(memory);
  ASSERT_EQ(AttachBlock(in, ModeRead, block, sizeof memory), StatusOk);
  ASSERT_EQ(TellRead(block, low, high), StatusOk);
  EXPECT_EQ(low, 10);
  ASSERT_EQ(SeekRead(block, 0, 20, 0), StatusOk);
  std::uint8_t byte = 0;
  ASSERT_EQ(GetByte(block, byte), StatusOk);
  EXPECT_EQ(byte, 'k') << "the byte at offset 20";
  ASSERT_EQ(CloseBlock(block), StatusOk);
  ASSERT_EQ(HandleStandard(1, out), StatusOk);
  const std::uint8_t six[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  ASSERT_EQ(HandleWrite(six, out, 6, count), StatusOk);
  ASSERT_EQ(HandleTell(out, low, high), StatusOk);
  EXPECT_EQ(low, 6);
  EXPECT_EQ(HandleClose(out), StatusOk);
}

}  // namespace
