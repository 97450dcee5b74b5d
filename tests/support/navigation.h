// Helpers for positioning tests: where a reading block stands, and moving it
// forward from the start of the file the way plain reading does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "blockfile/blockfile.h"

namespace testing_support {

// OffsetOf is the file offset of the next byte to read, from TellRead.
inline std::uint32_t OffsetOf(blockfile::FileBlock* block) {
  std::uint16_t low = 0, high = 0;
  EXPECT_EQ(blockfile::TellRead(block, low, high), blockfile::StatusOk);
  return (std::uint32_t{high} << 16) | low;
}

// ReadForward consumes n bytes with GetByte, so that the block's pieces begin
// at multiples of its data area.
inline void ReadForward(blockfile::FileBlock* block, int n) {
  std::uint8_t byte = 0;
  for (int i = 0; i < n; ++i) ASSERT_EQ(blockfile::GetByte(block, byte), blockfile::StatusOk);
}

// NextByte is the next byte read, or -1 when GetByte fails.
inline int NextByte(blockfile::FileBlock* block) {
  std::uint8_t byte = 0;
  return blockfile::GetByte(block, byte) == blockfile::StatusOk ? byte : -1;
}

}  // namespace testing_support
