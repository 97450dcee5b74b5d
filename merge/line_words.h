// The words of a line that the parts of the merge share: the line-end bytes,
// the 80 bytes a line is read by, a Word and its order, and how the three
// files' lines end.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "blockfile/short_string.h"

namespace wordweld {

// The bytes that end lines: a CR, with an LF after it or not, or an LF alone
// under --lf; and a Ctrl-Z that a last line of the block format's may end in.
inline constexpr std::uint8_t CarriageReturn = 0x0D;
inline constexpr std::uint8_t LineFeed = 0x0A;
inline constexpr std::uint8_t CtrlZ = 0x1A;

inline constexpr std::int16_t MaxLine = 80;
// MaxNewWord is the length of the longest new word that the block format
// takes, and the merge unless told otherwise.
inline constexpr std::uint8_t MaxNewWord = 12;
inline constexpr std::uint8_t TicksPerProgress = 92;

using Word = blockfile::ShortString<MaxLine>;

// LineEnds is how the lines of all three files end. CrLf is the block format's
// own rule: a line ends at a CR, which takes an LF right after it along, and
// lines are written with CR LF. Lf is the rule of Unix text files: a line ends
// at an LF, a CR right before it is dropped with it, and lines are written
// with LF.
enum class LineEnds { CrLf, Lf };

// LowerWord changes A to Z to a to z in place; every other byte stays. It
// tells whether the word held a letter from A to Z, and leaves the word as it
// was in as_read, which has the 80 characters of a word's storage.
bool LowerWord(Word& word, std::uint8_t* as_read);

// CompareWords orders the bytes at a (a_length of them) and at b as unsigned
// values, a proper prefix first, from byte from on (the bytes before it being
// known to agree): negative, zero or positive as a sorts before, with or after
// b. Eight bytes are read at a time from every place before a word's end, so
// the eight bytes from each such place must be readable: words of 80 characters
// of storage, or lines in a block's data followed by eight more of its bytes.
inline int CompareWords(const std::uint8_t* a, std::size_t a_length, const std::uint8_t* b,
                        std::size_t b_length, std::size_t from = 0) {
  // A call of memcmp costs more than the comparison of words this short.
  static_assert(std::endian::native == std::endian::little);
  const std::size_t shorter = std::min(a_length, b_length);
  for (std::size_t i = from; i < shorter; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x == y) continue;
    // The lowest differing byte is the first in the words; bytes past the
    // shorter word's end take part only in the test for equality.
    const std::size_t first = i + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
    if (first >= shorter) break;
    return a[first] - b[first];
  }
  return static_cast<int>(a_length) - static_cast<int>(b_length);
}

inline int CompareWords(const Word& a, const Word& b) {
  static_assert(MaxLine % 8 == 0, "every load lies within the storage");
  return CompareWords(a.Chars, a.Length, b.Chars, b.Length);
}

// SortKey is the first eight bytes of the length bytes at chars as a big-endian
// number, the bytes past length taken as 0; eight bytes must be readable at
// chars. Keys that differ order their words as CompareWords does; equal keys
// leave the order to CompareWords.
inline std::uint64_t SortKey(const std::uint8_t* chars, std::size_t length) {
  std::uint64_t bytes;
  std::memcpy(&bytes, chars, 8);
  if (length < 8) bytes &= (std::uint64_t{1} << (8 * length)) - 1;
#if defined(__GNUC__) && !defined(WORDWELD_PORTABLE)
  return __builtin_bswap64(bytes);
#else
  std::uint64_t key = 0;
  for (int i = 0; i < 8; ++i) key = (key << 8) | ((bytes >> (8 * i)) & 0xFF);
  return key;
#endif
}

inline std::uint64_t SortKey(const Word& word) {
  return SortKey(word.Chars, word.Length);  // within the 80 characters of storage
}

}  // namespace wordweld
