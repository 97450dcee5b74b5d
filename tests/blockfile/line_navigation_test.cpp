// PrevByte, BackLines, SkipLines and ScanPast, with data areas small enough that
// every line end and every piece boundary is crossed.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>

#include "blockfile/blockfile.h"
#include "tests/support/data_areas.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/navigation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

namespace {

using namespace blockfile;
using faults::Call;
using testing_support::NextByte;
using testing_support::OffsetOf;
using testing_support::ReadForward;
using testing_support::TestBlock;
using testing_support::WithTempDir;

// Lines start at offsets 0, 4, 10 and 14.
const std::string kFourLines = "aa\r\nbbbb\r\ncc\r\ndd";
using testing_support::kDataAreas;

// The block is built anew by OpenAt because its data area is fixed by the size it is constructed
// with. A test that goes on with another text or data area closes the block first, since the next
// OpenAt replaces the object.
class Navigation : public WithTempDir<::testing::Test> {
 protected:
  // OpenAt opens text with the given data area and reads forward to offset.
  TestBlock& OpenAt(const std::string& text, std::uint16_t data_area, int offset) {
    // This destroys the block of an earlier OpenAt, so a reference returned by that call must not
    // be used afterwards.
    block_ = std::make_unique<TestBlock>(static_cast<std::uint16_t>(HeaderSize + data_area));
    // The ASSERT macros return without a value and so cannot stand in a function that returns a
    // reference. A failed open is recorded here and the test runs on.
    EXPECT_EQ(block_->Open(dir.Write("text", text), ModeRead), StatusOk);
    ReadForward(block_->Get(), offset);
    return *block_;
  }

  std::unique_ptr<TestBlock> block_;
};

TEST_F(Navigation, PrevByteReturnsTheByteJustReadAndGetByteReturnsItAgain) {
  // After two bytes the position is 2. PrevByte moves it to 1 and hands out the byte there without
  // consuming it, so the next read gives 'y' again.
  TestBlock& block = OpenAt("xyz", 8, 2);
  std::uint8_t byte = 0;
  ASSERT_EQ(PrevByte(block.Get(), byte), StatusOk);
  EXPECT_EQ(byte, 'y');
  EXPECT_EQ(NextByte(block.Get()), 'y');
}

TEST_F(Navigation, PrevByteOnAFreshBlockIsTheStartWithoutARead) {
  TestBlock& block = OpenAt("xyz", 8, 0);
  // 0x55 does not occur in the text, so finding it again shows that the out argument was left
  // alone.
  std::uint8_t byte = 0x55;
  EXPECT_EQ(PrevByte(block.Get(), byte), StatusBegin);
  EXPECT_EQ(byte, 0x55);
  // The count has to be checked before NextByte, which needs a fill and so makes the first read.
  EXPECT_EQ(faults::Calls(Call::Read), 0);
  EXPECT_EQ(NextByte(block.Get()), 'x');
}

// a to l with a data area of 4: after five bytes the block holds e f g h; going
// back across its start reloads a b c d with one move, one query and one read.
TEST_F(Navigation, PrevByteAcrossTheStartReloadsThePieceBefore) {
  TestBlock& block = OpenAt("abcdefghijkl", 4, 5);
  std::uint8_t byte = 0;
  ASSERT_EQ(PrevByte(block.Get(), byte), StatusOk);
  EXPECT_EQ(byte, 'e');
  // OpenAt has already made calls of its own, so only differences are compared. They are taken
  // before OffsetOf, which itself makes a position query.
  int seeks = faults::Calls(Call::Seek), reads = faults::Calls(Call::Read);
  ASSERT_EQ(PrevByte(block.Get(), byte), StatusOk);
  EXPECT_EQ(byte, 'd');
  EXPECT_EQ(faults::Calls(Call::Seek) - seeks, 2);
  EXPECT_EQ(faults::Calls(Call::Read) - reads, 1);
  EXPECT_EQ(block->BlockStart, 0u);
  // The header takes 20 bytes, so 23 is the place of the fourth data byte, 'd', and one byte is
  // left to read.
  EXPECT_EQ(block->Pos, 23);
  EXPECT_EQ(block->Avail, 1);
  EXPECT_EQ(OffsetOf(block.Get()), 3u);
  EXPECT_EQ(NextByte(block.Get()), 'd');
  // 'e' needs a new fill, which starts at the file pointer, so the reload of offsets 0 to 3 must
  // have left the pointer at 4.
  EXPECT_EQ(NextByte(block.Get()), 'e');
  EXPECT_EQ(NextByte(block.Get()), 'f');
}

TEST_F(Navigation, PrevByteWalksTheWholeFileBackwards) {
  for (std::uint16_t data_area : kDataAreas) {
    TestBlock& block = OpenAt("abcdefghijkl", data_area, 12);
    std::string backwards;
    std::uint8_t byte = 0;
    Status status;
    // An error would end this loop as well as the start of the file does, so the status is kept
    // and checked below.
    while ((status = PrevByte(block.Get(), byte)) == StatusOk)
      backwards.push_back(static_cast<char>(byte));
    EXPECT_EQ(status, StatusBegin);
    EXPECT_EQ(backwards, "lkjihgfedcba") << data_area;
    EXPECT_EQ(NextByte(block.Get()), 'a');
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
}

// A block placed at 5 by SeekRead has fewer than a data area of bytes before it:
// the bytes before 5 are not visited.
TEST_F(Navigation, PrevByteBeforeABlockPlacedNearTheStartIsTheStart) {
  TestBlock& block = OpenAt("abcdefghijkl", 8, 0);
  // Offset 5 is less than the data area of 8, so no whole piece lies before the block. Once 'f'
  // has been given back, the next step reports the start and rewinds to 0, passing over 'a' to
  // 'e'.
  ASSERT_EQ(SeekRead(block.Get(), 0, 5, 0), StatusOk);
  ReadForward(block.Get(), 1);
  std::uint8_t byte = 0;
  ASSERT_EQ(PrevByte(block.Get(), byte), StatusOk);
  EXPECT_EQ(byte, 'f');
  EXPECT_EQ(PrevByte(block.Get(), byte), StatusBegin);
  EXPECT_EQ(NextByte(block.Get()), 'a');
}

TEST_F(Navigation, PrevByteReportsAFailedRewindInsteadOfTheStart) {
  TestBlock& block = OpenAt("abcdefghijkl", 8, 0);
  ASSERT_EQ(SeekRead(block.Get(), 0, 5, 0), StatusOk);
  // FailNth numbers calls including those already made, so the count so far plus one is the next
  // move, here the rewind.
  faults::FailNth(Call::Seek, faults::Calls(Call::Seek) + 1, EIO);
  std::uint8_t byte = 0;
  EXPECT_EQ(PrevByte(block.Get(), byte), EIO);
  EXPECT_EQ(NextByte(block.Get()), 'f') << "the block still reads on where it stood";
}

TEST_F(Navigation, AFailedMoveOrFillInPrevByteLeavesTheBlockReadable) {
  for (Call failing : {Call::Seek, Call::Read}) {
    faults::Reset();
    TestBlock& block = OpenAt("abcdefghijkl", 4, 5);
    std::uint8_t byte = 0;
    ASSERT_EQ(PrevByte(block.Get(), byte), StatusOk);
    // The reload is a move, a query and a read; fail the move or the read.
    faults::FailNth(failing, faults::Calls(failing) + 1, EIO);
    EXPECT_EQ(PrevByte(block.Get(), byte), EIO);
    EXPECT_GE(block->Pos, HeaderSize);
    // Avail must match the distance from Pos to the end of the filled data, or later reads would
    // run past that data or stop short of it.
    EXPECT_EQ(block->Avail, HeaderSize + block->Filled - block->Pos);
    // The test does not fix where the block stands after the failure, only that its reported
    // offset and its next byte agree. The offset is taken first because reading moves it.
    std::uint32_t at = OffsetOf(block.Get());
    EXPECT_EQ(NextByte(block.Get()), "abcdefghijkl"[at]) << int(failing);
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
}

// When the reload brings less than a data area (the file shrank, or the block
// stands past the end), no byte from outside what was read is returned.
TEST_F(Navigation, PrevByteAfterTheFileShrankReturnsTheEnd) {
  for (std::uintmax_t new_length : {0, 2, 6}) {
    TestBlock& block = OpenAt("abcdefghijkl", 4, 9);
    std::uint8_t byte = 0;
    // The block holds offsets 8 to 11 and this step puts the position on 8, so the next one has to
    // reload 4 to 7. With a new length of 0 or 2 nothing is left there; with 6 only offsets 4 and
    // 5 are, and the wanted byte 7 is missing.
    ASSERT_EQ(PrevByte(block.Get(), byte), StatusOk);
    std::filesystem::resize_file(dir.File("text"), new_length);
    byte = 0x55;
    EXPECT_EQ(PrevByte(block.Get(), byte), StatusEnd) << new_length;
    EXPECT_EQ(byte, 0x55);
    EXPECT_EQ(NextByte(block.Get()), -1);
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
  TestBlock& past = OpenAt("abcdefghij", 4, 0);
  // Stepping back from 20 reloads offsets 16 to 19, which lie past the ten bytes of the file.
  ASSERT_EQ(SeekRead(past.Get(), 0, 20, 0), StatusOk);
  std::uint8_t byte = 0;
  EXPECT_EQ(PrevByte(past.Get(), byte), StatusEnd);
}

// One call and its expected result. The offset in to is checked for failing moves too, so it says
// where the block stands after them.
struct LineMove {
  int from;
  std::int32_t count;
  Status status;
  std::uint32_t to;
  std::int32_t remaining = 0;  // SkipLines only
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineMove.
void PrintTo(const LineMove& m, std::ostream* os) {
  *os << "from " << m.from << ", count " << m.count;
}

using MoveParam = std::tuple<LineMove, std::uint16_t>;

// Test names must be unique and may not contain a minus sign. From 5 with count -1 and a data area
// of 4 gives From5CountMinus1_Area4. Every negative count is spelled Minus1, so two rows with the
// same from and different negative counts would clash.
std::string MoveName(const ::testing::TestParamInfo<MoveParam>& info) {
  const LineMove& m = std::get<0>(info.param);
  return "From" + std::to_string(m.from) + "Count" +
         (m.count < 0 ? "Minus1" : std::to_string(m.count)) + "_Area" +
         std::to_string(std::get<1>(info.param));
}

class BackLinesOnFourLines
    : public Navigation,
      public ::testing::WithParamInterface<std::tuple<LineMove, std::uint16_t>> {};

// BackLines goes back over count CRs and then forward past the last one found and its LF, so count
// 1 means the start of the current line.
TEST_P(BackLinesOnFourLines, GoesToTheStartOfTheLine) {
  const auto& [move, data_area] = GetParam();
  TestBlock& block = OpenAt(kFourLines, data_area, move.from);
  EXPECT_EQ(BackLines(block.Get(), move.count), move.status);
  EXPECT_EQ(OffsetOf(block.Get()), move.to);
}

// From 11 with count 2 the walk meets the CRs at 8 and 2 and lands on 4. From 3, between CR and
// LF, count 1 ends further on, at 4. Count 0 looks forward instead, from 6 to the next line at 10.
// The rows with -2 run out of CRs, or with a negative count never match one, and end at 0.
INSTANTIATE_TEST_SUITE_P(
    Moves, BackLinesOnFourLines,
    ::testing::Combine(::testing::Values(LineMove{7, 1, 0, 4}, LineMove{4, 1, 0, 4},
                                         LineMove{11, 2, 0, 4}, LineMove{16, 1, 0, 14},
                                         LineMove{6, 0, 0, 10}, LineMove{3, 1, 0, 4},
                                         LineMove{1, 1, -2, 0}, LineMove{12, 3, -2, 0},
                                         LineMove{5, -1, -2, 0}, LineMove{14, 1, 0, 14}),
                       ::testing::ValuesIn(kDataAreas)),
    MoveName);

TEST_F(Navigation, BackLinesKeepsTheByteAfterALoneCr) {
  for (std::uint16_t data_area : kDataAreas) {
    TestBlock& cr_only = OpenAt("aa\rbb\rcc", data_area, 4);
    // The byte after the CR at 2 is 'b' and not an LF, so it is not skipped and the line starts at
    // 3.
    EXPECT_EQ(BackLines(cr_only.Get(), 1), StatusOk);
    EXPECT_EQ(OffsetOf(cr_only.Get()), 3u) << data_area;
    EXPECT_EQ(CloseBlock(cr_only.Get()), StatusOk);
    TestBlock& ends_with_cr = OpenAt("aa\r\nbb\r", data_area, 7);
    // The CR found is the last byte, so looking for an LF behind it meets the end of the file.
    EXPECT_EQ(BackLines(ends_with_cr.Get(), 1), StatusEnd);
    EXPECT_EQ(OffsetOf(ends_with_cr.Get()), 7u) << data_area;
    EXPECT_EQ(CloseBlock(ends_with_cr.Get()), StatusOk);
  }
}

class SkipLinesOnFourLines
    : public Navigation,
      public ::testing::WithParamInterface<std::tuple<LineMove, std::uint16_t>> {};

// Lines are counted from the current position, whose line is number 1. The count left drops by one
// for each CR passed, so a successful move to a later line leaves 1.
TEST_P(SkipLinesOnFourLines, GoesToTheStartOfLineCount) {
  const auto& [move, data_area] = GetParam();
  TestBlock& block = OpenAt(kFourLines, data_area, move.from);
  // No row expects 99, so a call that did not set remaining would be noticed.
  std::int32_t remaining = 99;
  EXPECT_EQ(SkipLines(block.Get(), move.count, remaining), move.status);
  EXPECT_EQ(OffsetOf(block.Get()), move.to);
  EXPECT_EQ(remaining, move.remaining);
}

// Count 1 moves nothing, even in the middle of a line. Count 0 passes no CR but still consumes one
// byte, as after a CR, and so ends at 1, while -1 leaves the position alone.
INSTANTIATE_TEST_SUITE_P(
    Moves, SkipLinesOnFourLines,
    ::testing::Combine(::testing::Values(LineMove{0, 1, 0, 0, 1}, LineMove{0, 2, 0, 4, 1},
                                         LineMove{0, 3, 0, 10, 1}, LineMove{0, 4, 0, 14, 1},
                                         LineMove{0, 0, 0, 1, 0}, LineMove{0, -1, 0, 0, -1},
                                         LineMove{5, 2, 0, 10, 1}),
                       ::testing::ValuesIn(kDataAreas)),
    MoveName);

// Past the last CR, the search fails in the last piece: the position stays where
// that search began, at the piece's first byte when the call loaded it, or at
// the end when the last fill found nothing.
TEST_F(Navigation, SkipLinesPastTheLastLineStandsWhereTheLastSearchBegan) {
  // With 3, the last piece holds only offset 15, and the search begins and fails there. With 8,
  // the last piece is full, so one more fill finds nothing and the position is 16. With 64,
  // everything is in one piece and the last search begins at 13, just after the third CR at 12.
  const std::pair<std::uint16_t, std::uint32_t> reached[] = {
      {1, 16}, {2, 16}, {3, 15}, {4, 16}, {5, 15}, {8, 16}, {16, 16}, {64, 13}, {4096, 13}};
  for (const auto& [data_area, offset] : reached) {
    TestBlock& block = OpenAt(kFourLines, data_area, 0);
    std::int32_t remaining = 0;
    EXPECT_EQ(SkipLines(block.Get(), 5, remaining), StatusEnd);
    EXPECT_EQ(remaining, 2);
    EXPECT_EQ(OffsetOf(block.Get()), offset) << data_area;
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
}

TEST_F(Navigation, SkipLinesTakesEveryLineEndToBeTwoBytes) {
  for (std::uint16_t data_area : kDataAreas) {
    std::int32_t remaining = 0;
    TestBlock& cr_only = OpenAt("aa\rbb\rcc", data_area, 0);
    EXPECT_EQ(SkipLines(cr_only.Get(), 2, remaining), StatusOk);
    EXPECT_EQ(OffsetOf(cr_only.Get()), 4u) << "the first byte of line 2 is consumed";
    EXPECT_EQ(CloseBlock(cr_only.Get()), StatusOk);
    TestBlock& short_file = OpenAt("ab\r", data_area, 0);
    // The CR at 2 is passed, which brings remaining from 2 to 1, but the second byte of the line
    // end is missing.
    EXPECT_EQ(SkipLines(short_file.Get(), 2, remaining), StatusEnd);
    EXPECT_EQ(remaining, 1);
    EXPECT_EQ(CloseBlock(short_file.Get()), StatusOk);
  }
}

TEST_F(Navigation, ScanPastStopsJustAfterTheByte) {
  for (std::uint16_t data_area : kDataAreas) {
    TestBlock& block = OpenAt("abc,def,ghij", data_area, 0);
    // The commas are at 3 and 7. Stopping behind the match lets the same call be repeated to find
    // the next one.
    EXPECT_EQ(ScanPast(block.Get(), ','), StatusOk);
    EXPECT_EQ(OffsetOf(block.Get()), 4u);
    EXPECT_EQ(ScanPast(block.Get(), ','), StatusOk);
    EXPECT_EQ(OffsetOf(block.Get()), 8u);
    EXPECT_EQ(ScanPast(block.Get(), 'g'), StatusOk) << "the next byte itself";
    EXPECT_EQ(OffsetOf(block.Get()), 9u);
    EXPECT_EQ(ScanPast(block.Get(), 'j'), StatusOk);
    EXPECT_EQ(OffsetOf(block.Get()), 12u);
    EXPECT_EQ(ScanPast(block.Get(), 'j'), StatusEnd);
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
}

// Failing in the last piece, the search leaves the position where it began in
// that piece: at its first byte when the call loaded it.
TEST_F(Navigation, ScanPastForAMissingByteStandsWhereTheLastSearchBegan) {
  // The pieces are offsets 0 to 3, 4 to 7, and 8 and 9. From 0 the search loads the last piece and
  // stays at 8; from 9 it begins inside that piece and stays there.
  const std::pair<int, std::string> starts[] = {{0, "gh"}, {9, "h"}, {10, ""}};
  for (const auto& [from, rest] : starts) {
    TestBlock& block = OpenAt("abc,def,gh", 4, from);
    EXPECT_EQ(ScanPast(block.Get(), 'z'), StatusEnd);
    EXPECT_EQ(block.ReadAll(), rest) << from;
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
}

TEST_F(Navigation, ScanPastAndSkipLinesReadEachPieceOnce) {
  std::string text(4000, 'x');
  text += "\r\n";
  TestBlock& block = OpenAt(text + "end", 100, 0);
  std::int32_t remaining = 0;
  EXPECT_EQ(SkipLines(block.Get(), 2, remaining), StatusOk);
  // The text has 4005 bytes, which makes 40 full pieces and one of five. The CR at 4000 opens that
  // last piece, and the 'd' at 4004 is in it too, so the ScanPast needs no further read.
  EXPECT_EQ(faults::Calls(Call::Read), 41);
  EXPECT_EQ(ScanPast(block.Get(), 'd'), StatusOk);
  EXPECT_EQ(faults::Calls(Call::Read), 41);
}

TEST_F(Navigation, AnEmptyFileEndsEveryMoveForwardAndBeginsEveryMoveBack) {
  TestBlock& block = OpenAt("", 4, 0);
  std::int32_t remaining = 0;
  EXPECT_EQ(ScanPast(block.Get(), 'a'), StatusEnd);
  EXPECT_EQ(SkipLines(block.Get(), 2, remaining), StatusEnd);
  EXPECT_EQ(remaining, 2);
  EXPECT_EQ(BackLines(block.Get(), 1), StatusBegin);
  // Count 0 searches forward, so here it meets the end and not the start.
  EXPECT_EQ(BackLines(block.Get(), 0), StatusEnd);
}

TEST_F(Navigation, ReadErrorsArePassedThrough) {
  TestBlock& block = OpenAt(kFourLines, 4, 0);
  faults::FailNth(Call::Read, 1, EIO);
  std::int32_t remaining = 0;
  EXPECT_EQ(SkipLines(block.Get(), 3, remaining), EIO);
  // The first fill failed before a CR was passed, so the whole count is still left.
  EXPECT_EQ(remaining, 3);
  // The failed read counts as the first, so the retry made by ScanPast is the second.
  faults::FailNth(Call::Read, 2, EIO);
  EXPECT_EQ(ScanPast(block.Get(), 'd'), EIO);
}

}  // namespace
