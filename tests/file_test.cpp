// The C++ interface: lines under both line ends through every size of block,
// records of any length, failures through the fault-injecting services and
// their messages, moves, a failed open used afterwards, and the words of a
// compressed stream.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "blockfile/file.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/word_stream_encoder.h"

namespace {

using namespace blockfile;
using faults::Call;
using testing_support::ReadFile;
using testing_support::TempDir;
namespace system_error = testing_support::system_error;

// The data areas of the table, from the least a block takes to larger than
// the texts.
constexpr std::uint16_t kDataAreas[] = {16, 17, 23, 32, 46, 64, 93, 128, 1024, 4096};

// Memory is a block's memory on the heap, exactly its size, so that
// AddressSanitizer sees any access past it.
struct Memory {
  explicit Memory(std::size_t data_area)
      : bytes(std::make_unique<std::byte[]>(HeaderSize + data_area)),
        size(HeaderSize + data_area) {}
  std::span<std::byte> Span() { return {bytes.get(), size}; }
  std::unique_ptr<std::byte[]> bytes;
  std::size_t size;
};

// ReadAll reads every line, the pieces of a long line joined, and checks that
// only lines longer than the data area come in pieces no larger than it.
std::vector<std::string> ReadAll(Reader& reader, std::size_t data_area) {
  std::vector<std::string> lines;
  std::string pending;
  for (const Line& line : reader.Lines()) {
    EXPECT_LE(line.text.size(), data_area);
    pending += line.text;
    if (line.piece) {
      EXPECT_FALSE(line.text.empty()) << "a piece holds bytes";
      continue;
    }
    if (pending.size() > line.text.size()) {
      EXPECT_GE(pending.size() + 2, data_area) << "a line that fits with its end comes whole";
    }
    lines.push_back(pending);
    pending.clear();
  }
  EXPECT_EQ(pending, "") << "a line ends with a whole piece";
  return lines;
}

struct LineCase {
  const char* name;
  std::string text;
  std::vector<std::string> cr_lines;  // as the format's rule reads them
  std::vector<std::string> lf_lines;  // as the rule of LF reads them
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Ramp is the lines of 1 to 40 bytes, whose CR LF ends fall at every place of
// a data area; RampText is them ended by CR LF.
std::vector<std::string> Ramp() {
  std::vector<std::string> lines;
  for (std::size_t length = 1; length <= 40; ++length) lines.emplace_back(length, 'x');
  return lines;
}

std::string RampText() {
  std::string text;
  for (const std::string& line : Ramp()) text += line + "\r\n";
  return text;
}

const std::string kLong(100, 'L');
const std::string kVeryLong(5000, 'V');

const LineCase kLineCases[] = {
    {"Empty", "", {}, {}},
    {"CrLf", "ab\r\ncd\r\n", {"ab", "cd"}, {"ab", "cd"}},
    {"Lf", "ab\ncd\n", {"ab\ncd\n"}, {"ab", "cd"}},
    {"LoneCr", "ab\rcd", {"ab", "cd"}, {"ab\rcd"}},
    {"FinalCr", "ab\r", {"ab"}, {"ab\r"}},
    {"LastLineWithoutItsEnd", "a\r\nlast", {"a", "last"}, {"a", "last"}},
    {"FinalCtrlZ", "x\x1a", {"x"}, {"x\x1a"}},
    {"CtrlZAfterTheLastLine", "ab\r\n\x1a", {"ab"}, {"ab", "\x1a"}},
    {"CtrlZBeforeAFinalCr", "xy\x1a\r", {"xy"}, {"xy\x1a\r"}},
    {"EmptyLines", "\r\n\r\nx\r\n", {"", "", "x"}, {"", "", "x"}},
    {"CrCrLf", "a\r\r\nb", {"a", "", "b"}, {"a\r", "b"}},
    {"LinesAroundTheDataArea",
     std::string(15, 'a') + "\r\n" + std::string(16, 'b') + "\r\n" + std::string(17, 'c') + "\r\n",
     {std::string(15, 'a'), std::string(16, 'b'), std::string(17, 'c')},
     {std::string(15, 'a'), std::string(16, 'b'), std::string(17, 'c')}},
    {"LongLines",
     kLong + "\r\n" + kVeryLong + "\r\n" + kLong,
     {kLong, kVeryLong, kLong},
     {kLong, kVeryLong, kLong}},
    {"LongLinesEndedByLf",
     kLong + "\n" + kVeryLong + "\n",
     {kLong + "\n" + kVeryLong + "\n"},
     {kLong, kVeryLong}},
    {"CrBeforeLfAtEveryPlace", RampText(), Ramp(), Ramp()},
};

class ReaderLines : public ::testing::TestWithParam<std::tuple<LineCase, std::uint16_t, LineEnd>> {
 protected:
  TempDir dir;
};

// Each text through each data area under each line end gives its lines.
TEST_P(ReaderLines, ReadAsTheirLineEndSays) {
  const auto& [c, data_area, line_end] = GetParam();
  Memory memory(data_area);
  Reader reader(dir.Write("text", c.text), memory.Span(), line_end);
  ASSERT_TRUE(reader) << reader.error().message();
  EXPECT_EQ(ReadAll(reader, data_area), line_end == LineEnd::Cr ? c.cr_lines : c.lf_lines);
  EXPECT_FALSE(reader.error()) << reader.error().message();
  Line more;
  EXPECT_FALSE(reader.ReadLine(more)) << "the end stays the end";
  EXPECT_FALSE(reader.Close());
}

INSTANTIATE_TEST_SUITE_P(Texts, ReaderLines,
                         ::testing::Combine(::testing::ValuesIn(kLineCases),
                                            ::testing::ValuesIn(kDataAreas),
                                            ::testing::Values(LineEnd::Cr, LineEnd::Lf)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_Area" +
                                  std::to_string(std::get<1>(info.param)) +
                                  (std::get<2>(info.param) == LineEnd::Cr ? "_Cr" : "_Lf");
                         });

// The tables over a data area and a line end.
class AreaAndEnd : public ::testing::TestWithParam<std::tuple<std::uint16_t, LineEnd>> {
 protected:
  TempDir dir;
};

std::string AreaAndEndName(const ::testing::TestParamInfo<AreaAndEnd::ParamType>& info) {
  return "Area" + std::to_string(std::get<0>(info.param)) +
         (std::get<1>(info.param) == LineEnd::Cr ? "_Cr" : "_Lf");
}

using LastLines = AreaAndEnd;

// The last line of a file, of every length about the data area's, with each
// ending a file can give it: its pieces always end in a line that is not a
// piece, and a Ctrl-Z that ends the file is dropped under the format's rule
// even when a piece would end with it.
TEST_P(LastLines, EndTheirPiecesAndDropAFinalCtrlZ) {
  const auto& [data_area, line_end] = GetParam();
  const bool cr = line_end == LineEnd::Cr;
  struct Ending {
    std::string bytes;
    std::string kept_by_cr;  // what the line keeps of them under the format's rule
    std::string kept_by_lf;  // and under the rule of LF
  };
  const Ending endings[] = {
      {"", "", ""}, {"\x1a", "", "\x1a"}, {"\r", "", "\r"}, {"\r\n", "", ""}, {"\n", "\n", ""},
  };
  for (std::size_t length = data_area - 2u; length <= data_area + 2u; ++length) {
    for (const Ending& ending : endings) {
      const std::string line(length, 'z');
      Memory memory(data_area);
      Reader reader(dir.Write("last", "first\r\n" + line + ending.bytes), memory.Span(), line_end);
      const std::vector<std::string> expected = {
          "first", line + (cr ? ending.kept_by_cr : ending.kept_by_lf)};
      EXPECT_EQ(ReadAll(reader, data_area), expected)
          << "a line of " << length << " bytes ended by " << testing::PrintToString(ending.bytes);
      EXPECT_FALSE(reader.error());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Areas, LastLines,
                         ::testing::Combine(::testing::ValuesIn(kDataAreas),
                                            ::testing::Values(LineEnd::Cr, LineEnd::Lf)),
                         AreaAndEndName);

using WriterRecords = AreaAndEnd;

// Lines and bare records of every length, those longer than the data area and
// than a record of the format included, reach the file in order.
TEST_P(WriterRecords, ReachTheFileInOrder) {
  const auto& [data_area, line_end] = GetParam();
  const std::string end = line_end == LineEnd::Cr ? "\r\n" : "\n";
  const std::string path = dir.File("out");
  Memory memory(data_area);
  std::string expected;
  {
    Writer writer(path, memory.Span(), line_end);
    ASSERT_TRUE(writer) << writer.error().message();
    for (std::size_t length : {0, 1, 15, 16, 17, 100, 5000, 70000}) {
      const std::string text(length, static_cast<char>('a' + length % 26));
      ASSERT_TRUE(writer.WriteLine(text));
      expected += text + end;
    }
    const std::byte raw[] = {std::byte{'r'}, std::byte{0}, std::byte{0xFF}};
    ASSERT_TRUE(writer.Write(std::span<const std::byte>(raw)));
    ASSERT_TRUE(writer.Write("tail"));
    expected += std::string("r\0\xFF", 3) + "tail";
    EXPECT_FALSE(writer.Close()) << writer.error().message();
  }
  EXPECT_TRUE(ReadFile(path) == expected);
}

INSTANTIATE_TEST_SUITE_P(Areas, WriterRecords,
                         ::testing::Combine(::testing::ValuesIn(kDataAreas),
                                            ::testing::Values(LineEnd::Cr, LineEnd::Lf)),
                         AreaAndEndName);

class Files : public ::testing::Test {
 protected:
  TempDir dir;
  Memory memory{64};
};

// A file that did not open can be read, written and closed: each gives the
// open's failure, and no handle is touched.
TEST_F(Files, AFailedOpenIsTheAnswerToEverythingAfterIt) {
  Reader missing(dir.File("missing"), memory.Span());
  EXPECT_FALSE(missing);
  EXPECT_FALSE(missing.is_open());
  EXPECT_EQ(missing.error(), make_error_code(system_error::NoSuchFile));
  Line line;
  EXPECT_FALSE(missing.ReadLine(line));
  EXPECT_EQ(missing.Close(), make_error_code(system_error::NoSuchFile));
  Writer nowhere(dir.File("no/such/folder"), memory.Span());
  EXPECT_FALSE(nowhere.WriteLine("x"));
  EXPECT_FALSE(nowhere.Write("x"));
  EXPECT_EQ(nowhere.Flush(), make_error_code(system_error::NoSuchFolder));
  EXPECT_EQ(nowhere.Close(), make_error_code(system_error::NoSuchFolder));
  EXPECT_EQ(faults::Calls(Call::Read) + faults::Calls(Call::Write) + faults::Calls(Call::Close), 0);
}

// A name the format cannot hold is refused, never cut, without a call of the
// services; so is a block too small.
TEST_F(Files, ANameTheFormatCannotHoldAndTooSmallABlockAreRefused) {
  const std::string long_name = dir.File(std::string(300, 'n'));
  Reader too_long(long_name, memory.Span());
  EXPECT_EQ(too_long.error(), make_error_code(system_error::NameTooLong));
  Reader with_nul(std::string_view("a\0b", 3), memory.Span());
  EXPECT_EQ(with_nul.error(), make_error_code(system_error::NameTooLong));
  EXPECT_EQ(faults::Calls(Call::Open), 0);
  std::byte small[MinBlockSize - 1];
  Writer cramped(dir.File("out"), small);
  EXPECT_EQ(cramped.error(), make_error_code(system_error::InvalidArgument));
  EXPECT_EQ(faults::Calls(Call::Create), 0);
}

// A failed read stops the lines, and error names it afterwards; every later
// read gives it again without a call.
TEST_F(Files, AFailedReadStopsTheLinesAndIsKept) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\r\n";
  Reader reader(dir.Write("text", text), memory.Span());
  faults::FailNth(Call::Read, 2, EIO);
  int lines = 0;
  for (std::string_view line : reader.Lines()) {
    EXPECT_TRUE(line.starts_with("line "));
    ++lines;
  }
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, 30);
  EXPECT_EQ(reader.error(), make_error_code(EIO));
  const int reads = faults::Calls(Call::Read);
  Line line;
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(faults::Calls(Call::Read), reads);
  EXPECT_EQ(reader.Close(), make_error_code(EIO));
}

// A failed or short flush stops the writer: the records after it are not
// written, and Close tells the error; a failed close is told too.
TEST_F(Files, AFailedWriteOrCloseIsToldByClose) {
  for (bool short_write : {false, true}) {
    faults::Reset();
    if (short_write) {
      faults::ShortenNthWrite(1, 5);
    } else {
      faults::FailNth(Call::Write, 1, system_error::MediumFull);
    }
    Writer writer(dir.File("out"), memory.Span());
    bool written = true;
    for (int i = 0; i < 20 && written; ++i)
      written = writer.WriteLine("record " + std::to_string(i));
    EXPECT_FALSE(written);
    EXPECT_FALSE(writer.WriteLine("after")) << "nothing is written after the failure";
    const std::error_code closed = writer.Close();
    EXPECT_EQ(closed, make_error_code(short_write ? StatusShortWrite : system_error::MediumFull));
    EXPECT_EQ(closed.message(), system_error::Text(system_error::MediumFull))
        << "a short write is the full medium it means";
  }
  faults::Reset();
  faults::FailNth(Call::Close, 1, EIO);
  Writer writer(dir.File("out"), memory.Span());
  ASSERT_TRUE(writer.WriteLine("x"));
  EXPECT_EQ(writer.Close(), make_error_code(EIO));
}

// A writer that goes unclosed writes what is pending and closes.
TEST_F(Files, AWriterDestroyedUnclosedWritesWhatIsPending) {
  const std::string path = dir.File("out");
  {
    Writer writer(path, memory.Span(), LineEnd::Lf);
    ASSERT_TRUE(writer.WriteLine("pending"));
  }
  EXPECT_EQ(ReadFile(path), "pending\n");
  EXPECT_EQ(faults::Calls(Call::Close), 1);
}

// A move hands the file on: the new object reads on where the old stood, and
// the moved-from one reads nothing and closes nothing. An inline reader's
// block is copied; a move into an open object closes its file first.
TEST_F(Files, AMoveHandsTheFileOnAndTheMovedFromClosesNothing) {
  const std::string path = dir.Write("text", "one\r\ntwo\r\nthree\r\n");
  Reader first(path, memory.Span());
  Line line;
  ASSERT_TRUE(first.ReadLine(line));
  Reader second(std::move(first));
  EXPECT_FALSE(first.is_open());  // NOLINT(bugprone-use-after-move): what a move leaves
  EXPECT_FALSE(first.ReadLine(line));
  ASSERT_TRUE(second.ReadLine(line));
  EXPECT_EQ(line.text, "two");
  {
    InlineReader<64> inline_first(path);
    ASSERT_TRUE(inline_first.ReadLine(line));
    InlineReader<64> inline_second(std::move(inline_first));
    ASSERT_TRUE(inline_second.ReadLine(line));
    EXPECT_EQ(line.text, "two");
    InlineReader<64> third(path);
    third = std::move(inline_second);
    ASSERT_TRUE(third.ReadLine(line));
    EXPECT_EQ(line.text, "three");
  }
  EXPECT_EQ(faults::Calls(Call::Close), 2) << "the two files the inline readers opened";
  EXPECT_FALSE(second.Close());
  EXPECT_EQ(faults::Calls(Call::Close), 3);
}

TEST_F(Files, AnInlineWriterWritesAndClosesItsFile) {
  const std::string path = dir.File("out");
  InlineWriter<MinBlockSize> writer(path, LineEnd::Lf);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(writer.WriteLine("word " + std::to_string(i)));
  InlineWriter<MinBlockSize> moved(std::move(writer));
  EXPECT_FALSE(moved.Close());
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += "word " + std::to_string(i) + "\n";
  EXPECT_EQ(ReadFile(path), expected);
}

// The words of a compressed stream, as strings; a record outside the format
// stops them with its status.
TEST_F(Files, TheWordsOfACompressedStream) {
  const std::vector<std::string> words = {"cat", "cats", "car", "card", "cardinal", "table"};
  Reader reader(dir.Write("words", testing_support::EncodeWords(words)), memory.Span());
  std::vector<std::string> got;
  for (std::string_view word : reader.Words()) got.emplace_back(word);
  EXPECT_EQ(got, words);
  EXPECT_FALSE(reader.error());
  Reader bad(dir.Write("bad", std::string("\x05x\xF9", 3)), memory.Span());
  for (std::string_view word : bad.Words()) ADD_FAILURE() << word;
  EXPECT_EQ(bad.error(), make_error_code(StatusBadRecord));
}

// The category's messages are sentences: the library's statuses in words of
// their own, a short write as the full medium, the system's numbers in its
// words, and any other number still a sentence.
TEST(Category, NamesEveryStatusInASentence) {
  EXPECT_STREQ(Category().name(), "blockfile");
  EXPECT_FALSE(make_error_code(StatusOk));
  EXPECT_EQ(StatusText(StatusEnd), "end of file");
  EXPECT_EQ(StatusText(StatusShortWrite), system_error::Text(system_error::MediumFull));
  EXPECT_NE(StatusText(StatusInUse).find("in use"), std::string::npos);
  EXPECT_NE(StatusText(StatusBadRecord).find("compressed word"), std::string::npos);
  EXPECT_NE(StatusText(StatusNotRegular).find("regular"), std::string::npos);
  EXPECT_EQ(StatusText(system_error::NoSuchFile), system_error::Text(system_error::NoSuchFile));
  for (Status status : {StatusBegin, Status{12345}, Status{-99}}) {
    EXPECT_FALSE(StatusText(status).empty()) << status;
  }
}

}  // namespace
