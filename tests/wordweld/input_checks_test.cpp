// The look at the start of an input: which of its lines begin with a capital
// or are longer than a new word, found 16 bytes at a time, against a reading
// of the same bytes one line at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>

#include "merge/input_checks.h"

namespace {

struct Starts {
  bool capital = false;
  bool long_line = false;
};

// LineByLine reads the fill as the checks describe it: lines ended by
// line_end, a CR taking an LF after it along and an LF a CR before it, the
// last line running to the fill's end.
Starts LineByLine(const std::string& fill, char line_end, std::size_t longest) {
  Starts starts;
  std::size_t start = 0;
  while (start < fill.size()) {
    std::size_t end = fill.find(line_end, start);
    if (end == std::string::npos) end = fill.size();
    std::size_t length = end - start;
    if (line_end == '\n' && length > 0 && fill[end - 1] == '\r') --length;
    if (length > 0 && fill[start] >= 'A' && fill[start] <= 'Z') starts.capital = true;
    if (length > longest) starts.long_line = true;
    start = end + 1;
    if (line_end == '\r' && start < fill.size() && fill[start] == '\n') ++start;
  }
  return starts;
}

Starts Checked(const std::string& fill, char line_end, std::size_t longest) {
  wordweld::InputFindings findings;
  const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(fill.data()),
                                            fill.size()};
  wordweld::CheckFirstFill(bytes, static_cast<std::uint8_t>(line_end), longest, findings);
  return {findings.capital_start, findings.long_start};
}

// Pieces of every length to 70 from bytes that make capitals, bytes beside
// them, both line ends and lines near the longest allowed, under both rules:
// the 16-byte steps, the bytes after the last of them, and a line that runs
// past the piece or ends at its last byte.
TEST(FirstFill, FindsWhatAReadingLineByLineFinds) {
  std::mt19937 random(20261221);
  const std::string bytes = "aAZ@[\r\n\r\nbb";
  for (std::size_t length = 0; length <= 70; ++length) {
    for (int round = 0; round < 200; ++round) {
      std::string piece(length, 'a');
      for (char& c : piece) c = bytes[random() % bytes.size()];
      for (char line_end : {'\r', '\n'}) {
        const Starts expected = LineByLine(piece, line_end, 3);
        const Starts checked = Checked(piece, line_end, 3);
        ASSERT_EQ(checked.capital, expected.capital) << testing::PrintToString(piece);
        ASSERT_EQ(checked.long_line, expected.long_line) << testing::PrintToString(piece);
      }
    }
  }
}

TEST(FirstFill, SeesTheLastLineWhereNoLineEndFollowsIt) {
  const std::string lines = "abc\r\ndef\r\n";
  EXPECT_FALSE(Checked(lines + std::string(15, 'a') + "Q", '\r', 3).capital);
  EXPECT_TRUE(Checked(lines + std::string(16, 'a') + "\r\nQ", '\r', 30).capital);
  EXPECT_TRUE(Checked(lines + "abcd", '\r', 3).long_line);
  EXPECT_FALSE(Checked(lines + "abc\r", '\n', 3).long_line) << "its CR is the line end's";
}

// Fills that end in a CR, in memory that ends with them: the look at whether
// an LF follows it reads no byte past the fill, which the sanitizers' builds
// catch.
TEST(FirstFill, ReadsNoBytePastAFillThatEndsInACarriageReturn) {
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string fill(length, 'A');
    for (std::size_t i = 2; i < length; i += 3) fill[i] = '\r';
    fill.back() = '\r';
    const auto exact = std::make_unique<std::uint8_t[]>(length);
    std::memcpy(exact.get(), fill.data(), length);
    wordweld::InputFindings findings;
    wordweld::CheckFirstFill({exact.get(), length}, '\r', 1, findings);
    const Starts expected = LineByLine(fill, '\r', 1);
    EXPECT_EQ(findings.capital_start, expected.capital) << length;
    EXPECT_EQ(findings.long_start, expected.long_line) << length;
  }
}

}  // namespace
