// NearLineEndMask64: where the bytes that may end a line stand among 64 bytes,
// as a mask, for the merge to find its dictionary's line ends a window at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && !defined(WORDWELD_PORTABLE)
#include <emmintrin.h>
#endif

namespace wordweld {

// NearLineEndMask64 has bit i set when window[i] is one of the bytes 0x08 to
// 0x0F, those that differ from CR and LF at most in their low three bits, for
// the 64 bytes at window, all of which must be readable: with SSE2 one compare
// of each 16 bytes for both line ends.
inline std::uint64_t NearLineEndMask64(const std::uint8_t* window) {
#if defined(__SSE2__) && !defined(WORDWELD_PORTABLE)
  const __m128i low_bits = _mm_set1_epi8(0x07);
  const __m128i wanted = _mm_set1_epi8(0x0F);
  std::uint32_t low = 0, high = 0;
  for (std::size_t chunk = 0; chunk < 4; ++chunk) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * chunk));
    // The mask of 16 bytes is 16 bits, zero above.
    const auto bits = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, low_bits), wanted)));
    (chunk < 2 ? low : high) |= bits << (16 * (chunk % 2));
  }
  return low | std::uint64_t{high} << 32;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= std::uint64_t{(window[i] | 0x07) == 0x0F} << i;
  return mask;
#endif
}

}  // namespace wordweld
