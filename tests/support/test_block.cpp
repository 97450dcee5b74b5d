// TestBlock: heap blocks for the library's tests.
#include "tests/support/test_block.h"

#include <cstring>

namespace testing_support {

FileName NameOf(std::string_view path) {
  FileName name;
  name.AssignName(path);
  return name;
}

// The storage holds at least HeaderSize bytes, so the header fits even for a smaller block_size,
// while size_ keeps the requested value for OpenBlock.
TestBlock::TestBlock(std::uint16_t block_size)
    : size_(block_size),
      storage_(
          new std::byte[block_size < blockfile::HeaderSize ? blockfile::HeaderSize : block_size]),
      block_(reinterpret_cast<blockfile::FileBlock*>(storage_.get())) {
  // A non-zero fill keeps tests from relying on zeroed memory.
  std::memset(storage_.get(), 0xEE,
              block_size < blockfile::HeaderSize ? blockfile::HeaderSize : block_size);
}

blockfile::Status TestBlock::Open(const std::string& path, std::uint8_t open_mode) {
  return blockfile::OpenBlock(NameOf(path), open_mode, block_, size_);
}

// Starts at the block's current position and stops at the first status other than StatusOk,
// whichever it is.
std::string TestBlock::ReadAll() {
  std::string bytes;
  std::uint8_t byte = 0;
  while (blockfile::GetByte(block_, byte) == blockfile::StatusOk)
    bytes.push_back(static_cast<char>(byte));
  return bytes;
}

}  // namespace testing_support
