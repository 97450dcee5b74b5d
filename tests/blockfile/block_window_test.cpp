// The block's bytes lent to a caller: a reading block's unread bytes and their
// consumption, a writing block's free bytes and their commitment, and the rule
// that decides when a record needs a flush, through every size of data area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "blockfile/blockfile.h"
#include "tests/support/data_areas.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

namespace {

using namespace blockfile;
using testing_support::kDataAreas;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestBlock;
using testing_support::WithTempDir;

const std::string kText = "lines\r\nof a text\r\nlent by the block\r\n" + std::string(70, 'x');

class Window : public WithTempDir<::testing::TestWithParam<std::uint16_t>> {
 protected:
  TestBlock block{static_cast<std::uint16_t>(HeaderSize + GetParam())};
};

// A reader that takes the unread bytes in pieces of 3 at most, filling the
// block when none are left, gets the file exactly; each view is the header's
// Avail bytes from Pos, and a consumption moves both.
TEST_P(Window, UnreadBytesConsumedInPiecesAreTheFile) {
  ASSERT_EQ(block.Open(dir.Write("text", kText), ModeRead), StatusOk);
  EXPECT_TRUE(UnreadBytes(block.Get()).empty()) << "nothing is read before the first fill";
  std::string got;
  for (;;) {
    std::span<const std::uint8_t> unread = UnreadBytes(block.Get());
    if (unread.empty()) {
      Status status = FillBlock(block.Get());
      if (status == StatusEnd) break;
      ASSERT_EQ(status, StatusOk);
      continue;
    }
    ASSERT_EQ(unread.data(), BlockBytes(block.Get()) + block->Pos);
    ASSERT_EQ(unread.size(), block->Avail);
    const std::size_t take = std::min<std::size_t>(3, unread.size());
    got.append(reinterpret_cast<const char*>(unread.data()), take);
    const std::uint16_t pos = block->Pos, avail = block->Avail;
    ConsumeBytes(block.Get(), take);
    ASSERT_EQ(block->Pos, pos + take);
    ASSERT_EQ(block->Avail, avail - take);
  }
  EXPECT_EQ(got, kText);
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

// Bytes consumed through the window are gone for the readers too: the next
// GetByte and ReadLine go on from there.
TEST_P(Window, ReadersGoOnAfterTheBytesConsumed) {
  ASSERT_EQ(block.Open(dir.Write("text", kText), ModeRead), StatusOk);
  std::uint8_t byte = 0;
  ASSERT_EQ(GetByte(block.Get(), byte), StatusOk);
  const std::size_t more = std::min<std::size_t>(2, UnreadBytes(block.Get()).size());
  ConsumeBytes(block.Get(), more);
  ASSERT_EQ(GetByte(block.Get(), byte), StatusOk);
  EXPECT_EQ(byte, kText[1 + more]);
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

// A writer that puts bytes into the free space and commits them, flushing when
// none is left, writes the text exactly; each view is the header's Avail bytes
// from Pos, and a commitment moves both.
TEST_P(Window, FreeBytesCommittedInPiecesAreWritten) {
  const std::string path = dir.File("out");
  ASSERT_EQ(block.Open(path, ModeCreate | ModeWrite), StatusOk);
  std::size_t put = 0;
  while (put < kText.size()) {
    std::span<std::uint8_t> free = FreeBytes(block.Get());
    if (free.empty()) {
      ASSERT_EQ(FlushBlock(block.Get()), StatusOk);
      continue;
    }
    ASSERT_EQ(free.data(), BlockBytes(block.Get()) + block->Pos);
    ASSERT_EQ(free.size(), block->Avail);
    const std::size_t take = std::min<std::size_t>({5, free.size(), kText.size() - put});
    std::memcpy(free.data(), kText.data() + put, take);
    const std::uint16_t pos = block->Pos, avail = block->Avail;
    CommitBytes(block.Get(), take);
    ASSERT_EQ(block->Pos, pos + take);
    ASSERT_EQ(block->Avail, avail - take);
    put += take;
  }
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(path), kText);
}

// RecordFits says what WriteRecord does: a record that fits is added to what is
// pending; one as large as the free space or larger flushes first and starts
// the block anew.
TEST_P(Window, RecordFitsWhenWriteRecordAddsToWhatIsPending) {
  ASSERT_EQ(block.Open(dir.File("out"), ModeCreate | ModeWrite), StatusOk);
  const std::string record(GetParam(), 'r');
  for (int round = 0; round < 3; ++round) {
    for (std::size_t size = 2; size <= GetParam(); ++size) {
      const std::size_t free = FreeBytes(block.Get()).size();
      const std::size_t pending = block->Pos - HeaderSize;
      ASSERT_EQ(WriteRecord(block.Get(), reinterpret_cast<const std::uint8_t*>(record.data()),
                            static_cast<std::uint16_t>(size - 2), true),
                StatusOk);
      EXPECT_EQ(block->Pos - HeaderSize, RecordFits(size, free) ? pending + size : size)
          << size << " bytes into " << free << " free";
    }
  }
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

INSTANTIATE_TEST_SUITE_P(DataAreas, Window, ::testing::ValuesIn(kDataAreas),
                         [](const auto& info) { return "Area" + std::to_string(info.param); });

TEST(RecordFits, IsStrictlySmallerThanTheFreeSpace) {
  EXPECT_TRUE(RecordFits(0, 1));
  EXPECT_TRUE(RecordFits(4, 5));
  EXPECT_FALSE(RecordFits(5, 5)) << "a record as large as the free space flushes first";
  EXPECT_FALSE(RecordFits(6, 5));
  EXPECT_FALSE(RecordFits(0, 0));
}

#if !defined(NDEBUG)
// More bytes than the window holds is a broken contract, caught by assertion.
TEST(WindowDeathTest, ConsumingOrCommittingPastTheWindowIsABrokenContract) {
  TempDir dir;
  TestBlock reading(HeaderSize + 8), writing(HeaderSize + 8);
  ASSERT_EQ(reading.Open(dir.Write("text", "abc"), ModeRead), StatusOk);
  ASSERT_EQ(FillBlock(reading.Get()), StatusOk);
  EXPECT_DEATH(ConsumeBytes(reading.Get(), 4), "more bytes consumed");
  ASSERT_EQ(writing.Open(dir.File("out"), ModeCreate | ModeWrite), StatusOk);
  EXPECT_DEATH(CommitBytes(writing.Get(), 9), "more bytes committed");
  EXPECT_EQ(CloseBlock(reading.Get()), StatusOk);
  EXPECT_EQ(CloseBlock(writing.Get()), StatusOk);
}
#endif

}  // namespace
