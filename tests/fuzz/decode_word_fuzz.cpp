// Fuzzes DecodeWord on arbitrary streams and strings of several capacities,
// against a model that follows the record format byte by byte.
#include <string>

#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace blockfile;
using fuzz_support::FuzzInput;

// Gives the text a 7-bit code stands for. The result can be longer than one character, so a record
// of few bytes can overrun a small capacity: 'B' gives "bb" and 0x23 gives "ing". The null entry
// at 0x27 falls through to the last line and stands for itself.
std::string Characters(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return std::string(2, static_cast<char>(c + 0x20));
  static const char* const groups[] = {"ed",    "ing", "ent", "ion", "ly",
                                       nullptr, "or",  "ive", "er",  "at"};
  if (c == ',' || c == '-') return std::string(2, static_cast<char>(c));
  if (c >= 0x22 && c <= 0x2B && groups[c - 0x22] != nullptr) return groups[c - 0x22];
  if (c == 0x5E) return "able";
  return std::string(1, static_cast<char>(c));
}

// Model decodes one record of the stream at pos into word, with the limits of a
// string of the given capacity.
struct Model {
  std::string_view stream;
  std::size_t pos = 0;
  std::size_t capacity;

  Status Decode(std::string& word) {
    if (pos == stream.size()) return StatusEnd;
    auto first = static_cast<std::uint8_t>(stream[pos++]);
    if (first >= 0x80) {
      word = std::string(1, static_cast<char>(first & 0x7F));
      return StatusOk;
    }
    // 0x21 is tested before the count below, so a record can never ask to keep 33 characters. A
    // full word is refused unchanged.
    if (first == 0x21) {
      if (word.size() == capacity) return StatusBadRecord;
      word += 's';
      return StatusOk;
    }
    // first is how many characters of the previous word to keep: after "cat", the bytes 03 F3 give
    // "cats". A count past the word's end is only noted here, because the loop must still consume
    // the record for the next call to start at a record's first byte.
    const bool bad_count = first > word.size();
    std::string rebuilt = bad_count ? word : word.substr(0, first);
    for (;;) {
      if (pos == stream.size()) {
        // A stream that ends inside a record leaves just the kept prefix; the characters gathered
        // so far are dropped.
        if (!bad_count) word = word.substr(0, first);
        return StatusEnd;
      }
      auto byte = static_cast<std::uint8_t>(stream[pos++]);
      rebuilt += Characters(byte & 0x7F);
      if (byte & 0x80) break;
    }
    if (bad_count) return StatusBadRecord;
    if (rebuilt.size() > capacity) {
      // The cut word stays as the base of the next record. With capacity 4, "card" plus "ing"
      // leaves "card".
      word = rebuilt.substr(0, capacity);
      return StatusBadRecord;
    }
    word = rebuilt;
    return StatusOk;
  }
};

template <std::size_t N>
void Run(const std::string& path, std::string_view stream, std::uint16_t data_area) {
  fuzz_support::HeapBlock block(static_cast<std::uint16_t>(HeaderSize + data_area));
  fuzz_support::OpenScratch(block, path, stream, data_area);
  auto string = std::make_unique<ShortString<N>>();
  Model model{stream, 0, N};
  // Carried from record to record, since each builds on the word before, even after a bad one.
  std::string expected;
  for (;;) {
    Status status = DecodeWord(block.Get(), *string);
    // This check also advances the model, so it must run once per record and before expected is
    // compared.
    FUZZ_CHECK(status == model.Decode(expected));
    FUZZ_CHECK(string->View() == expected);
    if (status == StatusEnd) break;
    FUZZ_CHECK(status == StatusOk || status == StatusBadRecord);
  }
  (void)CloseBlock(block.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz_support::ScratchPath(0);
  FuzzInput input(data, size);
  const std::uint8_t capacity = input.Byte();
  // From 1 to 256 bytes; at 1, every record longer than a byte spans several fills of the block.
  const auto data_area = static_cast<std::uint16_t>(1 + input.Byte());
  const std::string_view stream = input.Rest();
  switch (capacity % 5) {
    case 0:
      Run<1>(path, stream, data_area);
      break;
    case 1:
      Run<4>(path, stream, data_area);
      break;
    case 2:
      Run<12>(path, stream, data_area);
      break;
    case 3:
      Run<80>(path, stream, data_area);
      break;
    default:
      Run<255>(path, stream, data_area);
      break;
  }
  return 0;
}
