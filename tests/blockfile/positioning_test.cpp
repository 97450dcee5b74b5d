// TellRead, TellWrite, SeekRead, SeekWrite and RewindBlock on a twenty-byte file
// with a data area of 8, counting the file-service calls each one makes.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "blockfile/blockfile.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/navigation.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

namespace {

using namespace blockfile;
using faults::Call;
using testing_support::NextByte;
using testing_support::OffsetOf;
using testing_support::ReadFile;
using testing_support::ReadForward;
using testing_support::WithTempDir;
namespace system_error = testing_support::system_error;
using testing_support::TestBlock;

const std::string kTwenty = "ABCDEFGHIJKLMNOPQRST";

// SeekRead takes the offset as two 16-bit words. The cast to unsigned keeps the bits of a negative
// offset: -3 becomes 0xFFFFFFFD, passed as low 0xFFFD and high 0xFFFF.
Status Seek(FileBlock* block, std::uint8_t method, std::int32_t offset) {
  auto bits = static_cast<std::uint32_t>(offset);
  return SeekRead(block, method, static_cast<std::uint16_t>(bits & 0xFFFF),
                  static_cast<std::uint16_t>(bits >> 16));
}

class Positioning : public WithTempDir<::testing::Test> {
 protected:
  // A failed ASSERT in SetUp keeps gtest from running the test body, so no test works on a block
  // that did not open.
  void SetUp() override { ASSERT_EQ(block.Open(dir.Write("twenty", kTwenty), ModeRead), StatusOk); }
  // Tests must leave this block open with a valid handle, since it is closed here and the close
  // must succeed, also after injected failures.
  void TearDown() override { EXPECT_EQ(CloseBlock(block.Get()), StatusOk); }
  // ServiceCalls counts moves and reads made since the last call.
  std::pair<int, int> ServiceCalls() {
    std::pair<int, int> now{faults::Calls(Call::Seek), faults::Calls(Call::Read)};
    std::pair<int, int> since{now.first - seen_.first, now.second - seen_.second};
    // Moving the mark on each call lets a test call ServiceCalls and drop the result, just to
    // start counting afresh.
    seen_ = now;
    return since;
  }

  // Declared after dir, so the block is destroyed before the folder that holds its file.
  TestBlock block{HeaderSize + 8};
  std::pair<int, int> seen_{0, 0};
};

TEST_F(Positioning, TellReadCountsFromTheFilePointerLessAvail) {
  EXPECT_EQ(OffsetOf(block.Get()), 0u);
  ReadForward(block.Get(), 3);
  ServiceCalls();
  EXPECT_EQ(OffsetOf(block.Get()), 3u);
  // The one Seek call is the query for the file pointer. It stands at 8 after the first fill; less
  // the 5 bytes still unread, that is offset 3.
  EXPECT_EQ(ServiceCalls(), std::make_pair(1, 0));
  EXPECT_EQ(block->Avail, 5);
}

// One seek made from offset 3. The signed offset is what the caller passes, while reached is
// unsigned so that it can hold offsets up to 0xFFFFFFFF.
struct SeekCase {
  const char* name;
  std::uint8_t method;
  std::int32_t offset;
  bool from_memory;
  int moves;  // calls of the service's move, position queries included
  std::uint32_t reached;
};

// The method is cast to int because a std::uint8_t would be streamed as a character.
void PrintTo(const SeekCase& c, std::ostream* os) {
  *os << c.name << " (method " << int(c.method) << ", offset " << c.offset << ")";
}

class SeekFromThree : public Positioning, public ::testing::WithParamInterface<SeekCase> {};

// With three bytes read the block holds offsets 0 to 7 and the file pointer is
// at 8. Targets in 0..8 are served from memory; others cost a move and a query.
// An end-based seek first asks where the end is and puts the pointer back.
TEST_P(SeekFromThree, LandsOnTheTargetWithTheCallsItNeeds) {
  const SeekCase& c = GetParam();
  ReadForward(block.Get(), 3);
  ServiceCalls();
  ASSERT_EQ(Seek(block.Get(), c.method, c.offset), StatusOk);
  EXPECT_EQ(ServiceCalls(), std::make_pair(c.moves, 0)) << "moves, and nothing is read";
  // A seek that really moves drops the loaded data and notes the new start of the block. One
  // served from memory keeps the piece, so these two checks do not hold for it.
  if (!c.from_memory) {
    EXPECT_EQ(block->Avail, 0);
    EXPECT_EQ(block->BlockStart, c.reached);
  }
  EXPECT_EQ(OffsetOf(block.Get()), c.reached);
  // From offset 20 on there is no data: the seek itself succeeds, and the next read reports the
  // end as -1.
  EXPECT_EQ(NextByte(block.Get()), c.reached < 20 ? kTwenty[c.reached] : -1);
}

// Current-based offsets count from the reader's position, 3, not from the file pointer at 8: plus
// ten is 13. End less fifteen is 5, which is in memory, so its two calls only look up the end; end
// less three is 17 and takes two more to move. Offset -1 from the start is taken as unsigned, the
// last 32-bit offset.
INSTANTIATE_TEST_SUITE_P(Targets, SeekFromThree,
                         ::testing::Values(SeekCase{"StartToEight", 0, 8, true, 0, 8},
                                           SeekCase{"StartToNine", 0, 9, false, 2, 9},
                                           SeekCase{"StartToTwo", 0, 2, true, 0, 2},
                                           SeekCase{"StartToZero", 0, 0, true, 0, 0},
                                           SeekCase{"EndLessThree", 2, -3, false, 4, 17},
                                           SeekCase{"EndLessFifteen", 2, -15, true, 2, 5},
                                           SeekCase{"EndItself", 2, 0, false, 4, 20},
                                           SeekCase{"CurrentPlusTwo", 1, 2, true, 0, 5},
                                           SeekCase{"CurrentLessThree", 1, -3, true, 0, 0},
                                           SeekCase{"CurrentPlusTen", 1, 10, false, 2, 13},
                                           SeekCase{"CurrentPlusZero", 1, 0, true, 0, 3},
                                           SeekCase{"Beyond64K", 0, 65536, false, 2, 65536},
                                           SeekCase{"StartToTheLastOffset", 0, -1, false, 2,
                                                    0xFFFFFFFF}),
                         [](const auto& info) { return std::string(info.param.name); });

// The next fill starts where the handle's file pointer stands, also when the
// caller moved it with the handle operations since the last fill.
TEST_F(Positioning, AFillFollowsAHandleMovedOrReadBetweenFills) {
  ReadForward(block.Get(), 8);  // the block holds offsets 0 to 7, all read
  // This moves the file pointer behind the block's back. It takes effect at once only because the
  // eight loaded bytes are used up; unread ones would be served first.
  ASSERT_EQ(HandleSeek(block->Handle, 0, 12, 0), StatusOk);
  EXPECT_EQ(NextByte(block.Get()), 'M');
  EXPECT_EQ(block->BlockStart, 12u);
  ReadForward(block.Get(), 7);  // to offset 20, the end
  ASSERT_EQ(HandleSeek(block->Handle, 0, 2, 0), StatusOk);
  std::uint8_t two[2];
  std::uint16_t got = 0;
  ASSERT_EQ(HandleRead(two, block->Handle, 2, got), StatusOk);  // offsets 2 and 3
  EXPECT_EQ(NextByte(block.Get()), 'E');
  // The handle read took offsets 2 and 3, so the fill begins at 4. BlockStart has to follow the
  // pointer, or the offset told afterwards would be wrong.
  EXPECT_EQ(block->BlockStart, 4u);
  EXPECT_EQ(OffsetOf(block.Get()), 5u);
}

TEST_F(Positioning, ATargetJustAfterTheDataIsServedFromMemoryThenFilled) {
  ReadForward(block.Get(), 3);
  ServiceCalls();
  ASSERT_EQ(Seek(block.Get(), 0, 8), StatusOk);
  // 28 is the header's 20 plus 8, one past the last loaded byte. Nothing is left to read there,
  // and the file pointer already stands at 8, so the next fill continues without a move.
  EXPECT_EQ(block->Pos, 28);
  EXPECT_EQ(block->Avail, 0);
  EXPECT_EQ(ServiceCalls(), std::make_pair(0, 0));
  EXPECT_EQ(NextByte(block.Get()), 'I');
  EXPECT_EQ(block->BlockStart, 8u);
}

// A failed move leaves the block empty at the file pointer (offset 8), so the
// next read goes on from there and a later seek to 0 really goes to 0.
TEST_F(Positioning, AFailedMoveLeavesTheBlockEmptyAtTheFilePointer) {
  struct Refused {
    std::uint8_t method;
    std::int32_t offset;
    Status error;
  };
  // Methods 3 and 7 do not exist; offset 2 with method 7 is refused although that byte is in
  // memory. The other two lead before the start: 20 - 21 = -1 and 3 - 10 = -7.
  const Refused refused[] = {{3, 12, system_error::InvalidArgument},
                             {2, -21, system_error::NegativePosition},
                             {1, -10, system_error::NegativePosition},
                             {7, 2, system_error::InvalidArgument}};
  for (const auto& [method, offset, error] : refused) {
    // The round before ended in the piece that starts at 8; going back to 0 gives each round the
    // same first piece and a file pointer at 8.
    ASSERT_EQ(RewindBlock(block.Get()), StatusOk);
    ReadForward(block.Get(), 3);
    EXPECT_EQ(Seek(block.Get(), method, offset), error) << int(method) << " " << offset;
    EXPECT_EQ(block->Avail, 0);
    EXPECT_EQ(block->BlockStart, 8u);
    EXPECT_EQ(NextByte(block.Get()), 'I');
  }
  ASSERT_EQ(Seek(block.Get(), 0, 0), StatusOk);
  EXPECT_EQ(NextByte(block.Get()), 'A');
}

TEST_F(Positioning, AFailedQueryAfterTheMoveKeepsThePositionReached) {
  ReadForward(block.Get(), 3);
  // The first Seek call from here is the move and the second is the query after it. Failing the
  // second gives an error although the pointer has already gone to 12.
  faults::FailNth(Call::Seek, faults::Calls(Call::Seek) + 2, EIO);
  EXPECT_EQ(Seek(block.Get(), 0, 12), EIO);
  // The block must take the position reached even though the call failed; with the old start,
  // later seeks would be worked out from a wrong offset.
  EXPECT_EQ(block->BlockStart, 12u);
  EXPECT_EQ(NextByte(block.Get()), 'M');
  ASSERT_EQ(Seek(block.Get(), 0, 12), StatusOk);
  EXPECT_EQ(NextByte(block.Get()), 'M');
}

TEST_F(Positioning, TellsWriteNothingToTheirOutArgumentsOnFailure) {
  TestBlock out(HeaderSize + 8);
  ASSERT_EQ(out.Open(dir.File("written"), ModeCreate | ModeWrite), StatusOk);
  for (FileBlock* told : {block.Get(), out.Get()}) {
    faults::FailNth(Call::Seek, faults::Calls(Call::Seek) + 1, EBADF);
    // Neither value is one that a successful tell would give here, so finding both unchanged shows
    // that nothing was stored.
    std::uint16_t low = 7, high = 9;
    Status status = told == block.Get() ? TellRead(told, low, high) : TellWrite(told, low, high);
    EXPECT_EQ(status, EBADF);
    EXPECT_EQ(low, 7);
    EXPECT_EQ(high, 9);
  }
  EXPECT_EQ(CloseBlock(out.Get()), StatusOk);
}

// In the first piece the rewind is served from memory; from a later one it
// empties the block and moves the file pointer to 0.
TEST_F(Positioning, RewindGoesBackToTheFirstByte) {
  struct Case {
    int read;
    std::pair<int, int> calls;
    std::uint16_t avail;
  };
  // After 3 bytes the first piece is still loaded, so the rewind only makes its 8 bytes unread
  // again. After 10 bytes the second piece is loaded: one move without a query, and an empty
  // block.
  for (const Case& c : {Case{3, {0, 0}, 8}, Case{10, {1, 0}, 0}}) {
    ASSERT_EQ(Seek(block.Get(), 0, 0), StatusOk);
    ReadForward(block.Get(), c.read);
    ServiceCalls();
    ASSERT_EQ(RewindBlock(block.Get()), StatusOk);
    EXPECT_EQ(ServiceCalls(), c.calls) << c.read;
    EXPECT_EQ(block->Pos, 20) << c.read;
    EXPECT_EQ(block->Avail, c.avail) << c.read;
    EXPECT_EQ(block->BlockStart, 0u) << c.read;
    EXPECT_EQ(NextByte(block.Get()), 'A') << c.read;
  }
}

TEST_F(Positioning, AFailedRewindLeavesTheBlockEmptyAtTheFilePointer) {
  ReadForward(block.Get(), 10);
  faults::FailNth(Call::Seek, faults::Calls(Call::Seek) + 1, EIO);
  // Ten bytes were consumed but the pointer is at 16. The failed rewind empties the block there,
  // so K to P, loaded and not yet read, are passed over and Q comes next.
  EXPECT_EQ(RewindBlock(block.Get()), EIO);
  EXPECT_EQ(block->BlockStart, 16u);
  EXPECT_EQ(NextByte(block.Get()), 'Q');
  ASSERT_EQ(Seek(block.Get(), 0, 16), StatusOk);
  EXPECT_EQ(NextByte(block.Get()), 'Q');
}

TEST_F(Positioning, RewindOfAShortFileReadToItsEndKeepsItsData) {
  TestBlock small(HeaderSize + 8);
  ASSERT_EQ(small.Open(dir.Write("four", "wxyz"), ModeRead), StatusOk);
  EXPECT_EQ(small.ReadAll(), "wxyz");
  int reads = faults::Calls(Call::Read);
  ASSERT_EQ(RewindBlock(small.Get()), StatusOk);
  // The only data fill brought 4 of 8 bytes and so marked the end as seen. The rewind keeps that
  // mark, and the second pass stops after z without asking the service for more.
  EXPECT_EQ(small->EndSeen, 1);
  EXPECT_EQ(small.ReadAll(), "wxyz");
  EXPECT_EQ(faults::Calls(Call::Read), reads);
  EXPECT_EQ(CloseBlock(small.Get()), StatusOk);
}

TEST_F(Positioning, WritingTellsAndSeeksOverwriteTheMiddle) {
  std::string path = dir.File("written");
  TestBlock out(HeaderSize + 8);
  ASSERT_EQ(out.Open(path, ModeCreate | ModeWrite), StatusOk);
  // Both start at 1 so that the zeros expected next can only come from the call.
  std::uint16_t low = 1, high = 1;
  ASSERT_EQ(TellWrite(out.Get(), low, high), StatusOk);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  const std::uint8_t five[] = {'1', '2', '3', '4', '5'};
  ASSERT_EQ(WriteRecord(out.Get(), five, 5, true), StatusOk);
  // The five bytes and their line end fit in the data area and are still pending, so the tell has
  // to add them to the file pointer: 0 + 7.
  ASSERT_EQ(TellWrite(out.Get(), low, high), StatusOk);
  EXPECT_EQ(low, 7);
  EXPECT_EQ(high, 0);
  // The pending bytes must be written before the pointer moves, or they would land at offset 2.
  // The file read next shows that they went out first.
  ASSERT_EQ(SeekWrite(out.Get(), 0, 2, 0), StatusOk);
  EXPECT_EQ(ReadFile(path), "12345\r\n");
  ASSERT_EQ(TellWrite(out.Get(), low, high), StatusOk);
  EXPECT_EQ(low, 2);
  EXPECT_EQ(high, 0);
  const std::uint8_t two[] = {'a', 'b'};
  ASSERT_EQ(WriteRecord(out.Get(), two, 2, false), StatusOk);
  ASSERT_EQ(CloseBlock(out.Get()), StatusOk);
  // a and b replace the 3 and 4 at offsets 2 and 3; what lies after them stays, as writing in the
  // middle does not cut the file.
  EXPECT_EQ(ReadFile(path), "12ab5\r\n");
}

TEST_F(Positioning, SeekWriteReportsAFailedFlushWithoutMovingAndAFailedMoveAfterIt) {
  std::string path = dir.File("written");
  TestBlock out(HeaderSize + 8);
  ASSERT_EQ(out.Open(path, ModeCreate | ModeWrite), StatusOk);
  const std::uint8_t three[] = {'x', 'y', 'z'};
  ASSERT_EQ(WriteRecord(out.Get(), three, 3, false), StatusOk);
  int seeks = faults::Calls(Call::Seek);
  // Three bytes do not fill the data area, so nothing has been written yet and the flush in
  // SeekWrite is the first Write call.
  faults::FailNth(Call::Write, 1, ENOSPC);
  EXPECT_EQ(SeekWrite(out.Get(), 0, 0, 0), ENOSPC);
  EXPECT_EQ(faults::Calls(Call::Seek), seeks);
  // The output stays pending after the failed flush, so it can be written by a later call.
  EXPECT_EQ(out->Pos, HeaderSize + 3);
  // This time the flush succeeds and the move is refused for its method. The status is that of the
  // move, yet the three bytes are in the file.
  EXPECT_EQ(SeekWrite(out.Get(), 3, 0, 0), system_error::InvalidArgument);
  EXPECT_EQ(ReadFile(path), "xyz");
  EXPECT_EQ(CloseBlock(out.Get()), StatusOk);
}

// An end-based seek asks where the end is, which moves the file pointer there,
// then puts it back after the block's data. When that move back fails, the
// block is left empty at the end, so that its position and its next read agree
// with the file pointer.
TEST_F(Positioning, AnEndSeekWhoseMoveBackFailsLeavesTheBlockEmptyAtTheEnd) {
  ReadForward(block.Get(), 3);
  faults::FailNth(Call::Seek, faults::Calls(Call::Seek) + 2, EIO);
  EXPECT_EQ(Seek(block.Get(), 2, -3), EIO);
  EXPECT_EQ(block->Avail, 0);
  EXPECT_EQ(block->BlockStart, 20u);
  EXPECT_EQ(OffsetOf(block.Get()), 20u);
  EXPECT_EQ(NextByte(block.Get()), -1);
  ASSERT_EQ(Seek(block.Get(), 0, 3), StatusOk);
  EXPECT_EQ(NextByte(block.Get()), 'D');
}

// The header's reserved word is the format's: RewindBlock sets it to 0 as
// OpenBlock does, whether it is served from memory or moves the file pointer.
TEST_F(Positioning, RewindClearsTheReservedWord) {
  for (int read : {3, 10}) {
    ASSERT_EQ(Seek(block.Get(), 0, 0), StatusOk);
    ReadForward(block.Get(), read);
    block->Reserved = 0xABCD;
    ASSERT_EQ(RewindBlock(block.Get()), StatusOk);
    EXPECT_EQ(block->Reserved, 0) << read;
  }
}

}  // namespace
