// File offsets as they cross the library's interface: two 16-bit words, the low
// word first. Not part of the library's interface.
#pragma once

#include <cstdint>

namespace blockfile::detail {

// JoinOffset is the 32-bit offset of the two words.
inline std::uint32_t JoinOffset(std::uint16_t low, std::uint16_t high) {
  return (std::uint32_t{high} << 16) | low;
}

// SignedOffset joins the words into one 32-bit two's-complement offset.
inline std::int32_t SignedOffset(std::uint16_t low, std::uint16_t high) {
  return static_cast<std::int32_t>(JoinOffset(low, high));
}

// MoveOffset is the offset that a block operation hands to the file service for
// method: a position from the start counts unsigned, so that a block reaches
// every byte of a file of 4 GiB - 1; the other methods count signed.
inline std::int64_t MoveOffset(std::uint8_t method, std::uint16_t low, std::uint16_t high) {
  return method == 0 ? std::int64_t{JoinOffset(low, high)} : SignedOffset(low, high);
}

inline void SplitOffset(std::uint32_t offset, std::uint16_t& low, std::uint16_t& high) {
  low = static_cast<std::uint16_t>(offset & 0xFFFF);
  high = static_cast<std::uint16_t>(offset >> 16);
}

}  // namespace blockfile::detail
