// The compressed word format as the tests know it, written out once from its
// definition: the letter groups with their codes, and the characters each word
// byte gives. The encoder and the decoder's tests both take it from here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

struct LetterGroup {
  std::string_view text;
  std::uint8_t code;
};

inline constexpr LetterGroup kLetterGroups[] = {
    {"ed", 0x22}, {"ing", 0x23}, {"ent", 0x24}, {"ion", 0x25}, {"ly", 0x26},
    {"or", 0x28}, {"ive", 0x29}, {"er", 0x2A},  {"at", 0x2B},  {"able", 0x5E}};

// WordByteCharacters is what the low seven bits c of a word byte stand for: a
// letter group, a doubled lower-case letter for A to Z, a doubled comma or
// hyphen, or else the character c itself.
inline std::string WordByteCharacters(std::uint8_t c) {
  for (const LetterGroup& group : kLetterGroups) {
    if (group.code == c) return std::string(group.text);
  }
  if (c >= 'A' && c <= 'Z') return std::string(2, static_cast<char>(c + 0x20));
  if (c == ',' || c == '-') return std::string(2, static_cast<char>(c));
  return std::string(1, static_cast<char>(c));
}

}  // namespace testing_support
