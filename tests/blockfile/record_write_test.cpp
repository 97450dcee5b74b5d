// WriteRecord: packing, the flush when a record does not fit, records as large as
// the data area or larger, and failed flushes.
#include <gtest/gtest.h>

#include <cerrno>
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
using testing_support::TestBlock;
using testing_support::WithTempDir;

class RecordWrite : public WithTempDir<::testing::Test> {
 protected:
  // Created opens a write block with a data area of data_area bytes on out.
  TestBlock& Created(std::uint16_t data_area) {
    block_ = std::make_unique<TestBlock>(static_cast<std::uint16_t>(HeaderSize + data_area));
    EXPECT_EQ(block_->Open(path, ModeCreate | ModeWrite), StatusOk);
    return *block_;
  }
  Status Write(std::string_view bytes, bool line_end) {
    return WriteRecord(block_->Get(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                       static_cast<std::uint16_t>(bytes.size()), line_end);
  }

  std::string path = dir.File("out");
  std::unique_ptr<TestBlock> block_;
};

TEST_F(RecordWrite, AnEmptyRecordWithLineEndAddsJustCrLf) {
  TestBlock& block = Created(10);
  EXPECT_EQ(Write("", true), StatusOk);
  EXPECT_EQ(block->Pos, HeaderSize + 2);
  EXPECT_EQ(block->Avail, 8);
  EXPECT_EQ(Write("", false), StatusOk);
  EXPECT_EQ(block->Avail, 8);
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(path), "\r\n");
}

// With a data area of 10, the second record of 5 bytes is not smaller than the 5
// left, so it flushes the first and starts the block anew.
TEST_F(RecordWrite, ARecordEqualToTheFreeSpaceFlushesFirst) {
  TestBlock& block = Created(10);
  EXPECT_EQ(Write("abc", true), StatusOk);
  EXPECT_EQ(block->Avail, 5);
  EXPECT_EQ(faults::Calls(faults::Call::Write), 0);
  EXPECT_EQ(Write("def", true), StatusOk);
  EXPECT_EQ(faults::Calls(faults::Call::Write), 1);
  EXPECT_EQ(block->Avail, 5);
  EXPECT_EQ(ReadFile(path), "abc\r\n");
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(path), "abc\r\ndef\r\n");
}

TEST_F(RecordWrite, ARecordFillingTheDataAreaAfterAFlushIsAccepted) {
  TestBlock& block = Created(10);
  EXPECT_EQ(Write("a", false), StatusOk);
  EXPECT_EQ(Write("12345678", true), StatusOk);
  EXPECT_EQ(block->Avail, 0);
  EXPECT_EQ(Write("z", false), StatusOk);
  EXPECT_EQ(block->Avail, 9);
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(path), "a12345678\r\nz");
}

// Through the inline fast path, the slow path on its own, and WriteLfRecord,
// whose records end in an LF and go through the same flushes and pieces.
enum class WriteCall { Inline, Slow, Lf };

Status WriteOne(FileBlock* block, WriteCall call, const std::string& record, bool line_end) {
  auto bytes = reinterpret_cast<const std::uint8_t*>(record.data());
  auto length = static_cast<std::uint16_t>(record.size());
  if (call == WriteCall::Lf && line_end) return WriteLfRecord(block, bytes, length);
  if (call == WriteCall::Slow) return detail::WriteRecordSlow(block, bytes, length, line_end);
  return WriteRecord(block, bytes, length, line_end);
}

TEST_F(RecordWrite, RecordsReachTheFileInOrderWhateverTheDataArea) {
  for (WriteCall call : {WriteCall::Inline, WriteCall::Slow, WriteCall::Lf}) {
    const std::string line_end = call == WriteCall::Lf ? "\n" : "\r\n";
    for (std::uint16_t data_area : kDataAreas) {
      TestBlock& block = Created(data_area);
      std::string expected;
      for (int i = 0; i < 50; ++i) {
        // Records up to twelve bytes, past the smallest data areas.
        std::string record(static_cast<std::size_t>(i % 13), static_cast<char>('a' + i % 26));
        const bool ended = i % 3 != 0;
        ASSERT_EQ(WriteOne(block.Get(), call, record, ended), StatusOk);
        expected += record + (ended ? line_end : "");
      }
      EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
      EXPECT_EQ(ReadFile(path), expected) << data_area << " writer " << static_cast<int>(call);
    }
  }
}

// A record larger than the data area goes through the block in pieces instead
// of overrunning it; its line end may land in the next piece.
TEST_F(RecordWrite, ARecordLargerThanTheDataAreaIsWrittenWhole) {
  for (std::uint16_t data_area : {1, 4, 5, 6}) {
    TestBlock& block = Created(data_area);
    ASSERT_EQ(Write("xy", false), StatusOk);
    ASSERT_EQ(Write("0123456789", true), StatusOk);
    EXPECT_LE(block->Pos, block->BlockSize);
    EXPECT_EQ(block->Avail, block->BlockSize - block->Pos);
    ASSERT_EQ(Write("!", true), StatusOk);
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
    EXPECT_EQ(ReadFile(path), "xy0123456789\r\n!\r\n") << data_area;
  }
}

// A flush that fails in the middle of a record larger than the data area is
// reported; the pieces flushed before it are in the file.
TEST_F(RecordWrite, ARecordLargerThanTheDataAreaReportsAFlushThatFailsInItsMiddle) {
  TestBlock& block = Created(4);
  ASSERT_EQ(Write("xy", false), StatusOk);
  faults::FailNth(faults::Call::Write, 3, ENOSPC);
  EXPECT_EQ(Write("0123456789", true), ENOSPC);
  EXPECT_EQ(ReadFile(path), "xy0123") << "the first flush and one full piece";
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

TEST_F(RecordWrite, AFailedFlushAddsNothingAndKeepsThePendingOutput) {
  TestBlock& block = Created(6);
  ASSERT_EQ(Write("abc", false), StatusOk);
  faults::FailNth(faults::Call::Write, 1, ENOSPC);
  EXPECT_EQ(Write("defg", false), ENOSPC);
  EXPECT_EQ(block->Pos, HeaderSize + 3);
  EXPECT_EQ(block->Avail, 3);
  faults::ShortenNthWrite(2, 1);
  EXPECT_EQ(Write("defg", false), StatusShortWrite);
  EXPECT_EQ(block->Pos, HeaderSize + 3);
  EXPECT_EQ(Write("defg", false), StatusOk);
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(path), "abcdefg");
}

// Records that fit are held in the block by every writer, the slow path given
// one that fits included, and reach the file at the close in one write.
TEST_F(RecordWrite, RecordsThatFitAreHeldInTheBlockByEveryWriter) {
  for (WriteCall writer : {WriteCall::Inline, WriteCall::Slow, WriteCall::Lf}) {
    const std::string line_end = writer == WriteCall::Lf ? "\n" : "\r\n";
    TestBlock& block = Created(10);
    const int writes = faults::Calls(faults::Call::Write);
    ASSERT_EQ(WriteOne(block.Get(), writer, "ab", true), StatusOk);
    ASSERT_EQ(WriteOne(block.Get(), writer, "c", true), StatusOk);
    EXPECT_EQ(faults::Calls(faults::Call::Write), writes) << static_cast<int>(writer);
    EXPECT_EQ(block->Pos, HeaderSize + 3 + 2 * line_end.size()) << static_cast<int>(writer);
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
    EXPECT_EQ(faults::Calls(faults::Call::Write), writes + 1) << static_cast<int>(writer);
    EXPECT_EQ(ReadFile(path), "ab" + line_end + "c" + line_end) << static_cast<int>(writer);
  }
}

}  // namespace
