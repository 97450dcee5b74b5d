// Helpers on a block's data area shared by the operations; not part of the
// library's interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blockfile/file_block.h"

namespace blockfile::detail {

inline std::uint16_t DataAreaSize(const FileBlock* block) {
  return static_cast<std::uint16_t>(block->BlockSize - HeaderSize);
}

// Refill loads the next piece of the file into a reading block whose data is used
// up. Returns StatusOk only when at least one byte is then available.
Status Refill(FileBlock* block);

}  // namespace blockfile::detail

namespace blockfile::detail {

// EmptyAt leaves a reading block with no data, at file offset position, which
// must be where the file pointer stands.
inline void EmptyAt(FileBlock* block, std::uint32_t position) {
  block->Pos = HeaderSize;
  block->Filled = 0;
  block->Avail = 0;
  block->EndSeen = 0;
  block->BlockStart = position;
}

// FilePointer is where a reading block's file pointer stands.
inline std::uint32_t FilePointer(const FileBlock* block) {
  return block->BlockStart + block->Filled;
}

inline constexpr std::uint8_t MethodFromStart = 0;
inline constexpr std::uint8_t MethodFromCurrent = 1;
inline constexpr std::uint8_t MethodFromEnd = 2;
inline constexpr std::uint8_t CarriageReturn = 0x0D;
inline constexpr std::uint8_t LineFeed = 0x0A;
inline constexpr std::uint8_t CtrlZ = 0x1A;

// LastLineLength is how much of a last line of count bytes, one that runs
// into the end of the file, is the line under the format's rule: a Ctrl-Z
// that ends it is dropped.
inline std::size_t LastLineLength(const std::uint8_t* bytes, std::size_t count) {
  return count > 0 && bytes[count - 1] == CtrlZ ? count - 1 : count;
}

}  // namespace blockfile::detail
