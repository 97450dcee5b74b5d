// LF text lines over the block operations, read and written as the block
// format's own lines are, with LF in place of the CR that ends them there.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "blockfile/blockfile.h"
#include "blockfile/short_string.h"

namespace wordweld {

inline constexpr std::uint8_t LfCarriageReturn = 0x0D;
inline constexpr std::uint8_t LfLineFeed = 0x0A;

// ReadLfString is ReadString under the line rule of Unix files: a line ends at
// an LF, and a CR right before that LF is dropped with it; any other CR is a
// character of the line, and no byte at the end of the file is dropped. As
// ReadString, it stores a line longer than maximum in pieces of maximum bytes
// and a last shorter one, a line of exactly maximum bytes as them and then an
// empty line, its end; the string's length is set whatever the status, which
// is StatusOk for a line, StatusEnd when no line is left, or the service's
// error number. The CR that the maximum-th byte could be is looked past: a CR
// LF is never split between two reads.
[[nodiscard]] inline blockfile::Status ReadLfString(blockfile::FileBlock* block,
                                                    blockfile::ShortStringRef string,
                                                    std::uint8_t maximum) {
  assert(maximum <= string.Capacity() && "the maximum fits in the string");
  std::uint8_t* const chars = string.Chars();
  std::uint8_t count = 0;
  blockfile::Status status = blockfile::StatusOk;
  while (count < maximum) {
    std::uint8_t byte = 0;
    status = blockfile::GetByte(block, byte);
    if (status != blockfile::StatusOk || byte == LfLineFeed) break;
    if (byte == LfCarriageReturn) {
      std::uint8_t next = 0;
      status = blockfile::GetByte(block, next);
      if (status == blockfile::StatusOk && next == LfLineFeed) break;
      if (status == blockfile::StatusOk) blockfile::UngetByte(block);
      if (status != blockfile::StatusOk && status != blockfile::StatusEnd) break;
      status = blockfile::StatusOk;
    }
    chars[count++] = byte;
  }
  string.SetLength(count);
  if (status == blockfile::StatusEnd && count > 0) return blockfile::StatusOk;
  return status;
}

// WriteLfRecord appends length bytes from source and an LF, as WriteRecord
// appends a record and its CR LF: when the record is not smaller than the free
// space the pending output is flushed first, and if that flush fails its
// status is returned and nothing is added. The record must fit in the data
// area.
[[nodiscard]] inline blockfile::Status WriteLfRecord(blockfile::FileBlock* block,
                                                     const std::uint8_t* source,
                                                     std::uint16_t length) {
  const std::size_t size = std::size_t{length} + 1;
  if (!blockfile::RecordFits(size, blockfile::FreeBytes(block).size())) {
    blockfile::Status status = blockfile::FlushBlock(block);
    if (status != blockfile::StatusOk) return status;
  }
  const std::span<std::uint8_t> free = blockfile::FreeBytes(block);
  assert(size <= free.size() && "the record fits in the data area");
  std::memcpy(free.data(), source, length);
  free[length] = LfLineFeed;
  blockfile::CommitBytes(block, size);
  return blockfile::StatusOk;
}

}  // namespace wordweld
