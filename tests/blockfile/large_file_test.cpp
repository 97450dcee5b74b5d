// The block operations anywhere in a file of 3 GiB: positions from 2^31 to the
// end are reached, told and moved back over like any other; and reading at the
// 4 GiB mark. The files are sparse, so they cost no disk; a few lines of text
// stand at the places the cases visit.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "blockfile/blockfile.h"
#include "blockfile/file.h"
#include "tests/support/navigation.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

namespace {

using namespace blockfile;
using testing_support::NextByte;
using testing_support::OffsetOf;
using testing_support::TempDir;
using testing_support::TestBlock;
using testing_support::WithTempDir;

constexpr std::uint32_t kLength = 0xC0000000;  // 3 GiB
constexpr std::uint32_t kAboveSigned = 0xA0000000;
constexpr std::uint32_t kStraddle = 0x7FFFFFFE;  // "aa\r\nbb" runs across 2^31
const std::string kText = "aa\r\nbb";

Status Seek(FileBlock* block, std::uint8_t method, std::uint32_t offset) {
  return SeekRead(block, method, static_cast<std::uint16_t>(offset & 0xFFFF),
                  static_cast<std::uint16_t>(offset >> 16));
}

class LargeFile : public WithTempDir<::testing::TestWithParam<std::uint16_t>> {
 protected:
  void SetUp() override {
    path = dir.File("sparse");
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, kLength);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (std::uint32_t at : {kStraddle, kAboveSigned, kLength - 6}) {
      file.seekp(std::streamoff{at});
      file.write(kText.data(), static_cast<std::streamsize>(kText.size()));
    }
    file.close();
    ASSERT_TRUE(file) << "the text is in place";
    ASSERT_EQ(std::filesystem::file_size(path), kLength);
    ASSERT_EQ(block.Open(path, ModeRead), StatusOk);
  }
  void TearDown() override { EXPECT_EQ(CloseBlock(block.Get()), StatusOk); }

  std::string path;
  TestBlock block{static_cast<std::uint16_t>(HeaderSize + GetParam())};
};

TEST_P(LargeFile, SeekReadFromTheStartCountsUnsigned) {
  const std::pair<std::uint32_t, int> targets[] = {{kStraddle + 2, '\r'},
                                                   {kAboveSigned, 'a'},
                                                   {kAboveSigned + 4, 'b'},
                                                   {kLength - 1, 'b'},
                                                   {0xFFFFFFFF, -1}};
  for (const auto& [target, byte] : targets) {
    ASSERT_EQ(Seek(block.Get(), 0, target), StatusOk) << target;
    EXPECT_EQ(OffsetOf(block.Get()), target);
    EXPECT_EQ(NextByte(block.Get()), byte) << target;
  }
}

TEST_P(LargeFile, SeekReadFromTheEndAndFromTheReadPosition) {
  ASSERT_EQ(Seek(block.Get(), 0, kAboveSigned + 1), StatusOk);
  ASSERT_EQ(NextByte(block.Get()), 'a');
  ASSERT_EQ(Seek(block.Get(), 2, static_cast<std::uint32_t>(-3)), StatusOk);
  EXPECT_EQ(OffsetOf(block.Get()), kLength - 3);
  EXPECT_EQ(NextByte(block.Get()), '\n');
  // From there the end-based target lies in the block's data or just after it.
  ASSERT_EQ(Seek(block.Get(), 2, static_cast<std::uint32_t>(-1)), StatusOk);
  EXPECT_EQ(OffsetOf(block.Get()), kLength - 1);
  ASSERT_EQ(Seek(block.Get(), 1, static_cast<std::uint32_t>(-(kLength - 1 - kAboveSigned))),
            StatusOk);
  EXPECT_EQ(OffsetOf(block.Get()), kAboveSigned);
  EXPECT_EQ(NextByte(block.Get()), 'a');
}

TEST_P(LargeFile, PrevByteAndBackLinesReloadAboveTwoToThe31) {
  ASSERT_EQ(Seek(block.Get(), 0, kAboveSigned + 5), StatusOk);
  std::uint8_t byte = 0;
  ASSERT_EQ(PrevByte(block.Get(), byte), StatusOk);
  EXPECT_EQ(byte, 'b');
  EXPECT_EQ(OffsetOf(block.Get()), kAboveSigned + 4);
  ASSERT_EQ(PrevByte(block.Get(), byte), StatusOk);
  EXPECT_EQ(byte, '\n');
  EXPECT_EQ(OffsetOf(block.Get()), kAboveSigned + 3);
  for (std::uint32_t from : {kStraddle + 5, kStraddle + 3}) {
    ASSERT_EQ(Seek(block.Get(), 0, from), StatusOk);
    EXPECT_EQ(BackLines(block.Get(), 1), StatusOk) << from;
    EXPECT_EQ(OffsetOf(block.Get()), kStraddle + 4) << from;
  }
}

TEST_P(LargeFile, RewindFromAboveTwoToThe31ReadsTheStart) {
  ASSERT_EQ(Seek(block.Get(), 0, kAboveSigned), StatusOk);
  ASSERT_EQ(NextByte(block.Get()), 'a');
  ASSERT_EQ(RewindBlock(block.Get()), StatusOk);
  EXPECT_EQ(OffsetOf(block.Get()), 0u);
  EXPECT_EQ(NextByte(block.Get()), 0);
}

TEST_P(LargeFile, SeekWriteAndTellWriteAboveTwoToThe31) {
  TestBlock out(static_cast<std::uint16_t>(HeaderSize + GetParam()));
  ASSERT_EQ(out.Open(path, ModeWrite), StatusOk);
  ASSERT_EQ(SeekWrite(out.Get(), 0, 0x0000, 0xB000), StatusOk);
  const std::uint8_t zz[] = {'z', 'z'};
  ASSERT_EQ(WriteRecord(out.Get(), zz, 2, false), StatusOk);
  std::uint16_t low = 0, high = 0;
  ASSERT_EQ(TellWrite(out.Get(), low, high), StatusOk);
  EXPECT_EQ(low, 2);
  EXPECT_EQ(high, 0xB000);
  ASSERT_EQ(CloseBlock(out.Get()), StatusOk);
  ASSERT_EQ(Seek(block.Get(), 0, 0xB0000000), StatusOk);
  EXPECT_EQ(NextByte(block.Get()), 'z');
  EXPECT_EQ(NextByte(block.Get()), 'z');
  EXPECT_EQ(NextByte(block.Get()), 0);
}

INSTANTIATE_TEST_SUITE_P(DataAreas, LargeFile, ::testing::Values(1, 8, 4096),
                         [](const auto& info) { return "Area" + std::to_string(info.param); });

}  // namespace

namespace {

// Files that end just below, at and just past the 4 GiB mark, read to their end
// from 40 bytes before the mark through every size of data area: the first two
// end there; the third fails at the mark and never reads as if it had ended.
constexpr std::uint64_t kMark = std::uint64_t{1} << 32;

class FourGiBMark : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(FourGiBMark, AFileEndsAtItsEndOrFailsAtTheMark) {
  TempDir dir;
  for (std::uint64_t size : {kMark - 1, kMark, kMark + 1}) {
    std::string path = dir.File("sparse");
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
    TestBlock block(static_cast<std::uint16_t>(HeaderSize + GetParam()));
    ASSERT_EQ(block.Open(path, ModeRead), StatusOk);
    ASSERT_EQ(Seek(block.Get(), 0, static_cast<std::uint32_t>(kMark - 40)), StatusOk);
    std::uint64_t read = 0;
    std::uint8_t byte = 0;
    Status status;
    while ((status = GetByte(block.Get(), byte)) == StatusOk) ++read;
    if (size <= kMark) {
      EXPECT_EQ(status, StatusEnd) << size;
      EXPECT_EQ(read, size - (kMark - 40)) << size;
    } else {
      EXPECT_EQ(status, testing_support::system_error::PastFourGiB) << size;
      EXPECT_LE(read, 40u) << "no byte past the mark";
    }
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
}

INSTANTIATE_TEST_SUITE_P(DataAreas, FourGiBMark, ::testing::Values(1, 8, 40, 4096, 9980),
                         [](const auto& info) { return "Area" + std::to_string(info.param); });

}  // namespace

namespace {

// The byte before a block's data area is the top byte of its BlockStart,
// which is a CR for the offsets from 0x0D000000 on: a line that begins a
// fill there is read from the data area alone, under LF line ends an empty
// line with no CR of the header's taken for its own.
TEST(LargeFileLines, ALineAtTheStartOfAFillTakesNoByteBeforeIt) {
  TempDir dir;
  constexpr std::uint32_t kFill = 0x0D000000;
  const std::string path = dir.File("sparse");
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, kFill + 16);
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(std::streamoff{kFill - 16});
    file << std::string(15, 'a') << "\n\nnext\n";
  }
  blockfile::InlineReader<blockfile::MinBlockSize> reader(path, blockfile::LineEnd::Lf);
  ASSERT_FALSE(reader.Seek(kFill - 16));
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, std::string(15, 'a')) << "its LF the last byte of the fill";
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "") << "the LF that begins the next fill";
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "next");
}

// A write position past 4 GiB - 1 cannot be told: TellWrite fails rather than
// wrap, and writes no out argument; within the mark it adds the pending bytes.
TEST(FourGiBMark, TellWriteFailsPastTheMarkInsteadOfWrapping) {
  TempDir dir;
  TestBlock out(HeaderSize + 4096);
  ASSERT_EQ(out.Open(dir.File("written"), ModeCreate | ModeWrite), StatusOk);
  ASSERT_EQ(SeekWrite(out.Get(), 0, 0xFFF0, 0xFFFF), StatusOk);  // 4,294,967,280
  const std::string ten(10, 'x');
  ASSERT_EQ(WriteRecord(out.Get(), reinterpret_cast<const std::uint8_t*>(ten.data()), 10, false),
            StatusOk);
  std::uint16_t low = 7, high = 9;
  ASSERT_EQ(TellWrite(out.Get(), low, high), StatusOk);
  EXPECT_EQ((std::uint32_t{high} << 16) | low, 0xFFFFFFFAu);
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(WriteRecord(out.Get(), reinterpret_cast<const std::uint8_t*>(ten.data()), 10, false),
              StatusOk);
  }
  low = 7, high = 9;
  EXPECT_EQ(TellWrite(out.Get(), low, high), testing_support::system_error::PastFourGiB);
  EXPECT_EQ(low, 7);
  EXPECT_EQ(high, 9);
  EXPECT_EQ(CloseBlock(out.Get()), StatusOk);  // a sparse file past the mark
}

}  // namespace
