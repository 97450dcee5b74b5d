// Short strings: one length byte followed by at most 255 characters.
// ShortString<N> owns its storage; ShortStringRef is how operations take any of
// them, carrying the capacity so that nothing is written past it.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace blockfile {

template <std::size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255, "a short string holds 1 to 255 characters");
  static constexpr std::uint8_t Capacity = N;

  std::uint8_t Length = 0;
  std::uint8_t Chars[N] = {};

  std::string_view View() const { return {reinterpret_cast<const char*>(Chars), Length}; }
  // Assign stores as much of text as fits and returns whether all of it did.
  bool Assign(std::string_view text) {
    std::size_t n = text.size() < N ? text.size() : N;
    std::memcpy(Chars, text.data(), n);
    Length = static_cast<std::uint8_t>(n);
    return n == text.size();
  }
  // AssignName stores a file name: text and the NUL that ends it. When the two
  // do not fit it returns false and stores no NUL, so that a shortened name can
  // never be opened in its place.
  bool AssignName(std::string_view text) {
    if (!Assign(text) || Length == N) return false;
    Chars[Length] = 0;
    return true;
  }
};

// ShortStringRef points at the length byte of a short string of known capacity.
class ShortStringRef {
 public:
  template <std::size_t N>
  ShortStringRef(ShortString<N>& string)  // NOLINT: implicit by design
      : length_(&string.Length), chars_(string.Chars), capacity_(N) {}
  ShortStringRef(std::uint8_t* length_byte, std::uint8_t capacity)
      : length_(length_byte), chars_(length_byte + 1), capacity_(capacity) {}

  std::uint8_t Length() const { return *length_; }
  void SetLength(std::uint8_t length) { *length_ = length; }
  std::uint8_t Capacity() const { return capacity_; }
  std::uint8_t* Chars() const { return chars_; }
  std::span<std::uint8_t> Storage() const { return {chars_, capacity_}; }

 private:
  std::uint8_t* length_;
  std::uint8_t* chars_;
  std::uint8_t capacity_;
};

// ShortStringView is the read-only form, used for file names.
class ShortStringView {
 public:
  template <std::size_t N>
  ShortStringView(const ShortString<N>& string)  // NOLINT: implicit by design
      : chars_(string.Chars), capacity_(N) {}
  ShortStringView(const std::uint8_t* length_byte, std::uint8_t capacity)
      : chars_(length_byte + 1), capacity_(capacity) {}

  std::span<const std::uint8_t> Storage() const { return {chars_, capacity_}; }

 private:
  const std::uint8_t* chars_;
  std::uint8_t capacity_;
};

}  // namespace blockfile
