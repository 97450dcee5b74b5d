// CheckFirstFill, the start of an input as its first fill brought it, and
// LookSwapped, the two inputs as a whole.
#include "input_checks.h"

#include <cstring>

#include "byte_mask.h"
#include "line_words.h"

namespace wordweld {
namespace {

constexpr std::uint8_t ByteOrderMark[] = {0xEF, 0xBB, 0xBF};

}  // namespace

// The line ends are found 16 bytes at a time, and each line is looked at from
// where the one before ended: the fill holds a thousand lines or so, and a
// search that starts again for each costs several times as much.
void CheckFirstFill(std::span<const std::uint8_t> fill, std::uint8_t line_end,
                    std::size_t longest_word, InputFindings& findings) {
  findings.byte_order_mark = fill.size() >= sizeof ByteOrderMark &&
                             std::memcmp(fill.data(), ByteOrderMark, sizeof ByteOrderMark) == 0;
  std::size_t start = 0;
  // A line from start to the line end at end, or to the fill's end.
  const auto line = [&](std::size_t end) {
    std::size_t length = end - start;
    std::size_t next = end + 1;
    if (line_end == LineFeed && length > 0 && fill[end - 1] == CarriageReturn) --length;
    if (line_end == CarriageReturn && next < fill.size() && fill[next] == LineFeed) ++next;
    if (length > 0 && fill[start] >= 'A' && fill[start] <= 'Z') findings.capital_start = true;
    if (length > longest_word) findings.long_start = true;
    start = next;
  };
  // Every line end lies at or after start: an LF taken along after a CR is
  // never a line end under that rule.
  std::size_t at = 0;
  for (; at + 16 <= fill.size(); at += 16) {
    for (std::uint32_t ends = EqualMask16(Load16(fill.data() + at), line_end); ends != 0;
         ends &= ends - 1)
      line(at + LowestBit(ends));
  }
  for (; at < fill.size(); ++at) {
    if (fill[at] == line_end) line(at);
  }
  if (start < fill.size()) line(fill.size());
}

namespace {

// DictionaryByCase tells whether the dictionary reads like one by its case: a
// line of its first data area begins with a capital, and it is in byte order,
// in which capitals sort before every lower-case letter.
bool DictionaryByCase(const InputFindings& dictionary) {
  return dictionary.capital_start && dictionary.order_line == 0;
}

// NewWordsByCase tells the same of new words lower-cased: they are in byte
// order as read, and lower-casing breaks that order, as it breaks the order of
// a dictionary whose capitals sort first. New words in capitals alone keep it.
bool NewWordsByCase(const InputFindings& new_words) {
  return new_words.capital_start && new_words.byte_order_line == 0 && new_words.order_line != 0;
}

// ReadsLikeADictionaryBySize tells whether new words in byte order read like a
// dictionary beside one that case does not tell them from. New words of which
// none was taken have no order to read.
bool ReadsLikeADictionaryBySize(const InputFindings& dictionary, const InputFindings& new_words) {
  if (new_words.taken == 0 || new_words.byte_order_line != 0) return false;
  const bool many_long = new_words.long_words * 8 >= new_words.lines;
  const bool shorter = dictionary.lines < new_words.lines && !dictionary.long_start;
  return new_words.lines / 4 >= dictionary.lines || (many_long && shorter);
}

}  // namespace

bool LookSwapped(const InputFindings& dictionary, const InputFindings& new_words, bool keep_case) {
  const bool loses = new_words.long_words > 0 || new_words.capitals;
  if (!loses || dictionary.lines == 0) return false;
  if (!keep_case) {
    const bool words_cased = NewWordsByCase(new_words);
    if (DictionaryByCase(dictionary) != words_cased) return words_cased;
  }
  return ReadsLikeADictionaryBySize(dictionary, new_words);
}

}  // namespace wordweld
