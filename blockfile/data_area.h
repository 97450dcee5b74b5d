// Helpers on a block's data area shared by the operations; not part of the
// library's interface.
#pragma once

#include <cstdint>

#include "blockfile/file_block.h"

namespace blockfile::detail {

inline std::uint16_t DataAreaSize(const FileBlock* block) {
  return static_cast<std::uint16_t>(block->BlockSize - HeaderSize);
}

// NextBytes points at the next byte to read or the next free byte to write.
inline std::uint8_t* NextBytes(FileBlock* block) { return BlockBytes(block) + block->Pos; }

// Advance moves the position forward by n bytes, all of them within Avail.
inline void Advance(FileBlock* block, std::uint16_t n) {
  block->Pos = static_cast<std::uint16_t>(block->Pos + n);
  block->Avail = static_cast<std::uint16_t>(block->Avail - n);
}

// Refill loads the next piece of the file into a reading block whose data is used
// up. Returns StatusOk only when at least one byte is then available.
Status Refill(FileBlock* block);

}  // namespace blockfile::detail
