// The C++ interface: lines under both line ends through data areas from the
// least to the largest, in memory of every alignment and inside the object,
// against a model of the line rules computed from the bytes alone; records of
// any length; moves; closed and failed files; errors as std::errc conditions;
// names as paths; and the words of a compressed stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <ranges>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "blockfile/file.h"
#include "blockfile/replacing.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/named_pipe.h"
#include "tests/support/process.h"
#include "tests/support/random.h"
#include "tests/support/redirected.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/word_stream_encoder.h"

namespace {

using namespace blockfile;
using faults::Call;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WithTempDir;
namespace system_error = testing_support::system_error;

static_assert(std::is_nothrow_move_constructible_v<Reader> &&
              std::is_nothrow_move_constructible_v<InlineWriter<>>);
static_assert(!std::is_constructible_v<Reader, std::string_view, std::span<std::byte>>,
              "the line end is the caller's to choose");

// The data areas of the tables, from the least a block takes to the largest.
constexpr std::uint16_t kDataAreas[] = {16, 17, 23, 32, 46, 64, 93, 128, 1024, 4096, 65515};

std::string RuleName(LineEnd rule) { return rule == LineEnd::Cr ? "Cr" : "Lf"; }

// ---- The model --------------------------------------------------------------

// ModelLine is a line as the rule of its line end makes it of a file's bytes.
struct ModelLine {
  std::string text;
  bool ended;       // a line end followed it
  std::size_t raw;  // its bytes in the file before the line end, a dropped Ctrl-Z or CR included
  bool ctrl_z;      // under Cr, its bytes end with a Ctrl-Z before a CR
};

// ModelLines reads bytes byte by byte as LineEnd's comment says.
std::vector<ModelLine> ModelLines(std::string_view bytes, LineEnd rule) {
  std::vector<ModelLine> lines;
  const char end = rule == LineEnd::Cr ? '\r' : '\n';
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t at = bytes.find(end, start);
    std::string text(bytes.substr(start, at == std::string_view::npos ? bytes.npos : at - start));
    const std::size_t raw = text.size();
    const bool ctrl_z = !text.empty() && text.back() == '\x1a';
    if (rule == LineEnd::Lf) {
      if (at != std::string_view::npos && !text.empty() && text.back() == '\r') text.pop_back();
    } else if ((at == std::string_view::npos || at + 1 == bytes.size()) && ctrl_z) {
      text.pop_back();  // the line runs into the end of the file
    }
    if (at == std::string_view::npos) {
      if (!text.empty()) lines.push_back({text, false, raw, false});
      break;
    }
    lines.push_back({text, true, raw, rule == LineEnd::Cr && ctrl_z});
    start = at + 1;
    if (rule == LineEnd::Cr && start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return lines;
}

// Fits tells whether the header promises the line whole in a data area: its
// bytes and the byte of its line end that decides it (the LF, or the CR), or
// for a last line without one a byte more, fit; under Cr a line whose bytes
// end with a Ctrl-Z needs a byte more again.
bool Fits(const ModelLine& line, std::size_t data_area) {
  return line.raw + (line.ctrl_z ? 2 : 1) <= data_area;
}

// ---- Memory -----------------------------------------------------------------

// Memory is block memory on the heap that starts alignment bytes past a
// 16-byte boundary and leaves room for exactly the data area asked for after
// the block's placement, so that AddressSanitizer sees any access past it.
class Memory {
 public:
  Memory(std::size_t data_area, std::size_t alignment)
      : alignment_(alignment),
        size_(alignment + (BlockAlignment - alignment % BlockAlignment) % BlockAlignment +
              HeaderSize + data_area),
        bytes_(new std::byte[size_]) {}
  std::span<std::byte> Span() const { return {bytes_.get() + alignment_, size_ - alignment_}; }

 private:
  std::size_t alignment_;
  std::size_t size_;
  std::unique_ptr<std::byte[]> bytes_;
};

// Placement is where a reader's block lies: memory at alignment 0 to 7, or
// inside the object.
constexpr int kInline = 8;
constexpr int kPlacements[] = {0, 1, 2, 3, 4, 5, 6, 7, kInline};

std::string PlacementName(int placement) {
  return placement == kInline ? "inline" : "aligned " + std::to_string(placement);
}

// OpenedReader holds a reader, its memory, which outlives it, and what feeds
// it when it reads a pipe, which ends first.
struct OpenedReader {
  std::shared_ptr<Memory> memory;
  std::shared_ptr<Reader> reader;
  std::shared_ptr<void> feeder;
  Reader* operator->() const { return reader.get(); }
};

template <std::uint16_t... Areas>
std::shared_ptr<Reader> InlineReaderOf(std::uint16_t data_area, const std::string& path,
                                       LineEnd rule) {
  std::shared_ptr<Reader> reader;
  ((data_area == Areas
        ? (void)(reader = std::make_shared<InlineReader<HeaderSize + Areas>>(path, rule))
        : (void)0),
   ...);
  return reader;
}

OpenedReader Open(const std::string& path, std::uint16_t data_area, LineEnd rule, int placement) {
  OpenedReader opened;
  if (placement == kInline) {
    opened.reader =
        InlineReaderOf<16, 17, 23, 32, 46, 64, 93, 128, 1024, 4096, 65515>(data_area, path, rule);
  } else {
    opened.memory = std::make_shared<Memory>(data_area, placement);
    opened.reader = std::make_shared<Reader>(path, opened.memory->Span(), rule);
  }
  EXPECT_TRUE(*opened.reader) << opened.reader->error().message();
  EXPECT_EQ(opened.reader->block()->BlockSize, HeaderSize + data_area);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(opened.reader->block()) % BlockAlignment, 0u);
  return opened;
}

// ---- The three reads against the model --------------------------------------

using Opener = std::function<OpenedReader()>;

// ExpectWholeLines: ReadLine and Lines give the lines that fit, with their
// ends, and stop at the first that does not with StatusLineTooLong.
void ExpectWholeLines(const Opener& open, const std::vector<ModelLine>& model,
                      std::size_t data_area) {
  std::size_t fitting = 0;
  while (fitting < model.size() && Fits(model[fitting], data_area)) ++fitting;
  const std::error_code stop =
      fitting < model.size() ? make_error_code(StatusLineTooLong) : std::error_code(0, Category());
  {
    OpenedReader opened = open();
    std::size_t count = 0;
    Line line;
    while (opened->ReadLine(line) && count < model.size()) {
      EXPECT_EQ(line.text, model[count].text) << "line " << count;
      EXPECT_EQ(line.ended, model[count].ended) << "line " << count;
      EXPECT_FALSE(line.piece);
      ++count;
    }
    EXPECT_EQ(count, fitting) << "lines whole before the first that does not fit";
    EXPECT_EQ(opened->error(), stop) << opened->error().message();
  }
  OpenedReader opened = open();
  std::vector<std::string> lines;
  for (std::string_view line : opened->Lines()) lines.emplace_back(line);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < fitting; ++i) expected.push_back(model[i].text);
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(opened->error(), stop);
}

// ExpectPieces: the pieces of each line join into it, none is larger than the
// data area or empty before the last, and a line that fits is one piece.
void ExpectPieces(const Opener& open, const std::vector<ModelLine>& model, std::size_t data_area) {
  OpenedReader opened = open();
  std::size_t count = 0;
  std::string joined;
  std::size_t pieces = 0;
  for (const Line& piece : opened->Pieces()) {
    EXPECT_LE(piece.text.size(), data_area);
    joined += piece.text;
    ++pieces;
    if (piece.piece) {
      EXPECT_FALSE(piece.text.empty()) << "a piece holds bytes";
      EXPECT_FALSE(piece.ended);
      continue;
    }
    ASSERT_LT(count, model.size()) << "more lines than the file holds";
    EXPECT_EQ(joined, model[count].text) << "line " << count;
    EXPECT_EQ(piece.ended, model[count].ended) << "line " << count;
    if (Fits(model[count], data_area)) {
      EXPECT_EQ(pieces, 1u) << "line " << count << " fits";
    }
    joined.clear();
    pieces = 0;
    ++count;
  }
  EXPECT_EQ(pieces, 0u) << "the pieces of a line end with one that is not";
  EXPECT_EQ(count, model.size());
  EXPECT_FALSE(opened->error()) << opened->error().message();
}

// ExpectJoinedLines: ReadLine into a string gives every line whole.
void ExpectJoinedLines(const Opener& open, const std::vector<ModelLine>& model) {
  OpenedReader opened = open();
  std::size_t count = 0;
  std::string line = "left from before";
  while (opened->ReadLine(line)) {
    ASSERT_LT(count, model.size()) << "more lines than the file holds";
    EXPECT_EQ(line, model[count].text) << "line " << count;
    EXPECT_EQ(opened->line_ended(), model[count].ended) << "line " << count;
    ++count;
  }
  EXPECT_EQ(count, model.size());
  EXPECT_FALSE(opened->error()) << opened->error().message();
  EXPECT_FALSE(opened->ReadLine(line)) << "the end stays the end";
  EXPECT_FALSE(opened->error());
}

void ExpectReadsAsTheModelSays(const Opener& open, std::string_view bytes, std::size_t data_area,
                               LineEnd rule) {
  const std::vector<ModelLine> model = ModelLines(bytes, rule);
  ExpectWholeLines(open, model, data_area);
  ExpectPieces(open, model, data_area);
  ExpectJoinedLines(open, model);
}

// ---- The model checked on texts whose lines are written out -----------------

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
    {"OnlyACr", "\r", {""}, {"\r"}},
    {"OnlyAnLf", "\n", {"\n"}, {""}},
    {"TwoCrsAtTheEnd", "a\r\r", {"a", ""}, {"a\r\r"}},
    {"LastLineWithoutItsEnd", "a\r\nlast", {"a", "last"}, {"a", "last"}},
    {"FinalCtrlZ", "x\x1a", {"x"}, {"x\x1a"}},
    {"OnlyACtrlZ", "\x1a", {}, {"\x1a"}},
    {"CtrlZAfterTheLastLine", "ab\r\n\x1a", {"ab"}, {"ab", "\x1a"}},
    {"CtrlZBeforeAFinalCr", "xy\x1a\r", {"xy"}, {"xy\x1a\r"}},
    {"CtrlZEndedByAFinalCr", "\x1a\r", {""}, {"\x1a\r"}},
    {"CtrlZBeforeCrLfKept", "xy\x1a\r\n", {"xy\x1a"}, {"xy\x1a"}},
    {"CtrlZBeforeALineKept", "xy\x1a\rz", {"xy\x1a", "z"}, {"xy\x1a\rz"}},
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

std::vector<std::string> TextsOf(const std::vector<ModelLine>& lines) {
  std::vector<std::string> texts;
  for (const ModelLine& line : lines) texts.push_back(line.text);
  return texts;
}

// The model reads each text as its lines are written out, so that the tables
// below check the reader against the rules themselves.
TEST(LineModel, ReadsEachTextAsItsLinesAreWrittenOut) {
  for (const LineCase& c : kLineCases) {
    EXPECT_EQ(TextsOf(ModelLines(c.text, LineEnd::Cr)), c.cr_lines) << c.name;
    EXPECT_EQ(TextsOf(ModelLines(c.text, LineEnd::Lf)), c.lf_lines) << c.name;
  }
  const std::vector<ModelLine> lines = ModelLines("a\r\nb", LineEnd::Lf);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ended);
  EXPECT_FALSE(lines[1].ended);
  EXPECT_EQ(lines[0].raw, 2u) << "the CR before the LF is of the line's bytes";
  EXPECT_TRUE(ModelLines("\x1a\r", LineEnd::Cr)[0].ctrl_z);
  EXPECT_FALSE(ModelLines("\x1a\r", LineEnd::Lf)[0].ctrl_z);
}

// ---- The tables -------------------------------------------------------------

class ReaderLines
    : public WithTempDir<::testing::TestWithParam<std::tuple<LineCase, std::uint16_t, LineEnd>>> {};

// Each text through each data area under each line end, in memory at every
// alignment and inside the object, reads as the rules say, whole where it
// fits, in pieces and joined.
TEST_P(ReaderLines, ReadAsTheirLineEndSays) {
  const auto& [c, data_area, rule] = GetParam();
  const std::string path = dir.Write("text", c.text);
  for (int placement : kPlacements) {
    SCOPED_TRACE(PlacementName(placement));
    ExpectReadsAsTheModelSays([&] { return Open(path, data_area, rule, placement); }, c.text,
                              data_area, rule);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, ReaderLines,
                         ::testing::Combine(::testing::ValuesIn(kLineCases),
                                            ::testing::ValuesIn(kDataAreas),
                                            ::testing::Values(LineEnd::Cr, LineEnd::Lf)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_Area" +
                                  std::to_string(std::get<1>(info.param)) + "_" +
                                  RuleName(std::get<2>(info.param));
                         });

// The tables over a data area and a line end.
class AreaAndEnd
    : public WithTempDir<::testing::TestWithParam<std::tuple<std::uint16_t, LineEnd>>> {};

std::string AreaAndEndName(const ::testing::TestParamInfo<AreaAndEnd::ParamType>& info) {
  return "Area" + std::to_string(std::get<0>(info.param)) + "_" + RuleName(std::get<1>(info.param));
}

using LinesAtTheArea = AreaAndEnd;

// A line of every length about the data area's, after a first line, with each
// ending a file can give it and with the file ending there or going on: it
// comes whole exactly when the header says it fits. Among these are a line
// that fills the area exactly with its CR, a last line ended by a lone CR, and
// a Ctrl-Z that the next byte decides on.
TEST_P(LinesAtTheArea, ComeWholeExactlyWhenTheyFit) {
  const auto& [data_area, rule] = GetParam();
  const char* const endings[] = {"", "\x1a", "\r", "\r\n", "\n", "\x1a\r", "\x1a\r\n"};
  const char* const tails[] = {"", "\r\nnext\r\n", "\nnext\n", "z"};
  for (std::size_t length = data_area - 3u; length <= data_area + 1u; ++length) {
    for (const char* ending : endings) {
      for (const char* tail : tails) {
        const std::string text = "first\r\n" + std::string(length, 'z') + ending + tail;
        SCOPED_TRACE("a line of " + std::to_string(length) + " bytes, then " +
                     testing::PrintToString(std::string(ending) + tail));
        const std::string path = dir.Write("text", text);
        for (int placement : kPlacements) {
          SCOPED_TRACE(PlacementName(placement));
          ExpectReadsAsTheModelSays([&] { return Open(path, data_area, rule, placement); }, text,
                                    data_area, rule);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Areas, LinesAtTheArea,
                         ::testing::Combine(::testing::ValuesIn(kDataAreas),
                                            ::testing::Values(LineEnd::Cr, LineEnd::Lf)),
                         AreaAndEndName);

class RandomFiles : public WithTempDir<::testing::TestWithParam<LineEnd>> {};

// RandomText is lines of lengths about data_area, with every line end and
// Ctrl-Z in every place that matters, for the differential check below.
std::string RandomText(testing_support::Random& random, std::size_t data_area) {
  static const char* const endings[] = {"\r\n", "\r", "\n", "\x1a\r", "\x1a\r\n", "\r\r\n", ""};
  std::string text;
  for (std::size_t lines = 1 + random.Below(4); lines-- > 0;) {
    const std::size_t length =
        random.Below(3) == 0 ? random.Below(data_area + 3) : data_area - 3 + random.Below(5);
    for (std::size_t i = 0; i < length; ++i) text += random.Below(40) == 0 ? '\r' : 'r';
    text += endings[random.Below(std::size(endings))];
  }
  return text;
}

// Random files through every data area from the least to 300 bytes, and some
// larger, read exactly as the model of the rules and the header's promise of
// what fits say.
TEST_P(RandomFiles, ReadAsTheModelSaysThroughEveryDataArea) {
  const LineEnd rule = GetParam();
  testing_support::Random random(rule == LineEnd::Cr ? 25 : 52);
  std::vector<std::uint16_t> areas;
  for (std::uint16_t area = 16; area <= 300; ++area) areas.push_back(area);
  for (std::uint16_t area : {511, 512, 1024, 4096, 65515}) areas.push_back(area);
  for (std::uint16_t data_area : areas) {
    for (int file = 0; file < 4; ++file) {
      const std::string text = RandomText(random, data_area);
      SCOPED_TRACE("data area " + std::to_string(data_area) + ": " + testing::PrintToString(text));
      const std::string path = dir.Write("random", text);
      ExpectReadsAsTheModelSays([&] { return Open(path, data_area, rule, 0); }, text, data_area,
                                rule);
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, RandomFiles, ::testing::Values(LineEnd::Cr, LineEnd::Lf),
                         [](const auto& info) { return RuleName(info.param); });

// PipeFeeder puts text into a pipe a byte at a time on a thread of its own,
// then ends it: the reader at the other end gets what has come at each read.
struct PipeFeeder {
  explicit PipeFeeder(std::string text)
      : thread([this, text = std::move(text)] {
          pipe.AwaitOtherEnd();  // an empty text would end the pipe before its open
          for (char byte : text) pipe.Put(std::string_view(&byte, 1));
          pipe.Finish();
        }) {}
  ~PipeFeeder() { thread.join(); }
  testing_support::NamedPipe pipe{testing_support::NamedPipe::Named::ReadEnd};
  std::thread thread;
};

OpenedReader OpenPipe(const std::string& text, std::uint16_t data_area, LineEnd rule) {
  OpenedReader opened;
  opened.memory = std::make_shared<Memory>(data_area, 0);
  auto feeder = std::make_shared<PipeFeeder>(text);
  opened.reader = std::make_shared<Reader>(feeder->pipe.Name(), opened.memory->Span(), rule);
  opened.feeder = feeder;
  EXPECT_TRUE(*opened.reader) << opened.reader->error().message();
  return opened;
}

class PipedFiles : public ::testing::TestWithParam<LineEnd> {};

// The texts of the tables and random ones, fed through a pipe a byte at a
// time, read as the same files do: every read brings what has come, however
// little, and the lines, pieces and joined lines are the model's.
TEST_P(PipedFiles, ReadAsTheModelSaysAByteAtATime) {
  const LineEnd rule = GetParam();
  testing_support::Random random(rule == LineEnd::Cr ? 77 : 88);
  for (std::uint16_t data_area : {16, 17, 23, 46, 64, 93, 128, 300, 1024}) {
    std::vector<std::string> texts;
    for (const LineCase& c : kLineCases) texts.push_back(c.text);
    for (int file = 0; file < 4; ++file) texts.push_back(RandomText(random, data_area));
    for (const std::string& text : texts) {
      SCOPED_TRACE("data area " + std::to_string(data_area) + ": " + testing::PrintToString(text));
      ExpectReadsAsTheModelSays([&] { return OpenPipe(text, data_area, rule); }, text, data_area,
                                rule);
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, PipedFiles, ::testing::Values(LineEnd::Cr, LineEnd::Lf),
                         [](const auto& info) { return RuleName(info.param); });

// ---- Long lines -------------------------------------------------------------

class LongLines : public WithTempDir<::testing::Test> {
 protected:
  Memory memory{64 - HeaderSize, 1};  // a block of 64 bytes
  std::string path = dir.Write("long", "one\n" + std::string(1000, 'x') + " end\nthree\n" +
                                           std::string(100, 'y') + "\nfive\nsix\nseven");
};

// Lines stops at a line longer than the data area, with an error that says
// so, which stops the file: no loop takes a piece for a line.
TEST_F(LongLines, StopTheLinesWithAnErrorOfTheirOwn) {
  Reader reader(path, memory.Span(), LineEnd::Lf);
  std::vector<std::string> lines;
  for (std::string_view line : reader.Lines()) lines.emplace_back(line);
  EXPECT_EQ(lines, std::vector<std::string>{"one"});
  EXPECT_EQ(reader.error(), make_error_code(StatusLineTooLong));
  EXPECT_EQ(reader.error().message(), "line longer than the block's data area");
  std::string line;
  EXPECT_FALSE(reader.ReadLine(line)) << "the error stops the file";
}

// ReadLine into a string reads every line whole, of any length, and tells a
// last line without its end.
TEST_F(LongLines, ComeWholeIntoAString) {
  Reader reader(path, memory.Span(), LineEnd::Lf);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) {
    lines.push_back(line);
    EXPECT_EQ(reader.line_ended(), lines.size() < 7) << line;
  }
  EXPECT_FALSE(reader.error());
  EXPECT_EQ(lines, (std::vector<std::string>{"one", std::string(1000, 'x') + " end", "three",
                                             std::string(100, 'y'), "five", "six", "seven"}));
}

// ---- Memory -----------------------------------------------------------------

// Memory of MinMemorySize bytes holds a block wherever it starts, and the
// least block reads and writes; memory that leaves less than MinBlockSize
// after the placement is refused without a call of the services.
TEST(BlockPlacement, MemoryOfAnyAlignmentHoldsABlock) {
  TempDir dir;
  const std::string path = dir.Write("text", std::string(15, 'a') + "\r\n" + "b");
  for (std::size_t alignment = 0; alignment < 8; ++alignment) {
    SCOPED_TRACE("alignment " + std::to_string(alignment));
    auto bytes = std::make_unique<std::byte[]>(8 + MinMemorySize);
    const std::span<std::byte> memory(bytes.get() + alignment, MinMemorySize);
    Reader reader(path, memory, LineEnd::Cr);
    ASSERT_TRUE(reader) << reader.error().message();
    EXPECT_GE(reader.block()->BlockSize, MinBlockSize);
    std::vector<std::string> lines;
    for (std::string_view line : reader.Lines()) lines.emplace_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{std::string(15, 'a'), "b"}));
    EXPECT_FALSE(reader.error());

    const std::size_t skip = (BlockAlignment - alignment % BlockAlignment) % BlockAlignment;
    faults::Reset();
    Writer cramped(dir.File("out"), memory.first(skip + MinBlockSize - 1), LineEnd::Lf);
    EXPECT_EQ(cramped.error(), std::errc::invalid_argument);
    EXPECT_EQ(cramped.block(), nullptr);
    EXPECT_EQ(faults::Calls(Call::Create), 0);
    Writer least(dir.File("out"), memory.first(skip + MinBlockSize), LineEnd::Lf);
    EXPECT_TRUE(least.WriteLine(std::string(40, 'w')));
    EXPECT_FALSE(least.Close());
    EXPECT_EQ(ReadFile(dir.File("out")), std::string(40, 'w') + "\n");
  }
}

// README's example: memory on the stack, of no particular alignment; memory
// beyond the largest block is left unused.
TEST(BlockPlacement, TheReadmeExampleAndMemoryBeyondTheLargestBlock) {
  TempDir dir;
  std::byte memory[8192];
  Writer out(dir.File("out.txt"), memory, LineEnd::Lf);
  EXPECT_TRUE(out.WriteLine("hello"));
  EXPECT_FALSE(out.Close());
  EXPECT_EQ(ReadFile(dir.File("out.txt")), "hello\n");
  auto large = std::make_unique<std::byte[]>(MaxBlockSize + 100);
  Reader reader(dir.File("out.txt"), {large.get(), MaxBlockSize + 100}, LineEnd::Lf);
  EXPECT_EQ(reader.block()->BlockSize, MaxBlockSize);
}

// ---- Writing ----------------------------------------------------------------

using WriterRecords = AreaAndEnd;

// Lines and bare records of every length, those longer than the data area and
// than a record of the format included, reach the file in order.
TEST_P(WriterRecords, ReachTheFileInOrder) {
  const auto& [data_area, line_end] = GetParam();
  const std::string end = line_end == LineEnd::Cr ? "\r\n" : "\n";
  const std::string path = dir.File("out");
  Memory memory(data_area, 0);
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

// ---- Files: opening, failing, closing, moving --------------------------------

class Files : public WithTempDir<::testing::Test> {
 protected:
  Memory memory{64, 0};
};

// A file that did not open can be read, written and closed: each gives the
// open's failure, and no handle is touched.
TEST_F(Files, AFailedOpenIsTheAnswerToEverythingAfterIt) {
  Reader missing(dir.File("missing"), memory.Span(), LineEnd::Lf);
  EXPECT_FALSE(missing);
  EXPECT_FALSE(missing.is_open());
  EXPECT_EQ(missing.error(), make_error_code(system_error::NoSuchFile));
  Line line;
  EXPECT_FALSE(missing.ReadLine(line));
  EXPECT_EQ(missing.Close(), make_error_code(system_error::NoSuchFile));
  EXPECT_EQ(missing.Close(), make_error_code(system_error::NoSuchFile));
  Writer nowhere(dir.File("no/such/folder"), memory.Span(), LineEnd::Lf);
  EXPECT_FALSE(nowhere.WriteLine("x"));
  EXPECT_FALSE(nowhere.Write("x"));
  EXPECT_EQ(nowhere.Flush(), make_error_code(system_error::NoSuchFolder));
  EXPECT_EQ(nowhere.Close(), make_error_code(system_error::NoSuchFolder));
  EXPECT_EQ(faults::Calls(Call::Read) + faults::Calls(Call::Write) + faults::Calls(Call::Close), 0);
}

// A name is one of any length that the system opens, in folders that put it
// past what a block operation's short string holds: read, written and
// replaced by it. A NUL in a name is no name, the empty name names no file,
// and a name longer than any the system takes is too long; none reaches the
// system.
TEST_F(Files, ANameOfAnyLengthTheSystemOpensIsTaken) {
  const std::string folder = dir.File(std::string(200, 'f'));
  std::filesystem::create_directories(std::filesystem::path(folder) / std::string(200, 'g'));
  const std::string name = folder + "/" + std::string(200, 'g') + "/words.txt";
  ASSERT_GT(name.size(), 400u);
  {
    Writer writer(name, memory.Span(), LineEnd::Lf);
    ASSERT_TRUE(writer) << writer.error().message();
    EXPECT_TRUE(writer.WriteLine("a long way down"));
    EXPECT_FALSE(writer.Close());
  }
  std::array<std::byte, 256> other{};
  Replacing replaced(name, other, LineEnd::Lf);
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_TRUE(replaced.WriteLine("replaced"));
  EXPECT_FALSE(replaced.Commit());
  Reader reader(std::filesystem::path(name), memory.Span(), LineEnd::Lf);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line)) << reader.error().message();
  EXPECT_EQ(line, "replaced");

  faults::Reset();
  const std::pair<std::string, std::error_code> refused[] = {
      {std::string("a\0b", 3), make_error_code(system_error::InvalidArgument)},
      {"", make_error_code(system_error::NoSuchFile)},
      {std::string(NameCapacity, 'n'), make_error_code(system_error::NameTooLong)},
  };
  for (const auto& [bad, error] : refused) {
    EXPECT_EQ(Reader(bad, memory.Span(), LineEnd::Lf).error(), error) << bad.size();
    EXPECT_EQ(Writer(std::filesystem::path(bad), memory.Span(), LineEnd::Lf).error(), error);
    EXPECT_EQ(Replacing(bad, other, LineEnd::Lf).error(), error) << bad.size();
  }
  EXPECT_EQ(faults::Calls(Call::Open) + faults::Calls(Call::Create), 0);
}

// A name may be a std::filesystem::path, of any characters, for reading and
// writing alike, or anything else that a path takes: a u8"..." literal, a
// std::u8string, a directory_entry.
TEST_F(Files, ANameMayBeAPathOrAnythingAPathTakes) {
  const std::filesystem::path path = dir.Path() / std::filesystem::path(u8"caf\u00e9 \u65e5.txt");
  {
    Writer writer(path, memory.Span(), LineEnd::Lf);
    ASSERT_TRUE(writer) << writer.error().message();
    EXPECT_TRUE(writer.WriteLine("through a path"));
    EXPECT_FALSE(writer.Close());
  }
  const std::u8string utf8 = path.u8string();
  Reader by_name(std::string(utf8.begin(), utf8.end()), memory.Span(), LineEnd::Lf);
  std::string line;
  ASSERT_TRUE(by_name.ReadLine(line)) << by_name.error().message();
  EXPECT_EQ(line, "through a path");
  InlineReader<64> by_path(path, LineEnd::Lf);
  ASSERT_TRUE(by_path.ReadLine(line)) << by_path.error().message();
  EXPECT_EQ(line, "through a path");
  InlineReader<64> by_u8string(utf8, LineEnd::Lf);
  ASSERT_TRUE(by_u8string.ReadLine(line)) << by_u8string.error().message();
  EXPECT_EQ(line, "through a path");
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path() != path) continue;
    Reader by_entry(entry, memory.Span(), LineEnd::Lf);
    ASSERT_TRUE(by_entry.ReadLine(line)) << by_entry.error().message();
    EXPECT_EQ(line, "through a path");
  }
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  Reader by_literal(u8"caf\u00e9 \u65e5.txt", memory.Span(), LineEnd::Lf);
  std::filesystem::current_path(before);
  ASSERT_TRUE(by_literal.ReadLine(line)) << by_literal.error().message();
  EXPECT_EQ(line, "through a path");
#if defined(_WIN32)
  // A surrogate out of its pair is no Windows name.
  const std::wstring broken = dir.Path().wstring() + L"\\x\xD800y";
  Reader unpaired(std::filesystem::path(broken), memory.Span(), LineEnd::Lf);
  EXPECT_EQ(unpaired.error(), std::errc::illegal_byte_sequence);
#endif
}

// A failed read stops the lines, and error names it afterwards; every later
// read gives it again without a call.
TEST_F(Files, AFailedReadStopsTheLinesAndIsKept) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\r\n";
  Reader reader(dir.Write("text", text), memory.Span(), LineEnd::Cr);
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
    Writer writer(dir.File("out"), memory.Span(), LineEnd::Cr);
    bool written = true;
    for (int i = 0; i < 20 && written; ++i)
      written = writer.WriteLine("record " + std::to_string(i));
    EXPECT_FALSE(written);
    EXPECT_FALSE(writer.WriteLine("after")) << "nothing is written after the failure";
    const std::error_code closed = writer.Close();
    EXPECT_EQ(closed, make_error_code(short_write ? StatusShortWrite : system_error::MediumFull));
    EXPECT_EQ(closed, std::errc::no_space_on_device);
    EXPECT_EQ(closed.message(), system_error::Text(system_error::MediumFull))
        << "a short write is the full medium it means";
  }
  faults::Reset();
  faults::FailNth(Call::Close, 1, EIO);
  Writer writer(dir.File("out"), memory.Span(), LineEnd::Cr);
  ASSERT_TRUE(writer.WriteLine("x"));
  EXPECT_EQ(writer.Close(), make_error_code(EIO));
  faults::Reset();
  faults::FailNth(Call::Write, 1, EIO);
  Writer flushed(dir.File("out"), memory.Span(), LineEnd::Cr);
  ASSERT_TRUE(flushed.WriteLine("x"));
  EXPECT_EQ(flushed.Flush(), make_error_code(EIO)) << "Flush tells its own failure";
  EXPECT_FALSE(flushed.WriteLine("y"));
}

// A read that fails in the middle of a line joined into a string stops it:
// no part of the line is given as the line.
TEST_F(Files, AFailedReadInTheMiddleOfAJoinedLineStopsIt) {
  Reader reader(dir.Write("long", std::string(300, 'x') + "\nnext\n"), memory.Span(), LineEnd::Lf);
  faults::FailNth(Call::Read, 2, EIO);
  std::string line;
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(reader.error(), make_error_code(EIO));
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

// Every use of a closed file fails with an error of its own, which error
// tells from then on; a close that succeeded leaves no error, and the file is
// not touched again.
TEST_F(Files, AClosedFileAnswersThatItIsClosed) {
  const std::error_code closed = make_error_code(StatusClosed);
  EXPECT_EQ(closed.message(), "the file is closed");
  const std::string path = dir.Write("text", "a\r\nb\r\n");
  std::vector<std::function<bool(Reader&)>> reads = {
      [](Reader& r) {
        Line line;
        return r.ReadLine(line);
      },
      [](Reader& r) {
        std::string line;
        return r.ReadLine(line);
      },
      [](Reader& r) {
        Line piece;
        return r.ReadPiece(piece);
      },
      [](Reader& r) { return r.Lines().begin() != std::default_sentinel; },
      [](Reader& r) { return r.Pieces().begin() != std::default_sentinel; },
      [](Reader& r) { return r.Words().begin() != std::default_sentinel; },
      [](Reader& r) { return !r.Close(); },
  };
  for (const auto& read : reads) {
    Reader reader(path, memory.Span(), LineEnd::Cr);
    EXPECT_FALSE(reader.Close());
    EXPECT_FALSE(reader.error()) << "a close that succeeded";
    EXPECT_FALSE(reader);
    const int calls = faults::Calls(Call::Read) + faults::Calls(Call::Close);
    EXPECT_FALSE(read(reader));
    EXPECT_EQ(reader.error(), closed);
    EXPECT_EQ(faults::Calls(Call::Read) + faults::Calls(Call::Close), calls);
  }
  std::vector<std::function<bool(Writer&)>> writes = {
      [](Writer& w) { return w.WriteLine("x"); },
      [](Writer& w) { return w.Write("x"); },
      [](Writer& w) { return w.Write(std::string(100, 'x')); },
      [](Writer& w) { return !w.Flush(); },
      [](Writer& w) { return !w.Close(); },
  };
  for (const auto& write : writes) {
    Writer writer(dir.File("out"), memory.Span(), LineEnd::Cr);
    ASSERT_TRUE(writer.WriteLine("kept"));
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(write(writer));
    EXPECT_EQ(writer.error(), closed);
    Writer moved(std::move(writer));
    EXPECT_FALSE(write(moved)) << "a closed file moved is closed";
    EXPECT_EQ(moved.error(), closed);
    EXPECT_EQ(ReadFile(dir.File("out")), "kept\r\n");
  }
}

// A move hands the file on: the new object reads on where the old stood, and
// the moved-from one is closed and closes nothing. An inline reader's block
// is copied; a move into an open object closes its file first.
TEST_F(Files, AMoveHandsTheFileOnAndTheMovedFromClosesNothing) {
  const std::string path = dir.Write("text", "one\r\ntwo\r\nthree\r\n");
  Reader first(path, memory.Span(), LineEnd::Cr);
  Line line;
  ASSERT_TRUE(first.ReadLine(line));
  Reader second(std::move(first));
  EXPECT_FALSE(first.is_open());  // NOLINT(bugprone-use-after-move): what a move leaves
  EXPECT_FALSE(first.ReadLine(line));
  EXPECT_EQ(first.error(), make_error_code(StatusClosed));
  EXPECT_EQ(first.block(), nullptr);
  ASSERT_TRUE(second.ReadLine(line));
  EXPECT_EQ(line.text, "two");
  {
    InlineReader<64> inline_first(path, LineEnd::Cr);
    ASSERT_TRUE(inline_first.ReadLine(line));
    InlineReader<64> inline_second(std::move(inline_first));
    ASSERT_TRUE(inline_second.ReadLine(line));
    EXPECT_EQ(line.text, "two");
    InlineReader<64> third(path, LineEnd::Cr);
    third = std::move(inline_second);
    ASSERT_TRUE(third.ReadLine(line));
    EXPECT_EQ(line.text, "three");
  }
  EXPECT_EQ(faults::Calls(Call::Close), 2) << "the two files the inline readers opened";
  EXPECT_FALSE(second.Close());
  EXPECT_EQ(faults::Calls(Call::Close), 3);
  Reader failed(dir.File("missing"), memory.Span(), LineEnd::Cr);
  Reader failure(std::move(failed));
  EXPECT_EQ(failure.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(failed.error()) << "the moved-from holds no file and no error";
  Memory writer_memory{64, 0};
  Writer writer(dir.File("out"), writer_memory.Span(), LineEnd::Cr);
  ASSERT_TRUE(writer.WriteLine("kept"));
  Writer taken(std::move(writer));
  EXPECT_FALSE(writer.WriteLine("lost")) << "the moved-from writes into no block";
  EXPECT_FALSE(taken.Close());
  EXPECT_EQ(ReadFile(dir.File("out")), "kept\r\n");
}

// A move through a reference to Reader from an inline reader, which the
// compiler cannot see, takes the block along where the object moved into has
// room for it, and otherwise moves nothing: the target answers with an
// invalid argument, and the inline reader reads on.
TEST_F(Files, AMoveThroughAReferenceNeverLeavesABlockBehind) {
  const std::string path = dir.Write("text", "one\r\ntwo\r\nthree\r\n");
  Line line;
  auto small = std::make_unique<InlineReader<64>>(path, LineEnd::Cr);
  ASSERT_TRUE(small->ReadLine(line));
  Reader& small_reader = *small;
  Reader plain(std::move(small_reader));
  EXPECT_EQ(plain.error(), std::errc::invalid_argument);
  EXPECT_FALSE(plain.is_open());
  auto large = std::make_unique<InlineReader<4096>>(path, LineEnd::Cr);
  Reader& large_reader = *large;
  small_reader = std::move(large_reader);
  EXPECT_EQ(small->error(), std::errc::invalid_argument) << "64 bytes cannot hold 4,096";
  ASSERT_TRUE(large->ReadLine(line));
  EXPECT_EQ(line.text, "one") << "the reader moved from kept its file";
  EXPECT_EQ(small->block(), nullptr);
  ASSERT_FALSE(small->ReadLine(line));
  EXPECT_EQ(small->error(), std::errc::invalid_argument) << "no file, and never a closed one";
  large_reader = std::move(small_reader);  // a file that never opened, with its error
  EXPECT_EQ(large->error(), std::errc::invalid_argument);
  EXPECT_FALSE(small->Open(path)) << "its own memory holds a block again";
  ASSERT_TRUE(small->ReadLine(line));
  EXPECT_EQ(line.text, "one");

  auto reading = std::make_unique<InlineReader<64>>(path, LineEnd::Cr);
  ASSERT_TRUE(reading->ReadLine(line));
  auto roomy = std::make_unique<InlineReader<4096>>(path, LineEnd::Cr);
  static_cast<Reader&>(*roomy) = std::move(static_cast<Reader&>(*reading));
  reading.reset();  // its memory goes
  ASSERT_TRUE(roomy->ReadLine(line));
  EXPECT_EQ(line.text, "two");
  ASSERT_TRUE(roomy->ReadLine(line));
  EXPECT_EQ(line.text, "three");
}

// A line that ends at a CR at the end of a full data area owes the next read
// a look for its LF, which a move takes along; the object moved from, and
// one closed, owe none to the file they open next.
TEST_F(Files, AMoveTakesAnOwedLfAlong) {
  const std::string path = dir.Write("text", std::string(15, 'a') + "\r\nb\r\n");
  const std::string starts_with_lf = dir.Write("lf", "\nx\r");
  InlineReader<MinBlockSize> first(path, LineEnd::Cr);
  Line line;
  ASSERT_TRUE(first.ReadLine(line));
  EXPECT_EQ(line.text, std::string(15, 'a'));
  InlineReader<MinBlockSize> second(std::move(first));
  EXPECT_FALSE(first.Open(starts_with_lf));
  ASSERT_TRUE(first.ReadLine(line));
  EXPECT_EQ(line.text, "\nx") << "the LF was owed by the file moved away";
  ASSERT_TRUE(second.ReadLine(line));
  EXPECT_EQ(line.text, "b");
  EXPECT_FALSE(second.ReadLine(line));
  EXPECT_FALSE(second.error());

  InlineReader<MinBlockSize> closed(path, LineEnd::Cr);
  ASSERT_TRUE(closed.ReadLine(line));
  EXPECT_FALSE(closed.Close());
  EXPECT_FALSE(closed.Open(starts_with_lf));
  ASSERT_TRUE(closed.ReadLine(line));
  EXPECT_EQ(line.text, "\nx") << "the LF was owed by the file closed";
}

// An owed LF is taken once: a fill that fails while looking for it stops the
// file, a Seek forgets it, and a line in pieces after it keeps an LF of its
// own where a piece begins.
TEST_F(Files, AnOwedLfIsTakenOnceOrForgotten) {
  const std::string text = std::string(15, 'a') + "\r\n" + std::string(16, 'b') + "\nbb\r\nc\r";
  const std::string path = dir.Write("text", text);
  Line line;
  {
    InlineReader<MinBlockSize> reader(path, LineEnd::Cr);
    ASSERT_TRUE(reader.ReadLine(line));
    faults::FailNth(Call::Read, faults::Calls(Call::Read) + 1, EIO);
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_EQ(reader.error(), make_error_code(EIO));
  }
  {
    InlineReader<MinBlockSize> reader(path, LineEnd::Cr);
    ASSERT_TRUE(reader.ReadLine(line));
    std::string joined;
    while (reader.ReadPiece(line) && (joined += line.text, line.piece)) {
    }
    EXPECT_EQ(joined, std::string(16, 'b') + "\nbb") << "the LF where the second piece begins";
  }
  InlineReader<MinBlockSize> reader(path, LineEnd::Cr);
  ASSERT_TRUE(reader.ReadLine(line));
  ASSERT_FALSE(reader.Seek(static_cast<std::int64_t>(text.find("\nbb\r"))));
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line.text, "\nbb") << "the LF sought is a byte of the line";
  ASSERT_TRUE(reader.ReadPiece(line));
  EXPECT_EQ(line.text, "c");
  ASSERT_FALSE(reader.Seek(static_cast<std::int64_t>(text.find('b') + 3)));
  ASSERT_TRUE(reader.ReadPiece(line));
  EXPECT_TRUE(line.piece);
  ASSERT_FALSE(reader.Seek(static_cast<std::int64_t>(text.size())));
  EXPECT_TRUE(reader.line_ended()) << "after a Seek, no line is begun";
  EXPECT_FALSE(reader.ReadPiece(line)) << "the end, not an empty rest of a line";
  EXPECT_FALSE(reader.error());

  // Back from an owed LF to bytes the block holds: the lines there are read
  // as any others are.
  const std::string owing = dir.Write("owing", "a\r\nb\r\n" + std::string(57, 'x') + "\r\nc\r\n");
  InlineReader<HeaderSize + 64> back(owing, LineEnd::Cr);
  for (const char* expected : {"a", "b"}) {
    ASSERT_TRUE(back.ReadLine(line));
    EXPECT_EQ(line.text, expected);
  }
  ASSERT_TRUE(back.ReadLine(line));
  EXPECT_EQ(line.text, std::string(57, 'x')) << "its CR the last byte of the data area";
  ASSERT_FALSE(back.Seek(0));
  for (const char* expected : {"a", "b"}) {
    ASSERT_TRUE(back.ReadLine(line));
    EXPECT_EQ(line.text, expected);
  }
}

// A piece is all of the data area but the bytes the next byte decides on:
// a CR that an LF may follow (under Lf), and under Cr a Ctrl-Z that the
// file's end may drop; under Lf a Ctrl-Z is a byte like any other.
TEST_F(Files, APieceHoldsAllButWhatTheNextByteDecides) {
  struct PieceCase {
    LineEnd rule;
    std::string first_bytes;  // the first 16 bytes of a longer line
    std::size_t piece;
  };
  const PieceCase cases[] = {
      {LineEnd::Lf, std::string(15, 'p') + "\x1a", 16},
      {LineEnd::Lf, std::string(15, 'p') + "\r", 15},
      {LineEnd::Cr, std::string(15, 'p') + "\x1a", 15},
      {LineEnd::Cr, std::string(16, 'p'), 16},
  };
  for (const PieceCase& c : cases) {
    InlineReader<MinBlockSize> reader(dir.Write("piece", c.first_bytes + "qqqq\r\n"), c.rule);
    Line piece;
    ASSERT_TRUE(reader.ReadPiece(piece));
    EXPECT_TRUE(piece.piece);
    EXPECT_EQ(piece.text.size(), c.piece) << testing::PrintToString(c.first_bytes);
  }
}

// A move keeps the line end and a line begun in pieces: the reader moved
// into reads on under the same rule, from the middle of the same line.
TEST_F(Files, AMoveKeepsTheLineEndAndALineBegunInPieces) {
  const std::string path = dir.Write("text", "one\rtwo\r" + std::string(100, 'x') + "\rlast");
  InlineReader<MinBlockSize> first(path, LineEnd::Cr);
  Line line;
  ASSERT_TRUE(first.ReadLine(line));
  EXPECT_EQ(line.text, "one");
  InlineReader<MinBlockSize> second(std::move(first));
  ASSERT_TRUE(second.ReadLine(line));
  EXPECT_EQ(line.text, "two") << "under the format's line end still";
  ASSERT_TRUE(second.ReadPiece(line));
  EXPECT_TRUE(line.piece);
  std::string joined(line.text);
  InlineReader<MinBlockSize> third(std::move(second));
  EXPECT_FALSE(third.line_ended()) << "the line goes on";
  while (third.ReadPiece(line) && (joined += line.text, line.piece)) {
  }
  EXPECT_EQ(joined, std::string(100, 'x'));
  EXPECT_TRUE(third.line_ended());
}

// An open after a close starts afresh in the same block: a failed one is
// its own error, not a closed file's, and the next file's first line is no
// piece of the last file's.
TEST_F(Files, AnOpenAfterACloseStartsAfresh) {
  const std::string long_line = dir.Write("long", std::string(200, 'x') + "\n");
  const std::string empty = dir.Write("empty", "");
  Reader reader(long_line, memory.Span(), LineEnd::Lf);
  Line piece;
  ASSERT_TRUE(reader.ReadPiece(piece));
  EXPECT_TRUE(piece.piece);
  EXPECT_FALSE(reader.Close());
  EXPECT_EQ(reader.Open(dir.File("missing")), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(reader.ReadPiece(piece));
  EXPECT_EQ(reader.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(reader.Open(empty));
  EXPECT_TRUE(reader.line_ended()) << "no line begun";
  EXPECT_FALSE(reader.ReadPiece(piece)) << "an empty file has no line, not an empty one";
  EXPECT_FALSE(reader.error());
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

// An inline file owned through a pointer to its base is deleted whole, its
// file closed (under AddressSanitizer a wrong delete fails at once).
TEST_F(Files, AnInlineFileDeletedThroughItsBaseIsDeletedWhole) {
  const std::string path = dir.Write("words", "one\ntwo\n");
  std::unique_ptr<Reader> reader = std::make_unique<InlineReader<64>>(path, LineEnd::Lf);
  Line line;
  ASSERT_TRUE(reader->ReadLine(line));
  EXPECT_EQ(line.text, "one");
  reader.reset();
  std::unique_ptr<Writer> writer = std::make_unique<InlineWriter<64>>(dir.File("out"), LineEnd::Lf);
  ASSERT_TRUE(writer->WriteLine("written"));
  writer.reset();
  EXPECT_EQ(ReadFile(dir.File("out")), "written\n");
  EXPECT_EQ(faults::Calls(Call::Close), 2);
}

// ---- Ranges -----------------------------------------------------------------

static_assert(std::ranges::view<Reader::LineRange> && std::ranges::input_range<Reader::LineRange>);
static_assert(std::ranges::view<Reader::PieceRange> &&
              std::ranges::input_range<Reader::PieceRange>);
static_assert(std::ranges::borrowed_range<Reader::LineRange> &&
              std::ranges::borrowed_range<Reader::PieceRange>);
static_assert(
    std::same_as<decltype(std::ranges::find(std::declval<Reader&>().Lines(), std::string_view())),
                 Reader::LineRange::iterator>,
    "a find in Lines() gives an iterator, not std::ranges::dangling");

// A line is read when it is asked for: a view that takes three lines leaves
// the fourth to what reads next, an iterator that finds a line holds it, and
// a begin() that nobody asked through reads nothing.
TEST_F(Files, RangesReadALineOnlyWhenItIsAskedFor) {
  const std::string path = dir.Write("text", "one\ntwo\nthree\nfour\nfive\nsix\nseven\n");
  Reader reader(path, memory.Span(), LineEnd::Lf);
  std::vector<std::string> taken;
  for (std::string_view line : reader.Lines() | std::views::take(3)) taken.emplace_back(line);
  EXPECT_EQ(taken, (std::vector<std::string>{"one", "two", "three"}));
  const auto found = std::ranges::find(reader.Lines(), std::string_view("five"));
  ASSERT_NE(found, std::default_sentinel);
  EXPECT_EQ(*found, "five");
  EXPECT_EQ(*found, "five") << "asked for again, the same line";
  const auto unasked = reader.Lines().begin();
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "six") << "four went to the find, and the begin() took nothing";
  for (const Line& piece : reader.Pieces() | std::views::take(1)) EXPECT_EQ(piece.text, "seven");
  EXPECT_EQ(std::ranges::distance(reader.Lines()), 0);
  EXPECT_FALSE(reader.error());
  static_cast<void>(unasked);
}

// A loop that stops, or a read between a loop's lines, takes lines from the
// same reader: none is lost or given twice.
TEST_F(Files, ReadsBetweenTheLinesOfALoopTakeTheNextLine) {
  const std::string path = dir.Write("text", "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n");
  Reader reader(path, memory.Span(), LineEnd::Cr);
  std::vector<std::string> seen;
  for (std::string_view line : reader.Lines()) {
    seen.emplace_back(line);
    Line next;
    if (line == "one" && reader.ReadLine(next)) seen.emplace_back("read " + std::string(next.text));
    if (line == "three") break;
  }
  for (std::string_view line : reader.Lines()) seen.emplace_back(line);
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "read two", "three", "four", "five"}));
}

// The block operations on a reader's block between its reads: the reader
// takes up from where they leave the block, however they moved it; also
// where they leave its position where the reader left it in other bytes.
TEST_F(Files, AReaderTakesUpWhereTheBlockOperationsLeaveItsBlock) {
  std::string text;
  std::vector<std::size_t> starts;
  for (std::size_t length = 1; length <= 30; ++length) {
    starts.push_back(text.size());
    text += std::string(length, static_cast<char>('a' + length % 26)) + "\r\n";
  }
  const std::string path = dir.Write("text", text);
  auto line_at = [&](std::size_t start) {
    return text.substr(start, text.find('\r', start) - start);
  };
  Reader reader(path, memory.Span(), LineEnd::Cr);  // a data area of 64 bytes
  Line line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line.text, line_at(starts[0]));
  std::uint8_t bytes[80];
  std::uint16_t count = 0;
  ASSERT_EQ(ReadLine(reader.block(), bytes, count, 80), StatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), count), line_at(starts[1]));
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line.text, line_at(starts[2]));
  ASSERT_EQ(RewindBlock(reader.block()), StatusOk);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line.text, line_at(starts[0]));
  // The block at the same Pos again, over the bytes further on: where a line
  // of 20 bytes starts, its first three bytes read.
  const std::size_t target = starts[19] - 3;
  ASSERT_EQ(SeekRead(reader.block(), 0, static_cast<std::uint16_t>(target), 0), StatusOk);
  std::uint8_t byte = 0;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(GetByte(reader.block(), byte), StatusOk);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line.text, line_at(starts[19]));
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line.text, line_at(starts[20]));
}

// ---- Files opened later -----------------------------------------------------

// An empty Reader or Writer takes a file by a move; one with memory opens
// one with Open, after a failed open, and again after a close, in the same
// block; one that is open keeps its file.
TEST_F(Files, AReaderOrWriterMadeEmptyIsOpenedLater) {
  const std::string one = dir.Write("one", "first\nsecond\n");
  const std::string two = dir.Write("two", "other\n");
  Reader empty;
  EXPECT_FALSE(empty);
  EXPECT_FALSE(empty.is_open());
  EXPECT_EQ(empty.error(), make_error_code(StatusClosed));
  std::string line;
  EXPECT_FALSE(empty.ReadLine(line));
  EXPECT_EQ(empty.Open(one), std::errc::invalid_argument) << "no memory for a block";
  empty = Reader(one, memory.Span(), LineEnd::Lf);
  ASSERT_TRUE(empty.ReadLine(line));
  EXPECT_EQ(line, "first");
  EXPECT_FALSE(empty.Close());

  Reader later(memory.Span(), LineEnd::Lf);
  EXPECT_FALSE(later.is_open());
  EXPECT_EQ(later.error(), make_error_code(StatusClosed));
  EXPECT_EQ(later.Open(dir.File("missing")), std::errc::no_such_file_or_directory);
  EXPECT_EQ(later.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(later.Open(one));
  ASSERT_TRUE(later.ReadLine(line));
  EXPECT_EQ(line, "first");
  EXPECT_EQ(later.Open(two), std::errc::invalid_argument);
  ASSERT_TRUE(later.ReadLine(line)) << "the open file is kept";
  EXPECT_EQ(line, "second");
  EXPECT_FALSE(later.Close());
  EXPECT_FALSE(later.Open(std::filesystem::path(two))) << "the same block, another file";
  std::vector<std::string> lines;
  for (std::string_view text : later.Lines()) lines.emplace_back(text);
  EXPECT_EQ(lines, std::vector<std::string>{"other"});

  InlineReader<64> inline_reader(LineEnd::Lf);
  EXPECT_FALSE(inline_reader.Open(one));
  InlineReader<64> taken(std::move(inline_reader));
  EXPECT_FALSE(inline_reader.Open(two)) << "a moved-from inline reader has its memory";
  ASSERT_TRUE(inline_reader.ReadLine(line));
  EXPECT_EQ(line, "other");
  ASSERT_TRUE(taken.ReadLine(line));
  EXPECT_EQ(line, "first");
  EXPECT_FALSE(inline_reader.Close());
  {
    testing_support::Redirected input(0, one);
    EXPECT_FALSE(inline_reader.Open(StandardInput));
    ASSERT_TRUE(inline_reader.ReadLine(line));
    EXPECT_EQ(line, "first");
    EXPECT_FALSE(inline_reader.Close()) << "the stream stays open";
  }

  Writer writer;
  EXPECT_FALSE(writer.WriteLine("nowhere"));
  EXPECT_EQ(writer.Open(dir.File("out")), std::errc::invalid_argument);
  Memory writer_memory{64, 0};
  writer = Writer(writer_memory.Span(), LineEnd::Lf);
  EXPECT_EQ(writer.Flush(), make_error_code(StatusClosed));
  EXPECT_FALSE(writer.Open(dir.File("out")));
  EXPECT_TRUE(writer.WriteLine("written"));
  EXPECT_EQ(writer.Open(dir.File("other")), std::errc::invalid_argument);
  EXPECT_FALSE(writer.Close());
  EXPECT_EQ(ReadFile(dir.File("out")), "written\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("other")));
  InlineWriter<64> inline_writer(LineEnd::Cr);
  EXPECT_FALSE(inline_writer.Open(std::filesystem::path(dir.File("crlf"))));
  EXPECT_TRUE(inline_writer.WriteLine("line"));
  EXPECT_FALSE(inline_writer.Close());
  EXPECT_EQ(ReadFile(dir.File("crlf")), "line\r\n");
  EXPECT_FALSE(inline_writer.Open(StandardError));
  EXPECT_FALSE(inline_writer.Close()) << "the stream stays open";
}

// ---- A class built on Writer ------------------------------------------------

// AppendTo names an existing file that an Appending writes on at its end.
struct AppendTo {
  std::string path;
};

// Appending is built on Writer as a writer that ends its own way is: it opens
// its block itself (an existing file, at its end, in a block whose close drops
// what is pending), writes through Writer's paths, and only Keep writes what
// is pending; one that goes without Keep, or fails, leaves out what it held.
class Appending : public Writer {
 public:
  Appending(const AppendTo& name, std::span<std::byte> memory, LineEnd line_end) noexcept
      : Writer(memory, line_end) {
    OpenWith([&](FileBlock* block, std::uint16_t size) {
      ShortString<255> file_name;
      if (!file_name.AssignName(name.path)) return Status{system_error::NameTooLong};
      std::uint16_t handle = 0;
      Status status = HandleOpen(file_name, ModeWrite, handle);
      if (status != StatusOk) return status;
      status = HandleSeekEnd(handle);
      if (status == StatusOk) status = AttachBlock(handle, ModeCreate | ModeReadWrite, block, size);
      if (status != StatusOk) (void)HandleClose(handle);
      return status;
    });
  }
  Appending(Appending&& other) noexcept : Writer(std::move(other), {}) {}
  ~Appending() { Drop(); }

  // Keep writes what is pending and closes the file; error tells the rest.
  std::error_code Keep() noexcept {
    if (!is_open()) return Close();
    if (Flush()) {
      Drop();
      return error();
    }
    return Ended(CloseBlock(block()));
  }

 protected:
  Appending(Appending&& other, std::span<std::byte> inside) noexcept
      : Writer(std::move(other), inside) {}

 private:
  void Drop() noexcept {
    if (is_open()) (void)Ended(CloseBlock(block()));
  }
};

// The class opens its block its own way and ends it its own way: Writer's
// destructor neither flushes nor closes what the class ended, a move takes the
// file along inside the object too, and a failed open is the class's error.
TEST_F(Files, AClassBuiltOnWriterOpensAndEndsItsBlockItsOwnWay) {
  const std::string path = dir.Write("log", "old\n");
  {
    Appending kept(AppendTo{path}, memory.Span(), LineEnd::Lf);
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_TRUE(kept.WriteLine("kept"));
    Appending moved(std::move(kept));
    EXPECT_TRUE(moved.WriteLine("moved"));
    EXPECT_FALSE(moved.Keep());
    EXPECT_EQ(moved.Keep(), make_error_code(StatusClosed));
  }
  {
    Appending dropped(AppendTo{path}, memory.Span(), LineEnd::Lf);
    EXPECT_TRUE(dropped.WriteLine("dropped"));
  }
  {
    InlineFile<Appending, 64> first(AppendTo{path}, LineEnd::Cr);
    EXPECT_TRUE(first.WriteLine("inline"));
    InlineFile<Appending, 64> second(std::move(first));
    EXPECT_FALSE(second.Keep());
  }
  EXPECT_EQ(ReadFile(path), "old\nkept\nmoved\ninline\r\n");
  EXPECT_EQ(faults::Calls(Call::Close), 3) << "each file closed once, by the class";
  Appending missing(AppendTo{dir.File("missing")}, memory.Span(), LineEnd::Lf);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.Keep(), std::errc::no_such_file_or_directory);
}

// The words of a compressed stream, as strings; a record outside the format
// stops them with its status.
TEST_F(Files, TheWordsOfACompressedStream) {
  const std::vector<std::string> words = {"cat",      "cats",       "car",          "card",
                                          "cardinal", "cardinally", "cardinallyst", "table"};
  ASSERT_EQ(testing_support::EncodeRecord("cardinally", "cardinallyst").value().front(), '\n')
      << "a record that begins with the byte of an LF, which no read may take for a line end";
  Reader reader(dir.Write("words", testing_support::EncodeWords(words)), memory.Span(),
                LineEnd::Cr);
  std::vector<std::string> got;
  for (std::string_view word : reader.Words()) got.emplace_back(word);
  EXPECT_EQ(got, words);
  EXPECT_FALSE(reader.error());
  Reader bad(dir.Write("bad", std::string("\x05x\xF9", 3)), memory.Span(), LineEnd::Cr);
  for (std::string_view word : bad.Words()) ADD_FAILURE() << word;
  EXPECT_EQ(bad.error(), make_error_code(StatusBadRecord));
}

// ---- Standard streams -------------------------------------------------------

#if defined(CONVERT_LINE_ENDS)
// A program reads its standard input and writes its standard output as files,
// a pipe each; a last line without its end is copied without one.
TEST(StandardStreams, AreReadAndWrittenAsFiles) {
  testing_support::ProcessOptions options;
  options.input = "one\r\ntwo\r\n" + std::string(5000, 'l') + "\r\nlast";
  const auto to_lf = testing_support::RunProcess({CONVERT_LINE_ENDS, "--to-lf", "-", "-"}, options);
  EXPECT_EQ(to_lf.exit_code, 0) << to_lf.err;
  EXPECT_EQ(to_lf.out, "one\ntwo\n" + std::string(5000, 'l') + "\nlast");
  options.input = "a\nb\n";
  const auto to_crlf =
      testing_support::RunProcess({CONVERT_LINE_ENDS, "--to-crlf", "-", "-"}, options);
  EXPECT_EQ(to_crlf.exit_code, 0) << to_crlf.err;
  EXPECT_EQ(to_crlf.out, "a\r\nb\r\n");
}

// A standard output that is not open is the error of a bad handle, which the
// program tells on its standard error (a C stream, which Windows writes in
// text mode: its line ends are CR LF there).
TEST(StandardStreams, OneThatIsNotOpenIsABadHandle) {
  testing_support::ProcessOptions options;
  options.input = "a\n";
  options.output = testing_support::StandardOutput::Closed;
  const auto run = testing_support::RunProcess({CONVERT_LINE_ENDS, "--to-lf", "-", "-"}, options);
  EXPECT_EQ(run.exit_code, 1);
#if defined(_WIN32)
  const char* const line_end = "\r\n";
#else
  const char* const line_end = "\n";
#endif
  EXPECT_EQ(run.err, "-: " + system_error::Text(system_error::BadHandle) + line_end);
}
#endif

// ---- Errors -----------------------------------------------------------------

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
  EXPECT_EQ(StatusText(StatusLineTooLong), "line longer than the block's data area");
  EXPECT_EQ(StatusText(StatusClosed), "the file is closed");
  EXPECT_NE(StatusText(StatusTargetMoved).find("no longer at its name"), std::string::npos);
  EXPECT_NE(StatusText(StatusTargetChanged).find("changed"), std::string::npos);
  EXPECT_NE(StatusText(StatusLocked).find("locked"), std::string::npos);
  EXPECT_NE(StatusText(StatusActive).find("active already"), std::string::npos);
  EXPECT_NE(StatusText(StatusTooManyReplacements).find("256"), std::string::npos);
  EXPECT_EQ(StatusText(system_error::NoSuchFile), system_error::Text(system_error::NoSuchFile));
  for (Status status : {StatusBegin, Status{12345}, Status{-99}}) {
    EXPECT_FALSE(StatusText(status).empty()) << status;
  }
}

// The system's error numbers are the standard library's conditions, on each
// system its own numbers; a short write is the full medium.
TEST(Category, TheSystemsNumbersAreTheStandardConditions) {
  const std::pair<int, std::errc> conditions[] = {
      {system_error::NoSuchFile, std::errc::no_such_file_or_directory},
      {system_error::NoSuchFolder, std::errc::no_such_file_or_directory},
      {system_error::AccessDenied, std::errc::permission_denied},
      {system_error::BadHandle, std::errc::bad_file_descriptor},
      {system_error::InvalidArgument, std::errc::invalid_argument},
      {system_error::NegativePosition, std::errc::invalid_argument},
      {system_error::NotSeekable, std::errc::invalid_seek},
      {system_error::NameTooLong, std::errc::filename_too_long},
      {system_error::NoReader, std::errc::broken_pipe},
      {system_error::IsFolder, std::errc::is_a_directory},
      {system_error::PastFourGiB, std::errc::value_too_large},
      {system_error::TooManyOpenFiles, std::errc::too_many_files_open},
      {system_error::MediumFull, std::errc::no_space_on_device},
      {StatusShortWrite, std::errc::no_space_on_device},
  };
  for (const auto& [status, condition] : conditions) {
    const std::error_code error = make_error_code(static_cast<Status>(status));
    EXPECT_EQ(error, condition) << status << ": " << error.message();
    EXPECT_EQ(error.default_error_condition(), std::make_error_condition(condition)) << status;
    EXPECT_NE(error, std::errc::io_error) << status;
  }
  for (Status status : {StatusEnd, StatusBegin, StatusBadRecord, StatusInUse, StatusNotRegular,
                        StatusLineTooLong, StatusClosed}) {
    const std::error_code error = make_error_code(status);
    EXPECT_EQ(error.default_error_condition().category(), Category()) << status;
    EXPECT_EQ(error.default_error_condition().value(), status);
  }
}

// The conditions hold for what a file gives: a missing file, a folder opened
// as one, and a write that finds the medium full.
TEST(Category, AFilesErrorsCompareWithTheStandardConditions) {
  TempDir dir;
  InlineReader<64> missing(dir.File("missing.txt"), LineEnd::Lf);
  EXPECT_TRUE(missing.error() == std::errc::no_such_file_or_directory);
  InlineReader<64> in_no_folder(dir.File("no/such.txt"), LineEnd::Lf);
  EXPECT_TRUE(in_no_folder.error() == std::errc::no_such_file_or_directory);
  InlineWriter<64> folder(dir.Path(), LineEnd::Lf);
  EXPECT_TRUE(folder.error() == std::errc::is_a_directory) << folder.error().message();
  faults::FailNth(Call::Write, 1, system_error::MediumFull);
  InlineWriter<64> full(dir.File("full.txt"), LineEnd::Lf);
  EXPECT_TRUE(full.WriteLine("x"));
  EXPECT_TRUE(full.Close() == std::errc::no_space_on_device);
}

// Memory that holds no block is the error, whatever the name: a name that
// could not be opened either is not looked at, so that the caller learns what
// to mend first.
TEST(BlockPlacement, MemoryThatHoldsNoBlockIsTheErrorWhateverTheName) {
  alignas(FileBlock) std::byte memory[MinBlockSize - 1];
  const std::string names[] = {"", std::string("a\0b", 3), std::string(NameCapacity, 'n')};
  for (const std::string& name : names) {
    SCOPED_TRACE("a name of " + std::to_string(name.size()) + " bytes");
    Reader reader(name, memory, LineEnd::Lf);
    EXPECT_EQ(reader.error(), std::errc::invalid_argument) << reader.error().message();
    Writer writer(name, memory, LineEnd::Lf);
    EXPECT_EQ(writer.error(), std::errc::invalid_argument) << writer.error().message();
    Reader by_path(std::filesystem::path(name), memory, LineEnd::Lf);
    EXPECT_EQ(by_path.error(), std::errc::invalid_argument) << by_path.error().message();
  }
  EXPECT_EQ(faults::Calls(Call::Open) + faults::Calls(Call::Create), 0);
}

// A Reader or Writer with a file open keeps it whichever way the second open
// names its file: a name, a path or a standard stream.
TEST_F(Files, AnOpenFileIsKeptWhateverTheSecondOpenNames) {
  const std::string one = dir.Write("one", "first\nsecond\n");
  const std::string other = dir.File("other");
  using SecondOpen = std::function<std::error_code(Reader&, Writer&, bool)>;
  const std::pair<const char*, SecondOpen> opens[] = {
      {"name",
       [&](Reader& r, Writer& w, bool reader) { return reader ? r.Open(one) : w.Open(other); }},
      {"path",
       [&](Reader& r, Writer& w, bool reader) {
         return reader ? r.Open(std::filesystem::path(one)) : w.Open(std::filesystem::path(other));
       }},
      {"stream",
       [&](Reader& r, Writer& w, bool reader) {
         return reader ? r.Open(StandardInput) : w.Open(StandardError);
       }},
  };
  for (const auto& [name, open] : opens) {
    SCOPED_TRACE(name);
    Memory writer_memory{64, 0};
    Reader reader(one, memory.Span(), LineEnd::Lf);
    Writer writer(dir.File("out"), writer_memory.Span(), LineEnd::Lf);
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    ASSERT_TRUE(writer.WriteLine("written"));
    EXPECT_EQ(open(reader, writer, true), std::errc::invalid_argument);
    EXPECT_EQ(open(reader, writer, false), std::errc::invalid_argument);
    ASSERT_TRUE(reader.ReadLine(line)) << "the open file is kept";
    EXPECT_EQ(line, "second");
    EXPECT_FALSE(reader.Close());
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(ReadFile(dir.File("out")), "written\n");
    EXPECT_FALSE(std::filesystem::exists(other));
  }
}

// A standard stream that cannot be had leaves the Reader or Writer unopened,
// with the error: a number that names no stream, and a refusal of the
// services.
TEST_F(Files, AStandardStreamThatCannotBeHadLeavesTheFileUnopened) {
  Reader no_stream(InputStream{3}, memory.Span(), LineEnd::Lf);
  EXPECT_FALSE(no_stream.is_open());
  EXPECT_EQ(no_stream.error(), std::errc::invalid_argument);
  Memory writer_memory{64, 0};
  Writer no_output(OutputStream{7}, writer_memory.Span(), LineEnd::Lf);
  EXPECT_FALSE(no_output.is_open());
  EXPECT_EQ(no_output.error(), std::errc::invalid_argument);
  EXPECT_FALSE(no_output.WriteLine("lost"));
  faults::FailNth(Call::Open, faults::Calls(Call::Open) + 1, system_error::AccessDenied);
  Reader refused(memory.Span(), LineEnd::Lf);
  EXPECT_EQ(refused.Open(StandardInput),
            make_error_code(static_cast<Status>(system_error::AccessDenied)));
  EXPECT_FALSE(refused.is_open());
}

// A move into itself does nothing: the file stays open where it stood, and its
// pending output stays pending, for plain and inline objects alike.
TEST_F(Files, AMoveIntoItselfLeavesTheFileAsItWas) {
  const std::string one = dir.Write("one", "first\nsecond\n");
  auto self_move = [](auto& file) {
    auto& same = file;
    file = std::move(same);
  };
  Reader reader(one, memory.Span(), LineEnd::Lf);
  InlineReader<64> inline_reader(one, LineEnd::Lf);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  ASSERT_TRUE(inline_reader.ReadLine(line));
  self_move(reader);
  self_move(inline_reader);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "second");
  ASSERT_TRUE(inline_reader.ReadLine(line));
  EXPECT_EQ(line, "second");
  EXPECT_FALSE(reader.Close());
  EXPECT_FALSE(inline_reader.Close());

  Memory writer_memory{64, 0};
  Writer writer(dir.File("out"), writer_memory.Span(), LineEnd::Lf);
  InlineWriter<64> inline_writer(dir.File("inline"), LineEnd::Lf);
  ASSERT_TRUE(writer.WriteLine("a"));
  ASSERT_TRUE(inline_writer.WriteLine("a"));
  self_move(writer);
  self_move(inline_writer);
  EXPECT_TRUE(writer.WriteLine("b"));
  EXPECT_TRUE(inline_writer.WriteLine("b"));
  EXPECT_FALSE(writer.Close());
  EXPECT_FALSE(inline_writer.Close());
  EXPECT_EQ(ReadFile(dir.File("out")), "a\nb\n");
  EXPECT_EQ(ReadFile(dir.File("inline")), "a\nb\n");
}

// A name of wide characters that is no text (a surrogate out of its pair)
// opens nothing and is the error, in the constructors and in Open alike.
TEST_F(Files, AWideNameThatIsNoTextIsTheOpensError) {
#if defined(_WIN32)
  const std::errc expected = std::errc::illegal_byte_sequence;
#else
  const std::errc expected = std::errc::invalid_argument;
#endif
  const std::wstring broken = dir.Path().wstring() + L"/x\xD800y";
  const std::u16string broken16 = u"x\xD800y";
  Reader reader(broken, memory.Span(), LineEnd::Lf);
  EXPECT_EQ(reader.error(), expected) << reader.error().message();
  Memory writer_memory{64, 0};
  Writer writer(broken16, writer_memory.Span(), LineEnd::Lf);
  EXPECT_EQ(writer.error(), expected) << writer.error().message();
  Reader later(memory.Span(), LineEnd::Lf);
  EXPECT_EQ(later.Open(broken), expected);
  EXPECT_EQ(later.error(), expected);
  EXPECT_EQ(faults::Calls(Call::Open) + faults::Calls(Call::Create), 0);
}

// A closed file refuses Tell and every Seek with the error of a closed file,
// without a call of the services, and reads nothing after them.
TEST_F(Files, AClosedFileRefusesTellAndSeek) {
  const std::error_code closed = make_error_code(StatusClosed);
  Reader reader(dir.Write("text", "a\nb\n"), memory.Span(), LineEnd::Lf);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_FALSE(reader.Close());
  Memory writer_memory{64, 0};
  Writer writer(dir.File("out"), writer_memory.Span(), LineEnd::Lf);
  ASSERT_TRUE(writer.WriteLine("kept"));
  EXPECT_FALSE(writer.Close());
  const int seeks = faults::Calls(Call::Seek);
  std::uint64_t position = 77;
  EXPECT_EQ(reader.Tell(position), closed);
  EXPECT_EQ(writer.Tell(position), closed);
  EXPECT_EQ(position, 77u);
  for (SeekFrom from : {SeekFrom::Start, SeekFrom::Current, SeekFrom::End}) {
    EXPECT_EQ(reader.Seek(0, from), closed) << static_cast<int>(from);
    EXPECT_EQ(writer.Seek(0, from), closed) << static_cast<int>(from);
  }
  EXPECT_EQ(faults::Calls(Call::Seek), seeks);
  EXPECT_FALSE(reader.ReadLine(line)) << "the block's data is not read again";
  EXPECT_FALSE(writer.WriteLine("lost"));
  EXPECT_EQ(ReadFile(dir.File("out")), "kept\n");
}

// No error is the library's own status too: its condition stays in the
// library's category, with its value 0, and only the system's error numbers
// map to the standard conditions.
TEST(Category, NoErrorKeepsTheLibrarysCondition) {
  const std::error_condition condition = make_error_code(StatusOk).default_error_condition();
  EXPECT_EQ(condition.category(), Category());
  EXPECT_EQ(condition.value(), 0);
  EXPECT_FALSE(make_error_code(StatusOk));
}

}  // namespace
