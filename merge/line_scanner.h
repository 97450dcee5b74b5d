// WholeLineScanner: the lines that lie whole in a dictionary block's unread
// bytes, found 64 bytes at a time, for the merge's fast path to take as they lie.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "byte_mask.h"
#include "word_merge.h"

namespace wordweld {

inline constexpr std::uint8_t ScanCarriageReturn = 0x0D;
inline constexpr std::uint8_t ScanLineFeed = 0x0A;

// FastLines is what the fast path needs of a rule of line ends: whether a
// stop at is the end of a line that it takes whole, the bytes of that end,
// and how many stops the end is. The fast path stops at every byte from 0x08
// to 0x0F (NearLineEndMask64): at each CR and LF, and at the few other bytes
// that share all but the low three bits with them, such as TAB, whose lines go
// the general way. A stop that is no line end taken whole leaves the line to
// the general path: a CR with no LF after it, an LF that no CR comes before
// (which ends no line under the line rules but is read as a character, and
// warned of), and under Lf every CR, since one before an LF is dropped and any
// other is warned of.
template <LineEnds Ends>
struct FastLines;

template <>
struct FastLines<LineEnds::CrLf> {
  static constexpr std::uint32_t EndBytes = 2;
  static bool EndsLine(const std::uint8_t* at) {
    std::uint16_t two;
    std::memcpy(&two, at, 2);
    return two ==
           (ScanLineFeed << 8 | ScanCarriageReturn);  // little-endian, as CompareWords asserts
  }
  // PassEnd clears the stops of a CR LF that ends stops' lowest: the CR, and
  // the LF next to it, unless that LF lies past the window and so past its bits.
  static void PassEnd(std::uint64_t& stops) {
    stops &= stops - 1;
    stops &= stops - 1;
  }
};

template <>
struct FastLines<LineEnds::Lf> {
  static constexpr std::uint32_t EndBytes = 1;
  static bool EndsLine(const std::uint8_t* at) { return *at == ScanLineFeed; }
  static void PassEnd(std::uint64_t& stops) { stops &= stops - 1; }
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
    ends_ = NearLineEndMask64(input_);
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
      // The LF of a CR LF that ends the window before is no stop: the line
      // after it starts past it.
      ends_ = NearLineEndMask64(window_) & ~std::uint64_t{pos_ > window_};
    }
    const std::uint8_t* end = window_ + static_cast<unsigned>(std::countr_zero(ends_));
    const auto length = static_cast<std::uint32_t>(end - pos_);
    if (length - 1 >= MaxLine - 1u || !Lines::EndsLine(end)) return false;
    Lines::PassEnd(ends_);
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
  std::uint64_t ends_ = 0;  // the stops of the window not yet passed
  std::uint64_t count_ = 0;
};

}  // namespace wordweld
