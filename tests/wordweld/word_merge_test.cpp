// The merge and the tool's start and end, run in-process on real files, with the
// fault-injecting file service and a capturing console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "blockfile/replacement.h"
#include "merge/byte_mask.h"
#include "merge/decimal.h"
#include "merge/word_merge.h"
#include "merge/wordweld.h"
#include "tests/support/capturing_console.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/handle_numbers.h"
#include "tests/support/random.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"
#include "tests/support/wordweld_command.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <thread>
#endif

namespace {

using testing_support::CapturingConsole;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WithTempDir;
namespace system_error = testing_support::system_error;

using testing_support::kBanner;

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// MergeThroughBlocks merges the files dictionary and words into output with
// MergeWords, through three blocks of the tool's size, and closes them.
void MergeThroughBlocks(const std::string& dictionary, const std::string& words,
                        const std::string& output, wordweld::MergeCounters& counters,
                        CapturingConsole& console, wordweld::MergePaths paths,
                        wordweld::MergeOutcome& outcome) {
  testing_support::TestBlock first(wordweld::FileBlockSize), second(wordweld::FileBlockSize),
      out(wordweld::FileBlockSize);
  ASSERT_EQ(first.Open(dictionary, blockfile::ModeRead), blockfile::StatusOk);
  ASSERT_EQ(second.Open(words, blockfile::ModeRead), blockfile::StatusOk);
  ASSERT_EQ(out.Open(output, blockfile::ModeCreate | blockfile::ModeWrite), blockfile::StatusOk);
  outcome = wordweld::MergeWords({first.Get(), second.Get(), out.Get()}, counters, console, paths);
  for (auto* block : {first.Get(), second.Get(), out.Get()})
    EXPECT_EQ(blockfile::CloseBlock(block), blockfile::StatusOk);
}

struct Outcome {
  int exit_code;
  std::string console;
  std::string errors;
  std::string output;
};

class MergeRun : public WithTempDir<::testing::Test> {
 protected:
  Outcome Run(const std::string& dictionary, const std::string& new_words,
              wordweld::MergePaths paths = wordweld::MergePaths::FastAndGeneral,
              std::vector<const char*> options = {}) {
    std::string first = dir.Write("dictionary", dictionary);
    std::string second = dir.Write("words", new_words);
    options.insert(options.end(), {first.c_str(), second.c_str(), output.c_str()});
    int exit_code = wordweld::RunWordweld(options, console, paths);
    return {exit_code, console.out, console.err, ReadFile(output)};
  }

  // Named puts the paths of the files in place of {dictionary}, {words} and
  // {merged}.
  std::string Named(const std::string& text) const {
    return testing_support::Tagged(
        text,
        {{"dictionary", dir.File("dictionary")}, {"words", dir.File("words")}, {"merged", output}});
  }

  std::string output = dir.File("merged");
  CapturingConsole console;
};

struct MergeCase {
  const char* name;
  std::string dictionary;
  std::string new_words;
  std::string merged;
  const char* count_line;  // the console's last line
  const char* warnings = "";
  int exit_code = 0;  // 3 when a warning says an input did not read as meant
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kNewWordsOutOfOrderOnLine2 =
    "wordweld: {words}: line 2 sorts below the word before it once lower-cased: the new words "
    "are not in order; sort them with tr A-Z a-z | LC_ALL=C sort\n";

constexpr const char* kNewWordLineFeedOnLine2 =
    "wordweld: {words}: line 2 holds a line feed that no CR comes before: LF line ends are read "
    "as ordinary characters; merge with --lf to read them (the output then has LF line ends)\n";

const MergeCase kMergeCases[] = {
    {"Interleaved", Lines({"a", "b", "d", "f"}), Lines({"c", "e"}),
     Lines({"a", "b", "c", "d", "e", "f"}), "     8 words.\r\n"},
    {"CountsPendingRecomparisons", Lines({"b", "d"}), Lines({"a", "c", "e"}),
     Lines({"a", "b", "c", "d", "e"}), "     7 words.\r\n"},
    {"EqualWordReplacesTheLine", Lines({"cat"}), Lines({"Cat"}), Lines({"cat"}),
     "     2 words.\r\n"},
    {"CaseAndLengthOfNewWords", Lines({"apple"}),
     Lines({"CAT", "Dog", "abcdefghijklm", "abcdefghijkl"}),
     Lines({"apple", "cat", "dog", "abcdefghijkl"}), "     4 words.\r\n",
     "wordweld: {words}: line 4 sorts below the word before it once lower-cased: the new words "
     "are not in order; sort them with tr A-Z a-z | LC_ALL=C sort\n"
     "wordweld: {words}: 1 new word longer than 12 bytes was left out, on line 3\n"
     "wordweld: the inputs look swapped: {words} reads like a dictionary and {dictionary} like "
     "new words; the dictionary comes first: wordweld {words} {dictionary} {merged}\n",
     3},
    {"EmptyDictionary", "", Lines({"b", "A", "", "c"}), Lines({"b", "a", "c"}), "     3 words.\r\n",
     kNewWordsOutOfOrderOnLine2, 3},
    {"EmptyNewWords", Lines({"x", "", "y", ""}), "", Lines({"x", "y"}), "     2 words.\r\n"},
    {"EmptyLineAfterWrittenAndEqualLines", Lines({"a", "", "b", "", "c"}), Lines({"b"}),
     Lines({"a", "b", "c"}), "     4 words.\r\n"},
    {"UnsortedNewWordsAreNotSorted", Lines({"b", "d"}), Lines({"c", "a"}),
     Lines({"b", "c", "a", "d"}), "     6 words.\r\n", kNewWordsOutOfOrderOnLine2, 3},
    // An LF inside a new word is read as a character, and warned of, in a word
    // of 16 bytes or fewer and in one longer, which is left out.
    {"ANewWordHoldingALineFeed", Lines({"a", "z"}), "b\r\nc\nd\r\n", "a\r\nb\r\nc\nd\r\nz\r\n",
     "     6 words.\r\n", kNewWordLineFeedOnLine2, 3},
    {"ALineFeedAfterSixteenBytesOfANewWord", Lines({"a", "z"}), "b\r\nabcdefghijklmnop\nq\r\n",
     Lines({"a", "b", "z"}), "     4 words.\r\n",
     "wordweld: {words}: line 2 holds a line feed that no CR comes before: LF line ends are read "
     "as ordinary characters; merge with --lf to read them (the output then has LF line ends)\n"
     "wordweld: {words}: 1 new word longer than 12 bytes was left out, on line 2\n",
     3},
    {"DuplicateNewWordsAllWritten", Lines({"b"}), Lines({"b", "b"}), Lines({"b", "b"}),
     "     3 words.\r\n"},
    {"DictionaryCaseKept", Lines({"Zebra", "aa"}), Lines({"ab"}), Lines({"Zebra", "aa", "ab"}),
     "     3 words.\r\n"},
    // Lines that sort after every plain word (UTF-8, Latin-1) are still copied.
    {"HighBytesAfterTheLastNewWord",
     Lines({"apple", "zoo", "\x80\x80",
            "\xc3\xa9"
            "clair",
            "\xe9t\xe9", "\xff"}),
     Lines({"banana"}),
     Lines({"apple", "banana", "zoo", "\x80\x80",
            "\xc3\xa9"
            "clair",
            "\xe9t\xe9", "\xff"}),
     "     8 words.\r\n"},
    {"LongDictionaryLineIsKeptWhole", Lines({std::string(85, 'k')}), "",
     Lines({std::string(85, 'k')}), "     1 words.\r\n",
     "wordweld: {dictionary}: 1 line longer than 80 bytes was kept whole, on line 1\n"},
    {"LineOf81AndLineOf200KeptWholeAndInOrder",
     Lines({"a", std::string(81, 'b'), "c", std::string(200, 'd'), "e"}), "",
     Lines({"a", std::string(81, 'b'), "c", std::string(200, 'd'), "e"}), "     5 words.\r\n",
     "wordweld: {dictionary}: 2 lines longer than 80 bytes were kept whole, the first on line "
     "2\n"},
    {"LineOfExactly80IsALineOfItsOwn", Lines({std::string(80, 'm'), "n"}), "",
     Lines({std::string(80, 'm'), "n"}), "     2 words.\r\n"},
    // New words go where all the bytes of a long line put them: before it when
    // they are its first bytes, after it when they differ after its 12th.
    {"NewWordsAroundALongLine", Lines({"apple", std::string(100, 'b'), "cat"}),
     Lines({"b", "bb", std::string(11, 'b') + "c", "c"}),
     Lines({"apple", "b", "bb", std::string(100, 'b'), std::string(11, 'b') + "c", "c", "cat"}),
     "    11 words.\r\n",
     "wordweld: {dictionary}: 1 line longer than 80 bytes was kept whole, on line 2\n"},
    // A long line held at a new word, and copied after the last one, comes out
    // whole, also when it ends the file without a line end.
    {"LongLineHeldAndCopiedAtTheEnd", "a\r\n" + std::string(170, 'z'), Lines({"b", "c"}),
     Lines({"a", "b", "c", std::string(170, 'z')}), "     6 words.\r\n",
     "wordweld: {dictionary}: 1 line longer than 80 bytes was kept whole, on line 2\n"},
    // The order of long lines: one sorts after its first 80 bytes and fewer;
    // two that agree on their first 80 bytes are taken to be in order.
    {"LongLineBelowTheLineBefore", Lines({"m", std::string(85, 'a'), "n"}), "",
     Lines({"m", std::string(85, 'a'), "n"}), "     3 words.\r\n",
     "wordweld: {dictionary}: line 2 sorts below the line before it: the dictionary is not in "
     "byte order; sort it with LC_ALL=C sort\n"
     "wordweld: {dictionary}: 1 line longer than 80 bytes was kept whole, on line 2\n",
     3},
    {"ItsFirst80BytesAfterALongLine", Lines({std::string(80, 'a') + "b", std::string(80, 'a')}), "",
     Lines({std::string(80, 'a') + "b", std::string(80, 'a')}), "     2 words.\r\n",
     "wordweld: {dictionary}: line 2 sorts below the line before it: the dictionary is not in "
     "byte order; sort it with LC_ALL=C sort\n"
     "wordweld: {dictionary}: 1 line longer than 80 bytes was kept whole, on line 1\n",
     3},
    {"FewerOfItsBytesAfterALongLine", Lines({std::string(90, 'a'), std::string(12, 'a')}), "",
     Lines({std::string(90, 'a'), std::string(12, 'a')}), "     2 words.\r\n",
     "wordweld: {dictionary}: line 2 sorts below the line before it: the dictionary is not in "
     "byte order; sort it with LC_ALL=C sort\n"
     "wordweld: {dictionary}: 1 line longer than 80 bytes was kept whole, on line 1\n",
     3},
    {"ALongLineAfterItsFirst80Bytes", Lines({std::string(80, 'a'), std::string(80, 'a') + "b"}), "",
     Lines({std::string(80, 'a'), std::string(80, 'a') + "b"}), "     2 words.\r\n",
     "wordweld: {dictionary}: 1 line longer than 80 bytes was kept whole, on line 2\n"},
    {"LongLinesAgreeingOnTheirFirst80BytesAreInOrder",
     Lines({std::string(80, 'a') + "z", std::string(80, 'a') + "b"}), "",
     Lines({std::string(80, 'a') + "z", std::string(80, 'a') + "b"}), "     2 words.\r\n",
     "wordweld: {dictionary}: 2 lines longer than 80 bytes were kept whole, the first on line "
     "1\n"},
    {"LongLinesDifferingInTheirFirst80Bytes",
     Lines({std::string(79, 'a') + "zz", std::string(79, 'a') + "bz"}), "",
     Lines({std::string(79, 'a') + "zz", std::string(79, 'a') + "bz"}), "     2 words.\r\n",
     "wordweld: {dictionary}: line 2 sorts below the line before it: the dictionary is not in "
     "byte order; sort it with LC_ALL=C sort\n"
     "wordweld: {dictionary}: 2 lines longer than 80 bytes were kept whole, the first on line "
     "1\n",
     3},
    // New words of 80 bytes and more are left out whole: the last 7 bytes of
    // the first, the last byte of the third are no words.
    {"LongNewWordsAreLeftOutWhole",
     Lines({"apple", "fig", "grape", "kiwi", "lime", "mango", "zoo"}),
     Lines({std::string(85, 'a') + "zz", "banana", std::string(81, 'c'), "cherry",
            std::string(200, 'd'), std::string(80, 'e'), "egg"}),
     Lines({"apple", "banana", "cherry", "egg", "fig", "grape", "kiwi", "lime", "mango", "zoo"}),
     "    13 words.\r\n",
     "wordweld: {words}: 4 new words longer than 12 bytes were left out, the first on line 1\n"},
    {"NoLineEndAtTheEnd", "a\r\nc", "b", Lines({"a", "b", "c"}), "     4 words.\r\n"},
    {"CrOnlyLineEndsAreLineEnds", "b\rc\ra\r", "", Lines({"b", "c", "a"}), "     3 words.\r\n",
     "wordweld: {dictionary}: line 3 sorts below the line before it: the dictionary is not in "
     "byte order; sort it with LC_ALL=C sort\n",
     3},
};

// A case of a table run through one of the merge's paths, with the options
// given: its output, exit code, console and warnings as the case says.
class CaseRun : public MergeRun,
                public ::testing::WithParamInterface<std::tuple<MergeCase, wordweld::MergePaths>> {
 protected:
  void ExpectTheCase(std::vector<const char*> options = {}) {
    const auto& [test_case, paths] = GetParam();
    Outcome outcome = Run(test_case.dictionary, test_case.new_words, paths, std::move(options));
    EXPECT_EQ(outcome.exit_code, test_case.exit_code);
    EXPECT_EQ(outcome.output, test_case.merged);
    EXPECT_EQ(outcome.console, kBanner + test_case.count_line);
    EXPECT_EQ(outcome.errors, Named(test_case.warnings));
  }
};

// BothPaths runs each case through the fast and the general path and through
// the general path alone, named so.
template <std::size_t N>
auto BothPaths(const MergeCase (&cases)[N]) {
  return ::testing::Combine(
      ::testing::ValuesIn(cases),
      ::testing::Values(wordweld::MergePaths::FastAndGeneral, wordweld::MergePaths::GeneralOnly));
}

std::string CaseName(const ::testing::TestParamInfo<CaseRun::ParamType>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == wordweld::MergePaths::GeneralOnly ? "_GeneralOnly" : "");
}

class MergeCases : public CaseRun {};

// Each case through the fast and the general path and through the general path
// alone: the same output, console and warnings.
TEST_P(MergeCases, WritesTheMergeAndCountsIt) { ExpectTheCase(); }

INSTANTIATE_TEST_SUITE_P(Rules, MergeCases, BothPaths(kMergeCases), CaseName);

TEST(FormatCount, RightAlignsInSixAndGrowsForMoreDigits) {
  const std::pair<std::int32_t, std::string> cases[] = {{0, "     0"},
                                                        {7, "     7"},
                                                        {123456, "123456"},
                                                        {1234567, "1234567"},
                                                        {2147483647, "2147483647"}};
  for (const auto& [value, text] : cases) {
    wordweld::CountText count = wordweld::FormatCount(value);
    EXPECT_EQ(count.View(), text);
  }
}

TEST(CompareWords, OrdersUnsignedBytesWithPrefixesFirst) {
  auto word = [](std::string_view text) {
    wordweld::Word w;
    w.Assign(text);
    return w;
  };
  EXPECT_LT(wordweld::CompareWords(word("ab"), word("abc")), 0);
  EXPECT_GT(wordweld::CompareWords(word("b"), word("abc")), 0);
  EXPECT_EQ(wordweld::CompareWords(word("same"), word("same")), 0);
  EXPECT_LT(wordweld::CompareWords(word("z"), word("\x80")), 0);
  EXPECT_LT(wordweld::CompareWords(word("Z"), word("a")), 0);
  EXPECT_LT(wordweld::CompareWords(word(""), word("a")), 0);
}

// Keys of the first eight bytes must never contradict the full comparison;
// words with NUL and high bytes, and prefixes of each other, are where they could.
TEST(SortKey, NeverContradictsCompareWords) {
  const char alphabet[] = {'\0', '\x01', 'a', 'b', '\x7f', '\x80', '\xff'};
  testing_support::Random random(7);
  auto next = [&] { return random.Next(); };
  auto random_word = [&] {
    wordweld::Word word;
    std::string text;
    for (std::uint64_t n = next() % 12; n > 0; --n)
      text.push_back(alphabet[next() % sizeof alphabet]);
    word.Assign(text);
    for (std::size_t i = word.Length; i < 80; ++i)
      word.Chars[i] = static_cast<std::uint8_t>(next());
    return word;
  };
  for (int i = 0; i < 200000; ++i) {
    wordweld::Word a = random_word(), b = random_word();
    std::uint64_t key_a = wordweld::SortKey(a), key_b = wordweld::SortKey(b);
    int order = wordweld::CompareWords(a, b);
    if (key_a != key_b) {
      ASSERT_EQ(key_a < key_b, order < 0)
          << std::string(a.View()) << " / " << std::string(b.View());
    }
    if (order == 0) {
      ASSERT_EQ(key_a, key_b);
    }
  }
}

// RandomLines is the made-up material of the texts that span several blocks:
// numbers fixed by a seed, words of random letters, and 3,000 such words of 1
// to 14 letters, sorted, for a text to build its lines on.
class RandomLines {
 public:
  explicit RandomLines(std::uint64_t seed) : random_(seed) {
    for (int i = 0; i < 3000; ++i) sorted_.push_back(Word(1 + Next() % 14));
    std::sort(sorted_.begin(), sorted_.end());
  }
  std::uint64_t Next() { return random_.Next(); }
  // Word is length random letters from a to z.
  std::string Word(std::size_t length) {
    std::string text;
    while (text.size() < length) text.push_back(static_cast<char>('a' + Next() % 26));
    return text;
  }
  const std::vector<std::string>& Sorted() const { return sorted_; }

 private:
  testing_support::Random random_;
  std::vector<std::string> sorted_;
};

// Texts of several blocks in which every kind of line meets every place in the
// block (empty lines, CR-only ends, lines of 79 to 85 bytes and longer, some
// longer than the data area, LFs inside, bytes above 0x7F), merged through both of the merge's ways
// of reading the dictionary: the two give the same output, console and warnings.
TEST_F(MergeRun, BothPathsAgreeOnEveryKindOfLineAcrossBlocks) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    RandomLines random(seed);
    auto next = [&] { return random.Next(); };
    std::string dictionary, new_words;
    for (const std::string& line : random.Sorted()) {
      switch (next() % 40) {
        case 0:
          dictionary += "\r\n";
          break;
        case 1:
          dictionary += line + "\r";
          continue;
        case 2:
          dictionary += std::string(79 + next() % 7, 'q') + "\r\n";
          break;
        case 5:  // a long line, or now and then one longer than a data area
          dictionary += line + std::string(next() % 4 == 0 ? 10000 + next() % 200 : next() % 240,
                                           static_cast<char>('a' + next() % 26));
          dictionary += next() % 2 ? "\r\n" : "\r";
          continue;
        case 3:
          dictionary += line + "\nx\r\n";
          continue;
        case 4:
          dictionary += "\xc3\xa9" + line + "\r\n";
          continue;
        default:
          break;
      }
      dictionary += line + "\r\n";
      if (next() % 8 == 0) new_words += random.Word(1 + next() % 13) + "\r\n";
    }
    Outcome fast = Run(dictionary, new_words, wordweld::MergePaths::FastAndGeneral);
    console = CapturingConsole();
    Outcome general = Run(dictionary, new_words, wordweld::MergePaths::GeneralOnly);
    console = CapturingConsole();
    ASSERT_GT(dictionary.size(), 3 * 9980u);
    EXPECT_EQ(fast.exit_code, 3) << "the LFs and the misplaced lines are warned of";
    EXPECT_EQ(fast.exit_code, general.exit_code);
    EXPECT_TRUE(fast.output == general.output) << "seed " << seed;
    EXPECT_EQ(fast.console, general.console) << "seed " << seed;
    EXPECT_EQ(fast.errors, general.errors) << "seed " << seed;
  }
}

// Lines that share their first bytes with the line before, or with a new
// word, set in the middle of a dictionary's first block, where the fast path
// takes them, between lines that share their first eight bytes too: both paths
// give the same output and console, find the same line out of order, and the
// fast path takes nearly every line.
struct SharedBytesCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> new_words;
  std::uint64_t order_line;  // among lines, from 1; 0 when they are in order
};

void PrintTo(const SharedBytesCase& c, std::ostream* os) { *os << c.name; }

const SharedBytesCase kSharedBytesCases[] = {
    {"AStretchEndsAtALineEqualToTheNewWord", {"mississippi"}, {"mississippi"}, 0},
    {"ANewWordEqualToALineThatRepeatsTheOneBefore",
     {"mississippia", "mississippia", "mississippib"},
     {"mississippia"},
     0},
    {"NewWordsAgreeingWithALineOnEightBytes", {"abcdefghij"}, {"abcdefghi", "abcdefghijk"}, 0},
    {"BelowTheLineBeforeAfterEightBytes", {"abcdefghz", "abcdefghy"}, {}, 2},
    {"BelowTheLineBeforeAfterSixteenBytes",
     {"abcdefghijklmnopz", "abcdefghijklmnopy"},
     {"abcdefghijkl"},
     2},
    {"APrefixAfterItsLongerLine", {"abcdefghij", "abcdefgh"}, {}, 2},
    {"APrefixOfSixteenAfterItsLongerLine", {"abcdefghijklmnopq", "abcdefghijklmnop"}, {}, 2},
    {"LongerLinesAfterTheirPrefixes",
     {"abcdefgh", "abcdefghij", "abcdefghijklmnop", "abcdefghijklmnopqrs"},
     {},
     0},
    {"EqualLinesAreInOrder", {"abcdefghijklmnopqr", "abcdefghijklmnopqr"}, {}, 0},
    // Equal lines that the 16 bytes from their starts tell apart only past
    // their ends, where the bytes of the next lines stand.
    {"EqualLinesBeforeALowerLine", {"abcdefghij", "abcdefghij", "Zebra"}, {}, 3},
    {"EqualLinesBeforeTheirPrefix", {"abcdefghij", "abcdefghij", "abcde"}, {}, 3},
    // Control bytes below 0x10: the fast path stops at them and leaves their
    // lines to the general path, which orders them as any other byte.
    {"LinesWithControlBytes",
     {"abc\x01", "abc\x07z", "abc\x08", "abc\tdef", "abc\x0B", "abc\x0C", "abc\x0E", "abc\x0F",
      "abc\x10", "abcd"},
     {"abc\x0C", "abc\x10"},
     0},
    {"ALineBelowTheOneBeforeAtAControlByte", {"abcdefgh\x10", "abcdefgh\x0F"}, {}, 2},
    // A first difference at the line before's end is its CR against a byte
    // of the line: above CR, below it, or none where the line is shorter.
    {"ALongerLineWithAByteBelowCrAfterItsPrefix",
     {"abcdefgh", "abcdefgh\x01", "abcdefgh\x01z"},
     {},
     0},
    {"APrefixAfterItsLongerLineWithAByteBelowCr", {"abcdefgh\x01", "abcdefgh"}, {}, 2},
    {"APrefixAfterALineWithAByteZero", {std::string("abc\0def", 7), "abc"}, {}, 2},
    // Lines of 16, 17, 31, 32 and 33 bytes: the first 16 bytes, the next 16,
    // and a line for the general path; in order, and out of order past 16.
    {"LinesOfSixteenToThirtyThreeBytes",
     {std::string(16, 'm'), std::string(17, 'm'), std::string(31, 'm'), std::string(32, 'm'),
      std::string(33, 'm'), std::string(32, 'n'), std::string(31, 'o')},
     {"mmmmmmmmmmmm", "nnnnnnnnnnnn"},
     0},
    {"BelowTheLineBeforeAfterThirtyOneBytes",
     {std::string(31, 'm') + "z", std::string(31, 'm') + "y"},
     {},
     2},
    {"EqualLinesOfThirtyTwoBytes", {std::string(32, 'q'), std::string(32, 'q')}, {}, 0},
    {"AnEmptyLineAmongLinesTakenWhole", {"mmmm", "", "mmmn", "", "", "mmmo"}, {"mmmn"}, 0},
    {"ALineBelowTheOneBeforeAnEmptyLine", {"mmmm", "", "mmma"}, {}, 3},
    // Keys take the bytes past a line's end as 0: only the length tells these.
    {"ALineWithAByteZeroAfterItsFirstBytes", {"abcdefg", std::string("abcdefg\0", 8)}, {}, 0},
    {"ItsFirstBytesAfterALineWithAByteZero", {std::string("abcdefg\0", 8), "abcdefg"}, {}, 2},
};

// PathOutcomes is a merge's outcome through the fast path and through the
// general path alone.
struct PathOutcomes {
  wordweld::MergeOutcome fast;
  wordweld::MergeOutcome general;
};

// BothPathsOn merges dictionary and new words through both paths, checking
// that both succeed and write the same output and console, with the same
// counts and order line.
PathOutcomes BothPathsOn(const std::vector<std::string>& dictionary,
                         const std::vector<std::string>& new_words) {
  TempDir dir;
  const std::string dictionary_path = dir.Write("dictionary", Lines(dictionary));
  const std::string words_path = dir.Write("words", Lines(new_words));
  std::string output[2], console_text[2];
  wordweld::MergeOutcome outcomes[2];
  for (auto paths : {wordweld::MergePaths::FastAndGeneral, wordweld::MergePaths::GeneralOnly}) {
    const bool general = paths == wordweld::MergePaths::GeneralOnly;
    wordweld::MergeCounters counters;
    CapturingConsole console;
    MergeThroughBlocks(dictionary_path, words_path, dir.File("merged"), counters, console, paths,
                       outcomes[general]);
    if (::testing::Test::HasFatalFailure()) return {};
    EXPECT_EQ(outcomes[general].status, blockfile::StatusOk);
    output[general] = ReadFile(dir.File("merged"));
    console_text[general] = console.out + std::to_string(counters.WordCount);
  }
  EXPECT_TRUE(output[0] == output[1]);
  EXPECT_EQ(console_text[0], console_text[1]);
  EXPECT_EQ(outcomes[0].dictionary.order_line, outcomes[1].dictionary.order_line);
  EXPECT_EQ(outcomes[0].dictionary.lines, outcomes[1].dictionary.lines);
  return {outcomes[0], outcomes[1]};
}

class SharedBytes : public ::testing::TestWithParam<SharedBytesCase> {};

TEST_P(SharedBytes, BothPathsAgreeAndFindTheSameLineOutOfOrder) {
  const SharedBytesCase& test_case = GetParam();
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back("aaaaaaaa" + std::to_string(1000 + i));
  lines.insert(lines.end(), test_case.lines.begin(), test_case.lines.end());
  for (int i = 0; i < 300; ++i) lines.push_back("zzzzzzzz" + std::to_string(1000 + i));
  std::vector<std::string> new_words = {"aaaaaaaa1100"};
  new_words.insert(new_words.end(), test_case.new_words.begin(), test_case.new_words.end());
  new_words.push_back("zzzzzzzz1200");
  const PathOutcomes outcome = BothPathsOn(lines, new_words);
  EXPECT_EQ(outcome.fast.dictionary.order_line,
            test_case.order_line == 0 ? 0 : 300 + test_case.order_line);
  EXPECT_GE(outcome.fast.lines_taken_whole, lines.size() - 20);
}

INSTANTIATE_TEST_SUITE_P(Lines, SharedBytes, ::testing::ValuesIn(kSharedBytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// SortedWords is count sorted words of 1 to 12 letters, a few of which are
// longer (16, 17, 31, 32 and 33 bytes), so that the lines of a batch of the
// fast path start at every place.
std::vector<std::string> SortedWords(std::uint64_t seed, int count) {
  testing_support::Random random(seed);
  std::vector<std::string> words;
  const std::size_t long_lengths[] = {16, 17, 31, 32, 33};
  for (int i = 0; i < count; ++i) {
    std::size_t length = 1 + random.Next() % 12;
    if (random.Next() % 20 == 0) length = long_lengths[random.Next() % 5];
    std::string word;
    while (word.size() < length) word.push_back(static_cast<char>('a' + random.Next() % 4));
    words.push_back(word);
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// New words that equal a dictionary line, or fall just below one, at each of
// the lines in turn, so that the new word meets a batch of the fast path at
// its first line, its last, each one between and the line after it: both
// paths write the same, and the fast path takes nearly every line.
TEST(FastPath, NewWordsMeetEveryPlaceOfABatch) {
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    const std::vector<std::string> dictionary = SortedWords(seed, 3000);
    for (std::size_t every : {3u, 7u, 13u}) {
      std::vector<std::string> new_words;
      for (std::size_t i = every; i < dictionary.size(); i += every) {
        std::string word = dictionary[i];
        if (word.size() > 12) continue;
        if (i % 2 == 1 && word.back() > 'a') --word.back();  // below the line, or equal to one
        new_words.push_back(word);
      }
      std::sort(new_words.begin(), new_words.end());
      const wordweld::MergeOutcome outcome = BothPathsOn(dictionary, new_words).fast;
      EXPECT_EQ(outcome.dictionary.order_line, 0u) << "seed " << seed << ", every " << every;
      EXPECT_GE(outcome.lines_taken_whole, dictionary.size() * 9 / 10);
    }
  }
}

// One line out of order at each of a run of places, those of a batch among
// them: both paths find it, on its own line, with new words before and after.
TEST(FastPath, ALineOutOfOrderIsFoundAtEveryPlaceOfABatch) {
  const std::vector<std::string> sorted = SortedWords(4, 900);
  ASSERT_GT(sorted.size(), 400u);
  for (std::size_t at = 300; at < 340; ++at) {
    std::vector<std::string> dictionary = sorted;
    std::swap(dictionary[at - 1], dictionary[at]);
    const wordweld::MergeOutcome outcome =
        BothPathsOn(dictionary, {sorted[100].substr(0, 12), sorted[600].substr(0, 12)}).fast;
    EXPECT_EQ(outcome.dictionary.order_line, at + 1) << "swapped at " << at;
  }
}

// OpenLines is sorted lines w00000, w00001 and on, each ended by CR LF but the
// last, padded so that the text has size bytes (at least 6); lines is their
// number.
std::string OpenLines(std::size_t size, std::uint64_t& lines) {
  std::string text;
  lines = 0;
  while (text.size() + 8 + 6 <= size) {
    text += "w" + std::to_string(100000 + lines++).substr(1) + "\r\n";
  }
  std::string last = "w" + std::to_string(100000 + lines++).substr(1);
  return text + last + std::string(size - text.size() - last.size(), 'a');
}

// Sorted CR LF lines after those of OpenLines.
const std::string kLinesAfter = Lines({"w90000", "w90001", "w90002"});

struct LineFeedCase {
  const char* name;
  std::string dictionary;
  std::uint64_t line;  // of the warning, 0 for none
};

void PrintTo(const LineFeedCase& c, std::ostream* os) { *os << c.name; }

// LineFeedAt puts an LF that no CR comes before at offset, inside a line.
LineFeedCase LineFeedAt(const char* name, std::size_t offset) {
  std::uint64_t lines = 1;
  std::string before = offset == 0 ? "" : OpenLines(offset, lines);
  return {name, before + "\nz\r\n" + kLinesAfter, lines};
}

// CrLfAt puts a CR LF whose CR is at offset.
LineFeedCase CrLfAt(const char* name, std::size_t offset) {
  std::uint64_t lines = 0;
  return {name, OpenLines(offset, lines) + "\r\n" + kLinesAfter, 0};
}

std::vector<LineFeedCase> LineFeedCases() {
  std::uint64_t lines = 0, long_line = 0;
  const std::string long_line_before = OpenLines(4000, long_line);
  return {
      LineFeedAt("AtTheStart", 0),
      LineFeedAt("InTheFirstLine", 6),
      LineFeedAt("AtTheStartOfTheSecondWindow", 64),
      CrLfAt("CrLfAcrossTwoWindows", 63),
      LineFeedAt("AtTheEndOfTheFirstDataArea", 9979),
      LineFeedAt("AtTheStartOfTheSecondDataArea", 9980),
      CrLfAt("CrLfAcrossTwoDataAreas", 9979),
      LineFeedAt("InTheSecondDataArea", 15001),
      {"AtTheEndOfTheFile", OpenLines(20000, lines) + "\n", lines},
      {"InTheRestOfALongLine", long_line_before + std::string(90, 'b') + "\nz\r\n" + kLinesAfter,
       long_line},
      {"AfterACrLf", "a\r\n\nb\r\n", 2},
      {"NoneInCrLfLines", kLinesAfter, 0},
  };
}

class LineFeeds
    : public MergeRun,
      public ::testing::WithParamInterface<std::tuple<LineFeedCase, wordweld::MergePaths>> {};

// An LF that no CR comes before is seen wherever it stands, through either way
// of reading the dictionary, and one that ends a CR LF is not.
TEST_P(LineFeeds, AreSeenWhereverTheyStand) {
  const auto& [test_case, paths] = GetParam();
  Outcome outcome = Run(test_case.dictionary, "", paths);
  EXPECT_EQ(outcome.exit_code, test_case.line == 0 ? 0 : 3);
  const std::string warning = "{dictionary}: line " + std::to_string(test_case.line) +
                              " holds a line feed that no CR comes before";
  if (test_case.line == 0) {
    EXPECT_EQ(outcome.errors, "");
  } else {
    EXPECT_TRUE(outcome.errors.starts_with("wordweld: " + Named(warning))) << outcome.errors;
  }
}

INSTANTIATE_TEST_SUITE_P(Places, LineFeeds,
                         ::testing::Combine(::testing::ValuesIn(LineFeedCases()),
                                            ::testing::Values(wordweld::MergePaths::FastAndGeneral,
                                                              wordweld::MergePaths::GeneralOnly)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == wordweld::MergePaths::GeneralOnly
                                       ? "_GeneralOnly"
                                       : "");
                         });

// LF files, merged with --lf: the lines end at LF, a CR right before it
// dropped, and are written with LF; every other rule is the CR LF merge's.
const MergeCase kLfCases[] = {
    {"LfFiles", "a\nb\nd\nf\n", "c\ne\n", "a\nb\nc\nd\ne\nf\n", "     8 words.\r\n"},
    {"CrLfFiles", "a\r\nb\r\nd\r\n", "C\r\n", "a\nb\nc\nd\n", "     5 words.\r\n"},
    {"MixedLineEnds", "a\r\nb\nd\r\n", "c\n", "a\nb\nc\nd\n", "     5 words.\r\n"},
    {"EqualWordReplacesTheLine", "cat\n", "Cat\n", "cat\n", "     2 words.\r\n"},
    {"EmptyLinesAndNoLfAtTheEnd", "a\n\n\nc", "\nb", "a\nb\nc\n", "     4 words.\r\n"},
    {"CtrlZIsACharacter", "a\nb\x1a", "", "a\nb\x1a\n", "     2 words.\r\n"},
    // The CR of a CR LF as the 80th byte of a line, and a line of 80 bytes
    // before its CR LF: neither is longer than 80 bytes.
    {"CrLfAfter79And80Bytes", std::string(79, 'p') + "\r\n" + std::string(80, 'q') + "\r\n", "",
     std::string(79, 'p') + "\n" + std::string(80, 'q') + "\n", "     2 words.\r\n"},
    {"LongLinesAreOneLineEach",
     "apple\n" + std::string(81, 'b') + "\n" + std::string(200, 'c') + "\r\nzoo\n",
     std::string(87, 'a') + "\nbanana\nd\n",
     "apple\nbanana\n" + std::string(81, 'b') + "\n" + std::string(200, 'c') + "\nd\nzoo\n",
     "     8 words.\r\n",
     "wordweld: {dictionary}: 2 lines longer than 80 bytes were kept whole, the first on line 2\n"
     "wordweld: {words}: 1 new word longer than 12 bytes was left out, on line 1\n"},
    {"CrInsideALine", "a\nb\rc\nd\n", "", "a\nb\rc\nd\n", "     3 words.\r\n",
     "wordweld: {dictionary}: line 2 holds a CR that no LF follows: with --lf a CR is read as an "
     "ordinary character; merge without --lf to read CR line ends\n",
     3},
    {"CrAtTheEndOfTheNewWords", "b\n", "a\nc\r", "a\nb\nc\r\n", "     4 words.\r\n",
     "wordweld: {words}: line 2 holds a CR that no LF follows: with --lf a CR is read as an "
     "ordinary character; merge without --lf to read CR line ends\n",
     3},
    {"UnsortedDictionary", "b\na\n", "", "b\na\n", "     2 words.\r\n",
     "wordweld: {dictionary}: line 2 sorts below the line before it: the dictionary is not in "
     "byte order; sort it with LC_ALL=C sort\n",
     3},
};

class LfCases : public CaseRun {};

TEST_P(LfCases, AreMergedAsCrLfFilesAre) { ExpectTheCase({"--lf"}); }

INSTANTIATE_TEST_SUITE_P(Rules, LfCases, BothPaths(kLfCases), CaseName);

// New words of up to 20 bytes taken: their length in bytes, whatever the
// encoding; lower-cased past their 16th byte too.
const MergeCase kLongestCases[] = {
    {"WordsOfUpToTwentyBytes", Lines({"apple", "zoo"}),
     Lines({"internationalization", "internationalizations"}),
     Lines({"apple", "internationalization", "zoo"}), "     4 words.\r\n",
     "wordweld: {words}: 1 new word longer than 20 bytes was left out, on line 2\n"},
    {"Utf8WordsCountInBytes", Lines({"apple", "banana", "cherry"}),
     Lines({"благодаря", "добродетелите", "здравейте"}),
     Lines({"apple", "banana", "cherry", "благодаря", "здравейте"}), "     5 words.\r\n",
     "wordweld: {words}: 1 new word longer than 20 bytes was left out, on line 2\n"},
    {"CapitalsPastTheSixteenthByteLowered", Lines({"a", "zzz"}),
     Lines({"ABCDEFGHIJKLMNOPQRS", "abcdefghijklmnopqrT"}),
     Lines({"a", "abcdefghijklmnopqrs", "abcdefghijklmnopqrt", "zzz"}), "     6 words.\r\n"},
    {"LongWordsOutOfOrder", Lines({"a"}), Lines({"abcdefghijklmnopqrs", "abcdefghijklmnopqr"}),
     Lines({"a", "abcdefghijklmnopqrs", "abcdefghijklmnopqr"}), "     3 words.\r\n",
     "wordweld: {words}: line 2 sorts below the word before it once lower-cased: the new words "
     "are not in order; sort them with tr A-Z a-z | LC_ALL=C sort\n",
     3},
    {"ALineFeedPastTheSixteenthByte", Lines({"a", "z"}), "abcdefghijklmnopq\nrs\r\n",
     "a\r\nabcdefghijklmnopq\nrs\r\nz\r\n", "     4 words.\r\n",
     "wordweld: {words}: line 1 holds a line feed that no CR comes before: LF line ends are read "
     "as ordinary characters; merge with --lf to read them (the output then has LF line ends)\n",
     3},
};

class LongestCases : public CaseRun {};

TEST_P(LongestCases, TakeNewWordsOfUpToTheLongest) { ExpectTheCase({"--longest", "20"}); }

INSTANTIATE_TEST_SUITE_P(Rules, LongestCases, BothPaths(kLongestCases), CaseName);

// New words of up to 80 bytes, the most a line is read by: one of 80 bytes is
// told from a longer one, and from a dictionary line that goes on after it.
const MergeCase kLongestLineCases[] = {
    {"AWordOfEightyBytesAndOneOfEightyOne", Lines({"a", "z"}),
     Lines({std::string(80, 'm'), std::string(81, 'n')}), Lines({"a", std::string(80, 'm'), "z"}),
     "     4 words.\r\n",
     "wordweld: {words}: 1 new word longer than 80 bytes was left out, on line 2\n"},
    {"AWordOfEightyBytesEqualToALine", Lines({"a", std::string(80, 'm'), "z"}),
     Lines({std::string(80, 'M')}), Lines({"a", std::string(80, 'm'), "z"}), "     4 words.\r\n"},
    {"AWordOfEightyBytesThatALongerLineBegins", Lines({"a", std::string(80, 'm') + "x", "z"}),
     Lines({std::string(80, 'm')}),
     Lines({"a", std::string(80, 'm'), std::string(80, 'm') + "x", "z"}), "     5 words.\r\n",
     "wordweld: {dictionary}: 1 line longer than 80 bytes was kept whole, on line 2\n"},
    {"AWordOfEightyBytesAfterALongerLineItBegins", Lines({"a", std::string(80, 'm') + "x", "z"}),
     Lines({std::string(80, 'm') + "y"}), Lines({"a", std::string(80, 'm') + "x", "z"}),
     "     3 words.\r\n",
     "wordweld: {dictionary}: 1 line longer than 80 bytes was kept whole, on line 2\n"
     "wordweld: {words}: 1 new word longer than 80 bytes was left out, on line 1\n"},
    {"AWordOfEightyBytesEndingTheFile", Lines({"a", "z"}), "b\r\n" + std::string(80, 'm'),
     Lines({"a", "b", std::string(80, 'm'), "z"}), "     6 words.\r\n"},
};

class LongestLineCases : public CaseRun {};

TEST_P(LongestLineCases, TellAWordOfEightyBytesFromALongerLine) { ExpectTheCase({"--longest=80"}); }

INSTANTIATE_TEST_SUITE_P(Rules, LongestLineCases, BothPaths(kLongestLineCases), CaseName);

// New words taken as given, in byte order, as the dictionary's lines are.
const MergeCase kKeepCaseCases[] = {
    {"CapitalsKept", Lines({"apple", "zoo"}), Lines({"Apple", "Paris", "apple"}),
     Lines({"Apple", "Paris", "apple", "zoo"}), "     7 words.\r\n"},
    {"AWordReplacesTheLineOfItsCase", Lines({"Cat", "cat"}), Lines({"Cat"}), Lines({"Cat", "cat"}),
     "     3 words.\r\n"},
    {"NewWordsOutOfByteOrder", Lines({"m"}), Lines({"apple", "Zebra"}),
     Lines({"apple", "Zebra", "m"}), "     5 words.\r\n",
     "wordweld: {words}: line 2 sorts below the word before it: the new words are not in byte "
     "order; sort them with LC_ALL=C sort\n",
     3},
    {"InOrderOnceLowerCasedIsNotByteOrder", Lines({"m"}), Lines({"apple", "Banana"}),
     Lines({"apple", "Banana", "m"}), "     5 words.\r\n",
     "wordweld: {words}: line 2 sorts below the word before it: the new words are not in byte "
     "order; sort them with LC_ALL=C sort\n",
     3},
};

class KeepCaseCases : public CaseRun {};

TEST_P(KeepCaseCases, TakeNewWordsAsGiven) { ExpectTheCase({"--keep-case"}); }

INSTANTIATE_TEST_SUITE_P(Rules, KeepCaseCases, BothPaths(kKeepCaseCases), CaseName);

// A Ctrl-Z that ends the last line of a file is dropped where the end of the
// file, or a CR and the end of the file, comes after it, and kept where a CR
// LF does or another line: at every length of the line, those of a multiple
// of the 80 bytes a line is read by among them; in the dictionary and in the
// new words, through both paths.
enum class AfterCtrlZ { FileEnd, CrAndFileEnd, CrLfAndFileEnd, AnotherLine };

struct CtrlZLine {
  std::size_t length;  // the line's bytes, its Ctrl-Z the last of them
  AfterCtrlZ after;
};

std::string CtrlZName(
    const ::testing::TestParamInfo<std::tuple<std::size_t, AfterCtrlZ, bool, wordweld::MergePaths>>&
        info) {
  const auto& [length, after, in_new_words, paths] = info.param;
  const char* const afters[] = {"FileEnd", "CrAndFileEnd", "CrLfAndFileEnd", "AnotherLine"};
  return (in_new_words ? "NewWordOf" : "LineOf") + std::to_string(length) + "Then" +
         afters[static_cast<int>(after)] +
         (paths == wordweld::MergePaths::GeneralOnly ? "_GeneralOnly" : "");
}

class CtrlZAtTheEnd : public MergeRun,
                      public ::testing::WithParamInterface<
                          std::tuple<std::size_t, AfterCtrlZ, bool, wordweld::MergePaths>> {};

TEST_P(CtrlZAtTheEnd, IsDroppedAtEveryLength) {
  const auto& [length, after, in_new_words, paths] = GetParam();
  const std::string bytes = std::string(length - 1, 'q') + "\x1a";
  const char* const ends[] = {"", "\r", "\r\n", "\r\nr\r\n"};
  const std::string text = bytes + ends[static_cast<int>(after)];
  const bool dropped = after == AfterCtrlZ::FileEnd || after == AfterCtrlZ::CrAndFileEnd;
  const std::string line = dropped ? bytes.substr(0, length - 1) : bytes;
  const std::string next = after == AfterCtrlZ::AnotherLine ? "r\r\n" : "";
  Outcome outcome = in_new_words ? Run("a\r\n", text, paths, {"--longest", "80"})
                                 : Run("a\r\n" + text, "", paths);
  if (in_new_words && line.size() > 80) {
    EXPECT_EQ(outcome.output, "a\r\n" + next);
    EXPECT_TRUE(outcome.errors.find("1 new word longer than 80 bytes") != std::string::npos)
        << outcome.errors;
  } else {
    EXPECT_TRUE(outcome.output == "a\r\n" + line + "\r\n" + next) << testing::PrintToString(
        outcome.output.substr(outcome.output.size() < 8 ? 0 : outcome.output.size() - 8));
    EXPECT_EQ(outcome.errors.find("kept whole") != std::string::npos, line.size() > 80)
        << outcome.errors;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, CtrlZAtTheEnd,
    ::testing::Combine(::testing::Values(2, 79, 80, 81, 159, 160, 161, 240),
                       ::testing::Values(AfterCtrlZ::FileEnd, AfterCtrlZ::CrAndFileEnd,
                                         AfterCtrlZ::CrLfAndFileEnd, AfterCtrlZ::AnotherLine),
                       ::testing::Bool(),
                       ::testing::Values(wordweld::MergePaths::FastAndGeneral,
                                         wordweld::MergePaths::GeneralOnly)),
    CtrlZName);

// Texts of several blocks with LF, CR LF and empty lines, lines of 78 to 82
// bytes and longer, some longer than the data area, meeting every place in the
// block: with --lf, both paths write the CR LF merge of the same lines with the
// CRs left out, with the same console and warnings.
TEST_F(MergeRun, LfFilesMergeAsTheirCrLfFormsThroughBothPaths) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    RandomLines random(seed);
    auto next = [&] { return random.Next(); };
    std::string dictionary, dictionary_crlf, new_words, new_words_crlf;
    for (const std::string& plain_line : random.Sorted()) {
      std::string line = plain_line;
      if (next() % 40 == 0) line.clear();
      if (next() % 40 == 0) line = std::string(78 + next() % 5, 'q');
      if (next() % 40 == 0) {
        line += std::string(next() % 4 == 0 ? 10000 + next() % 200 : next() % 240,
                            static_cast<char>('a' + next() % 26));
      }
      dictionary += line + (next() % 6 == 0 ? "\r\n" : "\n");
      dictionary_crlf += line + "\r\n";
      if (next() % 8 == 0) {
        const std::string new_word = random.Word(1 + next() % 13);
        new_words += new_word + (next() % 6 == 0 ? "\r\n" : "\n");
        new_words_crlf += new_word + "\r\n";
      }
    }
    Outcome crlf = Run(dictionary_crlf, new_words_crlf);
    console = CapturingConsole();
    std::string expected = crlf.output;
    expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
    for (auto paths : {wordweld::MergePaths::FastAndGeneral, wordweld::MergePaths::GeneralOnly}) {
      Outcome lf = Run(dictionary, new_words, paths, {"--lf"});
      console = CapturingConsole();
      ASSERT_GT(dictionary.size(), 3 * 9980u);
      EXPECT_EQ(lf.exit_code, crlf.exit_code) << "seed " << seed;
      EXPECT_TRUE(lf.output == expected) << "seed " << seed;
      EXPECT_EQ(lf.console, crlf.console) << "seed " << seed;
      EXPECT_EQ(lf.errors, crlf.errors) << "seed " << seed;
    }
  }
}

TEST_F(MergeRun, NinetyTwoComparisonsShowTheCounterOnceAndNinetyOneNone) {
  std::vector<std::string> lines;
  for (int i = 0; i < 91; ++i) lines.push_back("w" + std::to_string(100 + i));
  Outcome quiet = Run(Lines(lines), "");
  EXPECT_EQ(quiet.console, kBanner + "    91 words.\r\n");

  lines.push_back("w999");
  console = CapturingConsole();
  Outcome shown = Run(Lines(lines), "");
  EXPECT_EQ(shown.console, kBanner + "    92\b\b\b\b\b\b    92 words.\r\n");
}

TEST_F(MergeRun, ProgressCountsRecomparisonsOfAPendingLine) {
  // Each new word below the only dictionary line compares it again.
  std::vector<std::string> words;
  for (int i = 0; i < 100; ++i) words.push_back("a" + std::to_string(100 + i));
  Outcome outcome = Run(Lines({"zz"}), Lines(words));
  EXPECT_EQ(outcome.exit_code, 0);
  // 100 comparisons while new words remain, one more when the held line is
  // copied after the last of them, and 100 words written.
  EXPECT_EQ(outcome.console, kBanner + "   183\b\b\b\b\b\b   201 words.\r\n");
}

TEST_F(MergeRun, ASevenDigitCountIsPrintedInFull) {
  std::string dictionary;
  for (int i = 0; i < 1000000; ++i) dictionary += "w" + std::to_string(1000000 + i) + "\r\n";
  Outcome outcome = Run(dictionary, "");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.console.substr(outcome.console.size() - 16), "1000000 words.\r\n");
  EXPECT_EQ(outcome.output, dictionary);
}

// Counts of seven digits and more, up to and past 2^31, started just below the
// boundary instead of reached with gigabytes of input: the progress steps back
// over every character it wrote, and no count wraps.
TEST(MergeCountersAtLargeCounts, ProgressStepsBackOverEveryDigitAndCountsDoNotWrap) {
  struct Case {
    std::int64_t start;
    std::string progress;
    std::int64_t end;
  };
  const Case cases[] = {
      {999'900, "999992\b\b\b\b\b\b", 999'993},
      {999'990, "1000082\b\b\b\b\b\b\b", 1'000'083},
      {2'147'483'600, "2147483692\b\b\b\b\b\b\b\b\b\b", 2'147'483'693},
  };
  TempDir dir;
  std::string dictionary;
  for (int i = 0; i < 92; ++i) dictionary += "w" + std::to_string(100 + i) + "\r\n";
  std::string dictionary_path = dir.Write("dictionary", dictionary);
  std::string words_path = dir.Write("words", "zzz\r\n");
  for (const Case& c : cases) {
    wordweld::MergeCounters counters{c.start, 0};
    CapturingConsole console;
    wordweld::MergeOutcome outcome;
    ASSERT_NO_FATAL_FAILURE(MergeThroughBlocks(dictionary_path, words_path, dir.File("merged"),
                                               counters, console,
                                               wordweld::MergePaths::FastAndGeneral, outcome));
    EXPECT_EQ(outcome.status, blockfile::StatusOk);
    EXPECT_EQ(console.out, c.progress) << c.start;
    EXPECT_EQ(counters.WordCount, c.end) << "92 comparisons and one word written";
  }
  wordweld::CountText largest = wordweld::FormatCount(INT64_MAX);
  EXPECT_EQ(largest.View(), "9223372036854775807");
}

TEST_F(MergeRun, AReadErrorIsReportedWithTheInputAndExitCodeTwo) {
  for (int failing_read : {1, 2}) {
    faults::Reset();
    console = CapturingConsole();
    faults::FailNth(faults::Call::Read, failing_read, EIO);
    Outcome outcome = Run(Lines({"a", "c"}), Lines({"b"}));
    // The new words are read first.
    std::string input = dir.File(failing_read == 1 ? "words" : "dictionary");
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_NE(outcome.console.find(" words.\r\nCould not read " + input + "\r\n"),
              std::string::npos)
        << outcome.console;
  }
}

// A write cut short means a medium that took no more, and is said so.
TEST_F(MergeRun, AShortWriteOfTheOutputIsReportedAndNotSuccess) {
  faults::ShortenNthWrite(1, 3);
  Outcome outcome = Run(Lines({"a", "c"}), Lines({"b"}));
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_TRUE(outcome.console.ends_with(" words.\r\nCould not write " + output + "\r\n"))
      << outcome.console;
  EXPECT_EQ(outcome.errors,
            "wordweld: " + output + ": " + system_error::Text(system_error::MediumFull) + "\n");
}

// Each close of the run fails in turn: the output's new file fails the run,
// any other close (an input's, the output's folder's) does not.
TEST_F(MergeRun, AFailedCloseOfTheOutputFailsTheRunButOfAnInputDoesNot) {
  const std::string new_file = dir.File(".merged.wordweld-");
  bool output_hit = false;
  for (int nth = 1;; ++nth) {
    faults::Reset();
    console = CapturingConsole();
    faults::FailNth(faults::Call::Close, nth, EIO);
    Outcome outcome = Run(Lines({"a"}), Lines({"b"}));
    if (!faults::Injected()) break;
    if (faults::InjectedName().starts_with(new_file)) {
      output_hit = true;
      EXPECT_EQ(outcome.exit_code, 2) << nth;
      EXPECT_TRUE(outcome.console.ends_with("Could not write " + output + "\r\n")) << nth;
      continue;
    }
    EXPECT_EQ(outcome.exit_code, 0) << nth << " " << faults::InjectedName();
    EXPECT_EQ(outcome.output, Lines({"a", "b"})) << nth;
  }
  EXPECT_TRUE(output_hit);
}

// A replacement that fails at a step of its own says which: the lock at the
// open (exit 1), the attributes or the name at the commit (exit 2); the old
// output stays.
TEST_F(MergeRun, AFailedStepOfTheReplacementIsNamed) {
  struct StepCase {
    faults::Call call;
    int exit_code;
    const char* words;
  };
  const StepCase cases[] = {
      {faults::Call::Lock, 1, "its lock, which runs that replace it take turns by, could not"},
      {faults::Call::Keep, 2, "the new file could not be given the owner, permissions and"},
      {faults::Call::Replace, 2, "the new file could not be given its name: "},
  };
  for (const StepCase& c : cases) {
    faults::Reset();
    console = CapturingConsole();
    dir.Write("merged", "old\r\n");
    faults::FailNth(c.call, 1, EIO);
    Outcome outcome = Run(Lines({"a"}), Lines({"b"}));
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.words;
    EXPECT_NE(outcome.errors.find("wordweld: " + output + ": " + c.words), std::string::npos)
        << outcome.errors;
    EXPECT_EQ(outcome.output, "old\r\n") << c.words;
  }
}

#if !defined(_WIN32)
// An output that is a FIFO is written through the open that looked it up,
// never opened again by its name, where a regular file put there meanwhile
// would be cut.
TEST_F(MergeRun, AFifoOutputIsOpenedOnceThroughItsLookup) {
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  });
  const std::string first = dir.Write("dictionary", Lines({"a"}));
  const std::string second = dir.Write("words", Lines({"b"}));
  const char* const operands[] = {first.c_str(), second.c_str(), fifo.c_str()};
  const int exit_code =
      wordweld::RunWordweld(operands, console, wordweld::MergePaths::FastAndGeneral);
  reader.join();
  EXPECT_EQ(exit_code, 0) << console.err;
  EXPECT_EQ(received, Lines({"a", "b"}));
  EXPECT_EQ(faults::Calls(faults::Call::Create), 0) << "no create of the output by name";
}
#endif

TEST_F(MergeRun, AFileThatCannotBeOpenedStopsWithExitCodeOne) {
  faults::FailNth(faults::Call::Create, 1, EACCES);
  Outcome outcome = Run("", "");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.console, kBanner + "Could not open " + output + "\r\n");
  EXPECT_EQ(faults::Calls(faults::Call::Close), 3)
      << "the inputs' handles and the output's folder are released";
}

// A failed console write stops the run at once: the report goes to standard
// error, the exit code is the error number, and lines still held in the output
// block are not written.
TEST_F(MergeRun, AFailedConsoleWriteStopsAtOnceWithItsErrorNumber) {
  console.FailWrite(1, system_error::NoReader);
  Outcome at_banner = Run(Lines({"a"}), Lines({"b"}));
  EXPECT_EQ(at_banner.exit_code, system_error::NoReader);
  EXPECT_EQ(at_banner.errors, "Runtime error " + std::to_string(system_error::NoReader) +
                                  " at console write.\nwordweld: standard output: " +
                                  system_error::Text(system_error::NoReader) + "\n");
  EXPECT_EQ(at_banner.output, "<missing>");

  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) lines.push_back("w" + std::to_string(100 + i));
  console = CapturingConsole();
  console.FailWrite(2, ENOSPC);  // the progress count
  Outcome at_progress = Run(Lines(lines), "");
  EXPECT_EQ(at_progress.exit_code, ENOSPC);
  EXPECT_EQ(at_progress.output, "<missing>") << "the output written so far is removed";
  EXPECT_EQ(dir.EntryCount(), 2) << "the inputs alone";
}

}  // namespace

namespace {

// The fast path takes the lines it is built for. Were it to give up on every
// line, the general path would write the same bytes, and only this count would
// tell.
TEST(FastPath, TakesThePlainLinesOfADictionary) {
  // Lines of 10 bytes, and of 9, whose CR LF ends stand at every place of the
  // fast path's loads of 16 bytes and of its batches.
  for (int first : {1000000, 100000}) {
    std::vector<std::string> dictionary;
    for (int i = 0; i < 5000; ++i) dictionary.push_back("w" + std::to_string(first + 2 * i));
    const PathOutcomes outcome = BothPathsOn(
        dictionary, {"w" + std::to_string(first + 1), "w" + std::to_string(first + 3001),
                     "w" + std::to_string(first + 9001)});
    for (const wordweld::MergeOutcome& path : {outcome.fast, outcome.general}) {
      EXPECT_EQ(path.dictionary.lines, 5000u);
      EXPECT_EQ(path.dictionary.line_feed_line, 0u);
    }
    EXPECT_GE(outcome.fast.lines_taken_whole, 4900u)
        << "lines near each block's end go the general way";
    EXPECT_EQ(outcome.general.lines_taken_whole, 0u);
  }
}

// The fast path's byte scans over 16 bytes of heap each, exactly, so that
// AddressSanitizer sees a read past them: every byte value at each place,
// among bytes that are never marked; all places at once.
TEST(ByteScans, MarkTheBytesBelow0x10AndNoOther) {
  auto window = std::make_unique<std::uint8_t[]>(16);
  for (int i = 0; i < 16; ++i) window[i] = static_cast<std::uint8_t>(0x80 | 0x0D);
  EXPECT_EQ(wordweld::ControlMask16(wordweld::Load16(window.get())), 0u);
  EXPECT_EQ(wordweld::FirstControl16(window.get()), 16u);
  for (int at = 0; at < 16; ++at) {
    for (int value = 0; value < 256; ++value) {
      window[at] = static_cast<std::uint8_t>(value);
      const bool marked = value < 0x10;
      ASSERT_EQ(wordweld::ControlMask16(wordweld::Load16(window.get())),
                marked ? std::uint32_t{1} << at : 0u)
          << "byte " << value << " at " << at;
      ASSERT_EQ(wordweld::FirstControl16(window.get()), marked ? std::size_t(at) : 16u);
    }
    window[at] = 'a';
  }
  for (int i = 0; i < 16; ++i) window[i] = 0x0A;
  EXPECT_EQ(wordweld::ControlMask16(wordweld::Load16(window.get())), 0xFFFFu);
  EXPECT_EQ(wordweld::FirstControl16(window.get()), 0u);
}

// The first difference of two runs of 16 bytes: at each place, for bytes
// that differ by one bit only, high bit and low bit included, with later
// differences after it; 16 where all agree.
TEST(ByteScans, FindTheFirstDifferenceOfSixteenBytes) {
  auto a = std::make_unique<std::uint8_t[]>(16);
  auto b = std::make_unique<std::uint8_t[]>(16);
  for (int i = 0; i < 16; ++i) a[i] = b[i] = static_cast<std::uint8_t>(0x5A + i);
  EXPECT_EQ(wordweld::FirstDifference16(a.get(), b.get()), 16u);
  for (int at = 0; at < 16; ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      b[at] = static_cast<std::uint8_t>(a[at] ^ (1 << bit));
      if (at < 15) b[15] = static_cast<std::uint8_t>(a[15] ^ 0xFF);
      ASSERT_EQ(wordweld::FirstDifference16(a.get(), b.get()), std::size_t(at)) << "bit " << bit;
      ASSERT_EQ(wordweld::FirstDifference16(b.get(), a.get()), std::size_t(at)) << "bit " << bit;
      for (int i = at; i < 16; ++i) b[i] = a[i];
    }
  }
}

// Lower-casing a word: every byte value at each place of words of 1 to 36
// bytes (one, two or three loads of 16), among bytes that are letters of both
// cases; a capital past the word's length does not count. The word as it was
// is left beside it.
TEST(LowerWord, LowersAToZAndNothingElseAndTellsWhetherItDid) {
  for (std::uint8_t length = 1; length <= 36; ++length) {
    for (std::uint8_t at = 0; at < length; ++at) {
      for (int value = 0; value < 256; ++value) {
        wordweld::Word word;
        for (std::uint8_t i = 0; i < 48; ++i) word.Chars[i] = i % 2 ? 'q' : 'Q';
        for (std::uint8_t i = 0; i < length; ++i) word.Chars[i] = 'q';
        word.Chars[at] = static_cast<std::uint8_t>(value);
        word.Length = length;
        const bool capital = value >= 'A' && value <= 'Z';
        const wordweld::Word before = word;
        std::uint8_t as_read[80];
        ASSERT_EQ(wordweld::LowerWord(word, as_read), capital)
            << "byte " << value << " at " << int(at);
        ASSERT_EQ(std::memcmp(as_read, before.Chars, length), 0) << "byte " << value;
        ASSERT_EQ(word.Chars[at], capital ? value + 0x20 : value);
        for (std::uint8_t i = 0; i < length; ++i) {
          if (i != at) {
            ASSERT_EQ(word.Chars[i], 'q');
          }
        }
      }
    }
  }
}

TEST(Decimal, WritesDigitsAndGroupsThemInThrees) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {10000, "10,000"},
      {1234567, "1,234,567"},
      {UINT64_MAX, "18,446,744,073,709,551,615"}};
  for (const auto& [value, grouped] : cases) {
    wordweld::Decimal decimal(value);
    EXPECT_EQ(decimal.View(), std::to_string(value));
    EXPECT_EQ(decimal.Grouped(), grouped);
  }
  // Digits come two at a time: every count of digits, at its ends and between.
  for (std::uint64_t power = 1; power <= 10'000'000'000'000'000'000u / 10; power *= 10) {
    for (std::uint64_t value : {power - 1, power, power + 1, power * 5 + 37, power * 10 - 1}) {
      EXPECT_EQ(wordweld::Decimal(value).View(), std::to_string(value));
    }
  }
}

// New words whose order as read, case kept, breaks where lower-casing breaks
// it too, before the first capital or after it: they read as new words
// misordered, never as a dictionary, so the inputs do not look swapped.
const MergeCase kByteOrderCases[] = {
    {"BrokenBeforeTheFirstCapital", Lines({"apple"}), Lines({"2", "1", "Cat"}),
     Lines({"2", "1", "apple", "cat"}), "     6 words.\r\n", kNewWordsOutOfOrderOnLine2, 3},
    {"BrokenAfterTheFirstCapital", Lines({"apple"}), Lines({"Apple", "Zebra", "Banana"}),
     Lines({"apple", "zebra", "banana"}), "     4 words.\r\n",
     "wordweld: {words}: line 3 sorts below the word before it once lower-cased: the new words "
     "are not in order; sort them with tr A-Z a-z | LC_ALL=C sort\n",
     3},
};

class ByteOrderCases : public CaseRun {};

TEST_P(ByteOrderCases, AreNewWordsOutOfOrder) { ExpectTheCase(); }

INSTANTIATE_TEST_SUITE_P(Rules, ByteOrderCases, BothPaths(kByteOrderCases), CaseName);

// A read or a write that fails stops the merge where it failed: the new word
// waiting after a failed read is neither written nor counted, and nothing is
// read or counted after a failed write of a new word, the write that flushes
// a full output block.
TEST_F(MergeRun, AFailedReadOrWriteStopsTheCountWhereItFailed) {
  faults::FailNth(faults::Call::Read, 2, EIO);
  Outcome read = Run(Lines({"a", "c"}), Lines({"b"}));
  EXPECT_EQ(read.exit_code, 2);
  EXPECT_EQ(read.console,
            kBanner + "     0 words.\r\nCould not read " + dir.File("dictionary") + "\r\n");

  faults::Reset();
  console = CapturingConsole();
  std::vector<std::string> lines;
  for (int number = 1000000; lines.size() < 997; ++number)
    lines.push_back("b" + std::to_string(number));
  lines.push_back("e");
  faults::FailNth(faults::Call::Write, 1, EIO);
  Outcome written = Run(Lines(lines), Lines({"c0000000", "d"}));
  EXPECT_EQ(written.exit_code, 2);
  EXPECT_TRUE(written.console.ends_with("\b   999 words.\r\nCould not write " + output + "\r\n"))
      << written.console;
}

// A dictionary line longer than a data area, read in many fills: a read that
// fails at any of them, or at any other read, stops the run with the input
// named, and the output is not made.
TEST_F(MergeRun, AFailedReadWithinALongLineIsReported) {
  const std::string dictionary = Lines({"a", std::string(30000, 'q'), "z"});
  for (int nth = 1;; ++nth) {
    faults::Reset();
    console = CapturingConsole();
    faults::FailNth(faults::Call::Read, nth, EIO);
    Outcome outcome = Run(dictionary, Lines({"b"}));
    if (!faults::Injected()) {
      EXPECT_GT(nth, 5) << "the long line takes several reads";
      break;
    }
    EXPECT_EQ(outcome.exit_code, 2) << "read " << nth;
    EXPECT_TRUE(outcome.console.ends_with("Could not read " + faults::InjectedName() + "\r\n"))
        << "read " << nth << ": " << outcome.console;
    EXPECT_EQ(outcome.output, "<missing>") << "read " << nth;
  }
}

// Lower-casing words of every length up to 80 writes no byte past the word's
// 80 characters of storage, nor past the 80 of the word as it was, whatever
// the length's multiple of 16.
TEST(LowerWord, WritesNothingPastTheStorageOfEitherWord) {
  struct Guarded {
    wordweld::Word word;
    std::uint8_t after[16];
  };
  for (std::uint8_t length = 1; length <= wordweld::MaxLine; ++length) {
    Guarded lowered;
    std::memset(lowered.word.Chars, 'Q', sizeof lowered.word.Chars);
    std::memset(lowered.after, 'A', sizeof lowered.after);
    lowered.word.Length = length;
    std::uint8_t as_read[wordweld::MaxLine + 16];
    std::memset(as_read + wordweld::MaxLine, 0xEE, 16);
    EXPECT_TRUE(wordweld::LowerWord(lowered.word, as_read)) << int(length);
    EXPECT_EQ(std::string(lowered.after, lowered.after + 16), std::string(16, 'A')) << int(length);
    EXPECT_EQ(std::string(as_read + wordweld::MaxLine, as_read + wordweld::MaxLine + 16),
              std::string(16, '\xEE'))
        << int(length);
  }
}

// A run gives back every handle it took, however it ends: merged, in place,
// refused or not opened.
TEST(HandlesOfARun, AreAllGivenBackWhenItEnds) {
  TempDir dir;
  const std::string dictionary = dir.Write("dictionary", Lines({"b", "d"}));
  const std::string words = dir.Write("words", Lines({"a", "c", "e"}));
  const std::string output = dir.File("merged");
  const std::string missing = dir.File("missing");
  const std::vector<std::vector<const char*>> runs = {
      {dictionary.c_str(), words.c_str(), output.c_str()},
      {dictionary.c_str(), words.c_str(), dictionary.c_str()},
      {dictionary.c_str(), words.c_str(), words.c_str()},
      {missing.c_str(), words.c_str(), output.c_str()},
      {dictionary.c_str(), missing.c_str(), output.c_str()},
  };
  const std::uint16_t free = testing_support::FreeHandleNumber();
  for (const std::vector<const char*>& operands : runs) {
    CapturingConsole console;
    (void)wordweld::RunWordweld(operands, console);
    EXPECT_EQ(testing_support::FreeHandleNumber(), free)
        << operands[0] << " " << operands[1] << " " << operands[2];
  }
  EXPECT_EQ(ReadFile(dictionary), Lines({"a", "b", "c", "d", "e"}));
}

// A dictionary line of 28 to 32 bytes that the end of the first data area
// cuts in its CR LF, or right after it, where the bytes after the block are
// LFs: the fast path reads no byte past the data it was given, so that a line
// end is never made of a byte the file does not have there. The new words
// before every line fill half an output block, so that the output has room
// for the lines at the data area's end.
TEST(FastPath, ReadsNothingPastTheDataAtTheEndOfTheBlock) {
  constexpr std::size_t DataArea = wordweld::FileBlockSize - blockfile::HeaderSize;
  for (std::size_t lead : {std::size_t{1}, std::size_t{11}}) {
    for (std::size_t length = 28; length <= 32; ++length) {
      for (std::size_t cut : {std::size_t{1}, std::size_t{2}}) {  // the line end's bytes in it
        // A line of a's, lines of 8 up to the one that the data area's end
        // cuts, and lines of 8 after it: a lead of 1 to 10 a's, or 10 more,
        // puts the line that is cut in either place of a pair in a batch.
        const std::size_t at = DataArea - length - cut;
        std::string dictionary = std::string(lead + (at - 2 - lead) % 10, 'a') + "\r\n";
        int number = 1000000;
        while (dictionary.size() < at) dictionary += "b" + std::to_string(number++) + "\r\n";
        ASSERT_EQ(dictionary.size(), at);
        dictionary += "c" + std::string(length - 1, 'x') + "\r\n";
        for (int i = 0; i < 100; ++i) dictionary += "d" + std::to_string(number++) + "\r\n";
        TempDir dir;
        const std::string first = dir.Write("dictionary", dictionary);
        std::string new_words;
        for (int i = 0; i < 1250; ++i) new_words += "00\r\n";
        const std::string second = dir.Write("words", new_words);
        auto storage = std::make_unique<std::uint8_t[]>(wordweld::FileBlockSize + 64);
        std::memset(storage.get(), wordweld::LineFeed, wordweld::FileBlockSize + 64);
        auto* block = reinterpret_cast<blockfile::FileBlock*>(storage.get());
        testing_support::TestBlock words(wordweld::FileBlockSize), out(wordweld::FileBlockSize);
        ASSERT_EQ(blockfile::OpenBlock(first.c_str(), blockfile::ModeRead, block,
                                       wordweld::FileBlockSize),
                  blockfile::StatusOk);
        ASSERT_EQ(words.Open(second, blockfile::ModeRead), blockfile::StatusOk);
        ASSERT_EQ(out.Open(dir.File("merged"), blockfile::ModeCreate | blockfile::ModeWrite),
                  blockfile::StatusOk);
        wordweld::MergeCounters counters;
        CapturingConsole console;
        const wordweld::MergeOutcome outcome =
            wordweld::MergeWords({block, words.Get(), out.Get()}, counters, console);
        for (auto* closed : {block, words.Get(), out.Get()})
          EXPECT_EQ(blockfile::CloseBlock(closed), blockfile::StatusOk);
        EXPECT_EQ(outcome.status, blockfile::StatusOk);
        EXPECT_FALSE(outcome.dictionary.Misread()) << lead << ", " << length << " bytes, " << cut;
        EXPECT_GT(outcome.lines_taken_whole, 900u);
        EXPECT_TRUE(ReadFile(dir.File("merged")) == new_words + dictionary)
            << lead << ", " << length << " bytes, " << cut;
      }
    }
  }
}

// FirstWriteOf merges the file dictionary and the new words, 1,250 words "00"
// that sort before its lines, through the given paths into output, opened as a
// plain file, whose writes fail from the second on: the output then holds the
// bytes of its first write, the new words and the lines that fill the block
// after them.
std::string FirstWriteOf(const TempDir& dir, const std::string& dictionary,
                         wordweld::MergePaths paths) {
  faults::Reset();
  faults::FailCalls(faults::Call::Write, 2, 1000, EIO);
  testing_support::TestBlock first(wordweld::FileBlockSize), second(wordweld::FileBlockSize),
      out(wordweld::FileBlockSize);
  const std::string output = dir.File("merged");
  EXPECT_EQ(first.Open(dictionary, blockfile::ModeRead), blockfile::StatusOk);
  std::string new_words;
  for (int i = 0; i < 1250; ++i) new_words += "00\r\n";
  EXPECT_EQ(second.Open(dir.Write("words", new_words), blockfile::ModeRead), blockfile::StatusOk);
  EXPECT_EQ(out.Open(output, blockfile::ModeCreate | blockfile::ModeWrite), blockfile::StatusOk);
  wordweld::MergeCounters counters;
  CapturingConsole console;
  const wordweld::MergeOutcome outcome =
      wordweld::MergeWords({first.Get(), second.Get(), out.Get()}, counters, console, paths);
  EXPECT_EQ(outcome.status, EIO);
  for (auto* block : {first.Get(), second.Get(), out.Get()}) (void)blockfile::CloseBlock(block);
  faults::Reset();
  return ReadFile(output);
}

// The fast path flushes the output where the general one does, at every place
// of a line against the output's end: a merge whose second write fails leaves
// the same first write from both.
TEST(FastPath, FlushesTheOutputWhereTheGeneralPathDoes) {
  TempDir dir;
  for (std::size_t first_line = 1; first_line <= 10; ++first_line) {
    std::string lines = std::string(first_line, 'a') + "\r\n";
    for (int number = 1000000; lines.size() < 25000; ++number)
      lines += "b" + std::to_string(number) + "\r\n";
    const std::string dictionary = dir.Write("dictionary", lines);
    const std::string general = FirstWriteOf(dir, dictionary, wordweld::MergePaths::GeneralOnly);
    ASSERT_GT(general.size(), 9900u);
    std::string merged;
    for (int i = 0; i < 1250; ++i) merged += "00\r\n";
    EXPECT_TRUE((merged + lines).starts_with(general));
    EXPECT_EQ(FirstWriteOf(dir, dictionary, wordweld::MergePaths::FastAndGeneral).size(),
              general.size())
        << "first line of " << first_line << " bytes";
  }
}

// Lines of 6 to 32 bytes, up to the longest that the fast path takes, each
// length in turn: the fast path takes all but those near each block's end,
// under both rules of line ends.
TEST(FastPath, TakesLinesOfEveryLengthUpToThirtyTwo) {
  for (const bool lf : {false, true}) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
      text += std::to_string(100000 + i) + std::string(i % 27, 'x') + (lf ? "\n" : "\r\n");
    TempDir dir;
    const std::string first = dir.Write("dictionary", text), second = dir.Write("words", "");
    wordweld::MergeCounters counters;
    CapturingConsole console;
    wordweld::MergeOutcome outcome;
    testing_support::TestBlock a(wordweld::FileBlockSize), b(wordweld::FileBlockSize),
        out(wordweld::FileBlockSize);
    ASSERT_EQ(a.Open(first, blockfile::ModeRead), blockfile::StatusOk);
    ASSERT_EQ(b.Open(second, blockfile::ModeRead), blockfile::StatusOk);
    ASSERT_EQ(out.Open(dir.File("merged"), blockfile::ModeCreate | blockfile::ModeWrite),
              blockfile::StatusOk);
    wordweld::MergeFiles files{a.Get(), b.Get(), out.Get()};
    files.line_ends = lf ? wordweld::LineEnds::Lf : wordweld::LineEnds::CrLf;
    outcome = wordweld::MergeWords(files, counters, console);
    for (auto* block : {a.Get(), b.Get(), out.Get()})
      EXPECT_EQ(blockfile::CloseBlock(block), blockfile::StatusOk);
    EXPECT_FALSE(outcome.dictionary.Misread());
    EXPECT_GE(outcome.lines_taken_whole, 2900u) << (lf ? "LF" : "CR LF");
    EXPECT_TRUE(ReadFile(dir.File("merged")) == text);
  }
}

// A read of the new words that fails after their first fill, at any read,
// stops the run with the new words named; the output is not made.
TEST_F(MergeRun, AFailedReadOfTheNewWordsAtAnyFillIsReported) {
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) words.push_back("w" + std::to_string(100000 + i));
  const std::string new_words = Lines(words);
  int injected = 0;
  for (int nth = 1;; ++nth) {
    faults::Reset();
    console = CapturingConsole();
    faults::FailNth(faults::Call::Read, nth, EIO);
    Outcome outcome = Run(Lines({"a", "z"}), new_words);
    if (!faults::Injected()) break;
    injected += faults::InjectedName() == dir.File("words") ? 1 : 0;
    EXPECT_EQ(outcome.exit_code, 2) << "read " << nth;
    EXPECT_TRUE(outcome.console.ends_with("Could not read " + faults::InjectedName() + "\r\n"))
        << "read " << nth << ": " << outcome.console;
    EXPECT_EQ(outcome.output, "<missing>") << "read " << nth;
  }
  EXPECT_GE(injected, 3) << "the new words take several fills";
}

// Words of 8 to 32 bytes in heap memory that ends with them, equal or one a
// prefix of the other: the comparison reads eight bytes from places before a
// word's end only, as its contract says, which the sanitizers' builds check.
TEST(CompareWords, ReadsNothingAtOrPastAWordsEnd) {
  for (std::size_t length = 8; length <= 32; length += 8) {
    const auto a = std::make_unique<std::uint8_t[]>(length);
    const auto b = std::make_unique<std::uint8_t[]>(length);
    std::memset(a.get(), 'w', length);
    std::memset(b.get(), 'w', length);
    EXPECT_EQ(wordweld::CompareWords(a.get(), length, b.get(), length), 0) << length;
    EXPECT_GT(wordweld::CompareWords(a.get(), length, b.get(), length - 8), 0) << length;
    EXPECT_LT(wordweld::CompareWords(a.get(), length - 8, b.get(), length), 0) << length;
  }
}

#if !defined(_WIN32)
// InterruptingConsole captures what a run says, and interrupts the process at
// the nth time the run finishes its console text: the first comes before the
// output takes its name, the second after.
class InterruptingConsole final : public wordweld::Console {
 public:
  explicit InterruptingConsole(int nth) : nth_(nth) {}
  void Write(std::initializer_list<std::string_view> pieces) override { shown_.Write(pieces); }
  void Finish() override {
    if (++finishes_ == nth_) ::raise(SIGINT);
  }
  void WriteError(std::string_view text) override { shown_.WriteError(text); }
  void Note(std::initializer_list<std::string_view> pieces) override { shown_.Note(pieces); }
  bool Reaches(wordweld::StandardStream, const char*) const override { return false; }
  bool InputIsOpen() const override { return false; }
  const std::string& Errors() const { return shown_.err; }

 private:
  CapturingConsole shown_;
  int nth_;
  int finishes_ = 0;
};

struct Interrupted {
  int wait_status;
  std::string errors;
};

// RunInterrupted runs the tool in a child process on operands, interrupted at
// the nth finish of its console text, and gives how the child ended and what
// the run said on standard error; what the library says there as the process
// ends goes to the file standard_error. The child starts with no interrupt
// deferred, whatever the test program's earlier runs left, and with the
// library's handlers of interrupts in place, as a program that replaced a
// file before has them: it replaces standard_error, and discards that.
Interrupted RunInterrupted(const std::vector<const char*>& operands, int nth,
                           const char* standard_error = "/dev/null") {
  int ends[2];
  if (::pipe(ends) != 0) return {-1, "no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    ::dup2(::open(standard_error, O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    blockfile::ReleaseDeferredSignals();
    blockfile::Replacement earlier{};
    testing_support::TestBlock block(wordweld::FileBlockSize);
    if (blockfile::OpenReplacement(standard_error, "test", blockfile::ReplaceWritingOthers, earlier,
                                   block.Get(), block.Size()) == blockfile::StatusOk)
      (void)blockfile::DiscardReplacement(earlier, block.Get());
    InterruptingConsole console(nth);
    const int exit_code = wordweld::RunWordweld(operands, console);
    const std::string& errors = console.Errors();
    (void)!::write(ends[1], errors.data(), errors.size());
    ::_exit(exit_code);
  }
  ::close(ends[1]);
  std::string errors;
  char buffer[512];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    errors.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {status, errors};
}

// InterruptsIgnored tells whether this test program was started with SIGINT
// ignored, as a shell starts a job in the background: the library then leaves
// it so, and an interrupt stops no run.
bool InterruptsIgnored() {
  struct sigaction action {};
  return ::sigaction(SIGINT, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// An interrupt before the merge takes the output's name ends the run and leaves
// the old output; one after it lets the run end as its merge did, and says
// that the output holds the merge.
TEST(Interrupts, StopTheRunBeforeTheOutputIsReplacedAndAreNotedAfter) {
  if (InterruptsIgnored()) GTEST_SKIP() << "started with interrupts ignored";
  TempDir dir;
  const std::string dictionary = dir.Write("dictionary", Lines({"b", "d"}));
  const std::string words = dir.Write("words", Lines({"a", "c", "e"}));
  const std::string output = dir.Write("merged", "old\r\n");
  const std::vector<const char*> operands = {dictionary.c_str(), words.c_str(), output.c_str()};

  const Interrupted before = RunInterrupted(operands, 1);
  ASSERT_TRUE(WIFSIGNALED(before.wait_status)) << before.wait_status;
  EXPECT_EQ(WTERMSIG(before.wait_status), SIGINT);
  EXPECT_EQ(ReadFile(output), "old\r\n");
  EXPECT_EQ(dir.EntryCount(), 3);

  const Interrupted after = RunInterrupted(operands, 2);
  ASSERT_TRUE(WIFEXITED(after.wait_status)) << after.wait_status;
  EXPECT_EQ(WEXITSTATUS(after.wait_status), 0);
  EXPECT_EQ(after.errors, "wordweld: an interrupt came after the merge was complete: " + output +
                              " holds the merge\n");
  EXPECT_EQ(ReadFile(output), Lines({"a", "b", "c", "d", "e"}));
}

// The library's last word on an interrupt names an output left as it was; one
// that is written directly, a device, holds what was written of the merge, and
// the interrupt ends the run without that word.
TEST(Interrupts, OfADirectOutputLeaveNoWordThatItWasLeftAsItWas) {
  if (InterruptsIgnored()) GTEST_SKIP() << "started with interrupts ignored";
  TempDir dir;
  const std::string dictionary = dir.Write("dictionary", Lines({"b", "d"}));
  const std::string words = dir.Write("words", Lines({"a", "c", "e"}));
  const std::string replaced = dir.Write("merged", "old\r\n");
  const std::string said = dir.File("said");
  for (const std::string& output : {replaced, std::string("/dev/null")}) {
    const Interrupted run =
        RunInterrupted({dictionary.c_str(), words.c_str(), output.c_str()}, 1, said.c_str());
    ASSERT_TRUE(WIFSIGNALED(run.wait_status)) << run.wait_status;
    EXPECT_EQ(ReadFile(said), output == replaced
                                  ? "wordweld: interrupted: " + replaced + " was left as it was\n"
                                  : "");
  }
}
#endif

}  // namespace
