// CheckFirstPiece: the start of an input, as its first fill brought it.
#include "merge/input_checks.h"

#include <cstring>

namespace wordweld {
namespace {

constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::uint8_t LineFeed = 0x0A;
constexpr std::uint8_t ByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// LineOfLoneLineFeed is the line, counted from 1, of the first LF in data that
// does not end a CR LF line end, or 0.
std::uint64_t LineOfLoneLineFeed(const std::uint8_t* data, std::size_t size) {
  std::uint64_t line = 1;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == CarriageReturn) {
      ++line;
      if (i + 1 < size && data[i + 1] == LineFeed) ++i;
    } else if (data[i] == LineFeed) {
      return line;
    }
  }
  return 0;
}

}  // namespace

void CheckFirstPiece(const blockfile::FileBlock* block, InputFindings& findings) {
  if (block->BlockStart != 0) return;
  const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(block) + blockfile::HeaderSize;
  const std::size_t size = block->Filled;
  findings.byte_order_mark =
      size >= sizeof ByteOrderMark && std::memcmp(data, ByteOrderMark, sizeof ByteOrderMark) == 0;
  findings.line_feed_line = LineOfLoneLineFeed(data, size);
}

}  // namespace wordweld
