// The positions of the C++ interface: a Reader's Tell beside the TellRead of a
// block reading the same file with the block operations, and against the
// offsets of the lines themselves; Seek from the start, the current position
// and the end, on files and pipes, and the failures that signal a file; a
// Writer's Tell and Seek over what it wrote; and both at the 4 GiB mark, in a
// sparse file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "blockfile/file.h"
#include "tests/support/named_pipe.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

namespace {

using namespace blockfile;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestBlock;
using testing_support::WithTempDir;
namespace system_error = testing_support::system_error;

constexpr std::uint64_t kMark = std::uint64_t{1} << 32;

std::uint32_t Told(FileBlock* block) {
  std::uint16_t low = 0, high = 0;
  EXPECT_EQ(TellRead(block, low, high), StatusOk);
  return (std::uint32_t{high} << 16) | low;
}

// LineStart is a line of a text of CR LF lines and the offset it starts at.
struct LineStart {
  std::string text;
  std::uint64_t offset;
};

// LinesOf is the lines of text, each ended by CR LF, and where each starts.
std::vector<LineStart> LinesOf(const std::string& text) {
  std::vector<LineStart> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back({text.substr(at, end - at), at});
    at = end + 2;
  }
  return lines;
}

// Lines of 0 to 39 bytes, whose ends fall at every place of the data areas.
std::string RampText() {
  std::string text;
  for (std::size_t length = 0; length < 40; ++length)
    text += std::string(length, static_cast<char>('a' + length % 26)) + "\r\n";
  return text;
}

class ReaderPositions
    : public WithTempDir<::testing::TestWithParam<std::tuple<std::uint16_t, LineEnd>>> {
 protected:
  std::string text = RampText();
  std::string path = dir.Write("ramp", text);
  std::vector<LineStart> lines = LinesOf(text);
};

std::string AreaAndEndName(const ::testing::TestParamInfo<ReaderPositions::ParamType>& info) {
  return "Area" + std::to_string(std::get<0>(info.param)) +
         (std::get<1>(info.param) == LineEnd::Cr ? "_Cr" : "_Lf");
}

// After each line, Tell is the offset of the next line's start, which is where
// TellRead puts a block that read the same lines with ReadLine; at the end,
// the file's size. Under Cr, a line whose CR ends a full data area leaves its
// LF to the next fill, which Tell takes first.
TEST_P(ReaderPositions, TellIsWhereTheNextLineStarts) {
  const auto& [data_area, rule] = GetParam();
  std::vector<std::byte> memory(HeaderSize + data_area + BlockAlignment);
  Reader reader(path, memory, rule);
  TestBlock block(static_cast<std::uint16_t>(HeaderSize + data_area));
  ASSERT_EQ(block.Open(path, ModeRead), StatusOk);
  std::uint64_t position = 99;
  ASSERT_FALSE(reader.Tell(position));
  EXPECT_EQ(position, 0u);
  std::string line;
  std::uint8_t bytes[80];
  std::uint16_t count = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(reader.ReadLine(line)) << reader.error().message();
    ASSERT_EQ(line, lines[i].text);
    ASSERT_EQ(ReadLine(block.Get(), bytes, count, 80), StatusOk);
    ASSERT_FALSE(reader.Tell(position));
    const std::uint64_t next = i + 1 < lines.size() ? lines[i + 1].offset : text.size();
    EXPECT_EQ(position, next) << "after line " << i;
    EXPECT_EQ(position, Told(block.Get())) << "after line " << i;
  }
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_FALSE(reader.error());
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

// Seek from the start to each line's offset, from the current position back
// over the line just read, and from the end to the last line: the next read
// is that line, and Tell says so.
TEST_P(ReaderPositions, SeekLandsWhereItIsAsked) {
  const auto& [data_area, rule] = GetParam();
  std::vector<std::byte> memory(HeaderSize + data_area + BlockAlignment);
  Reader reader(path, memory, rule);
  std::string line;
  for (std::size_t i : {std::size_t{30}, std::size_t{3}, std::size_t{39}, std::size_t{0}}) {
    ASSERT_FALSE(reader.Seek(static_cast<std::int64_t>(lines[i].offset)));
    std::uint64_t position = 0;
    ASSERT_FALSE(reader.Tell(position));
    EXPECT_EQ(position, lines[i].offset);
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, lines[i].text) << "from the start to line " << i;
    const auto back = static_cast<std::int64_t>(lines[i].text.size() + 2);
    ASSERT_FALSE(reader.Seek(-back, SeekFrom::Current));
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, lines[i].text) << "back over line " << i;
    ASSERT_FALSE(reader.Seek(0, SeekFrom::Current));
    if (i + 1 < lines.size()) {
      ASSERT_TRUE(reader.ReadLine(line));
      EXPECT_EQ(line, lines[i + 1].text) << "a Seek of 0 from here moves nothing";
    }
  }
  const auto last = static_cast<std::int64_t>(lines.back().text.size() + 2);
  ASSERT_FALSE(reader.Seek(-last, SeekFrom::End));
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, lines.back().text);
  EXPECT_FALSE(reader.ReadLine(line));
  ASSERT_FALSE(reader.Seek(0)) << "the end is no error, and a Seek reads on";
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, lines[0].text);
}

// A Seek that lands between a CR and its LF: under Cr the LF is a byte of
// the next line, under Lf it ends an empty line; the CR before the place
// sought is no byte of what is read after it, whether the block holds it
// (a first line read, so that a large block holds the place sought) or not.
TEST_P(ReaderPositions, ASeekBetweenACrAndItsLfReadsOnFromThere) {
  const auto& [data_area, rule] = GetParam();
  std::vector<std::byte> memory(HeaderSize + data_area + BlockAlignment);
  Reader reader(path, memory, rule);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  const std::uint64_t lf = lines[5].offset + lines[5].text.size() + 1;
  ASSERT_FALSE(reader.Seek(static_cast<std::int64_t>(lf)));
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, rule == LineEnd::Lf ? "" : "\n" + lines[6].text);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, lines[rule == LineEnd::Lf ? 6 : 7].text);
}

INSTANTIATE_TEST_SUITE_P(Areas, ReaderPositions,
                         ::testing::Combine(::testing::Values(16, 17, 23, 46, 64, 4096),
                                            ::testing::Values(LineEnd::Cr, LineEnd::Lf)),
                         AreaAndEndName);

struct SeekFailure {
  const char* name;
  std::int64_t offset;
  SeekFrom from;
  int error;
};

void PrintTo(const SeekFailure& c, std::ostream* os) { *os << c.name; }

const SeekFailure kSeekFailures[] = {
    {"BeforeTheStart", -1, SeekFrom::Start, system_error::NegativePosition},
    {"PastTheMark", std::int64_t{1} << 32, SeekFrom::Start, system_error::PastFourGiB},
    {"BeforeTheStartFromTheEnd", -100, SeekFrom::End, system_error::NegativePosition},
    {"BeforeTheStartFromHere", -3, SeekFrom::Current, system_error::NegativePosition},
};

class SeekFailures : public ::testing::TestWithParam<SeekFailure> {};

// A Seek that fails stops the file, a Reader's and a Writer's alike: the
// error is kept, and the reads and writes after it fail with it.
TEST_P(SeekFailures, StopTheFile) {
  const SeekFailure& c = GetParam();
  TempDir dir;
  InlineReader<64> reader(dir.Write("f", "ab\r\ncd\r\n"), LineEnd::Cr);
  EXPECT_EQ(reader.Seek(c.offset, c.from), make_error_code(static_cast<Status>(c.error)));
  std::string line;
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(reader.error(), make_error_code(static_cast<Status>(c.error)));
  InlineWriter<64> writer(dir.File("out"), LineEnd::Cr);
  EXPECT_EQ(writer.Seek(c.offset, c.from), make_error_code(static_cast<Status>(c.error)));
  EXPECT_FALSE(writer.WriteLine("x"));
  EXPECT_EQ(writer.Close(), make_error_code(static_cast<Status>(c.error)));
}

INSTANTIATE_TEST_SUITE_P(Targets, SeekFailures, ::testing::ValuesIn(kSeekFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// On a pipe, Tell counts the bytes passed, a Seek within the bytes the block
// holds is served from them, and one beyond is refused, which stops the file.
TEST(PipePositions, SeekWithinTheBlockAloneAndTellTheBytesPassed) {
  testing_support::NamedPipe pipe(testing_support::NamedPipe::Named::ReadEnd);
  std::thread feeder([&] {
    pipe.Put("one\ntwo\nthree\n");
    pipe.Finish();
  });
  InlineReader<4096> reader(pipe.Name(), LineEnd::Lf);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  ASSERT_TRUE(reader.ReadLine(line));
  feeder.join();
  std::uint64_t position = 0;
  EXPECT_FALSE(reader.Tell(position));
  EXPECT_EQ(position, 8u);
  EXPECT_FALSE(reader.Seek(4));
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "two");
  EXPECT_EQ(reader.Seek(1000), make_error_code(system_error::NotSeekable));
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(reader.error(), make_error_code(system_error::NotSeekable));
}

// A Writer's Tell counts what is pending; a Seek writes it, and the writes
// after it overwrite the file there, append at its end, or leave a gap of
// zero bytes past it.
TEST(WriterPositions, TellCountsThePendingAndSeekWritesWhereItLands) {
  TempDir dir;
  const std::string path = dir.File("out");
  InlineWriter<MinBlockSize> writer(path, LineEnd::Cr);
  TestBlock block(MinBlockSize);
  ASSERT_EQ(block.Open(dir.File("beside"), ModeCreate | ModeWrite), StatusOk);
  std::uint64_t position = 99;
  ASSERT_FALSE(writer.Tell(position));
  EXPECT_EQ(position, 0u);
  const std::string line(10, 'w');
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(writer.WriteLine(line));
    ASSERT_EQ(
        WriteRecord(block.Get(), reinterpret_cast<const std::uint8_t*>(line.data()), 10, true),
        StatusOk);
    ASSERT_FALSE(writer.Tell(position));
    std::uint16_t low = 0, high = 0;
    ASSERT_EQ(TellWrite(block.Get(), low, high), StatusOk);
    EXPECT_EQ(position, 12u * (i + 1));
    EXPECT_EQ(position, low) << "as TellWrite tells it";
  }
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  ASSERT_FALSE(writer.Seek(2));
  ASSERT_TRUE(writer.Write("AB"));
  ASSERT_FALSE(writer.Seek(-2, SeekFrom::Current));
  ASSERT_TRUE(writer.Write("ab"));
  ASSERT_FALSE(writer.Seek(0, SeekFrom::End));
  ASSERT_TRUE(writer.Write("end"));
  ASSERT_FALSE(writer.Seek(2, SeekFrom::End));
  ASSERT_TRUE(writer.Write("!"));
  ASSERT_FALSE(writer.Tell(position));
  EXPECT_EQ(position, 66u);
  EXPECT_FALSE(writer.Close());
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += line + "\r\n";
  expected.replace(2, 2, "ab");
  expected += "end" + std::string(2, '\0') + "!";
  EXPECT_TRUE(ReadFile(path) == expected) << testing::PrintToString(ReadFile(path));
}

// A pipe refuses a Writer's move after what was pending went out; the file
// is stopped.
TEST(WriterPositions, APipeRefusesTheMoveAfterThePendingBytesWentOut) {
  testing_support::NamedPipe pipe(testing_support::NamedPipe::Named::WriteEnd);
  InlineWriter<64> writer(pipe.Name(), LineEnd::Lf);
  ASSERT_TRUE(writer) << writer.error().message();
  ASSERT_TRUE(writer.WriteLine("sent"));
  std::uint64_t position = 0;
  EXPECT_FALSE(writer.Tell(position));
  EXPECT_EQ(position, 5u);
  EXPECT_EQ(writer.Seek(0), make_error_code(system_error::NotSeekable));
  EXPECT_EQ(pipe.Take(5), "sent\n");
  EXPECT_FALSE(writer.WriteLine("more"));
  EXPECT_EQ(writer.Close(), make_error_code(system_error::NotSeekable));
}

// At the 4 GiB mark, in a sparse file: a Writer writes on past it, every byte,
// and only its Tell fails there, with the number of a value too large, which
// stops nothing; it cannot Seek beyond it. A Reader of the file reads to the
// mark and fails at the first byte past it, and its Tell at 4 GiB fails in
// the same way; the end of a file of 4 GiB is past what a Seek counts from.
TEST(FourGiBPositions, AWriterWritesOnPastTheMarkAndOnlyItsPositionsStop) {
  TempDir dir;
  const std::string path = dir.File("sparse");
  {
    InlineWriter<4096> writer(path, LineEnd::Lf);
    ASSERT_FALSE(writer.Seek(static_cast<std::int64_t>(kMark - 4)));
    ASSERT_TRUE(writer.WriteLine("abcdefgh"));
    std::uint64_t position = 0;
    EXPECT_EQ(writer.Tell(position), make_error_code(system_error::PastFourGiB));
    EXPECT_EQ(writer.Tell(position), std::errc::value_too_large);
    EXPECT_TRUE(writer) << "a Tell that fails stops nothing";
    ASSERT_TRUE(writer.WriteLine("ij"));
    EXPECT_FALSE(writer.Flush());
    EXPECT_EQ(writer.Seek(static_cast<std::int64_t>(kMark)),
              make_error_code(system_error::PastFourGiB));
    EXPECT_EQ(writer.Close(), make_error_code(system_error::PastFourGiB));
  }
  EXPECT_EQ(std::filesystem::file_size(path), kMark + 8) << "every byte written went out";
  InlineReader<4096> reader(path, LineEnd::Lf);
  ASSERT_FALSE(reader.Seek(static_cast<std::int64_t>(kMark - 4)));
  std::string line;
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(reader.error(), std::errc::value_too_large);

  std::filesystem::resize_file(path, kMark);
  InlineReader<4096> whole(path, LineEnd::Lf);
  EXPECT_EQ(whole.Seek(-2, SeekFrom::End), std::errc::value_too_large)
      << "the end of a file of 4 GiB is past 4 GiB - 1";
  EXPECT_EQ(whole.Close(), std::errc::value_too_large) << "the error that stopped it";
  ASSERT_FALSE(whole.Open(path));
  ASSERT_FALSE(whole.Seek(static_cast<std::int64_t>(kMark - 1))) << "the last offset told";
  ASSERT_TRUE(whole.ReadLine(line));
  EXPECT_EQ(line, std::string(1, 'd'));
  ASSERT_FALSE(whole.Seek(static_cast<std::int64_t>(kMark - 2)));
  std::uint64_t position = 0;
  ASSERT_FALSE(whole.Tell(position));
  EXPECT_EQ(position, kMark - 2);
  ASSERT_TRUE(whole.ReadLine(line));
  EXPECT_EQ(line, "cd") << "the last two bytes the writer wrote below the mark";
  EXPECT_FALSE(whole.ReadLine(line));
  EXPECT_FALSE(whole.error()) << "a file of 4 GiB is read whole";
  EXPECT_EQ(whole.Tell(position), std::errc::value_too_large) << "4 GiB is past 4 GiB - 1";
  EXPECT_FALSE(whole.error());
  EXPECT_EQ(whole.Seek(0, SeekFrom::Current), std::errc::value_too_large)
      << "no Seek counts from a place that cannot be told";
}

}  // namespace
