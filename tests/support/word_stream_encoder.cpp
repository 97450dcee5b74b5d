// The shortest encoding of each word: an add-s record, a single-character record,
// or a prefix record whose count and word bytes are chosen by dynamic programming
// over the letter groups, doubled letters and single characters.
#include "tests/support/word_stream_encoder.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "tests/support/word_stream_format.h"

namespace testing_support {
namespace {

// A character that a word byte can give once, standing for itself.
bool SingleByteCharacter(unsigned char c) {
  if (c >= 0x80) return false;
  bool group_or_double =
      (c >= 0x22 && c <= 0x26) || (c >= 0x28 && c <= 0x2D) || (c >= 'A' && c <= 'Z') || c == 0x5E;
  return !group_or_double;
}

// WordBytes is the shortest run of word bytes that gives tail, with bit 7 set on
// the last, or nothing when tail cannot be given.
std::optional<std::string> WordBytes(std::string_view tail) {
  const std::size_t n = tail.size();
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> cost(n + 1, kNone);
  std::vector<std::pair<std::uint8_t, std::size_t>> choice(n + 1);
  cost[n] = 0;
  for (std::size_t i = n; i-- > 0;) {
    auto consider = [&](std::uint8_t code, std::size_t length) {
      if (i + length <= n && cost[i + length] != kNone && cost[i + length] + 1 < cost[i]) {
        cost[i] = cost[i + length] + 1;
        choice[i] = {code, length};
      }
    };
    auto c = static_cast<unsigned char>(tail[i]);
    if (SingleByteCharacter(c)) consider(c, 1);
    if (i + 1 < n && tail[i + 1] == tail[i]) {
      if (c >= 'a' && c <= 'z') consider(static_cast<std::uint8_t>(c - 0x20), 2);
      if (c == ',' || c == '-') consider(c, 2);
    }
    for (const LetterGroup& group : kLetterGroups) {
      if (tail.substr(i).starts_with(group.text)) consider(group.code, group.text.size());
    }
  }
  if (n == 0 || cost[0] == kNone) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < n; i += choice[i].second)
    bytes.push_back(static_cast<char>(choice[i].first));
  bytes.back() = static_cast<char>(bytes.back() | 0x80);
  return bytes;
}

std::size_t CommonPrefix(std::string_view a, std::string_view b) {
  auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::size_t>(mismatch.first - a.begin());
}

}  // namespace

std::optional<std::string> EncodeRecord(std::string_view previous, std::string_view word) {
  if (word.empty() || word.size() > 255) return std::nullopt;
  if (word.size() == 1 && static_cast<unsigned char>(word[0]) < 0x80) {
    return std::string(1, static_cast<char>(word[0] | 0x80));
  }
  if (previous.size() < 255 && word.size() == previous.size() + 1 && word.starts_with(previous) &&
      word.back() == 's') {
    return std::string(1, '\x21');
  }
  std::optional<std::string> best;
  std::size_t longest = std::min({CommonPrefix(previous, word), std::size_t{127}, word.size() - 1});
  for (std::size_t count = 0; count <= longest; ++count) {
    if (count == 0x21) continue;  // a first byte of 0x21 is the add-s record
    auto bytes = WordBytes(word.substr(count));
    if (bytes && (!best || bytes->size() + 1 < best->size()))
      best = static_cast<char>(count) + *bytes;
  }
  return best;
}

std::string EncodeWords(const std::vector<std::string>& words, std::vector<std::string>* kept) {
  std::string stream;
  std::string previous;
  for (const std::string& word : words) {
    auto record = EncodeRecord(previous, word);
    if (!record) continue;
    stream += *record;
    previous = word;
    if (kept) kept->push_back(word);
  }
  return stream;
}

}  // namespace testing_support
