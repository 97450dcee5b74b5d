// Shared by the fuzz targets: scratch files that the library opens by name, and
// blocks of a chosen size on the heap.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "blockfile/blockfile.h"

namespace fuzz_support {

inline std::string ScratchPathOf(int index) {
  return (std::filesystem::temp_directory_path() /
          ("blockfile-fuzz-" + std::to_string(::getpid()) + "-" + std::to_string(index)))
      .string();
}

// ScratchPath names a file of this process's own, for index 0, 1 or 2; the files
// are removed when the process ends.
inline std::string ScratchPath(int index) {
  static const bool cleanup_registered = std::atexit([] {
                                           for (int i = 0; i < 3; ++i)
                                             ::unlink(ScratchPathOf(i).c_str());
                                         }) == 0;
  (void)cleanup_registered;
  return ScratchPathOf(index);
}

inline void WriteScratch(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline blockfile::ShortString<255> NameOf(const std::string& path) {
  blockfile::ShortString<255> name;
  name.AssignName(path);
  return name;
}

// Check stops the run with a message, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "check failed: %s at %s:%d\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

// HeapBlock is a block of exactly size bytes, so that AddressSanitizer sees any
// access past it.
class HeapBlock {
 public:
  explicit HeapBlock(std::uint16_t size) : storage_(new std::byte[size]) {}
  blockfile::FileBlock* Get() { return reinterpret_cast<blockfile::FileBlock*>(storage_.get()); }

 private:
  std::unique_ptr<std::byte[]> storage_;
};

// FuzzInput takes the fuzz input apart: control bytes first, the rest as data.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view Rest() const {
    return {reinterpret_cast<const char*>(data_ + at_), size_ - std::min(at_, size_)};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// OpenScratch writes file to the scratch file at path and opens block on it for
// reading, with a data area of data_area bytes.
inline void OpenScratch(HeapBlock& block, const std::string& path, std::string_view file,
                        std::uint16_t data_area) {
  WriteScratch(path, file);
  const auto size = static_cast<std::uint16_t>(blockfile::HeaderSize + data_area);
  FUZZ_CHECK(blockfile::OpenBlock(NameOf(path), blockfile::ModeRead, block.Get(), size) ==
             blockfile::StatusOk);
}

// CheckReadingHeader checks the invariants of a block open for reading.
inline void CheckReadingHeader(const blockfile::FileBlock* block) {
  using blockfile::HeaderSize;
  FUZZ_CHECK(block->Pos >= HeaderSize && block->Pos <= HeaderSize + block->Filled);
  FUZZ_CHECK(block->Filled <= block->BlockSize - HeaderSize);
  FUZZ_CHECK(block->Avail == HeaderSize + block->Filled - block->Pos);
}

}  // namespace fuzz_support
