// The word merge: one pass that writes the dictionary's lines and the accepted
// new words into the output in ascending byte order, each once where they agree.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "blockfile/file_block.h"
#include "blockfile/short_string.h"
#include "merge/console.h"
#include "merge/input_checks.h"

namespace wordweld {

inline constexpr std::int16_t MaxLine = 80;
inline constexpr std::uint8_t MaxNewWord = 12;
inline constexpr std::uint8_t TicksPerProgress = 92;

using Word = blockfile::ShortString<MaxLine>;

// MergeFiles are the three open blocks: the dictionary, the new words, the output.
struct MergeFiles {
  blockfile::FileBlock* dictionary;
  blockfile::FileBlock* new_words;
  blockfile::FileBlock* output;
};

// MergeCounters are the counts shown on the console. WordCount counts every
// comparison of a dictionary line and every new word written.
struct MergeCounters {
  std::int64_t WordCount = 0;
  std::uint8_t Tick = 0;
};

enum class FailedFile { None, Dictionary, NewWords, Output };

// MergeOutcome is StatusOk with FailedFile::None after a whole merge, or the
// status that stopped it and the file whose read or write returned it; with what
// the merge noticed about each input on the way (up to where it stopped).
struct MergeOutcome {
  blockfile::Status status = blockfile::StatusOk;
  FailedFile failed = FailedFile::None;
  InputFindings dictionary;
  InputFindings new_words;
};

// LowerWord changes A to Z to a to z in place; every other byte stays. It
// tells whether the word held a letter from A to Z.
bool LowerWord(Word& word);

// CompareWords orders bytes as unsigned values, a proper prefix first: negative,
// zero or positive as a sorts before, with or after b.
inline int CompareWords(const Word& a, const Word& b) {
  // Eight bytes at a time: words are short, and a call of memcmp costs more
  // than the comparison. Every load lies within the 80 characters of storage;
  // bytes past a word's length take part only in the test for equality.
  static_assert(MaxLine % 8 == 0 && std::endian::native == std::endian::little);
  const std::size_t shorter = std::min(a.Length, b.Length);
  for (std::size_t i = 0; i < shorter; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.Chars + i, 8);
    std::memcpy(&y, b.Chars + i, 8);
    if (x == y) continue;
    // The lowest differing byte is the first in the words.
    std::size_t first = i + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
    if (first >= shorter) break;
    return a.Chars[first] - b.Chars[first];
  }
  return a.Length - b.Length;
}

// CountText is a count formatted for the console, with room for as many
// characters again after it.
struct CountText {
  char chars[40];
  std::size_t length;
};

// SortKey is the first eight bytes of the length bytes at chars as a big-endian
// number, the bytes past length taken as 0; eight bytes must be readable at
// chars. Keys that differ order their words as CompareWords does; equal keys
// leave the order to CompareWords.
inline std::uint64_t SortKey(const std::uint8_t* chars, std::size_t length) {
  std::uint64_t bytes;
  std::memcpy(&bytes, chars, 8);
  if (length < 8) bytes &= (std::uint64_t{1} << (8 * length)) - 1;
#if defined(__GNUC__)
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

// FormatCount puts value right-aligned in 6 characters, more when it has more
// digits.
CountText FormatCount(std::int64_t value);

// MergePaths chooses how the dictionary's lines are read. The fast path takes
// the lines that lie whole in the block's data, with CR LF line ends, straight
// from the block and copies runs of them to the output at once; every other line
// goes through ReadString and WriteRecord. Both give the same bytes, counts and
// file-service calls; tests run the general path alone to hold them to that.
enum class MergePaths { FastAndGeneral, GeneralOnly };

// MergeWords runs the merge, showing progress on the console every 92
// comparisons. A dictionary line is copied even when it sorts after every new
// word, so no line of the dictionary is lost.
MergeOutcome MergeWords(const MergeFiles& files, MergeCounters& counters, Console& console,
                        MergePaths paths = MergePaths::FastAndGeneral);

}  // namespace wordweld
