// OpenBlock, FillBlock, FlushBlock and CloseBlock: header states, fills at the end
// of the file, flush rules and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "blockfile/blockfile.h"
#include "blockfile/services/file_service.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/named_pipe.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using namespace blockfile;
using testing_support::NamedPipe;
using testing_support::NameOf;
using testing_support::ReadFile;
using testing_support::SystemHandles;
using testing_support::TestBlock;
using testing_support::WithTempDir;
namespace system_error = testing_support::system_error;
using testing_support::kNullDevice;

class BlockLifecycle : public WithTempDir<::testing::Test> {};

TEST_F(BlockLifecycle, OpeningAMissingFileStoresTheErrorInHandle) {
  TestBlock block(30);
  EXPECT_EQ(block.Open(dir.File("missing"), ModeRead), system_error::NoSuchFile);
  EXPECT_EQ(block->Handle, system_error::NoSuchFile);
}

// No handle has the number of a status, so a block used after its open failed
// reaches no file, however many the program holds open: its fill, flush and
// close fail as a bad handle's, and the files kept open keep their bytes and
// their handles.
TEST_F(BlockLifecycle, ABlockUsedAfterAFailedOpenReachesNoFile) {
  const std::string held = dir.Write("held", "");
  std::vector<std::uint16_t> handles(64);
  for (std::uint16_t& handle : handles) {
    ASSERT_EQ(HandleOpen(testing_support::NameOf(held), ModeReadWrite, handle), StatusOk);
  }
  std::uint16_t standard_error = 0;
  ASSERT_EQ(HandleStandard(2, standard_error), StatusOk);
  handles.push_back(standard_error);
  struct FailedOpen {
    std::string name;
    std::uint8_t mode;
    Status status;
  };
  const FailedOpen failures[] = {
      {dir.File("missing"), ModeRead, system_error::NoSuchFile},
      {dir.File("no/such/folder"), ModeCreate | ModeWrite, system_error::NoSuchFolder},
      {dir.Path().string(), ModeCreate | ModeWrite, system_error::IsFolder},
      {dir.Path().string(), ModeRead, system_error::IsFolder},
  };
  const std::uint8_t record[] = {'l', 'o', 's', 't'};
  for (const FailedOpen& failure : failures) {
    TestBlock block(30);
    ASSERT_EQ(block.Open(failure.name, failure.mode), failure.status) << failure.name;
    if (failure.mode & ModeCreate) {
      EXPECT_EQ(WriteRecord(block.Get(), record, 4, false), StatusOk) << "it only fills the block";
      EXPECT_EQ(FlushBlock(block.Get()), system_error::BadHandle) << failure.name;
    } else {
      EXPECT_EQ(FillBlock(block.Get()), system_error::BadHandle) << failure.name;
    }
    EXPECT_EQ(CloseBlock(block.Get()), system_error::BadHandle) << failure.name;
  }
  for (std::uint16_t handle : handles) EXPECT_EQ(HandleClose(handle), StatusOk) << handle;
  EXPECT_EQ(ReadFile(held), "");
}

TEST_F(BlockLifecycle, OpenSetsTheHeaderForReading) {
  TestBlock block(30);
  ASSERT_EQ(block.Open(dir.Write("f", "abc"), ModeRead), StatusOk);
  EXPECT_EQ(block->BlockSize, 30);
  EXPECT_EQ(block->Pos, HeaderSize);
  EXPECT_EQ(block->Filled, 0);
  EXPECT_EQ(block->Avail, 0);
  EXPECT_EQ(block->EndSeen, 0);
  EXPECT_EQ(block->Mode, ModeRead);
  EXPECT_EQ(block->Reserved, 0);
  EXPECT_EQ(block->BlockStart, 0u);
  EXPECT_EQ(faults::Calls(faults::Call::Read), 0) << "open reads nothing";
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

// Right after a create the whole data area is free whatever the access bits,
// and bit 3 and above have no effect.
TEST_F(BlockLifecycle, CreateReadiesTheBlockForWritingWhateverTheOtherBits) {
  for (std::uint8_t mode : {0x04, 0x05, 0x06, 0x07, 0x0D, 0xFD}) {
    TestBlock block(40);
    std::string path = dir.Write("out", "old contents");
    ASSERT_EQ(block.Open(path, mode), StatusOk) << int(mode);
    EXPECT_EQ(block->Mode, mode & 3) << int(mode);
    EXPECT_EQ(block->Avail, 20) << int(mode);
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
    EXPECT_EQ(ReadFile(path), "") << "created files are cut to length 0";
  }
}

// Creating a file never truncates one that the library has open, whatever the
// name it is reached by and whatever the handle was opened for: a hard link, and
// on POSIX a symbolic link and the open descriptor's name, on Windows the name
// in other letter case and with a dot folder in it.
TEST_F(BlockLifecycle, CreatingAFileOpenThroughTheLibraryIsRefusedAndLeavesItWhole) {
  std::string path = dir.Write("kept", "keep me");
  std::filesystem::create_hard_link(path, dir.File("hard"));
#if !defined(_WIN32)
  std::filesystem::create_symlink(path, dir.File("soft"));
#endif
  for (std::uint8_t access : {ModeRead, ModeWrite, ModeReadWrite}) {
    std::uint16_t open_handle = 0;
    ASSERT_EQ(HandleOpen(testing_support::NameOf(path), access, open_handle), StatusOk);
#if defined(_WIN32)
    const std::string names[] = {path, dir.File("hard"), dir.File("KEPT"),
                                 (dir.Path() / "." / "kept").string()};
#else
    const int descriptor = ::open(path.c_str(), O_RDONLY);  // a name in /proc for the file
    const std::string names[] = {path, dir.File("hard"), dir.File("soft"),
                                 "/proc/self/fd/" + std::to_string(descriptor)};
#endif
    for (const std::string& name : names) {
      TestBlock block(30);
      EXPECT_EQ(block.Open(name, ModeCreate | ModeWrite), StatusInUse) << name;
      EXPECT_EQ(block->Handle, static_cast<std::uint16_t>(StatusInUse));
      std::uint16_t created = 0;
      EXPECT_EQ(HandleCreate(testing_support::NameOf(name), created), StatusInUse) << name;
      EXPECT_EQ(ReadFile(path), "keep me") << name << ", access " << int(access);
    }
    ASSERT_EQ(HandleClose(open_handle), StatusOk);
#if !defined(_WIN32)
    ::close(descriptor);
#endif
  }
  TestBlock block(30);
  ASSERT_EQ(block.Open(dir.File("hard"), ModeCreate | ModeWrite), StatusOk)
      << "once no handle has it open, the file can be created again";
  std::uint16_t second = 0;
  EXPECT_EQ(HandleCreate(testing_support::NameOf(path), second), StatusInUse)
      << "a created file is open too";
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(path), "");
}

// The null device may be opened and created any number of times.
TEST_F(BlockLifecycle, TheNullDeviceMayBeOpenedAndCreatedAtOnce) {
  TestBlock null_input(30), null_output(30);
  ASSERT_EQ(null_input.Open(kNullDevice, ModeRead), StatusOk);
  ASSERT_EQ(null_output.Open(kNullDevice, ModeCreate | ModeWrite), StatusOk);
  EXPECT_EQ(CloseBlock(null_output.Get()), StatusOk);
  EXPECT_EQ(CloseBlock(null_input.Get()), StatusOk);
}

#if !defined(_WIN32)
// POSIX only: a pipe reached by name is the same open file as the end the
// library holds, so creating it is refused like a file's.
TEST_F(BlockLifecycle, CreatingAPipeThatIsOpenIsRefused) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  TestBlock input(30), output(30);
  ASSERT_EQ(input.Open("/proc/self/fd/" + std::to_string(ends[0]), ModeRead), StatusOk);
  EXPECT_EQ(output.Open("/proc/self/fd/" + std::to_string(ends[1]), ModeCreate | ModeWrite),
            StatusInUse);
  EXPECT_EQ(CloseBlock(input.Get()), StatusOk);
  ::close(ends[0]);
  ::close(ends[1]);
}
#endif

// The refusal of a folder releases whatever it was opened with.
TEST_F(BlockLifecycle, OpeningAFolderFailsAndKeepsNoHandle) {
  TestBlock block(30);
  const std::size_t before = SystemHandles();
  EXPECT_EQ(block.Open(dir.Path().string(), ModeRead), system_error::IsFolder);
  EXPECT_EQ(block.Open(dir.Path().string(), ModeCreate | ModeWrite), system_error::IsFolder);
  EXPECT_EQ(SystemHandles(), before);
}

TEST_F(BlockLifecycle, ANameWithNoNulInItsStringIsRefusedWithoutAServiceCall) {
  ShortString<4> name;
  std::memcpy(name.Chars, "abcd", 4);
  name.Length = 4;
  TestBlock block(30);
  EXPECT_EQ(OpenBlock(name, ModeRead, block.Get(), 30), ErrorNameTooLong);
  EXPECT_EQ(block->Handle, ErrorNameTooLong);
  EXPECT_EQ(faults::Calls(faults::Call::Open), 0);
}

// A name longer than a short string holds opens as a C string, for reading and
// for creating, and a handle too; a null name is an invalid argument.
TEST_F(BlockLifecycle, ANameOfAnyLengthOpensAsACString) {
  std::string folder = dir.File(std::string(200, 'd'));
  std::filesystem::create_directory(folder);
  const std::string path = dir.Write(std::string(200, 'd') + "/" + std::string(100, 'f'), "x\r");
  ASSERT_GT(path.size(), 300u);
  TestBlock block(64);
  EXPECT_EQ(OpenBlock(NameOf(path), ModeRead, block.Get(), 64), ErrorNameTooLong);
  ASSERT_EQ(OpenBlock(path.c_str(), ModeRead, block.Get(), 64), StatusOk);
  EXPECT_EQ(block.ReadAll(), "x\r");
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  const std::string made = folder + "/" + std::string(100, 'm');
  ASSERT_EQ(OpenBlock(made.c_str(), ModeCreate | ModeWrite, block.Get(), 64), StatusOk);
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  EXPECT_TRUE(std::filesystem::exists(made));
  std::uint16_t handle = 0;
  ASSERT_EQ(HandleOpen(path.c_str(), ModeRead, handle), StatusOk);
  EXPECT_EQ(HandleClose(handle), StatusOk);
  EXPECT_EQ(OpenBlock(static_cast<const char*>(nullptr), ModeRead, block.Get(), 64),
            ErrorInvalidArgument);
  EXPECT_EQ(HandleOpen(static_cast<const char*>(nullptr), ModeRead, handle), ErrorInvalidArgument);
}

TEST_F(BlockLifecycle, ABlockWithNoDataAreaIsRefusedUntouched) {
  std::string path = dir.Write("f", "x");
  for (std::uint16_t size : {0, 1, 19, 20}) {
    TestBlock block(size);
    EXPECT_EQ(block.Open(path, ModeRead), ErrorInvalidArgument) << size;
    EXPECT_EQ(block->BlockSize, 0xEEEE) << "header untouched, size " << size;
  }
  EXPECT_EQ(faults::Calls(faults::Call::Open), 0);
}

// A file of exactly two data areas: the second full fill leaves EndSeen 0, the
// next fill reads nothing and sets it, and the one after returns StatusEnd.
TEST_F(BlockLifecycle, FillsAtAnExactMultipleOfTheDataArea) {
  TestBlock block(24);
  ASSERT_EQ(block.Open(dir.Write("f", "abcdefgh"), ModeRead), StatusOk);
  struct Expected {
    Status status;
    std::uint16_t filled;
    std::uint16_t end_seen;
    std::uint32_t start;
  };
  const Expected fills[] = {
      {StatusOk, 4, 0, 0}, {StatusOk, 4, 0, 4}, {StatusOk, 0, 1, 8}, {StatusEnd, 0, 1, 8}};
  for (const Expected& expected : fills) {
    EXPECT_EQ(FillBlock(block.Get()), expected.status);
    EXPECT_EQ(block->Filled, expected.filled);
    EXPECT_EQ(block->Avail, expected.filled);
    EXPECT_EQ(block->EndSeen, expected.end_seen);
    EXPECT_EQ(block->BlockStart, expected.start);
  }
  EXPECT_EQ(faults::Calls(faults::Call::Read), 3) << "the fill after the end reads nothing";
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

// A pipe's fill brings what has come, however little, with EndSeen still 0;
// only the fill that finds the writer gone sets it. A regular file's short
// fill sets it at once (FillsAtAnExactMultipleOfTheDataArea, above). The
// writer waits for the first fill before it writes more, and goes on after a
// while unasked, so that a fill that waited for a whole data area fails the
// test rather than hangs it.
TEST_F(BlockLifecycle, AFillOfAPipeBringsWhatHasComeAndOnlyNoneIsTheEnd) {
  NamedPipe pipe(NamedPipe::Named::ReadEnd);
  TestBlock block(HeaderSize + 16);
  ASSERT_EQ(block.Open(pipe.Name(), ModeRead), StatusOk);
  std::atomic<bool> filled = false;
  std::thread writer([&] {
    pipe.Put("ab\r\n");
    for (int waited = 0; !filled && waited < 5000; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pipe.Put("cd");
    pipe.Finish();
  });
  ASSERT_EQ(FillBlock(block.Get()), StatusOk);
  filled = true;
  EXPECT_EQ(block->Filled, 4);
  EXPECT_EQ(block->EndSeen, 0);
  writer.join();
  ASSERT_EQ(FillBlock(block.Get()), StatusOk);
  EXPECT_EQ(block->Filled, 2);
  EXPECT_EQ(block->BlockStart, 4u);
  EXPECT_EQ(block->EndSeen, 0) << "two bytes of sixteen are no end on a pipe";
  ASSERT_EQ(FillBlock(block.Get()), StatusOk);
  EXPECT_EQ(block->Filled, 0);
  EXPECT_EQ(block->EndSeen, 1);
  EXPECT_EQ(FillBlock(block.Get()), StatusEnd);
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

// FillKeepingUnread moves the unread bytes to the start of the data area and
// reads after them: nothing of them is lost, the offsets stay right, and a
// block whose unread bytes fill its data area reads nothing.
TEST_F(BlockLifecycle, AFillKeepingUnreadBytesReadsAfterThem) {
  TestBlock block(HeaderSize + 8);
  ASSERT_EQ(block.Open(dir.Write("f", "0123456789abc"), ModeRead), StatusOk);
  ASSERT_EQ(FillBlock(block.Get()), StatusOk);
  EXPECT_EQ(FillKeepingUnread(block.Get()), StatusOk) << "a full data area";
  EXPECT_EQ(faults::Calls(faults::Call::Read), 1) << "nothing read for a full data area";
  ConsumeBytes(block.Get(), 5);
  ASSERT_EQ(FillKeepingUnread(block.Get()), StatusOk);
  auto unread = [&] {
    const std::span<const std::uint8_t> bytes = UnreadBytes(block.Get());
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(unread(), "56789abc");
  EXPECT_EQ(block->BlockStart, 5u);
  EXPECT_EQ(block->EndSeen, 0);
  ConsumeBytes(block.Get(), 6);
  ASSERT_EQ(FillKeepingUnread(block.Get()), StatusOk);
  EXPECT_EQ(unread(), "bc");
  EXPECT_EQ(block->EndSeen, 1) << "a short read of a regular file is its end";
  std::uint16_t low = 0, high = 0;
  ASSERT_EQ(TellRead(block.Get(), low, high), StatusOk);
  EXPECT_EQ(low, 11);
  EXPECT_EQ(FillKeepingUnread(block.Get()), StatusEnd);
  EXPECT_EQ(unread(), "bc") << "kept at the end too";
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

TEST_F(BlockLifecycle, AFailedFillReturnsTheErrorAndLeavesTheHeaderAsItWas) {
  TestBlock block(24);
  ASSERT_EQ(block.Open(dir.Write("f", "abcdefgh"), ModeRead), StatusOk);
  std::uint8_t byte = 0;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(GetByte(block.Get(), byte), StatusOk);
  FileBlock before = *block.Get();
  faults::FailNth(faults::Call::Read, 2, EIO);
  EXPECT_EQ(FillBlock(block.Get()), EIO);
  EXPECT_EQ(std::memcmp(&before, block.Get(), HeaderSize), 0);
  EXPECT_EQ(GetByte(block.Get(), byte), StatusOk) << "the next fill goes on";
  EXPECT_EQ(byte, 'e');
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);

  faults::Reset();
  ASSERT_EQ(block.Open(dir.Write("f", "abcdefgh"), ModeRead), StatusOk);
  faults::FailNth(faults::Call::Seek, 1, EBADF);
  EXPECT_EQ(FillBlock(block.Get()), EBADF);
  EXPECT_EQ(faults::Calls(faults::Call::Read), 0);
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

// Every open mode takes a record; CloseBlock writes it for the write-only
// modes and drops it, with StatusOk, for the others, and a FlushBlock before
// the close writes it for all.
TEST_F(BlockLifecycle, CloseWritesThePendingOutputOfWriteOnlyBlocksAlone) {
  struct ModeCase {
    std::uint8_t mode;
    const char* closed;   // the file after the record and CloseBlock
    const char* flushed;  // after the record, FlushBlock and CloseBlock
  };
  const ModeCase cases[] = {
      {ModeCreate | ModeWrite, "hi\r\n", "hi\r\n"},
      {ModeCreate, "", "hi\r\n"},
      {ModeCreate | ModeReadWrite, "", "hi\r\n"},
      {ModeWrite, "hi\r\ncontents", "hi\r\ncontents"},
      {ModeReadWrite, "old contents", "hi\r\ncontents"},
  };
  const std::uint8_t record[] = {'h', 'i'};
  for (const ModeCase& c : cases) {
    for (bool flush : {false, true}) {
      TestBlock block(40);
      const std::string path = dir.Write("out", "old contents");
      ASSERT_EQ(block.Open(path, c.mode), StatusOk);
      ASSERT_EQ(WriteRecord(block.Get(), record, 2, true), StatusOk);
      if (flush) {
        ASSERT_EQ(FlushBlock(block.Get()), StatusOk);
      }
      EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
      EXPECT_EQ(ReadFile(path), flush ? c.flushed : c.closed)
          << "mode " << int(c.mode) << (flush ? ", flushed" : "");
    }
  }
}

TEST_F(BlockLifecycle, AFailedFlushInCloseIsReportedAndTheHandleStillClosed) {
  TestBlock block(40);
  ASSERT_EQ(block.Open(dir.File("out"), 0x05), StatusOk);
  const std::uint8_t record[] = {'x'};
  ASSERT_EQ(WriteRecord(block.Get(), record, 1, true), StatusOk);
  faults::FailNth(faults::Call::Write, 1, ENOSPC);
  EXPECT_EQ(CloseBlock(block.Get()), ENOSPC);
  EXPECT_EQ(faults::Calls(faults::Call::Close), 1);
}

// After a failed flush, or one that returned 241, the header is unchanged (the
// short flush stepped the file pointer back over the part that went out), so the
// retry stores each byte once; the error is not kept.
TEST_F(BlockLifecycle, AFailedOrShortFlushKeepsTheHeaderAndItsRetryWritesEachByteOnce) {
  for (bool short_write : {false, true}) {
    faults::Reset();
    TestBlock block(40);
    std::string path = dir.File("out");
    ASSERT_EQ(block.Open(path, 0x05), StatusOk);
    const std::uint8_t record[] = {'a', 'b', 'c'};
    ASSERT_EQ(WriteRecord(block.Get(), record, 3, true), StatusOk);
    FileBlock before = *block.Get();
    if (short_write) {
      faults::ShortenNthWrite(1, 2);
    } else {
      faults::FailNth(faults::Call::Write, 1, EIO);
    }
    EXPECT_EQ(FlushBlock(block.Get()), short_write ? StatusShortWrite : EIO);
    EXPECT_EQ(std::memcmp(&before, block.Get(), HeaderSize), 0) << short_write;
    EXPECT_EQ(FlushBlock(block.Get()), StatusOk) << short_write;
    EXPECT_EQ(block->Pos, HeaderSize);
    EXPECT_EQ(block->Avail, 20);
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
    EXPECT_EQ(ReadFile(path), "abc\r\n") << short_write;
  }
}

// When the file pointer cannot be moved back over the part of a short write
// that went out (the move fails, or the file is a pipe), that part leaves the
// pending output: the retry writes only the rest.
TEST_F(BlockLifecycle, AShortFlushThatCannotMoveBackDropsTheWrittenPart) {
  std::string path = dir.File("out");
  NamedPipe pipe(NamedPipe::Named::WriteEnd);
  for (bool through_pipe : {false, true}) {
    faults::Reset();
    TestBlock block(40);
    ASSERT_EQ(block.Open(through_pipe ? pipe.Name() : path, 0x05), StatusOk);
    const std::uint8_t record[] = {'a', 'b', 'c', 'd', 'e'};
    ASSERT_EQ(WriteRecord(block.Get(), record, 5, true), StatusOk);
    faults::ShortenNthWrite(1, 2);
    if (!through_pipe) faults::FailNth(faults::Call::Seek, 1, EIO);
    EXPECT_EQ(FlushBlock(block.Get()), StatusShortWrite) << through_pipe;
    EXPECT_EQ(block->Pos, HeaderSize + 5);
    EXPECT_EQ(block->Avail, 15);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(BlockBytes(block.Get()) + HeaderSize), 5),
              "cde\r\n");
    EXPECT_EQ(FlushBlock(block.Get()), StatusOk);
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
  EXPECT_EQ(ReadFile(path), "abcde\r\n");
  EXPECT_EQ(pipe.Take(7), "abcde\r\n");
}

TEST_F(BlockLifecycle, FlushingAnEmptyBlockWritesNothing) {
  TestBlock block(40);
  ASSERT_EQ(block.Open(dir.File("out"), 0x05), StatusOk);
  EXPECT_EQ(FlushBlock(block.Get()), StatusOk);
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  EXPECT_EQ(faults::Calls(faults::Call::Write), 0);
}

// Each way into a block refuses one of HeaderSize bytes or fewer the same way:
// the number of an invalid argument, the memory untouched, no file opened.
TEST_F(BlockLifecycle, EveryOpenRefusesABlockWithNoDataAreaUntouched) {
  const std::string path = dir.Write("f", "x");
  std::uint16_t handle = 0;
  ASSERT_EQ(HandleOpen(testing_support::NameOf(path), ModeRead, handle), StatusOk);
  const int opens = faults::Calls(faults::Call::Open);
  for (std::uint16_t size : {0, 19, 20}) {
    for (std::uint8_t mode : {ModeRead, std::uint8_t{ModeCreate | ModeWrite}}) {
      TestBlock named(size), by_c_string(size), attached(size);
      EXPECT_EQ(named.Open(path, mode), ErrorInvalidArgument) << size;
      EXPECT_EQ(OpenBlock(path.c_str(), mode, by_c_string.Get(), size), ErrorInvalidArgument)
          << size;
      EXPECT_EQ(AttachBlock(handle, mode, attached.Get(), size), ErrorInvalidArgument) << size;
      for (TestBlock* block : {&named, &by_c_string, &attached}) {
        EXPECT_EQ((*block)->BlockSize, 0xEEEE) << "header untouched, size " << size;
        EXPECT_EQ((*block)->Pos, 0xEEEE) << "header untouched, size " << size;
      }
    }
  }
  EXPECT_EQ(faults::Calls(faults::Call::Open), opens);
  EXPECT_EQ(faults::Calls(faults::Call::Create), 0);
  EXPECT_EQ(HandleClose(handle), StatusOk);
}

// A fill keeping unread bytes that the read then fails leaves those bytes
// unread at the start of the data area, the only ones the block holds, at
// their offsets; the retry reads on after them.
TEST_F(BlockLifecycle, AFailedFillKeepingUnreadBytesKeepsThemAtTheirOffsets) {
  TestBlock block(HeaderSize + 8);
  ASSERT_EQ(block.Open(dir.Write("f", "abcdefghijkl"), ModeRead), StatusOk);
  ASSERT_EQ(FillBlock(block.Get()), StatusOk);
  ConsumeBytes(block.Get(), 2);
  faults::FailNth(faults::Call::Read, 2, EIO);
  EXPECT_EQ(FillKeepingUnread(block.Get()), EIO);
  const std::span<const std::uint8_t> unread = UnreadBytes(block.Get());
  EXPECT_EQ(std::string(unread.begin(), unread.end()), "cdefgh");
  EXPECT_EQ(block->Pos, HeaderSize);
  EXPECT_EQ(block->BlockStart, 2u);
  ASSERT_EQ(FillKeepingUnread(block.Get()), StatusOk);
  EXPECT_EQ(block.ReadAll(), "cdefghijkl");
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

// A closed block keeps no handle: the number it had may be given to the next
// open, and a write through the closed block must not land in that file.
TEST_F(BlockLifecycle, ABlockUsedAfterItsCloseReachesNoFile) {
  TestBlock closed(30), next(30);
  ASSERT_EQ(closed.Open(dir.File("closed"), ModeCreate | ModeWrite), StatusOk);
  ASSERT_EQ(CloseBlock(closed.Get()), StatusOk);
  ASSERT_EQ(next.Open(dir.File("next"), ModeCreate | ModeWrite), StatusOk);
  const std::uint8_t record[] = {'l', 'o', 's', 't'};
  ASSERT_EQ(WriteRecord(closed.Get(), record, 4, false), StatusOk) << "it only fills the block";
  EXPECT_EQ(FlushBlock(closed.Get()), system_error::BadHandle);
  EXPECT_EQ(CloseBlock(closed.Get()), system_error::BadHandle);
  EXPECT_EQ(CloseBlock(next.Get()), StatusOk);
  EXPECT_EQ(ReadFile(dir.File("next")), "");
  EXPECT_EQ(ReadFile(dir.File("closed")), "");
}

}  // namespace
