// CheckFirstPiece, the start of an input as its first fill brought it, and
// LookSwapped, the two inputs as a whole.
#include "merge/input_checks.h"

#include <cstring>

namespace wordweld {
namespace {

constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::uint8_t LineFeed = 0x0A;
constexpr std::uint8_t ByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// LineOf is the line, counted from 1, that the byte at lies on: one more than
// the line ends (a CR, with the LF after it if there is one) before it.
std::uint64_t LineOf(const std::uint8_t* data, const std::uint8_t* at) {
  std::uint64_t line = 1;
  for (const std::uint8_t* byte = data; byte < at; ++byte) {
    if (*byte != CarriageReturn) continue;
    ++line;
    if (byte + 1 < at && byte[1] == LineFeed) ++byte;
  }
  return line;
}

// LineOfLoneLineFeed is the line, counted from 1, of the first LF in data that
// does not end a CR LF line end, or 0. The LFs are found with a memory scan;
// the line ends before a lone one are counted only when there is one.
std::uint64_t LineOfLoneLineFeed(const std::uint8_t* data, std::size_t size) {
  for (const std::uint8_t* at = data; at < data + size; ++at) {
    at = static_cast<const std::uint8_t*>(std::memchr(at, LineFeed, data + size - at));
    if (at == nullptr) return 0;
    if (at == data || at[-1] != CarriageReturn) return LineOf(data, at);
  }
  return 0;
}

}  // namespace

void CheckFirstPiece(std::span<const std::uint8_t> piece, InputFindings& findings) {
  findings.byte_order_mark = piece.size() >= sizeof ByteOrderMark &&
                             std::memcmp(piece.data(), ByteOrderMark, sizeof ByteOrderMark) == 0;
  findings.line_feed_line = LineOfLoneLineFeed(piece.data(), piece.size());
}

bool LookSwapped(const InputFindings& dictionary, const InputFindings& new_words) {
  const bool many_long = new_words.long_words > 0 && new_words.long_words * 8 >= new_words.lines;
  const bool reads_like_dictionary = (new_words.capitals && new_words.order_line != 0) || many_long;
  return reads_like_dictionary && dictionary.lines > 0 && dictionary.lines < new_words.lines;
}

}  // namespace wordweld
