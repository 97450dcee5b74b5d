// Decimal digits as the tool writes numbers: counts, line numbers, error
// numbers and sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace wordweld {

// MaxDigits is the number of digits of the largest 64-bit value.
inline constexpr std::size_t MaxDigits = 20;

// WriteDigits writes the decimal digits of value so that the last stands just
// before end, and returns where the first stands: at most MaxDigits before end.
// Two digits at a time, from a table of the hundred pairs: the merge's count is
// written every 92 lines.
inline char* WriteDigits(char* end, std::uint64_t value) {
  static constexpr char Pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, Pairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, Pairs + 2 * value, 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// Decimal is value in decimal digits, kept in its own storage; Grouped has a
// comma between each group of three digits (10,000), as the tool's sentences
// write sizes.
class Decimal {
 public:
  explicit Decimal(std::uint64_t value)
      : first_(static_cast<std::size_t>(WriteDigits(digits_ + MaxDigits, value) - digits_)) {}
  std::string_view View() const { return {digits_ + first_, MaxDigits - first_}; }
  std::string_view Grouped() {
    const std::string_view digits = View();
    std::size_t at = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) grouped_[at++] = ',';
      grouped_[at++] = digits[i];
    }
    return {grouped_, at};
  }

 private:
  char digits_[MaxDigits];
  char grouped_[MaxDigits + MaxDigits / 3];
  std::size_t first_;
};

}  // namespace wordweld
