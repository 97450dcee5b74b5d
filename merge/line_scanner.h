// WholeLineScanner: the lines that lie whole in a dictionary block's unread
// bytes, found 64 bytes at a time, for the merge's fast path to take as they lie.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "merge/byte_mask.h"
#include "merge/word_merge.h"

namespace wordweld {

inline constexpr std::uint8_t ScanCarriageReturn = 0x0D;
inline constexpr std::uint8_t ScanLineFeed = 0x0A;

// CrLfStops finds, 64 bytes at a time, where the fast path stops to look at
// the dictionary: at every CR, which may end a line, and at every LF that no
// CR comes before, which ends no line under the line rules but is read as a
// character: the general path reads the line that holds it, and warns. No LF
// at the start of the first window follows a CR, since a read takes the LF of
// its CR LF along.
class CrLfStops {
 public:
  std::uint64_t Next(const std::uint8_t* window) {
    std::uint64_t returns, feeds;
    ByteMasks64(window, ScanCarriageReturn, ScanLineFeed, returns, feeds);
    const std::uint64_t lone_feeds = feeds & ~((returns << 1) | return_before_);
    return_before_ = returns >> 63;
    return returns | lone_feeds;
  }

 private:
  std::uint64_t return_before_ = 0;  // 1 when the byte before the window is a CR
};

// LfStops finds, 64 bytes at a time, where the fast path stops to look at an
// LF file: at every LF, which ends a line, and at every CR, which the general
// path reads, since one before an LF is dropped and any other is warned of.
class LfStops {
 public:
  static std::uint64_t Next(const std::uint8_t* window) {
    std::uint64_t returns, feeds;
    ByteMasks64(window, ScanCarriageReturn, ScanLineFeed, returns, feeds);
    return returns | feeds;
  }
};

// FastLines is what the fast path needs of a rule of line ends: where it stops,
// whether a stop at is the end of a line that it takes whole, and the bytes of
// that end.
template <LineEnds Ends>
struct FastLines;

template <>
struct FastLines<LineEnds::CrLf> {
  using Stops = CrLfStops;
  static constexpr std::uint32_t EndBytes = 2;
  static bool EndsLine(const std::uint8_t* at) {
    std::uint16_t two;
    std::memcpy(&two, at, 2);
    return two ==
           (ScanLineFeed << 8 | ScanCarriageReturn);  // little-endian, as CompareWords asserts
  }
};

template <>
struct FastLines<LineEnds::Lf> {
  using Stops = LfStops;
  static constexpr std::uint32_t EndBytes = 1;
  static bool EndsLine(const std::uint8_t* at) { return *at == ScanLineFeed; }
};

// ScannedLine is a line of the scanned bytes: where its bytes lie, and its
// length without its line end.
struct ScannedLine {
  const std::uint8_t* chars;
  std::uint32_t length;
};

// WholeLineScanner yields, from the start of the bytes it is given, the lines
// that the fast path takes: 1 to 79 bytes, ended as Ends ends lines, with none
// of either line end's bytes inside. It stops for good at the first line that
// is not one of them, or whose end lies too near the end of the bytes: each
// window read is followed by a byte of the bytes given (the LF of a CR at the
// window's end), and by the eight bytes that a sort key reads from any place
// before a line's end.
template <LineEnds Ends>
class WholeLineScanner {
 public:
  using Lines = FastLines<Ends>;
  static constexpr std::size_t Margin = 64 + 1 + 8;

  explicit WholeLineScanner(std::span<const std::uint8_t> bytes)
      : input_(bytes.data()), window_(input_), window_limit_(input_), pos_(input_) {
    if (bytes.size() < Margin) return;
    window_limit_ = input_ + (bytes.size() - Margin);
    ends_ = stops_.Next(input_);
  }

  // Next gives the next line, or false where the lines taken whole end: the
  // next line, from Pos() on, is for the general path.
  bool Next(ScannedLine& line) {
    while (ends_ == 0) {
      // The first window past the limit, or one that a line of 80 bytes or
      // more would begin before, is not read.
      const std::uint8_t* const next = window_ + 64;
      if (next > window_limit_ || next - pos_ >= MaxLine) return false;
      window_ = next;
      ends_ = stops_.Next(window_);
    }
    const std::uint8_t* end = window_ + static_cast<unsigned>(std::countr_zero(ends_));
    const auto length = static_cast<std::uint32_t>(end - pos_);
    if (length - 1 >= MaxLine - 1u || !Lines::EndsLine(end)) return false;
    ends_ &= ends_ - 1;
    line = {pos_, length};
    pos_ = end + Lines::EndBytes;
    ++count_;
    return true;
  }

  const std::uint8_t* Input() const { return input_; }
  // Pos is where the line after the last one given starts.
  const std::uint8_t* Pos() const { return pos_; }
  // Count is the number of lines given.
  std::uint64_t Count() const { return count_; }

 private:
  const std::uint8_t* input_;
  const std::uint8_t* window_;
  const std::uint8_t* window_limit_;  // the last window that may be read
  const std::uint8_t* pos_;
  std::uint64_t ends_ = 0;  // the stops of the window not yet looked at
  std::uint64_t count_ = 0;
  typename Lines::Stops stops_;
};

}  // namespace wordweld
