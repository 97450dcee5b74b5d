// The byte scans of the merge's fast path, 16 bytes at a time: where the
// bytes that may end a line stand, and where two runs of bytes differ.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(WORDWELD_PORTABLE)
#include <emmintrin.h>
#endif

namespace wordweld {

// Bytes16 is 16 bytes as a scan holds them: with SSE2 one register. Load16
// and Store16 move them from and to memory of any alignment.
#if defined(__SSE2__) && !defined(WORDWELD_PORTABLE)
using Bytes16 = __m128i;

inline Bytes16 Load16(const std::uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}
#else
struct Bytes16 {
  std::uint8_t bytes[16];
};

inline Bytes16 Load16(const std::uint8_t* bytes) {
  Bytes16 loaded;
  std::memcpy(loaded.bytes, bytes, 16);
  return loaded;
}
#endif

inline void Store16(std::uint8_t* to, Bytes16 bytes) {
#if defined(__SSE2__) && !defined(WORDWELD_PORTABLE)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
#else
  std::memcpy(to, bytes.bytes, 16);
#endif
}

// LowerLetters16 adds 0x20 to each byte from A to Z, making it a to z, and has
// bit i set, of its low 16, where byte i was one of them.
inline std::uint32_t LowerLetters16(Bytes16& bytes) {
#if defined(__SSE2__) && !defined(WORDWELD_PORTABLE)
  const __m128i from_a = _mm_sub_epi8(bytes, _mm_set1_epi8('A'));
  const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8('Z' - 'A')), from_a);
  bytes = _mm_add_epi8(bytes, _mm_and_si128(letter, _mm_set1_epi8(0x20)));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(letter));
#else
  std::uint32_t mask = 0;
  for (unsigned i = 0; i < 16; ++i) {
    const bool letter = bytes.bytes[i] >= 'A' && bytes.bytes[i] <= 'Z';
    if (letter) bytes.bytes[i] = static_cast<std::uint8_t>(bytes.bytes[i] + 0x20);
    mask |= std::uint32_t{letter} << i;
  }
  return mask;
#endif
}

// ControlMask16 has bit i set, of its low 16, when byte i is below 0x10:
// CR, LF, TAB and the other control bytes up to 0x0F. Every byte of a line
// that holds none of them lies above every byte of a line end.
inline std::uint32_t ControlMask16(Bytes16 bytes) {
#if defined(__SSE2__) && !defined(WORDWELD_PORTABLE)
  const __m128i low =
      _mm_cmpeq_epi8(_mm_subs_epu8(bytes, _mm_set1_epi8(0x0F)), _mm_setzero_si128());
  return static_cast<std::uint32_t>(_mm_movemask_epi8(low));
#else
  std::uint32_t mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= std::uint32_t{bytes.bytes[i] < 0x10} << i;
  return mask;
#endif
}

// EqualMask16 has bit i set, of its low 16, when byte i is value.
inline std::uint32_t EqualMask16(Bytes16 bytes, std::uint8_t value) {
#if defined(__SSE2__) && !defined(WORDWELD_PORTABLE)
  const __m128i equal = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value)));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(equal));
#else
  std::uint32_t mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= std::uint32_t{bytes.bytes[i] == value} << i;
  return mask;
#endif
}

// LowestBit is the index of the lowest bit set of a mask that is not 0. On
// x86-64 with GCC or Clang it is one BSF whose 32-bit result is the whole
// index, where the builtin's int is widened by a further instruction, and
// std::countr_zero tests for 0 too.
inline std::size_t LowestBit(std::uint32_t mask) {
#if defined(__GNUC__) && defined(__x86_64__) && !defined(WORDWELD_PORTABLE)
  std::uint64_t index;
  asm("bsfl %1, %k0" : "=r"(index) : "rm"(mask) : "cc");
  return index;
#else
  return static_cast<std::size_t>(std::countr_zero(mask));
#endif
}

// FirstDifference is the index of the first byte in which a and b differ, or
// 16 where all of them agree.
inline std::size_t FirstDifference(Bytes16 a, Bytes16 b) {
#if defined(__SSE2__) && !defined(WORDWELD_PORTABLE)
  // The 16 bits of the agreeing bytes, flipped, with bit 16 set.
  return LowestBit(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) ^ 0x1FFFFu);
#else
  for (std::size_t i = 0; i < 16; ++i) {
    if (a.bytes[i] != b.bytes[i]) return i;
  }
  return 16;
#endif
}

// FirstControl16 is the index of the first of the 16 bytes at bytes, all
// of which must be readable, that ControlMask16 marks; 16 where none is.
inline std::size_t FirstControl16(const std::uint8_t* bytes) {
  return LowestBit(ControlMask16(Load16(bytes)) | 0x10000u);
}

// FirstDifference16 is the index of the first of the 16 bytes at a and at b
// that differ, or 16 where all of them agree; all 32 must be readable.
inline std::size_t FirstDifference16(const std::uint8_t* a, const std::uint8_t* b) {
  return FirstDifference(Load16(a), Load16(b));
}

}  // namespace wordweld
