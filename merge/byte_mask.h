// ByteMask64: where a byte value stands among 64 bytes, as a mask, for the
// merge to find its dictionary's line ends a window at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && !defined(WORDWELD_PORTABLE)
#include <emmintrin.h>
#endif

namespace wordweld {

// ByteMask64 has bit i set when window[i] is byte, for the 64 bytes at window,
// all of which must be readable: with SSE2 four 16-byte compares, otherwise
// one byte at a time.
inline std::uint64_t ByteMask64(const std::uint8_t* window, std::uint8_t byte) {
#if defined(__SSE2__) && !defined(WORDWELD_PORTABLE)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  auto bits = [&](std::size_t chunk) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * chunk));
    // The mask of 16 bytes is 16 bits, zero above.
    return static_cast<std::uint64_t>(
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))));
  };
  return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= std::uint64_t{window[i] == byte} << i;
  return mask;
#endif
}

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

// ByteMasks64 is ByteMask64 for two byte values at once, over one load of the
// 64 bytes at window.
inline void ByteMasks64(const std::uint8_t* window, std::uint8_t first, std::uint8_t second,
                        std::uint64_t& first_mask, std::uint64_t& second_mask) {
#if defined(__SSE2__) && !defined(WORDWELD_PORTABLE)
  const __m128i first_wanted = _mm_set1_epi8(static_cast<char>(first));
  const __m128i second_wanted = _mm_set1_epi8(static_cast<char>(second));
  // Each chunk is loaded once, and both masks are taken from the one load.
  std::uint32_t first_low = 0, first_high = 0, second_low = 0, second_high = 0;
  for (std::size_t chunk = 0; chunk < 4; ++chunk) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * chunk));
    const auto first_bits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, first_wanted)));
    const auto second_bits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, second_wanted)));
    // The mask of 16 bytes is 16 bits, zero above.
    (chunk < 2 ? first_low : first_high) |= first_bits << (16 * (chunk % 2));
    (chunk < 2 ? second_low : second_high) |= second_bits << (16 * (chunk % 2));
  }
  first_mask = first_low | std::uint64_t{first_high} << 32;
  second_mask = second_low | std::uint64_t{second_high} << 32;
#else
  first_mask = ByteMask64(window, first);
  second_mask = ByteMask64(window, second);
#endif
}

}  // namespace wordweld
