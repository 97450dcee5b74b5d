// TestBlock: a FileBlock of a chosen size on the heap, with helpers to open it on
// a path and to read its data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "blockfile/blockfile.h"

namespace testing_support {

using FileName = blockfile::ShortString<255>;

// NameOf builds a NUL-terminated file name string from path.
FileName NameOf(std::string_view path);

class TestBlock {
 public:
  explicit TestBlock(std::uint16_t block_size);
  blockfile::FileBlock* operator->() { return block_; }
  blockfile::FileBlock* Get() { return block_; }
  std::uint16_t Size() const { return size_; }

  blockfile::Status Open(const std::string& path, std::uint8_t open_mode);
  // ReadAll reads the rest of the file byte by byte with GetByte.
  std::string ReadAll();

 private:
  std::uint16_t size_;
  std::unique_ptr<std::byte[]> storage_;
  blockfile::FileBlock* block_;
};

}  // namespace testing_support
