// DecodeWord: one record of a compressed word stream, rebuilt in place in the
// caller's string.
#include <array>

#include "blockfile/compressed_words.h"

#include "blockfile/blockfile.h"

namespace blockfile {
namespace {

constexpr std::uint8_t AddSRecord = 0x21;
constexpr std::uint8_t LastWordByte = 0x80;

struct Expansion {
  char chars[4];
  std::uint8_t length;
};

// What the low seven bits of a word byte stand for: a doubled letter or
// punctuation mark, one of ten letter groups, or the character itself.
constexpr std::array<Expansion, 128> ExpansionTable() {
  std::array<Expansion, 128> table{};
  for (int c = 0; c < 128; ++c) table[c] = {{static_cast<char>(c)}, 1};
  for (int c = 'A'; c <= 'Z'; ++c) {
    char lower = static_cast<char>(c + 0x20);
    table[c] = {{lower, lower}, 2};
  }
  table[0x2C] = {{',', ','}, 2};
  table[0x2D] = {{'-', '-'}, 2};
  table[0x22] = {{'e', 'd'}, 2};
  table[0x23] = {{'i', 'n', 'g'}, 3};
  table[0x24] = {{'e', 'n', 't'}, 3};
  table[0x25] = {{'i', 'o', 'n'}, 3};
  table[0x26] = {{'l', 'y'}, 2};
  table[0x28] = {{'o', 'r'}, 2};
  table[0x29] = {{'i', 'v', 'e'}, 3};
  table[0x2A] = {{'e', 'r'}, 2};
  table[0x2B] = {{'a', 't'}, 2};
  table[0x5E] = {{'a', 'b', 'l', 'e'}, 4};
  return table;
}

constexpr std::array<Expansion, 128> kExpansions = ExpansionTable();

// PreviousLength is the length of the previous word: the length byte, or the
// capacity when the byte claims more than the string can hold.
std::uint8_t PreviousLength(ShortStringRef string) {
  return string.Length() < string.Capacity() ? string.Length() : string.Capacity();
}

Status DecodeSingleCharacter(ShortStringRef string, std::uint8_t first) {
  if (string.Capacity() == 0) {
    string.SetLength(0);
    return StatusBadRecord;
  }
  string.Chars()[0] = first & 0x7F;
  string.SetLength(1);
  return StatusOk;
}

Status DecodeAddS(ShortStringRef string) {
  const std::uint8_t length = PreviousLength(string);
  string.SetLength(length);
  if (length == string.Capacity()) return StatusBadRecord;
  string.Chars()[length] = 's';
  string.SetLength(static_cast<std::uint8_t>(length + 1));
  return StatusOk;
}

// DecodePrefixRecord keeps the first `count` characters of the previous word and
// stores the characters of each word byte after them, up to the capacity. A bad
// count stores nothing, so the previous word stays whole.
Status DecodePrefixRecord(FileBlock* block, ShortStringRef string, std::uint8_t count) {
  string.SetLength(PreviousLength(string));
  const bool bad_count = count > string.Length();
  if (!bad_count) string.SetLength(count);
  std::uint8_t* chars = string.Chars();
  const unsigned capacity = bad_count ? 0 : string.Capacity();
  unsigned next = count;
  std::uint8_t byte = 0;
  do {
    Status status = GetByte(block, byte);
    if (status != StatusOk) return status;
    const Expansion& expansion = kExpansions[byte & 0x7F];
    for (std::uint8_t i = 0; i < expansion.length; ++i, ++next) {
      if (next < capacity) chars[next] = static_cast<std::uint8_t>(expansion.chars[i]);
    }
  } while ((byte & LastWordByte) == 0);
  if (bad_count) return StatusBadRecord;
  if (next > capacity) {
    string.SetLength(static_cast<std::uint8_t>(capacity));
    return StatusBadRecord;
  }
  string.SetLength(static_cast<std::uint8_t>(next));
  return StatusOk;
}

}  // namespace

Status DecodeWord(FileBlock* block, ShortStringRef string) {
  std::uint8_t first = 0;
  Status status = GetByte(block, first);
  if (status != StatusOk) return status;
  if (first >= LastWordByte) return DecodeSingleCharacter(string, first);
  if (first == AddSRecord) return DecodeAddS(string);
  return DecodePrefixRecord(block, string, first);
}

}  // namespace blockfile
