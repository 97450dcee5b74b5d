// CheckFirstPiece, the start of an input as its first fill brought it, and
// LookSwapped, the two inputs as a whole.
#include "input_checks.h"

#include <cstring>

#include "byte_mask.h"

namespace wordweld {
namespace {

constexpr std::uint8_t ByteOrderMark[] = {0xEF, 0xBB, 0xBF};
constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::uint8_t LineFeed = 0x0A;

}  // namespace

// The line ends are found 16 bytes at a time, and each line is looked at from
// where the one before ended: the piece holds a thousand lines or so, and a
// search that starts again for each costs several times as much.
void CheckFirstPiece(std::span<const std::uint8_t> piece, std::uint8_t line_end,
                     std::size_t longest_word, InputFindings& findings) {
  findings.byte_order_mark = piece.size() >= sizeof ByteOrderMark &&
                             std::memcmp(piece.data(), ByteOrderMark, sizeof ByteOrderMark) == 0;
  std::size_t start = 0;
  // A line from start to the line end at end, or to the piece's end.
  const auto line = [&](std::size_t end) {
    std::size_t length = end - start;
    std::size_t next = end + 1;
    if (line_end == LineFeed && length > 0 && piece[end - 1] == CarriageReturn) --length;
    if (line_end == CarriageReturn && next < piece.size() && piece[next] == LineFeed) ++next;
    if (length > 0 && piece[start] >= 'A' && piece[start] <= 'Z') findings.capital_start = true;
    if (length > longest_word) findings.long_start = true;
    start = next;
  };
  // Every line end lies at or after start: an LF taken along after a CR is
  // never a line end under that rule.
  std::size_t at = 0;
  for (; at + 16 <= piece.size(); at += 16) {
    for (std::uint32_t ends = EqualMask16(Load16(piece.data() + at), line_end); ends != 0;
         ends &= ends - 1)
      line(at + LowestBit(ends));
  }
  for (; at < piece.size(); ++at) {
    if (piece[at] == line_end) line(at);
  }
  if (start < piece.size()) line(piece.size());
}

bool LookSwapped(const InputFindings& dictionary, const InputFindings& new_words) {
  const bool dictionary_like_words = dictionary.lines > 0 && !dictionary.capital_start;
  const bool capitals_out_of_order = new_words.capitals && new_words.order_line != 0;
  const bool many_long = new_words.long_words > 0 && new_words.long_words * 8 >= new_words.lines;
  const bool shorter = dictionary.lines < new_words.lines && !dictionary.long_start;
  return dictionary_like_words && (capitals_out_of_order || (many_long && shorter));
}

}  // namespace wordweld
