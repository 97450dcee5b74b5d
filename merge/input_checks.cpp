// CheckFirstPiece, the start of an input as its first fill brought it, and
// LookSwapped, the two inputs as a whole.
#include "merge/input_checks.h"

#include <cstring>

namespace wordweld {
namespace {

constexpr std::uint8_t ByteOrderMark[] = {0xEF, 0xBB, 0xBF};

}  // namespace

void CheckFirstPiece(std::span<const std::uint8_t> piece, InputFindings& findings) {
  findings.byte_order_mark = piece.size() >= sizeof ByteOrderMark &&
                             std::memcmp(piece.data(), ByteOrderMark, sizeof ByteOrderMark) == 0;
}

bool LookSwapped(const InputFindings& dictionary, const InputFindings& new_words) {
  const bool many_long = new_words.long_words > 0 && new_words.long_words * 8 >= new_words.lines;
  const bool reads_like_dictionary = (new_words.capitals && new_words.order_line != 0) || many_long;
  return reads_like_dictionary && dictionary.lines > 0 && dictionary.lines < new_words.lines;
}

}  // namespace wordweld
