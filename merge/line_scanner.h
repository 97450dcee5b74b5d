// WholeLineScanner: the lines that lie whole in a dictionary block's unread
// bytes, each found from one look at its first 16 or 32 bytes, for the
// merge's fast path to take as they lie: a batch at a time, or one at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "byte_mask.h"
#include "line_words.h"

namespace wordweld {

// FastLines is what the fast path needs of a rule of line ends: the bytes of
// a line end that it takes, and whether such an end stands at a place. The
// fast path stops at every byte below 0x10 (FirstControl16): at each CR and
// LF, and at the other control bytes up to 0x0F, such as TAB and NUL, whose
// lines go the general way. A signal that is no line end taken whole leaves
// the line to the general path: a CR with no LF after it, an LF that no CR
// comes before (which ends no line under the line rules but is read as a
// character, and warned of), and under Lf every CR, since one before an LF
// is dropped and any other is warned of.
template <LineEnds Ends>
struct FastLines;

template <>
struct FastLines<LineEnds::CrLf> {
  static constexpr std::uint32_t EndBytes = 2;
  static bool EndsLine(const std::uint8_t* at) {
    std::uint16_t two;
    std::memcpy(&two, at, 2);
    return two == (LineFeed << 8 | CarriageReturn);  // little-endian, as CompareWords asserts
  }
};

template <>
struct FastLines<LineEnds::Lf> {
  static constexpr std::uint32_t EndBytes = 1;
  static bool EndsLine(const std::uint8_t* at) { return *at == LineFeed; }
};

// LengthBefore is the length of the line that starts at chars and whose line
// end, as Ends ends lines, lies right before next: a line the fast path took,
// of at most 32 bytes.
template <LineEnds Ends>
std::uint8_t LengthBefore(const std::uint8_t* chars, const std::uint8_t* next) {
  return static_cast<std::uint8_t>(next - FastLines<Ends>::EndBytes - chars);
}

// ScannedLine is a line of the scanned bytes: where its bytes lie, and its
// length without its line end.
struct ScannedLine {
  const std::uint8_t* chars;
  std::uint32_t length;
};

// Batch is a run of lines that the fast path takes, each in order after the
// one before: count of them, the last starting at last, and the line after
// them starting at next.
struct Batch {
  const std::uint8_t* last;
  const std::uint8_t* next;
  unsigned count;
};

// WholeLineScanner yields, from the start of the bytes it is given, the lines
// that the fast path takes: 1 to 32 bytes, ended as Ends ends lines, with no
// byte below 0x10 inside. It stops for good at the first line that is
// not one of them, or that starts too near the end of the bytes: Margin
// bytes from a line's start are read, its first 32 and a line end after them.
// Longer lines, which a word list rarely holds, go the general way.
template <LineEnds Ends>
class WholeLineScanner {
 public:
  using Lines = FastLines<Ends>;
  static constexpr std::uint32_t MaxFastLine = 32;
  static constexpr std::size_t Margin = MaxFastLine + 2;
  // The bytes from which a batch's lines start: at most 32 lines of 1 byte
  // and CR LF, or 48 lines of 1 byte and an LF, fewer than a showing's 92.
  // A batch costs about 38 instructions beside its lines, and one that a new
  // word cuts costs its lines before the word again and those after it, found
  // again by the next batch: the fewer lines for each new word, the smaller
  // the best batch. Counted, 128 bytes took the fewest instructions on word
  // lists with a new word for every 100 lines, and 88 to 96 with one for every
  // 28; 96 costs those lists 0.2 to 0.9 more a line, and saves 0.7 on these.
  static constexpr std::size_t BatchBytes = 96;
  static_assert(BatchBytes / 2 < TicksPerProgress, "a batch reaches one showing at most");

  explicit WholeLineScanner(std::span<const std::uint8_t> bytes)
      : input_(bytes.data()), start_limit_(input_), pos_(input_) {
    if (bytes.size() >= Margin) start_limit_ = input_ + (bytes.size() - Margin + 1);
  }

  // TakeBatch gives the lines from Pos() on that start within BatchBytes of it,
  // up to the first that is not one the fast path takes or that sorts below
  // the line before; previous is where the line before Pos() starts, its line
  // end right before Pos(). None is passed: Pass passes them.
  Batch TakeBatch(const std::uint8_t* previous) const {
    const std::uint8_t* chars = pos_;
    const std::uint8_t* const stop = start_limit_ - pos_ > static_cast<std::ptrdiff_t>(BatchBytes)
                                         ? pos_ + BatchBytes
                                         : start_limit_;
    unsigned count = 0;
    Bytes16 before = Load16(previous);
    Bytes16 bytes;
    // Two lines a round, the line before of each being the other's line, so
    // that nothing is copied from one line to the next: previous and chars
    // take turns as the line before and the line taken.
    for (;;) {
      if (chars >= stop || !Follows(previous, before, chars, bytes, previous))
        return {previous, chars, count};
      ++count;
      if (previous >= stop || !Follows(chars, bytes, previous, before, chars))
        return {chars, previous, count};
      ++count;
    }
  }

  // TakeLeading gives the lines of a batch before the first for which below,
  // given its bytes and length, is false.
  template <typename Below>
  Batch TakeLeading(const Batch& batch, Below below) const {
    Batch leading{pos_, pos_, 0};
    while (leading.count != batch.count) {
      const std::size_t length = EndAt(leading.next);
      if (!below(leading.next, length)) break;
      leading.last = leading.next;
      leading.next += length + Lines::EndBytes;
      ++leading.count;
    }
    return leading;
  }

  // Pass passes the lines of a batch.
  void Pass(const Batch& batch) {
    pos_ = batch.next;
    count_ += batch.count;
  }

  // Next gives the next line, or false where the lines taken whole end: the
  // next line, from Pos() on, is for the general path.
  bool Next(ScannedLine& line) {
    if (pos_ >= start_limit_) return false;
    const std::uint32_t length = Length(pos_);
    if (length == 0) return false;
    line = {pos_, length};
    pos_ += length + Lines::EndBytes;
    ++count_;
    return true;
  }

  // SurelyInOrder tells, from one comparison of their first 16 bytes, that the
  // line at chars sorts at or after the line before it, at previous; false
  // leaves it to a full comparison. Both are lines the scanner takes, so each
  // holds only bytes of 0x10 and above and is followed by its line end, whose
  // bytes lie below them: where the lines first differ within their first 16
  // bytes, a shorter line's end stands against a byte of the longer line and
  // sorts below it, as the shorter line does; where they agree to the end of
  // both, they are equal, and any answer holds; where all 16 agree, byte 16 is
  // the first difference where it differs, and false is told where it agrees.
  static bool SurelyInOrder(const std::uint8_t* previous, const std::uint8_t* chars) {
    const std::size_t at = FirstDifference16(previous, chars);
    return chars[at] > previous[at];
  }

  const std::uint8_t* Input() const { return input_; }
  // Pos is where the line after the last one given starts.
  const std::uint8_t* Pos() const { return pos_; }
  // Count is the number of lines given.
  std::uint64_t Count() const { return count_; }

 private:
  // Follows tells whether the line at chars, whose first 16 bytes it loads
  // into bytes, is one the fast path takes and sorts at or after the line
  // before it, at previous, whose first 16 bytes are before; if so, it sets
  // next to where the line after starts. An empty line sorts below the line
  // before, and so is not taken either.
  static bool Follows(const std::uint8_t* previous, Bytes16 before, const std::uint8_t* chars,
                      Bytes16& bytes, const std::uint8_t*& next) {
    bytes = Load16(chars);
    // 16 where none of the first 16 bytes stops: the line end is then byte 16,
    // or lies among the next 16.
    std::size_t length = LowestBit(ControlMask16(bytes) | 0x10000u);
    if (!Lines::EndsLine(chars + length)) [[unlikely]] {
      if (length != 16) return false;
      length = 16 + FirstControl16(chars + 16);
      if (!Lines::EndsLine(chars + length)) return false;
    }
    const std::size_t at = FirstDifference(before, bytes);
    if (chars[at] <= previous[at] && !InOrder(previous, chars, length, at)) return false;
    next = chars + length + Lines::EndBytes;
    return true;
  }

  // EndAt is where, from chars, the first byte below 0x10 stands among the
  // next 32, or 32 where none does.
  static std::size_t EndAt(const std::uint8_t* chars) {
    const std::size_t at = FirstControl16(chars);
    if (at != 16) [[likely]]
      return at;
    return 16 + FirstControl16(chars + 16);
  }

  // Length is the length of the line at chars, which lies whole in the bytes,
  // where it is one the fast path takes; 0 where it is not.
  static std::uint32_t Length(const std::uint8_t* chars) {
    const std::size_t length = EndAt(chars);
    return Lines::EndsLine(chars + length) ? static_cast<std::uint32_t>(length) : 0;
  }

  // InOrder tells whether the line at chars sorts at or after the line before
  // it, at previous, whose first at bytes, 16 at most, are known to be the
  // line's. The comparison starts at the last multiple of 8 up to at, so that
  // its loads of eight bytes lie where they lie from the start: a line of 32
  // bytes is read to its 32nd. Where at passes the end of either line, the
  // lines are equal (a line end agreed with a byte of the other, which then
  // ends there too), and the comparison, which starts past the shorter line's
  // end, tells it by their lengths.
  static bool InOrder(const std::uint8_t* previous, const std::uint8_t* chars, std::size_t length,
                      std::size_t at) {
    return CompareWords(chars, length, previous, LengthBefore<Ends>(previous, chars), at & ~7u) >=
           0;
  }

  const std::uint8_t* input_;
  const std::uint8_t* start_limit_;  // lines start before it
  const std::uint8_t* pos_;
  std::uint64_t count_ = 0;
};

}  // namespace wordweld
