// The word merge: one pass that writes the dictionary's lines and the accepted
// new words into the output in ascending byte order, each once where they agree.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "blockfile/file_block.h"
#include "blockfile/short_string.h"
#include "console.h"
#include "files.h"
#include "input_checks.h"

namespace wordweld {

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

// NewWordRules are which new words the merge takes, and how: those of 1 to
// longest bytes (1 to 80), lower-cased (A to Z only) and in byte order once
// lower-cased, or with keep_case as given and in byte order as given. A length
// is counted in bytes whatever the encoding, as the block format counts the
// lengths of its lines.
struct NewWordRules {
  std::uint8_t longest = MaxNewWord;
  bool keep_case = false;
};

// MergeFiles are the three open blocks: the dictionary, the new words, the
// output; how their lines end, and which new words are taken.
struct MergeFiles {
  blockfile::FileBlock* dictionary;
  blockfile::FileBlock* new_words;
  blockfile::FileBlock* output;
  LineEnds line_ends = LineEnds::CrLf;
  NewWordRules new_word_rules = {};
};

// MergeCounters are the counts shown on the console. WordCount counts every
// comparison of a dictionary line and every new word written.
struct MergeCounters {
  std::int64_t WordCount = 0;
  std::uint8_t Tick = 0;
};

// MergeOutcome is StatusOk with no file after a whole merge, or the status that
// stopped it and the file whose read or write returned it; with what the merge
// noticed about each input on the way (up to where it stopped), whether the
// inputs look given in the wrong order from that (LookSwapped), and how many
// dictionary lines the fast path took, for the tests.
struct MergeOutcome {
  blockfile::Status status = blockfile::StatusOk;
  std::optional<File> failed;
  InputFindings dictionary;
  InputFindings new_words;
  bool looks_swapped = false;
  std::uint64_t lines_taken_whole = 0;
};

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

// CountText is a count formatted for the console: right-aligned in 6
// characters, more when it has more digits, and ending at the same place
// whatever its length, so that as many characters again can follow it.
struct CountText {
  static constexpr std::size_t End = 24;
  char chars[2 * End];
  std::size_t length;
  std::string_view View() const { return {chars + End - length, length}; }
};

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
// comparisons (Console::Progress), its lines read and written as
// files.line_ends says, its new words taken as files.new_word_rules says. A
// dictionary line is copied even when it sorts after every new word, so no
// line of the dictionary is lost, and one longer than 80 bytes, of any length,
// is written whole and in its place: it is read in pieces of 80 bytes and
// streamed to the output, and compared with the new words by its first 80 and
// whether it has more, which order it among words of 1 to 80 bytes as all its
// bytes do. A new word longer than 80 bytes is left out whole. The order of
// the dictionary is checked on the first 80 bytes of each line and whether it
// has more: a longer line sorts after a line made of its first 80 bytes or
// fewer, and two longer lines that agree on their first 80 bytes, the bytes
// the merge keeps of them, are taken to be in order whatever follows. Under CR
// line ends a line that the end of the file ends loses a last Ctrl-Z at any
// length, a multiple of 80 bytes among them.
[[nodiscard]] MergeOutcome MergeWords(const MergeFiles& files, MergeCounters& counters,
                                      Console& console,
                                      MergePaths paths = MergePaths::FastAndGeneral);

}  // namespace wordweld
