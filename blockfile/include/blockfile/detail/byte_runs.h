// Scanning and copying the short runs of bytes that lines and records are made
// of, inline: for runs of a few dozen bytes a call of memchr or memcpy costs more
// than the work. Every access lies within the run given.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(BLOCKFILE_PORTABLE)
#include <emmintrin.h>
#endif

namespace blockfile::detail {

// FindByte returns the index of the first `byte` in run[0, size), or size:
// sixteen bytes at a time with SSE2, the rest one by one.
inline std::size_t FindByte(const std::uint8_t* run, std::size_t size, std::uint8_t byte) {
  std::size_t i = 0;
#if defined(__SSE2__) && !defined(BLOCKFILE_PORTABLE)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  for (; i + 16 <= size; i += 16) {  // a text line usually ends in the first chunk
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + i));
    auto matches = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
    if (matches != 0) return i + static_cast<std::size_t>(std::countr_zero(matches));
  }
#endif
  for (; i < size; ++i) {
    if (run[i] == byte) return i;
  }
  return size;
}

// ByteMask64 is the places of byte among the 64 bytes from run: bit i is set
// where run[i] is byte. All 64 bytes are read.
inline std::uint64_t ByteMask64(const std::uint8_t* run, std::uint8_t byte) {
#if defined(__SSE2__) && !defined(BLOCKFILE_PORTABLE)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  auto chunk = [&](std::size_t at) -> std::uint64_t {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
  };
  return chunk(0) | chunk(16) << 16 | chunk(32) << 32 | chunk(48) << 48;
#else
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < 64; ++i) mask |= std::uint64_t{run[i] == byte} << i;
  return mask;
#endif
}

// ByteMask is ByteMask64 of the size bytes from run, size at most 64: only
// they are read, and the bits from size on are clear.
inline std::uint64_t ByteMask(const std::uint8_t* run, std::size_t size, std::uint8_t byte) {
  if (size == 64) return ByteMask64(run, byte);
  std::uint64_t mask = 0;
  std::size_t i = 0;
#if defined(__SSE2__) && !defined(BLOCKFILE_PORTABLE)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + i));
    mask |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))}
            << i;
  }
#endif
  for (; i < size; ++i) mask |= std::uint64_t{run[i] == byte} << i;
  return mask;
}

// CopyEnds copies size bytes, N <= size <= 2N, as two pieces of N that may
// overlap. The piece at the start is stored last, so that a load from the start
// of the copy right after it is served whole from that one store.
template <std::size_t N>
inline void CopyEnds(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  std::uint8_t head[N], tail[N];
  std::memcpy(head, from, N);
  std::memcpy(tail, from + size - N, N);
  std::memcpy(to + size - N, tail, N);
  std::memcpy(to, head, N);
}

// CopyBytes copies size bytes between runs that do not overlap.
inline void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  // Most words take 8 to 16 bytes, so that case is tested first.
  if (size <= 16) {
    if (size >= 8) {
      CopyEnds<8>(to, from, size);
    } else if (size >= 4) {
      CopyEnds<4>(to, from, size);
    } else {
      for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
    }
  } else if (size <= 32) {
    CopyEnds<16>(to, from, size);
  } else {
    std::memcpy(to, from, size);
  }
}

}  // namespace blockfile::detail
