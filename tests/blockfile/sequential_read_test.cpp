// The forward readers over every line rule, each text read through ReadLine and
// ReadString with data areas from 1 byte up, so that every line end and Ctrl-Z
// falls on a fill boundary somewhere.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "blockfile/blockfile.h"
#include "tests/support/data_areas.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

namespace {

using namespace blockfile;
using testing_support::TestBlock;
using testing_support::WithTempDir;

// Checks the status and the bytes of each read together. A table row gives a file's bytes, the
// limits and the reads expected in order; the parameterised suites cross the rows with the data
// areas, write the file, open a block over it and compare read after read, so a byte wrongly taken
// or left by one read shows in the next. The later tests size their blocks by hand to put a fill
// boundary at a known byte, then count the reads of the file or make one fail. Loops that inject a
// fault in each round reset the shared fault state first.
struct Read {
  // In the tables 0 is a read that succeeded, even with no bytes, and -1 is the end of the file.
  Status status;
  std::string bytes;
};

struct LineCase {
  // Becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  const char* name;
  // A std::string and not a char pointer, so that a row can hold NUL bytes by giving the length,
  // as NulBytesAreCharacters does.
  std::string file;
  // Most characters one read may store. Zero or less is valid: the read succeeds, stores nothing
  // and does not touch the file.
  std::int16_t maximum;
  // The results in order. A row may stop before the end of its file, and a second {-1, ""} checks
  // that the end is reported again on a further read.
  std::vector<Read> reads;
  // Must not pass 255, since the string readers take the capacity as one byte.
  std::uint16_t destination = 255;  // bytes the destination holds
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LineCase; without it a failure would print the struct as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name << " (maximum " << c.maximum << ", destination " << c.destination << ")";
}

// A read that reaches its maximum stops before looking at the line end: with a maximum of 5,
// "abcde\r\nx" gives "abcde", then "" for the CR LF left behind, then "x". Ctrl-Z is dropped only
// as the last byte of the file or before a single final CR, so "xy\x1a\r" gives "xy" but
// "xy\x1a\r\n" keeps the Ctrl-Z. Of two at the end only the last goes.
const LineCase kLineCases[] = {
    {"CrLf", "ab\r\ncd\r\n", 80, {{0, "ab"}, {0, "cd"}, {-1, ""}, {-1, ""}}},
    {"CrWithoutLf", "ab\rcd", 80, {{0, "ab"}, {0, "cd"}, {-1, ""}}},
    {"LoneLfIsACharacter", "ab\ncd", 80, {{0, "ab\ncd"}, {-1, ""}}},
    {"TwoCrs", "a\r\rb", 80, {{0, "a"}, {0, ""}, {0, "b"}, {-1, ""}}},
    {"EmptyLines", "\r\n\r\nab", 80, {{0, ""}, {0, ""}, {0, "ab"}, {-1, ""}}},
    {"CtrlZLineAtEnd", "ab\r\n\x1a", 80, {{0, "ab"}, {-1, ""}}},
    {"CtrlZEndsLastLine", "xy\x1a", 80, {{0, "xy"}, {-1, ""}}},
    {"CtrlZThenCrAtEnd", "xy\x1a\r", 80, {{0, "xy"}, {-1, ""}}},
    {"CtrlZThenCrLfKept", "xy\x1a\r\n", 80, {{0, "xy\x1a"}, {-1, ""}}},
    {"CtrlZInsideKept",
     "a\x1a"
     "b\x1a\x1a",
     80,
     {{0,
       "a\x1a"
       "b\x1a"},
      {-1, ""}}},
    {"FinalCrAlone", "ab\r\n\r", 80, {{0, "ab"}, {-1, ""}}},
    {"MaximumSplitsALongLine", "abcdefgh", 5, {{0, "abcde"}, {0, "fgh"}, {-1, ""}}},
    {"MaximumEqualsLine", "abcde\r\nx", 5, {{0, "abcde"}, {0, ""}, {0, "x"}, {-1, ""}}},
    {"MaximumZeroReadsNothing", "abc", 0, {{0, ""}, {0, ""}}},
    {"MaximumZeroIsStatusOkAtTheEndToo", "", 0, {{0, ""}, {0, ""}, {0, ""}}},
    {"NegativeMaximumReadsNothing", "abc", -4, {{0, ""}}},
    {"EmptyFile", "", 80, {{-1, ""}, {-1, ""}}},
    {"NulBytesAreCharacters",
     std::string("a\0b\r\n", 5),
     80,
     {{0, std::string("a\0b", 3)}, {-1, ""}}},
    {"DestinationSmallerThanTheMaximum",
     "abcdefgh\r\nxy\r\n",
     80,
     {{0, "abcde"}, {0, "fgh"}, {0, "xy"}, {-1, ""}},
     5},
    {"DestinationHoldsTheLineExactly", "abcde\r\nxy", 80, {{0, "abcde"}, {0, ""}, {0, "xy"}}, 5},
    {"DestinationOfOneByte", "ab\r\n", 80, {{0, "a"}, {0, "b"}, {0, ""}, {-1, ""}}, 1},
};

// The inline fast path of ReadLine serves most lines; the slow path is run on
// its own too, so that each is held to every rule.
enum class ReadCall { Line, String, LineSlow };

// The result is appended to test names, so each call needs a text of its own: GoogleTest refuses
// duplicate names in a suite.
const char* ReadCallName(ReadCall call) {
  switch (call) {
    case ReadCall::Line:
      return "_ReadLine";
    case ReadCall::String:
      return "_ReadString";
    default:
      return "_ReadLineSlow";
  }
}
using testing_support::kDataAreas;

// The tuple's order is that of the generators given to Combine, and the test body and the name
// generator both rely on it.
class LineRules
    : public WithTempDir<::testing::TestWithParam<std::tuple<LineCase, std::uint16_t, ReadCall>>> {
};

// ReadOne reads a line into a heap destination of exactly destination bytes, so
// that AddressSanitizer reports any store past it.
Read ReadOne(FileBlock* block, ReadCall call, std::int16_t maximum, std::uint16_t destination) {
  auto storage = std::make_unique<std::uint8_t[]>(destination + 1u);
  if (call == ReadCall::String) {
    // The cast would wrap a capacity above 255, 256 becoming 0, which is why a row's destination
    // has to fit in a byte.
    ShortStringRef string(storage.get(), static_cast<std::uint8_t>(destination));
    Status status = ReadString(block, string, maximum);
    return {status, std::string(reinterpret_cast<char*>(string.Chars()), string.Length())};
  }
  std::span<std::uint8_t> line(storage.get(), destination);
  // A value no read can give here, so that a reader which fails to store its count when it reads
  // nothing does not pass as having stored 0.
  std::uint16_t count = 999;
  Status status = call == ReadCall::Line ? ReadLine(block, line, count, maximum)
                                         : detail::ReadLineSlow(block, line, count, maximum);
  return {status, std::string(reinterpret_cast<char*>(line.data()), count)};
}

TEST_P(LineRules, ReadsEachLineAsTheRulesSay) {
  const auto& [test_case, data_area, call] = GetParam();
  TestBlock block(static_cast<std::uint16_t>(HeaderSize + data_area));
  ASSERT_EQ(block.Open(dir.Write("f", test_case.file), ModeRead), StatusOk);
  // All the reads go through the one block, so the position left by each is what the next starts
  // from.
  for (std::size_t i = 0; i < test_case.reads.size(); ++i) {
    Read got = ReadOne(block.Get(), call, test_case.maximum, test_case.destination);
    EXPECT_EQ(got.status, test_case.reads[i].status) << "read " << i;
    EXPECT_EQ(got.bytes, test_case.reads[i].bytes) << "read " << i;
  }
  if (test_case.maximum <= 0) {
    // Holds only if opening the block reads nothing either: the first read of the file waits for a
    // reader that wants bytes.
    EXPECT_EQ(faults::Calls(faults::Call::Read), 0);
  }
  // The close must succeed wherever the reads stopped, also with bytes of the file still unread.
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

INSTANTIATE_TEST_SUITE_P(
    AllCases, LineRules,
    ::testing::Combine(::testing::ValuesIn(kLineCases), ::testing::ValuesIn(kDataAreas),
                       ::testing::Values(ReadCall::Line, ReadCall::String, ReadCall::LineSlow)),
    [](const auto& info) {
      // The std::string is needed for the + to join text, as the name is a char pointer. The row
      // CrLf with an area of 1 and ReadLine is named CrLf_Area1_ReadLine.
      return std::string(std::get<0>(info.param).name) + "_Area" +
             std::to_string(std::get<1>(info.param)) + ReadCallName(std::get<2>(info.param));
    });

// The rule of Unix files, read by ReadLfString into a string of exactly the
// destination's bytes: a CR before an LF goes with it, a CR elsewhere is a
// character, and nothing is dropped at the end of the file.
const LineCase kLfCases[] = {
    {"Lf", "ab\ncd\n", 80, {{0, "ab"}, {0, "cd"}, {-1, ""}, {-1, ""}}},
    {"CrLfEndsALine", "ab\r\ncd", 80, {{0, "ab"}, {0, "cd"}, {-1, ""}}},
    {"LoneCrIsACharacter", "a\rb\n", 80, {{0, "a\rb"}, {-1, ""}}},
    {"CrAtTheEndIsKept", "ab\r", 80, {{0, "ab\r"}, {-1, ""}}},
    {"TwoCrsBeforeAnLfKeepTheFirst", "a\r\r\n", 80, {{0, "a\r"}, {-1, ""}}},
    {"CtrlZIsKept", "xy\x1a", 80, {{0, "xy\x1a"}, {-1, ""}}},
    {"EmptyLines", "\n\nab", 80, {{0, ""}, {0, ""}, {0, "ab"}, {-1, ""}}},
    {"MaximumSplitsALongLine", "abcdefgh\n", 5, {{0, "abcde"}, {0, "fgh"}, {-1, ""}}},
    {"MaximumEqualsLine", "abcde\nx", 5, {{0, "abcde"}, {0, ""}, {0, "x"}, {-1, ""}}},
    {"CrLfAfterTheMaximumIsNotSplit", "abcde\r\nx", 5, {{0, "abcde"}, {0, ""}, {0, "x"}}},
    {"CrAtTheMaximumIsAPiece", "abcd\rz\n", 5, {{0, "abcd\r"}, {0, "z"}, {-1, ""}}},
    {"CrLfAtTheMaximumEndsTheLine", "abcd\r\nz", 5, {{0, "abcd"}, {0, "z"}, {-1, ""}}},
    {"MaximumZeroReadsNothing", "abc", 0, {{0, ""}, {0, ""}}},
    {"NegativeMaximumReadsNothing", "abc", -1, {{0, ""}}},
    {"DestinationSmallerThanTheMaximum", "abcdefg\n", 80, {{0, "abcde"}, {0, "fg"}, {-1, ""}}, 5},
    {"EmptyFile", "", 80, {{-1, ""}}},
};

class LfLines : public WithTempDir<::testing::TestWithParam<std::tuple<LineCase, std::uint16_t>>> {
};

// A CR at the maximum makes the reader look one byte further. With a maximum of 5, "abcd\r\nz"
// gives "abcd" and takes the CR LF with it, while "abcd\rz\n" gives "abcd\r", the CR being the
// fifth character. In "abcde\r\nx" the maximum is reached before the CR, so the line end is left
// and read next as an empty line.
TEST_P(LfLines, ReadsEachLineAsTheRuleOfUnixFilesSays) {
  const auto& [test_case, data_area] = GetParam();
  TestBlock block(static_cast<std::uint16_t>(HeaderSize + data_area));
  ASSERT_EQ(block.Open(dir.Write("f", test_case.file), ModeRead), StatusOk);
  for (std::size_t i = 0; i < test_case.reads.size(); ++i) {
    // A new zeroed buffer for each read, so that no result can be made of characters an earlier
    // read stored.
    auto storage = std::make_unique<std::uint8_t[]>(test_case.destination + 1u);
    ShortStringRef string(storage.get(), static_cast<std::uint8_t>(test_case.destination));
    const Status status = ReadLfString(block.Get(), string, test_case.maximum);
    EXPECT_EQ(status, test_case.reads[i].status) << "read " << i;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(string.Chars()), string.Length()),
              test_case.reads[i].bytes)
        << "read " << i;
  }
  if (test_case.maximum <= 0) {
    EXPECT_EQ(faults::Calls(faults::Call::Read), 0);
  }
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

INSTANTIATE_TEST_SUITE_P(AllCases, LfLines,
                         ::testing::Combine(::testing::ValuesIn(kLfCases),
                                            ::testing::ValuesIn(kDataAreas)),
                         [](const auto& info) {
                           // The names repeat some of those in the other table, which is allowed
                           // because the suite is a different one.
                           return std::string(std::get<0>(info.param).name) + "_Area" +
                                  std::to_string(std::get<1>(info.param));
                         });

class SequentialRead : public WithTempDir<::testing::Test> {};

TEST_F(SequentialRead, TheFileIsReadOncePerDataAreaFull) {
  std::string text;
  // Ten lines of 7 bytes and ninety of 8 make 790 bytes, and many of them lie across a boundary of
  // the 64-byte data area.
  for (int i = 0; i < 100; ++i) text += "line" + std::to_string(i) + "\r\n";
  TestBlock block(HeaderSize + 64);
  ASSERT_EQ(block.Open(dir.Write("f", text), ModeRead), StatusOk);
  ShortString<80> line;
  int lines = 0;
  while (ReadString(block.Get(), line, 80) == StatusOk) ++lines;
  EXPECT_EQ(lines, 100);
  // 790 / 64 + 1 is 13: twelve full fills and one of 22 bytes. The end must therefore be known
  // from the short fill, without one more read to find it.
  EXPECT_EQ(faults::Calls(faults::Call::Read), static_cast<int>(text.size() / 64 + 1));
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

TEST_F(SequentialRead, AMaximumLargerThanTheDestinationIsCutToIt) {
  TestBlock block(HeaderSize + 8);
  ASSERT_EQ(block.Open(dir.Write("f", "abcdefg\r\n"), ModeRead), StatusOk);
  ShortString<3> small;
  small.Chars[0] = 0;
  EXPECT_EQ(ReadString(block.Get(), small, 255), StatusOk);
  EXPECT_EQ(small.View(), "abc");
  std::uint8_t four[4];
  std::uint16_t count = 0;
  // The string took "abc", so "defg" fills these four bytes exactly. The destination is full
  // before the CR is looked at, and the line end stays unread.
  EXPECT_EQ(ReadLine(block.Get(), four, count, 80), StatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(four), count), "defg");
  // ReadBytes is cut to its span in the same way, and gives the CR left by the line before as a
  // plain byte.
  EXPECT_EQ(ReadBytes(block.Get(), std::span(four, 1), count, 80), StatusOk);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(four[0], '\r');
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

// The maximum is 16 bits and signed: a destination's size of 40,000 passed as
// it reads nothing, for ever; the ReadLine that takes only the destination
// reads the line, in pieces of the largest maximum.
TEST_F(SequentialRead, ADestinationAbove32767NeedsTheReadLineWithoutAMaximum) {
  // Longer than the largest signed 16-bit maximum, 32767, but still within the unsigned 16-bit
  // count.
  const std::string line(40000, 'w');
  TestBlock block(HeaderSize + 4096);
  ASSERT_EQ(block.Open(dir.Write("f", line + "\r\nx"), ModeRead), StatusOk);
  std::vector<std::uint8_t> destination(40000);
  std::uint16_t count = 1;
  // 40000 does not fit in 16 signed bits and wraps to 40000 - 65536 = -25536, a maximum that reads
  // nothing.
  const auto mistaken = static_cast<std::int16_t>(destination.size());
  EXPECT_EQ(mistaken, -25536);
  // Repeated to show that no call makes progress: each reports success with a count of 0, so a
  // loop that waits for the end would not finish.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadLine(block.Get(), destination, count, mistaken), StatusOk);
    EXPECT_EQ(count, 0);
  }
  EXPECT_EQ(faults::Calls(faults::Call::Read), 0);
  std::string got;
  // The first piece stops at 32767; the second, of 7233, stops at the line end, which it consumes
  // because there is room left; the third is the "x" after it.
  for (std::uint16_t expected : {32767, 40000 - 32767, 1}) {
    ASSERT_EQ(ReadLine(block.Get(), destination, count), StatusOk);
    ASSERT_EQ(count, expected);
    got.append(reinterpret_cast<const char*>(destination.data()), count);
  }
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 40,001 characters.
  EXPECT_TRUE(got == line + "x");
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

TEST_F(SequentialRead, AReadErrorIsReturnedWithTheBytesStoredBeforeIt) {
  for (int failing_read : {1, 2, 3}) {
    faults::Reset();
    TestBlock block(HeaderSize + 4);
    ASSERT_EQ(block.Open(dir.Write("f", "abcdefghij\r\n"), ModeRead), StatusOk);
    faults::FailNth(faults::Call::Read, failing_read, EIO);
    std::uint8_t line[80];
    std::uint16_t count = 999;
    EXPECT_EQ(ReadLine(block.Get(), line, count, 80), EIO) << failing_read;
    // Each fill before the failing one brought 4 bytes of the line: failing read 1 leaves 0, read
    // 2 leaves 4 and read 3 leaves 8. The caller can use these bytes despite the error.
    EXPECT_EQ(count, 4 * (failing_read - 1)) << failing_read;
    // The read error was already returned by ReadLine, and the close does not report it again.
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
}

// The LF after a CR that ends a line is looked for in the next fill; an error
// there is an error of the line, with its bytes counted.
TEST_F(SequentialRead, AReadErrorWhileLookingForTheLfIsReturned) {
  // The first fill is "ab\r", so the line's characters are complete and only the look for the LF
  // needs the second, failing read.
  TestBlock block(HeaderSize + 3);
  ASSERT_EQ(block.Open(dir.Write("f", "ab\r\ncd"), ModeRead), StatusOk);
  faults::FailNth(faults::Call::Read, 2, EIO);
  std::uint8_t line[80];
  std::uint16_t count = 0;
  EXPECT_EQ(ReadLine(block.Get(), line, count, 80), EIO);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

TEST_F(SequentialRead, ReadBytesGivesEveryByteAndStopsAtTheEnd) {
  for (std::uint16_t data_area : kDataAreas) {
    TestBlock block(static_cast<std::uint16_t>(HeaderSize + data_area));
    ASSERT_EQ(block.Open(dir.Write("f", "ab\r\ncd\x1a"), ModeRead), StatusOk);
    std::uint8_t bytes[8];
    std::uint16_t count = 0;
    // ReadBytes knows no line ends and no Ctrl-Z. The third read asks for 3 bytes and finds one,
    // so it returns -1 together with that byte: a caller must use the count also when the status
    // is the end.
    const Read expected[] = {{0, "ab\r"}, {0, "\ncd"}, {-1, "\x1a"}, {-1, ""}};
    for (const Read& read : expected) {
      EXPECT_EQ(ReadBytes(block.Get(), bytes, count, 3), read.status) << data_area;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), count), read.bytes) << data_area;
    }
    // Zero bytes asked for is a success even at the end of the file.
    EXPECT_EQ(ReadBytes(block.Get(), bytes, count, 0), StatusOk);
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
}

TEST_F(SequentialRead, UngetByteGivesBackTheByteJustRead) {
  for (std::uint16_t data_area : kDataAreas) {
    TestBlock block(static_cast<std::uint16_t>(HeaderSize + data_area));
    ASSERT_EQ(block.Open(dir.Write("f", "xyz"), ModeRead), StatusOk);
    std::string seen;
    std::uint8_t byte = 0;
    while (GetByte(block.Get(), byte) == StatusOk) {
      // With a data area of 1 the byte is the only one the block holds, so giving it back must
      // work without a byte before it in the area.
      UngetByte(block.Get());
      std::uint8_t again = 0;
      ASSERT_EQ(GetByte(block.Get(), again), StatusOk);
      EXPECT_EQ(again, byte);
      seen.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(seen, "xyz") << data_area;
    // The loop ended on a failed GetByte, after which nothing was given back; asking again must
    // still give the end.
    EXPECT_EQ(GetByte(block.Get(), byte), StatusEnd);
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
}

// A maximum of 0 or less reads nothing also when the block holds whole lines
// already: every reader leaves them unread for the next read.
TEST_F(SequentialRead, AMaximumOfZeroOrLessLeavesTheLinesTheBlockHolds) {
  for (ReadCall reader : {ReadCall::Line, ReadCall::String, ReadCall::LineSlow}) {
    // INT16_MIN is the edge of the range, where subtracting 1 or negating in 16 bits would wrap to
    // a wrong value.
    for (std::int16_t maximum : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{INT16_MIN}}) {
      TestBlock block(HeaderSize + 64);
      ASSERT_EQ(block.Open(dir.Write("f", "ab\r\ncd\r\nef\r\n"), ModeRead), StatusOk);
      const std::string name = std::string(ReadCallName(reader)) + " " + std::to_string(maximum);
      // This first read fills the block with the whole file, so the next one is tested with lines
      // in memory and not on an empty block.
      ASSERT_EQ(ReadOne(block.Get(), reader, 80, 255).bytes, "ab") << name;
      const Read nothing = ReadOne(block.Get(), reader, maximum, 255);
      EXPECT_EQ(nothing.status, StatusOk) << name;
      EXPECT_EQ(nothing.bytes, "") << name;
      // The file has 12 bytes and "ab\r\n" took 4, so the 8 of the other two lines must still be
      // available.
      EXPECT_EQ(block->Avail, 8) << name;
      EXPECT_EQ(ReadOne(block.Get(), reader, 80, 255).bytes, "cd") << name;
      EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
    }
  }
}

// ReadLfString returns a read error as it meets it, with the characters
// stored before it: at the first byte, inside a line, and while it looks past
// a CR for an LF.
TEST_F(SequentialRead, ReadLfStringReturnsAReadErrorWithTheCharactersBeforeIt) {
  struct Case {
    const char* file;
    // Counted from 1, the first fill of the block.
    int failing_read;
    std::string stored;
  };
  // With 3-byte fills, "abcdef\n" has stored "abc" when read 2 fails. In the last case the first
  // fill is "ab\r": the CR is held back until the next byte is known, so the error leaves "ab"
  // without it.
  const Case cases[] = {{"ab\r\ncd\n", 1, ""}, {"abcdef\n", 2, "abc"}, {"ab\r\ncd\n", 2, "ab"}};
  for (const Case& c : cases) {
    faults::Reset();
    TestBlock block(HeaderSize + 3);
    ASSERT_EQ(block.Open(dir.Write("f", c.file), ModeRead), StatusOk);
    faults::FailNth(faults::Call::Read, c.failing_read, EIO);
    ShortString<80> line;
    EXPECT_EQ(ReadLfString(block.Get(), line, 80), EIO) << c.file << " " << c.failing_read;
    EXPECT_EQ(line.View(), c.stored) << c.file << " " << c.failing_read;
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
}

// A maximum of 1 reads a line a byte at a time, its line end after them as an
// empty line; ReadBytes takes one byte a call.
TEST_F(SequentialRead, AMaximumOfOneReadsAByteAtATime) {
  for (ReadCall reader : {ReadCall::Line, ReadCall::String, ReadCall::LineSlow}) {
    TestBlock block(HeaderSize + 64);
    ASSERT_EQ(block.Open(dir.Write("f", "ab\r\n"), ModeRead), StatusOk);
    std::vector<std::string> lines;
    for (int i = 0; i < 5; ++i) {  // a bounded loop: a reader that reads nothing never ends
      const Read got = ReadOne(block.Get(), reader, 1, 255);
      // A correct reader leaves here on the fourth read, at the end of the file. One that kept
      // returning empty lines would run all five rounds and fail the comparison below.
      if (got.status != StatusOk) break;
      lines.push_back(got.bytes);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", ""})) << ReadCallName(reader);
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
  TestBlock block(HeaderSize + 64);
  ASSERT_EQ(block.Open(dir.Write("f", "xy"), ModeRead), StatusOk);
  std::uint8_t byte[2] = {0, 0};
  std::uint16_t count = 0;
  EXPECT_EQ(ReadBytes(block.Get(), byte, count, 1), StatusOk);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(byte[0], 'x');
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

}  // namespace
