// FindByte and CopyBytes for every run size a line can have and every place of
// the byte, on heap runs of exactly that size, so that AddressSanitizer reports
// any access past them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "blockfile/detail/byte_runs.h"

namespace {

using blockfile::detail::CopyBytes;
using blockfile::detail::FindByte;

TEST(ByteRuns, FindByteFindsTheFirstOccurrenceOrGivesTheSize) {
  for (std::size_t size = 0; size <= 100; ++size) {
    auto run = std::make_unique<std::uint8_t[]>(size);
    for (std::size_t i = 0; i < size; ++i) run[i] = static_cast<std::uint8_t>('a' + i % 26);
    EXPECT_EQ(FindByte(run.get(), size, 0x0D), size) << size;
    for (std::size_t at = 0; at < size; ++at) {
      run[at] = 0x0D;
      if (at + 1 < size) run[size - 1] = 0x0D;  // a later one must not be taken
      EXPECT_EQ(FindByte(run.get(), size, 0x0D), at) << size << " " << at;
      EXPECT_EQ(FindByte(run.get(), size, 0x80 | 0x0D), size) << "no false match on high bytes";
      for (std::size_t i = at; i < size; ++i) run[i] = static_cast<std::uint8_t>('a' + i % 26);
    }
  }
}

// Bytes one above or below the one sought, and NUL and 0xFF beside it, are not it.
TEST(ByteRuns, FindByteTellsTheByteFromItsNeighbours) {
  const std::uint8_t run[] = {0x01, 0x0E, 0x0D, 0x0C, 0x00, 0x0D, 0xFF, 0x0D, 0x0C};
  for (std::size_t size = 0; size <= sizeof run; ++size) {
    std::size_t expected = size > 2 ? 2 : size;
    EXPECT_EQ(FindByte(run, size, 0x0D), expected) << size;
  }
  EXPECT_EQ(FindByte(run, sizeof run, 0x00), 4u);
}

TEST(ByteRuns, CopyBytesCopiesExactlyTheRun) {
  for (std::size_t size = 0; size <= 100; ++size) {
    auto from = std::make_unique<std::uint8_t[]>(size);
    auto to = std::make_unique<std::uint8_t[]>(size + 2);
    for (std::size_t i = 0; i < size; ++i) from[i] = static_cast<std::uint8_t>(i * 7 + 1);
    to[0] = 0xAA;
    to[size + 1] = 0xBB;
    CopyBytes(to.get() + 1, from.get(), size);
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(to[i + 1], from[i]) << size << " " << i;
    EXPECT_EQ(to[0], 0xAA) << size;
    EXPECT_EQ(to[size + 1], 0xBB) << size;
  }
}

}  // namespace
