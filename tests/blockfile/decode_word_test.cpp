// DecodeWord: the format's byte sequences, every word-byte value, records outside
// the format's limits, and round trips through the test encoder, with data areas
// small enough that records straddle the end of the block's data.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "blockfile/blockfile.h"
#include "tests/support/data_areas.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"
#include "tests/support/word_stream_encoder.h"
#include "tests/support/word_stream_format.h"

namespace {

using namespace blockfile;
using namespace std::string_literals;
using testing_support::EncodeRecord;
using testing_support::EncodeWords;
using testing_support::TempDir;
using testing_support::TestBlock;
using testing_support::WithTempDir;

using testing_support::kDataAreas;

// The outcome expected of one DecodeWord call: its status and what the string then holds. The word
// is given for calls that reach the end too, because such a call can still have cut the string
// back to the record's prefix.
struct Decoded {
  Status status;
  std::string word;
};

// One stream and the calls made on it. The string starts as previous, since a record's count
// refers to the word already there, and decoded lists the outcomes in call order.
struct StreamCase {
  const char* name;
  std::string previous;
  std::string stream;
  std::vector<Decoded> decoded;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of dumping the bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// A first byte below 0x80 is the count of characters kept from the previous word, except 0x21,
// which appends an s; a first byte with bit 7 set is a whole one-character word. After a count,
// word bytes follow until one has bit 7 set. In the first row 00 63 61 F4 keeps nothing and adds
// c, a and t, 21 makes cats, and 02 F2 keeps ca and adds r. A stream that stops after 03 78 79
// leaves wal: the count has taken effect, the unfinished x and y have not. The s suffix keeps the
// NUL bytes in the literals.
const StreamCase kStreamCases[] = {
    {"CatCatsCar",
     "",
     "\x00\x63\x61\xF4\x21\x02\xF2"s,
     {{0, "cat"}, {0, "cats"}, {0, "car"}, {-1, "car"}}},
    {"GroupEndsTheRecord", "", "\x00walk\xA2"s, {{0, "walked"}}},
    {"Able", "", "\x00\x74\xDE"s, {{0, "table"}}},
    {"Ive", "", "\x00\x66\xA9"s, {{0, "five"}}},
    {"DoubledLetter", "", "\x00\x62\x4F\xEB"s, {{0, "book"}}},
    {"DoubledHyphen", "", "\x00\x61\x2D\xE2"s, {{0, "a--b"}}},
    {"DoubledComma", "", "\x00\x78\xAC"s, {{0, "x,,"}}},
    {"SingleCharacters",
     "xyz",
     "\xAD\xAC\xC1\x80\xA1"s,
     {{0, "-"}, {0, ","}, {0, "A"}, {0, std::string(1, '\0')}, {0, "!"}}},
    {"AddSOnEmpty", "", "\x21"s, {{0, "s"}}},
    {"CountKeepsThePrefix", "walked", "\x04\xE5\x00\xE1"s, {{0, "walke"}, {0, "a"}}},
    {"ExclamationWordByte", "", "\x00\x21\xA1"s, {{0, "!!"}}},
    {"EndInsideARecord", "walked", "\x03\x78\x79"s, {{-1, "wal"}}},
    {"EndAfterTheCount", "walked", "\x02"s, {{-1, "wa"}}},
    {"EmptyStream", "keep", ""s, {{-1, "keep"}, {-1, "keep"}}},
};

// The parameter pairs a stream with a data area size, so the same bytes are decoded with the
// refills falling at different places in a record.
class StreamCases
    : public WithTempDir<::testing::TestWithParam<std::tuple<StreamCase, std::uint16_t>>> {};

TEST_P(StreamCases, DecodeToTheirWords) {
  const auto& [test_case, data_area] = GetParam();
  TestBlock block(static_cast<std::uint16_t>(HeaderSize + data_area));
  ASSERT_EQ(block.Open(dir.Write("stream", test_case.stream), ModeRead), StatusOk);
  ShortString<255> word;
  word.Assign(test_case.previous);
  // The string is carried from one call to the next and not reset, as later records build on the
  // word before them.
  for (const Decoded& expected : test_case.decoded) {
    EXPECT_EQ(DecodeWord(block.Get(), word), expected.status);
    EXPECT_EQ(word.View(), expected.word);
  }
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamCases,
                         ::testing::Combine(::testing::ValuesIn(kStreamCases),
                                            ::testing::ValuesIn(kDataAreas)),
                         [](const auto& info) {
                           // The area is part of the name because the same stream runs once per
                           // size, and test names within a suite must differ.
                           return std::string(std::get<0>(info.param).name) + "_Area" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Two records are built for a value c: 00 c FA, where c is followed by a closing z, and 00 c|80,
// where c itself closes the record. The leading 00 makes c a word byte, so 0x21 here gives its
// character and does not act as the add-s record.
TEST(DecodeWord, EveryWordByteValueGivesItsCharactersWithAndWithoutBitSeven) {
  TempDir dir;
  std::string stream;
  for (int c = 0; c < 128; ++c) {
    stream += std::string{'\x00', static_cast<char>(c), static_cast<char>('z' | 0x80)};
    stream += std::string{'\x00', static_cast<char>(c | 0x80)};
  }
  // A pair of records takes 5 bytes and the data area holds 7, so the place where a refill falls
  // shifts from pair to pair and comes round to the same offset only after seven pairs.
  TestBlock block(HeaderSize + 7);
  ASSERT_EQ(block.Open(dir.Write("stream", stream), ModeRead), StatusOk);
  ShortString<255> word;
  for (int c = 0; c < 128; ++c) {
    ASSERT_EQ(DecodeWord(block.Get(), word), StatusOk) << c;
    EXPECT_EQ(word.View(), testing_support::WordByteCharacters(static_cast<std::uint8_t>(c)) + "z")
        << c;
    ASSERT_EQ(DecodeWord(block.Get(), word), StatusOk) << c;
    EXPECT_EQ(word.View(), testing_support::WordByteCharacters(static_cast<std::uint8_t>(c))) << c;
  }
  EXPECT_EQ(DecodeWord(block.Get(), word), StatusEnd);
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

TEST(DecodeWord, AReadErrorIsReturnedAsIs) {
  TempDir dir;
  TestBlock block(HeaderSize + 2);
  // The length of 6 is passed because the stream begins with a NUL, at which a constructor taking
  // just the pointer would stop.
  ASSERT_EQ(block.Open(dir.Write("stream", std::string("\x00walk\xA2", 6)), ModeRead), StatusOk);
  // With 2 data bytes in the block, the first read brings the count 00 and w, and the second,
  // needed for the rest of the record, fails. The w already seen does not show in the string,
  // since the length still stands at the count.
  faults::FailNth(faults::Call::Read, 2, EIO);
  ShortString<255> word;
  word.Assign("previous");
  EXPECT_EQ(DecodeWord(block.Get(), word), EIO);
  EXPECT_EQ(word.View(), "") << "the record's count of 0 was stored";
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

// Records outside the format's limits are consumed whole and reported, and
// nothing is written past the string (AddressSanitizer watches the tests).
TEST(DecodeWord, RecordsOutsideTheLimitsAreConsumedAndReported) {
  TempDir dir;
  // Against a string of 4 holding ab, count 5 asks for more than the 2 characters present, so the
  // word stays ab. The next record spells abc and a doubled a, of which abca fits. The lone 21
  // finds the string full. The final record decodes only if the three before it were consumed to
  // their last byte. The second literal is split after the NUL because a, b and c would otherwise
  // be read as further hex digits of the escape.
  std::string stream = std::string("\x05x\xF9", 3)  // count 5 after "ab"
                       + std::string(
                             "\x00"
                             "abc\xC1",
                             5)                       // 5 characters into 4
                       + std::string("\x21", 1)       // add-s on the full string
                       + std::string("\x00\xE7", 2);  // a good record after them
  for (std::uint16_t data_area : kDataAreas) {
    TestBlock block(static_cast<std::uint16_t>(HeaderSize + data_area));
    ASSERT_EQ(block.Open(dir.Write("stream", stream), ModeRead), StatusOk);
    ShortString<4> word;
    word.Assign("ab");
    EXPECT_EQ(DecodeWord(block.Get(), word), StatusBadRecord);
    EXPECT_EQ(word.View(), "ab");
    EXPECT_EQ(DecodeWord(block.Get(), word), StatusBadRecord);
    EXPECT_EQ(word.View(), "abca");
    EXPECT_EQ(DecodeWord(block.Get(), word), StatusBadRecord);
    EXPECT_EQ(word.View(), "abca");
    EXPECT_EQ(DecodeWord(block.Get(), word), StatusOk);
    EXPECT_EQ(word.View(), "g");
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
}

// Strings whose length byte claims more than their storage, or that have no
// storage at all, meet each kind of record: nothing is written past the
// storage (AddressSanitizer watches its end), and the length byte is taken as
// the capacity.
TEST(DecodeWord, AStringThatClaimsMoreThanItsCapacityIsNeverWrittenPast) {
  // The length byte says 200 while the storage holds capacity characters, preset to abc where
  // capacity is 3. A count of 2 keeps ab and takes the x. A count of 5 is below 200 but above the
  // true capacity of 3, so it is refused and abc remains.
  TempDir dir;
  struct Case {
    const char* name;
    std::string record;
    std::uint8_t capacity;
    Status status;
    std::string word;  // the string afterwards
  };
  const Case cases[] = {
      {"AddS", "\x21", 3, StatusBadRecord, "abc"},
      {"PrefixWithinTheCapacity", "\x02\xF8", 3, StatusOk, "abx"},
      {"PrefixPastTheCapacity", "\x05\xF8", 3, StatusBadRecord, "abc"},
      {"SingleCharacter", "\xC1", 3, StatusOk, "A"},
      {"AddSWithNoStorage", "\x21", 0, StatusBadRecord, ""},
      {"PrefixWithNoStorage", std::string("\x00\xF8", 2), 0, StatusBadRecord, ""},
      {"SingleCharacterWithNoStorage", "\xC1", 0, StatusBadRecord, ""},
  };
  for (const Case& c : cases) {
    // The allocation is exactly the length byte plus the capacity, so a write one character too
    // far leaves the heap block and AddressSanitizer sees it. With capacity 0 only the length byte
    // exists.
    auto storage = std::make_unique<std::uint8_t[]>(1 + c.capacity);
    storage[0] = 200;  // the length byte
    for (std::uint8_t i = 0; i < c.capacity; ++i)
      storage[1 + i] = static_cast<std::uint8_t>('a' + i);
    ShortStringRef string(storage.get(), c.capacity);
    TestBlock block(HeaderSize + 16);
    // The extra E7 marks where the record ends. Reading it back with GetByte after the decode
    // shows that neither too few nor too many bytes were taken, for refused records as well.
    ASSERT_EQ(block.Open(dir.Write("stream", c.record + "\xE7"), ModeRead), StatusOk);
    EXPECT_EQ(DecodeWord(block.Get(), string), c.status) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(storage.get() + 1), string.Length()),
              c.word)
        << c.name;
    EXPECT_LE(string.Length(), c.capacity) << c.name;
    std::uint8_t next = 0;
    EXPECT_EQ(GetByte(block.Get(), next), StatusOk) << c.name << ": the record is consumed";
    EXPECT_EQ(next, 0xE7) << c.name;
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
}

TEST(DecodeWord, AWordPast255CharactersStopsAtTheFullString) {
  TempDir dir;
  // An upper-case word byte stands for a doubled lower-case letter, so 126 times A gives 252
  // characters and C2 adds bb and closes the record.
  std::string stream = std::string("\x00", 1) + std::string(126, 'A') + "\xC2";  // 254 characters
  stream += "\x21\x21";                              // 255, then too many
  stream += "\x7F" + std::string(70, 'B') + "\xE3";  // 127 + 142 characters
  TestBlock block(HeaderSize + 64);
  ASSERT_EQ(block.Open(dir.Write("stream", stream), ModeRead), StatusOk);
  ShortString<255> word;
  EXPECT_EQ(DecodeWord(block.Get(), word), StatusOk);
  EXPECT_EQ(word.Length, 254);
  EXPECT_EQ(DecodeWord(block.Get(), word), StatusOk);
  EXPECT_EQ(word.Length, 255);
  // At 255 the length byte has no higher value to take, so the second add-s must be refused and
  // the length must not wrap to 0.
  EXPECT_EQ(DecodeWord(block.Get(), word), StatusBadRecord);
  EXPECT_EQ(word.Length, 255);
  // The count 7F keeps 127 characters, which leaves room for 128. The first 64 of the 70 doubled
  // b's fill it, and the remaining bytes are consumed without being stored.
  EXPECT_EQ(DecodeWord(block.Get(), word), StatusBadRecord);
  EXPECT_EQ(word.Length, 255);
  EXPECT_EQ(word.View().substr(0, 127), std::string(127, 'a'));
  EXPECT_EQ(word.View().substr(127), std::string(128, 'b'));
  EXPECT_EQ(DecodeWord(block.Get(), word), StatusEnd);
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

// Checks the encoder by itself, byte for byte, since the round trips below would pass with any
// valid encoding, short or not.
TEST(WordStreamEncoder, WritesTheShortestRecords) {
  EXPECT_EQ(EncodeWords({"cat", "cats", "car"}), "\x00\x63\xAB\x21\x02\xF2"s)
      << "c, then the group at";
  EXPECT_EQ(EncodeRecord("", "walked"), std::string("\x00walk\xA2", 6));
  EXPECT_EQ(EncodeRecord("", "book"), std::string("\x00\x62\x4F\xEB", 4));
  EXPECT_EQ(EncodeRecord("", "table"), "\x00\x74\xDE"s);
  // The longest shared prefix is tab, but 03 l e would take three bytes. Keeping just t lets the
  // group able stand in one byte, two in all.
  EXPECT_EQ(EncodeRecord("tab", "table"), "\x01\xDE"s) << "a shorter count lets a group take over";
  EXPECT_EQ(EncodeRecord("x", "Q"), std::string("\xD1", 1));
  // A capital can be written only as a one-character record, as with Q above; inside a longer word
  // its byte would mean a doubled letter. Bytes above 0x7F, as in the next check, have no code
  // because bit 7 marks the end of a record.
  EXPECT_FALSE(EncodeRecord("", "Ab")) << "no word byte gives an upper-case letter";
  EXPECT_FALSE(EncodeRecord("", "\xc3\xa9"));
}

// Decodes stream with a data area of data_area bytes, expecting words.
void ExpectRoundTrip(const std::string& stream, const std::vector<std::string>& words,
                     std::uint16_t data_area) {
  // A failed ASSERT here leaves this helper and not the test that called it, so the caller goes on
  // to its next data area.
  TempDir dir;
  TestBlock block(static_cast<std::uint16_t>(HeaderSize + data_area));
  ASSERT_EQ(block.Open(dir.Write("stream", stream), ModeRead), StatusOk);
  ShortString<255> word;
  std::size_t i = 0;
  Status status;
  // The loop stops at the first status other than StatusOk. The checks after it tell a proper end
  // from an error, and a complete list from one that ended early.
  while ((status = DecodeWord(block.Get(), word)) == StatusOk) {
    ASSERT_LT(i, words.size());
    ASSERT_EQ(word.View(), words[i]) << "word " << i << ", data area " << data_area;
    ++i;
  }
  EXPECT_EQ(status, StatusEnd);
  EXPECT_EQ(i, words.size()) << "data area " << data_area;
  EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
}

// Generated words that use every letter group, doubled letters at the end of a
// record, single-character and add-s records, and prefixes of 33 (which must be
// said another way) and of 127 and more.
std::vector<std::string> GeneratedWords() {
  std::vector<std::string> words = {"a",  "A",    "-",   ",",   "able", "ables", "abling",
                                    "ed", "eddy", "ent", "fee", "feed", "feeds", "ion",
                                    "ly", "or",   "ive", "er",  "at",   "at--,,"};
  const char* stems[] = {"b", "con", "str", "qu", "z"};
  const char* endings[] = {"ed",   "ing", "ent", "ion", "ly", "or",   "ive", "er",   "at",
                           "able", "ll",  "ss",  "ee",  "oo", "ment", "'s",  "--up", "x"};
  for (const char* stem : stems) {
    for (const char* ending : endings) words.push_back(std::string(stem) + ending);
  }
  // The two words share 33 characters, and 33 is 0x21, the add-s byte, so the encoder has to
  // choose a smaller count and spell out more.
  std::string long_stem(33, 'q');
  words.push_back(long_stem + "a");
  words.push_back(long_stem + "b");
  // These two share 201 characters, more than the largest count, 127. The second is the first plus
  // an s, which the add-s record can say without a count.
  words.push_back(std::string(200, 'r') + "s");
  words.push_back(std::string(200, 'r') + "ss");
  return words;
}

TEST(WordStreamRoundTrip, GeneratedWordsDecodeAsEncodedOverEveryDataArea) {
  std::vector<std::string> kept;
  std::string stream = EncodeWords(GeneratedWords(), &kept);
  // EncodeWords leaves out words it cannot encode and reports the rest in kept. Without this check
  // a dropped word would shorten the test unnoticed.
  ASSERT_EQ(kept, GeneratedWords()) << "every generated word can be encoded";
  for (std::uint16_t data_area : kDataAreas) ExpectRoundTrip(stream, kept, data_area);
}

TEST(WordStreamRoundTrip, ARealWordList) {
  const char* path = "/usr/share/dict/american-english";
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << path << " is not installed (Debian package wamerican)";
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) words.push_back(line);
  // Words with capitals or accented letters may be dropped, so the decoded stream is compared with
  // kept and not with the full list.
  std::vector<std::string> kept;
  std::string stream = EncodeWords(words, &kept);
  EXPECT_GT(kept.size(), words.size() / 2);
  EXPECT_LT(stream.size(), words.size() * 6) << "the stream is compressed";
  for (std::uint16_t data_area : {7, 9980}) ExpectRoundTrip(stream, kept, data_area);
}

// A word longer than the string's capacity is cut at the capacity: the byte
// that follows the string's storage keeps its value, whether the last
// character that fits is a plain one or the start of a letter group.
TEST(DecodeWord, AWordPastTheCapacityLeavesTheByteAfterTheStringAlone) {
  // In the second case ab and the group able make abable, cut at 4 to abab; in the third, a and a
  // doubled b make abb, cut at 2 to ab. The cut thus falls inside the characters of a single word
  // byte.
  TempDir dir;
  struct Case {
    const char* name;
    std::string record;
    std::uint8_t capacity;
    std::string word;  // the string afterwards
  };
  const Case cases[] = {
      {"OneCharacterPast", "\x00"s + "abc\xE4", 3, "abc"},
      {"AGroupAcrossTheEnd", "\x00"s + "ab\xDE", 4, "abab"},
      {"ADoubledLetterAcrossTheEnd", "\x00"s + "a\xC2", 2, "ab"},
  };
  constexpr std::uint8_t Guard = '#';
  for (const Case& c : cases) {
    // Storage is the length byte, the capacity and one guard byte. The guard lies inside the
    // allocation, where AddressSanitizer would not report a write, so its value is compared at the
    // end. The length must be set to 0 afterwards, as the fill puts the guard character there too.
    std::vector<std::uint8_t> storage(2u + c.capacity, Guard);
    storage[0] = 0;
    ShortStringRef string(storage.data(), c.capacity);
    TestBlock block(HeaderSize + 16);
    ASSERT_EQ(block.Open(dir.Write("stream", c.record), ModeRead), StatusOk);
    EXPECT_EQ(DecodeWord(block.Get(), string), StatusBadRecord) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(storage.data() + 1), string.Length()),
              c.word)
        << c.name;
    EXPECT_EQ(storage.back(), Guard) << c.name << ": written past the string";
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
  }
}

}  // namespace
