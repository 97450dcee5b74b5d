// LowerWord: a new word lower-cased in place. It stands in a file of its own,
// apart from the merge, which calls it once for each new word: inlined there,
// it costs the merge's loops more than the call.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "byte_mask.h"
#include "line_words.h"

namespace wordweld {

namespace {

// LowerSixteen lowers the 16 bytes at chars, leaving them as they were at
// as_read, and tells whether the first within of them, 16 at most, held a
// letter from A to Z.
bool LowerSixteen(std::uint8_t* chars, std::uint8_t* as_read, std::size_t within) {
  Bytes16 bytes = Load16(chars);
  Store16(as_read, bytes);
  const std::uint32_t letters = LowerLetters16(bytes);
  Store16(chars, bytes);
  return (letters & ((std::uint32_t{1} << within) - 1)) != 0;
}

}  // namespace

bool LowerWord(Word& word, std::uint8_t* as_read) {
  // Sixteen characters at a time, within the 80 of storage: a byte from A to Z
  // gets 0x20 added, every other byte stays, those past the length included.
  // A new word of the block format, of at most 12 characters, is one load,
  // taken before the loop: the loop's own steps counted 16 instructions more a
  // word. The bytes as they were are stored from the same load, a copy that
  // costs one instruction.
  static_assert(sizeof word.Chars % 16 == 0, "every load lies within the storage");
  if (word.Length <= 16) return LowerSixteen(word.Chars, as_read, word.Length);
  bool changed = false;
  for (std::size_t i = 0; i < word.Length; i += 16) {
    const std::size_t within = std::min<std::size_t>(16, word.Length - i);
    changed = LowerSixteen(word.Chars + i, as_read + i, within) || changed;
  }
  return changed;
}

}  // namespace wordweld
