// The direct handle operations: one file-service call each, out arguments only
// on success, counts and positions passed on unchanged.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "blockfile/blockfile.h"
#include "blockfile/services/file_service.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

namespace {

using namespace blockfile;
using faults::Call;
using testing_support::NameOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestBlock;
using testing_support::WithTempDir;
namespace system_error = testing_support::system_error;

// The file's ten digits each name their own offset, so a test can read its expected position off
// the data: reading at 7 gives "7". TearDown requires its close to succeed, so a test that closes
// the fixture's handle must put an open one back in it before it ends.
class Handles : public WithTempDir<::testing::Test> {
 protected:
  void SetUp() override {
    path = dir.Write("ten", "0123456789");
    ASSERT_EQ(HandleOpen(NameOf(path), 2, handle), StatusOk);
  }
  void TearDown() override { EXPECT_EQ(HandleClose(handle), StatusOk); }
  // Joins the two halves into one position: high 1 and low 0 give 65536. The high half is widened
  // before the shift, since a 16-bit value would be promoted to int, and 0x8000 or more moved up
  // by 16 would not fit there.
  std::uint32_t Tell() {
    std::uint16_t low = 0, high = 0;
    EXPECT_EQ(HandleTell(handle, low, high), StatusOk);
    return (std::uint32_t{high} << 16) | low;
  }
  // Sums the counters of the kinds numbered 0 to CallKinds - 1. SetUp has already made calls by
  // the time a test body runs, so the total is of use only as a difference between two readings.
  int AllCalls() {
    int total = 0;
    for (int kind = 0; kind < faults::CallKinds; ++kind)
      total += faults::Calls(static_cast<Call>(kind));
    return total;
  }

  std::string path;
  std::uint16_t handle = 0;
};

TEST_F(Handles, OpeningAMissingFileLeavesTheHandleVariableAlone) {
  std::uint16_t untouched = 4321;
  EXPECT_EQ(HandleOpen(NameOf(dir.File("missing")), 0, untouched), system_error::NoSuchFile);
  EXPECT_EQ(HandleCreate(NameOf(dir.File("no/such/folder")), untouched),
            system_error::NoSuchFolder);
  EXPECT_EQ(untouched, 4321);
}

TEST_F(Handles, TheNameEndsAtItsFirstNulAndTheAccessByteGoesWhole) {
  // The explicit length 5 keeps the leading NUL in the string; without it the literal would end at
  // once and add nothing. With Length then set to 200, the open can succeed only if the name stops
  // at the NUL and not at Length.
  auto name = NameOf(path + std::string("\0tail", 5));
  name.Length = 200;
  std::uint16_t other = 0;
  // 0xC0 has only its top two bits set, so an access byte cut down to its low bits would reach the
  // service as another value.
  ASSERT_EQ(HandleOpen(name, 0xC0, other), StatusOk);
  EXPECT_EQ(faults::LastOpenAccess(), 0xC0);
  EXPECT_EQ(HandleClose(other), StatusOk);
  // Three characters fill a ShortString<3>, which leaves no room for a NUL, and the open refuses
  // the name.
  ShortString<3> no_nul;
  no_nul.Assign("abc");
  EXPECT_EQ(HandleOpen(no_nul, 0, other), ErrorNameTooLong);
}

TEST_F(Handles, ReadsReturnWhatTheServiceReadEndIncluded) {
  // From offset 7 only three of the ten bytes remain, so the request for five is StatusOk with a
  // count of 3. The next read starts at the end and is StatusOk with 0: a caller learns of the end
  // from the count, not from the status.
  ASSERT_EQ(HandleSeek(handle, 0, 7, 0), StatusOk);
  std::uint8_t bytes[5];
  std::uint16_t got = 99;
  EXPECT_EQ(HandleRead(bytes, handle, 5, got), StatusOk);
  EXPECT_EQ(got, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "789");
  EXPECT_EQ(HandleRead(bytes, handle, 5, got), StatusOk);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(HandleRead(bytes, handle, 0, got), StatusOk);
}

TEST_F(Handles, TellSeekAndSeekEndMoveAndReportTheFilePointer) {
  EXPECT_EQ(Tell(), 0u);
  // The offset goes in as low half, then high half, so this is 65536. A position far past the end
  // of the ten-byte file is accepted.
  ASSERT_EQ(HandleSeek(handle, 0, 0, 1), StatusOk);
  EXPECT_EQ(Tell(), 65536u);
  ASSERT_EQ(HandleSeek(handle, 0, 6, 0), StatusOk);
  // Method 1 counts from the current position and the halves form a signed 32-bit number:
  // 0xFFFFFFFE is -2, and 6 - 2 gives 4.
  ASSERT_EQ(HandleSeek(handle, 1, 0xFFFE, 0xFFFF), StatusOk);
  EXPECT_EQ(Tell(), 4u);
  ASSERT_EQ(HandleSeekEnd(handle), StatusOk);
  EXPECT_EQ(Tell(), 10u);
  EXPECT_EQ(HandleSeek(handle, 3, 0, 0), system_error::InvalidArgument);
  // The offset is signed from the start of the file too, so 0xFFFFFFFF is -1 here and not a
  // position just below 4 GiB, as it is for SeekRead on a block.
  EXPECT_EQ(HandleSeek(handle, 0, 0xFFFF, 0xFFFF), system_error::NegativePosition)
      << "offset -1 from the start";
}

TEST_F(Handles, EachOperationIsOneServiceCall) {
  std::uint8_t bytes[4] = {'a', 'b', 'c', 'd'};
  std::uint16_t count = 0, low = 0, high = 0;
  std::uint16_t created = 0;
  int before = AllCalls();
  // The order matters: the read replaces the letters in bytes with "0123" and leaves the position
  // at 4, so the write puts those digits over "4567".
  EXPECT_EQ(HandleRead(bytes, handle, 4, count), StatusOk);
  EXPECT_EQ(HandleWrite(bytes, handle, 4, count), StatusOk);
  EXPECT_EQ(HandleSeek(handle, 0, 0, 0), StatusOk);
  EXPECT_EQ(HandleSeekEnd(handle), StatusOk);
  EXPECT_EQ(HandleTell(handle, low, high), StatusOk);
  EXPECT_EQ(HandleCreate(NameOf(dir.File("new")), created), StatusOk);
  EXPECT_EQ(HandleClose(created), StatusOk);
  EXPECT_EQ(AllCalls() - before, 7);
  EXPECT_EQ(ReadFile(path), "0123012389") << "read four, then wrote over the next four";
}

TEST_F(Handles, AShortWriteIsStatusOkWithTheCountWritten) {
  faults::ShortenNthWrite(1, 2);
  const std::uint8_t bytes[] = {'x', 'y', 'z'};
  std::uint16_t written = 0;
  // The short write is not tried again: "xy" lands, 'z' does not, and the caller has to compare
  // the count with what it asked for.
  EXPECT_EQ(HandleWrite(bytes, handle, 3, written), StatusOk);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(ReadFile(path), "xy23456789");
}

TEST_F(Handles, FailuresLeaveOutArgumentsAloneAndASecondCloseFails) {
  std::uint16_t other = 0;
  // Opened and closed at once to get a number that was a real handle and is now stale. No other
  // open follows in this test, so the number is not given out again before the checks.
  ASSERT_EQ(HandleOpen(NameOf(path), 0, other), StatusOk);
  ASSERT_EQ(HandleClose(other), StatusOk);
  EXPECT_EQ(HandleClose(other), system_error::BadHandle);
  std::uint8_t bytes[4];
  std::uint16_t count = 77, low = 5, high = 6;
  EXPECT_EQ(HandleRead(bytes, other, 4, count), system_error::BadHandle);
  EXPECT_EQ(HandleWrite(bytes, other, 4, count), system_error::BadHandle);
  EXPECT_EQ(HandleTell(other, low, high), system_error::BadHandle);
  EXPECT_EQ(HandleSeekEnd(other), system_error::BadHandle);
  EXPECT_EQ(count, 77);
  EXPECT_EQ(low, 5);
  EXPECT_EQ(high, 6);
}

TEST_F(Handles, CreateCutsAnExistingFileToLengthZero) {
  // The fixture's handle is closed before the file is created anew, and the last line opens it
  // again for TearDown.
  ASSERT_EQ(HandleClose(handle), StatusOk);
  std::uint16_t created = 0;
  ASSERT_EQ(HandleCreate(NameOf(path), created), StatusOk);
  // Both halves start at 1, so the zeros below must have been written by HandleTell.
  std::uint16_t end_low = 1, end_high = 1;
  ASSERT_EQ(HandleSeekEnd(created), StatusOk);
  ASSERT_EQ(HandleTell(created, end_low, end_high), StatusOk);
  EXPECT_EQ(end_low, 0);
  EXPECT_EQ(end_high, 0);
  EXPECT_EQ(HandleClose(created), StatusOk);
  EXPECT_EQ(ReadFile(path), "");
  ASSERT_EQ(HandleOpen(NameOf(path), 2, handle), StatusOk);
}

// The fault plan is fresh for each test: a plan that one test leaves is gone
// when the next begins, also when both run in one process.
// A name reaches the file of a handle when it leads there, through any link,
// and that file is one a write to the name would mix with.
TEST_F(Handles, ANameReachesTheFileOfTheHandleThroughAnyLink) {
  std::filesystem::create_hard_link(path, dir.File("hard"));
  // Same bytes as the fixture's file, so a comparison by content would wrongly say that this name
  // reaches it.
  dir.Write("other", "0123456789");
  struct Case {
    std::string name;
    bool reaches;
  };
  std::vector<Case> cases = {{path, true}, {dir.File("hard"), true}, {dir.File("other"), false}};
#if !defined(_WIN32)
  std::filesystem::create_symlink(path, dir.File("soft"));
  cases.push_back({dir.File("soft"), true});
#endif
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that returns StatusOk without
    // setting it fails the case.
    bool reaches = !c.reaches;
    EXPECT_EQ(HandleNameReaches(handle, c.name.c_str(), reaches), StatusOk) << c.name;
    EXPECT_EQ(reaches, c.reaches) << c.name;
  }
}

TEST_F(Handles, ANameThatLeadsNowhereOrABadHandleIsAnErrorWithReachesAlone) {
  bool reaches = true;
  EXPECT_EQ(HandleNameReaches(handle, dir.File("missing").c_str(), reaches),
            system_error::NoSuchFile);
  EXPECT_EQ(HandleNameReaches(4321, path.c_str(), reaches), system_error::BadHandle);
  EXPECT_TRUE(reaches);
}

#if defined(_WIN32)
// A device's name is never looked at: opening a pipe's name would use it up.
TEST_F(Handles, ADeviceNameNeverReaches) {
  bool reaches = true;
  EXPECT_EQ(HandleNameReaches(handle, "\\\\.\\NUL", reaches), StatusOk);
  EXPECT_FALSE(reaches);
}
#else
// A pipe reaches by any of its names; a device, which any number of names may
// write without mixing, never does.
TEST(HandleNameReaches, APipeReachesAndADeviceDoesNot) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::uint16_t pipe = 0, null = 0;
  // Opening the /proc name gives a new descriptor on the same pipe, so the handle and ends[0] are
  // closed separately. The open for reading does not wait, because ends[1] already holds the write
  // end.
  ASSERT_EQ(HandleOpen(NameOf("/proc/self/fd/" + std::to_string(ends[0])), 0, pipe), StatusOk);
  ASSERT_EQ(HandleOpen(NameOf("/dev/null"), 1, null), StatusOk);
  bool reaches = false;
  const std::string write_end = "/proc/self/fd/" + std::to_string(ends[1]);
  EXPECT_EQ(HandleNameReaches(pipe, write_end.c_str(), reaches), StatusOk);
  EXPECT_TRUE(reaches);
  EXPECT_EQ(HandleNameReaches(null, "/dev/null", reaches), StatusOk);
  EXPECT_FALSE(reaches);
  EXPECT_EQ(HandleClose(pipe), StatusOk);
  EXPECT_EQ(HandleClose(null), StatusOk);
  ::close(ends[0]);
  ::close(ends[1]);
}
#endif

TEST(FaultPlan, AFirstTestLeavesAPlanBehind) {
  // Plans a failure for the first open and then makes none, so the plan is still pending when this
  // test ends. The next test shows something only when it runs after this one in the same process;
  // alone it passes anyway.
  faults::FailNth(Call::Open, 1, EIO);
  EXPECT_EQ(faults::Calls(Call::Open), 0);
}

TEST(FaultPlan, TheNextStartsWithNone) {
  TempDir dir;
  std::uint16_t handle = 0;
  EXPECT_EQ(faults::Calls(Call::Open), 0);
  // A plan left over from the test before would make this open fail.
  EXPECT_EQ(HandleOpen(NameOf(dir.Write("f", "x")), 0, handle), StatusOk);
  EXPECT_EQ(HandleClose(handle), StatusOk);
}

// The handle operations that a replacement stands on: two handles of one
// file, a block attached to an open handle, the standard streams.
class HandlesOfOneFile : public WithTempDir<::testing::Test> {};

TEST_F(HandlesOfOneFile, AreTheSameFileAndOthersAreNot) {
  const std::string path = dir.Write("a", "x"), other = dir.Write("b", "y");
  std::uint16_t first = 0, second = 0, third = 0;
  ASSERT_EQ(HandleOpen(NameOf(path), 0, first), StatusOk);
  ASSERT_EQ(HandleOpen(NameOf(path), 0, second), StatusOk);
  ASSERT_EQ(HandleOpen(NameOf(other), 0, third), StatusOk);
  bool same = false;
  ASSERT_EQ(HandleSameFile(first, second, same), StatusOk);
  EXPECT_TRUE(same);
  ASSERT_EQ(HandleSameFile(first, third, same), StatusOk);
  EXPECT_FALSE(same);
  // With one of the two handles closed the comparison is an error, not an answer of false.
  ASSERT_EQ(HandleClose(third), StatusOk);
  EXPECT_EQ(HandleSameFile(first, third, same), system_error::BadHandle);
  EXPECT_EQ(HandleClose(first), StatusOk);
  EXPECT_EQ(HandleClose(second), StatusOk);
}

// A block attached to a handle from a create writes through it and closes it.
TEST_F(HandlesOfOneFile, ABlockAttachedToAnOpenHandleOwnsIt) {
  std::uint16_t handle = 0;
  const std::string path = dir.File("made");
  ASSERT_EQ(HandleCreate(NameOf(path), handle), StatusOk);
  // The data area holds 4 bytes, while "abc" with its CR LF takes 5, so the record cannot wait
  // whole in the block until the close.
  TestBlock block(HeaderSize + 4);
  ASSERT_EQ(AttachBlock(handle, ModeCreate | ModeWrite, block.Get(), block.Size()), StatusOk);
  EXPECT_EQ(block->Handle, handle);
  const std::uint8_t bytes[] = {'a', 'b', 'c'};
  ASSERT_EQ(WriteRecord(block.Get(), bytes, 3, true), StatusOk);
  ASSERT_EQ(CloseBlock(block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(path), "abc\r\n");
  EXPECT_EQ(HandleClose(handle), system_error::BadHandle) << "closed with the block";

  // A size of HeaderSize leaves no byte for data, so the attach is refused. The 0x5A pattern shows
  // that the refusal comes before anything is written to the caller's memory.
  std::byte untouched[HeaderSize];
  for (std::byte& b : untouched) b = std::byte{0x5A};
  auto* tiny = reinterpret_cast<FileBlock*>(untouched);
  EXPECT_EQ(AttachBlock(1, ModeRead, tiny, HeaderSize), system_error::InvalidArgument);
  for (std::byte b : untouched) EXPECT_EQ(b, std::byte{0x5A});
}

// The standard streams are handles like others; closing one leaves the stream
// open for the rest of the process.
TEST_F(HandlesOfOneFile, AStandardStreamIsAHandleThatACloseLeavesOpen) {
  std::uint16_t handle = 0;
  EXPECT_EQ(HandleStandard(3, handle), system_error::InvalidArgument);
  ASSERT_EQ(HandleStandard(2, handle), StatusOk);
  std::uint16_t written = 99;
  // A write of zero bytes takes a null pointer, prints nothing and still sets the count, from 99
  // to 0.
  EXPECT_EQ(HandleWrite(nullptr, handle, 0, written), StatusOk);
  EXPECT_EQ(written, 0);
  ASSERT_EQ(HandleClose(handle), StatusOk);
  ASSERT_EQ(HandleStandard(2, handle), StatusOk) << "the stream is still there";
  EXPECT_EQ(HandleClose(handle), StatusOk);
}

}  // namespace
