// Names put into fixed capacities, cut only between characters of UTF-8, so
// that a name shown or made from a longer one never ends in part of one.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace blockfile {

// Utf8Prefix is the length of the longest start of text, of at most most
// bytes, that does not end inside a UTF-8 character: it never leaves a
// continuation byte (10xxxxxx) first in what is cut off. Text that is not
// UTF-8 is cut the same way, at most a few bytes earlier.
inline constexpr std::size_t Utf8Prefix(std::string_view text, std::size_t most) {
  if (most >= text.size()) return text.size();
  while (most > 0 && (static_cast<unsigned char>(text[most]) & 0xC0) == 0x80) --most;
  return most;
}

// SetShownName puts text in to with its NUL: whole where it fits, otherwise
// its Utf8Prefix followed by "...", within the Capacity bytes.
template <std::size_t Capacity>
void SetShownName(char (&to)[Capacity], std::string_view text) {
  static_assert(Capacity > 4, "room for a cut name's \"...\" and NUL");
  constexpr std::string_view More = "...";
  if (text.size() < Capacity) {
    std::memcpy(to, text.data(), text.size());
    to[text.size()] = '\0';
    return;
  }
  const std::size_t kept = Utf8Prefix(text, Capacity - 1 - More.size());
  std::memcpy(to, text.data(), kept);
  More.copy(to + kept, More.size());
  to[kept + More.size()] = '\0';
}

}  // namespace blockfile
