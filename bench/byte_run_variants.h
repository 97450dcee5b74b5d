// The ways of scanning and copying the short runs that lines are made of, side
// by side: the library's own (FindByte, CopyBytes), its scan with the loop over
// eight-byte words it once had, and the C library's memchr and memcpy; and the
// runs they are measured on, lines of the lengths a dictionary has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "blockfile/detail/byte_runs.h"

namespace byte_runs {

// FindByteWithWords is FindByte with a loop over eight-byte words between its
// 16-byte SSE2 loop and its single bytes, as the library had it.
inline std::size_t FindByteWithWords(const std::uint8_t* run, std::size_t size, std::uint8_t byte) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t pattern = ones * byte;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  for (; i + 16 <= size; i += 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + i));
    auto matches = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
    if (matches != 0) return i + static_cast<std::size_t>(std::countr_zero(matches));
  }
#endif
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, run + i, 8);
    word ^= pattern;
    std::uint64_t zeros = (word - ones) & ~word & highs;
    if (zeros != 0) return i + static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
  }
  for (; i < size; ++i) {
    if (run[i] == byte) return i;
  }
  return size;
}

inline std::size_t Memchr(const std::uint8_t* run, std::size_t size, std::uint8_t byte) {
  const void* found = std::memchr(run, byte, size);
  return found == nullptr ? size
                          : static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - run);
}

// LineText is lines with CR LF ends, their lengths drawn as a dictionary's are:
// most of 2 to 16 bytes, some up to 32, a few up to 79.
inline std::string LineText(std::size_t lines) {
  std::string text;
  std::uint64_t state = 2026;
  for (std::size_t i = 0; i < lines; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const std::uint64_t draw = state >> 33;
    const std::size_t length = draw % 100 < 80   ? 2 + draw % 15
                               : draw % 100 < 95 ? 17 + draw % 16
                                                 : 33 + draw % 47;
    text.append(length, static_cast<char>('a' + draw % 26));
    text += "\r\n";
  }
  return text;
}

// ScanLines finds each line end of text with Find, as ReadLine does: within the
// next 80 bytes. Returns the sum of the line lengths.
template <std::size_t (*Find)(const std::uint8_t*, std::size_t, std::uint8_t)>
std::size_t ScanLines(const std::string& text) {
  const auto* at = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = at + text.size();
  std::size_t total = 0;
  while (at < end) {
    std::size_t scan =
        static_cast<std::size_t>(end - at) < 80 ? static_cast<std::size_t>(end - at) : 80;
    std::size_t line = Find(at, scan, 0x0D);
    total += line;
    at += line + 2;
  }
  return total;
}

// LineLengths is the length of each line of text, so that a copy of the lines
// is measured alone.
inline std::vector<std::uint8_t> LineLengths(const std::string& text) {
  std::vector<std::uint8_t> lengths;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t cr = text.find('\r', at);
    lengths.push_back(static_cast<std::uint8_t>(cr - at));
    at = cr + 2;
  }
  return lengths;
}

// CopyLines copies each line of text into line with Copy, as ReadLine and
// WriteRecord do.
template <void (*Copy)(std::uint8_t*, const std::uint8_t*, std::size_t)>
void CopyLines(const std::string& text, const std::vector<std::uint8_t>& lengths,
               std::uint8_t (&line)[80]) {
  const auto* at = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::uint8_t length : lengths) {
    Copy(line, at, length);
    at += length + 2;
  }
}

inline void Memcpy(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  std::memcpy(to, from, size);
}

}  // namespace byte_runs
