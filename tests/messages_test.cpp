// What the tool tells its user on standard error, for the inputs people bring
// and for each kind of failure, while standard output, the output file and the
// exit code stay exactly what the merge's rules make them; and --help and
// --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wordweld_command.h"

namespace {

using testing_support::kBanner;
using testing_support::kUsage;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::StandardOutput;
using testing_support::Tagged;
using testing_support::TempDir;
using testing_support::Wordweld;
using testing_support::system_error::Text;
namespace system_error = testing_support::system_error;

const std::string kLineFeeds =
    " holds a line feed that no CR comes before: LF line ends are read as ordinary characters; "
#if defined(_WIN32)
    "convert the file to CR LF line ends\n";
#else
    "convert the file with sed 's/\\r*$/\\r/'\n";
#endif
const std::string kDictionaryOrder =
    " sorts below the line before it: the dictionary is not in byte order; sort it with "
    "LC_ALL=C sort\n";
const std::string kNewWordOrder =
    " sorts below the word before it once lower-cased: the new words are not in order; sort "
    "them with tr A-Z a-z | LC_ALL=C sort\n";
const std::string kSwapped =
    "wordweld: the inputs look swapped: {words} reads like a dictionary and {dictionary} like new "
    "words; the dictionary comes first: wordweld {words} {dictionary} {merged}\n";
const std::string kLeftAsItWas =
    ": left as it was, since an input did not read as meant; correct it and merge again\n";

// Named puts the names in place of {dictionary}, {words} and {merged}.
std::string Named(const std::string& text, const std::string& dictionary, const std::string& words,
                  const std::string& merged) {
  return Tagged(text, {{"dictionary", dictionary}, {"words", words}, {"merged", merged}});
}

struct InputCase {
  const char* name;
  std::string dictionary;
  std::string words;
  std::string console;  // standard output after the banner
  std::string output;
  std::string errors;  // {dictionary}, {words} and {merged} stand for the names
  int exit_code;       // 3 when a warning says that an input did not read as meant
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

// CrLfLines is count CR LF lines, w00000 and on, but that the line numbered
// lf_line (from 1) ends with an LF alone, as echo word >> file leaves it.
std::string CrLfLines(int count, int lf_line) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string number = std::to_string(100000 + i).substr(1);
    text += "w" + number + (i + 1 == lf_line ? "x\n" : "\r\n");
  }
  return text;
}

// CountsOf is what standard output shows after the banner for a merge of
// compared dictionary lines and one new word after them: the running count
// every 92 lines, then the count line.
std::string CountsOf(int compared) {
  std::string text;
  auto right_aligned = [](int value) {
    std::string digits = std::to_string(value);
    return std::string(digits.size() < 6 ? 6 - digits.size() : 0, ' ') + digits;
  };
  for (int at = 92; at <= compared; at += 92) text += right_aligned(at) + "\b\b\b\b\b\b";
  return text + right_aligned(compared + 1) + " words.\r\n";
}

const InputCase kInputCases[] = {
    {"LfDictionary", "b\nd\n", "a\r\nc\r\n", "     4 words.\r\n", "a\r\nb\nd\n\r\nc\r\n",
     "wordweld: {dictionary}: line 1" + kLineFeeds, 3},
    {"LfNewWords", "b\r\nd\r\n", "a\nc\n", "     4 words.\r\n", "a\nc\n\r\nb\r\nd\r\n",
     "wordweld: {words}: line 1" + kLineFeeds, 3},
    // An LF line end anywhere: beyond the first data area of 9,980 bytes
    // (where it joins two lines), and in the last line.
    {"LfLineInTheSecondBlock", CrLfLines(3000, 2001), "x\r\n", CountsOf(2999),
     CrLfLines(3000, 2001) + "x\r\n", "wordweld: {dictionary}: line 2001" + kLineFeeds, 3},
    {"LfLineAtTheEnd", CrLfLines(3000, 3000), "x\r\n", CountsOf(3000),
     CrLfLines(3000, 3000) + "\r\nx\r\n", "wordweld: {dictionary}: line 3000" + kLineFeeds, 3},
    {"LfLineAtTheEndOfTheNewWords", "b\r\nd\r\n", "a\r\nc\n", "     6 words.\r\n",
     "a\r\nb\r\nc\n\r\nd\r\n", "wordweld: {words}: line 2" + kLineFeeds, 3},
    {"SwappedOperands", "apple\r\nzurich\r\n", "Zurich\r\napple\r\ninternationalization\r\n",
     "     4 words.\r\n", "apple\r\nzurich\r\napple\r\n",
     "wordweld: {words}: line 2" + kNewWordOrder +
         "wordweld: {words}: 1 new word longer than 12 bytes was left out, on line 3\n" + kSwapped,
     3},
    {"LocaleOrderedDictionary", "apple\r\nBanana\r\ncherry\r\n", "", "     3 words.\r\n",
     "apple\r\nBanana\r\ncherry\r\n", "wordweld: {dictionary}: line 2" + kDictionaryOrder, 3},
    {"UnsortedNewWords", "b\r\nd\r\n", "c\r\na\r\n", "     6 words.\r\n", "b\r\nc\r\na\r\nd\r\n",
     "wordweld: {words}: line 2" + kNewWordOrder, 3},
    {"ByteOrderMark",
     "\xEF\xBB\xBF"
     "b\r\nd\r\n",
     "a\r\n", "     4 words.\r\n",
     "a\r\n\xEF\xBB\xBF"
     "b\r\nd\r\n",
     "wordweld: {dictionary}: starts with a UTF-8 byte-order mark, which is read as part of its "
     "first line\n"
     "wordweld: {dictionary}: line 2" +
         kDictionaryOrder,
     3},
    {"LongNewWords", "", "a\r\nabcdefghijklm\r\nb\r\nabcdefghijklmnopqrst\r\n", "     2 words.\r\n",
     "a\r\nb\r\n",
     "wordweld: {words}: 2 new words longer than 12 bytes were left out, the first on line 2\n", 0},
    {"CleanMerge", "b\r\nd\r\n", "a\r\nc\r\n", "     6 words.\r\n", "a\r\nb\r\nc\r\nd\r\n", "", 0},
};

class InputCases : public ::testing::TestWithParam<InputCase> {
 protected:
  TempDir dir;
};

// A warning goes to standard error; standard output and the output file stay
// what the merge's rules make them, and a warning that an input did not read as
// meant ends the run with 3.
TEST_P(InputCases, WarnOnStandardErrorAndSayInTheExitCodeWhetherTheInputsReadAsMeant) {
  const InputCase& c = GetParam();
  std::string dictionary = dir.Write("dictionary", c.dictionary);
  std::string words = dir.Write("words", c.words);
  std::string output = dir.File("merged");
  ProcessResult result = Wordweld({dictionary, words, output});
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_EQ(result.out, kBanner + c.console);
  EXPECT_EQ(ReadFile(output), c.output);
  EXPECT_EQ(result.err, Named(c.errors, dictionary, words, output));
}

// Merged into the dictionary itself, the same inputs update it only when they
// read as meant; otherwise it is left as it was, and the run says so.
TEST_P(InputCases, UpdateTheDictionaryInPlaceOnlyWhenTheInputsReadAsMeant) {
  const InputCase& c = GetParam();
  std::string dictionary = dir.Write("dictionary", c.dictionary);
  std::string words = dir.Write("words", c.words);
  ProcessResult result = Wordweld({dictionary, words, dictionary});
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_EQ(result.out, kBanner + c.console);
  if (c.exit_code == 0) {
    EXPECT_EQ(ReadFile(dictionary), c.output);
    EXPECT_EQ(result.err, Named(c.errors, dictionary, words, dictionary));
  } else {
    EXPECT_EQ(ReadFile(dictionary), c.dictionary);
    EXPECT_EQ(result.err, Named(c.errors, dictionary, words, dictionary) +
                              "wordweld: " + dictionary + kLeftAsItWas);
  }
  EXPECT_EQ(dir.EntryCount(), 2) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputCases, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  // Operands, from the dictionary and new words written for the case.
  std::function<std::vector<std::string>(const TempDir&, const std::string&, const std::string&)>
      operands;
  std::string console;  // standard output after the banner; {1}, {2}, {3} the operands
  int exit_code;
  std::string errors;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailureCases[] = {
    {"MissingFile",
     [](const TempDir& dir, const std::string&, const std::string& w) {
       return std::vector<std::string>{dir.File("missing"), w, dir.File("merged")};
     },
     "Could not open {1}\r\n", 1, "wordweld: {1}: " + Text(system_error::NoSuchFile) + "\n"},
    {"Folder",
     [](const TempDir& dir, const std::string& d, const std::string&) {
       return std::vector<std::string>{d, dir.Path().string(), dir.File("merged")};
     },
     "Could not open {2}\r\n", 1, "wordweld: {2}: " + Text(system_error::IsFolder) + "\n"},
    {"NameTooLong",
     [](const TempDir& dir, const std::string& d, const std::string& w) {
       return std::vector<std::string>{d, w, dir.File(std::string(300, 'n'))};
     },
     "Could not open {3}\r\n", 1, "wordweld: {3}: name longer than 254 bytes\n"},
    {"NoOutputNamed",
     [](const TempDir&, const std::string& d, const std::string& w) {
       return std::vector<std::string>{d, w, ""};
     },
     "Could not open \r\n", 1, "wordweld: no file was named for the output\n"},
    {"OutputIsTheNewWords",
     [](const TempDir& dir, const std::string& d, const std::string& w) {
       std::filesystem::create_hard_link(w, dir.File("link"));
       return std::vector<std::string>{d, w, dir.File("link")};
     },
     "Could not open {3}\r\nThe output file is one of the input files.\r\n", 1,
     "wordweld: {3}: is the same file as the new words, {2}\n"},
#if !defined(_WIN32)
    {"FullDevice",
     [](const TempDir&, const std::string& d, const std::string& w) {
       return std::vector<std::string>{d, w, "/dev/full"};
     },
     "     6 words.\r\nCould not write {3}\r\n", 2, "wordweld: {3}: No space left on device\n"},
#endif
};

class FailureCases : public ::testing::TestWithParam<FailureCase> {
 protected:
  TempDir dir;
};

TEST_P(FailureCases, GiveTheReasonOnStandardError) {
  const FailureCase& c = GetParam();
  std::vector<std::string> operands =
      c.operands(dir, dir.Write("dictionary", "b\r\nd\r\n"), dir.Write("words", "a\r\nc\r\n"));
  auto named = [&](const std::string& text) {
    return Tagged(text, {{"1", operands[0]}, {"2", operands[1]}, {"3", operands[2]}});
  };
  ProcessResult result = Wordweld(operands);
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_EQ(result.out, kBanner + named(c.console));
  EXPECT_EQ(result.err, named(c.errors));
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureCases, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With both streams on one pipe, each reason comes after the line it explains.
TEST(Messages, StandardOutputGoesOutBeforeEachLineOnStandardError) {
  TempDir dir;
  std::string dictionary = dir.Write("dictionary", "b\r\nd\r\n");
  std::string words = dir.Write("words", "c\r\na\r\n");
  std::string output = dir.File("no-such-folder/merged");
  ProcessResult result =
      Wordweld({dictionary, words, output}, {.output = StandardOutput::CapturedWithErrors});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + "Could not open " + output + "\r\nwordweld: " + output +
                            ": no temporary file can be made in " + dir.File("no-such-folder") +
                            ": " + Text(system_error::NoSuchFolder) + "\n");
#if !defined(_WIN32)
  // And the warnings of the merge after the failure of its output.
  result =
      Wordweld({dictionary, words, "/dev/full"}, {.output = StandardOutput::CapturedWithErrors});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, kBanner + "     6 words.\r\nCould not write /dev/full\r\n" +
                            "wordweld: /dev/full: No space left on device\n" +
                            "wordweld: " + words + ": line 2" + kNewWordOrder);
#endif
}

TEST(Messages, HelpAndVersionAnswerOnStandardOutput) {
  TempDir dir;
  const std::string words = dir.Write("words", "a\r\n");
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"},
                                                    {"-q", "--help"},
                                                    {"--help", words, words, "--bogus"}}) {
    ProcessResult help = Wordweld(arguments);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: wordweld [OPTION]... DICTIONARY NEW-WORDS OUTPUT\n"))
        << help.out;
    EXPECT_EQ(help.out.find('\r'), std::string::npos) << "LF line ends";
    EXPECT_EQ(help.err, "");
  }
  EXPECT_EQ(ReadFile(words), "a\r\n") << "no merge after an answer";
  ProcessResult version = Wordweld({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "wordweld " WORDWELD_VERSION "\n");
}

// An argument that begins with - is an option until --: a file named --help is
// reached by its path or after --.
TEST(Messages, AFileNamedHelpIsReachedByItsPathOrAfterTheEndOfTheOptions) {
  TempDir dir;
  std::string help = dir.Write("--help", "b\r\n");
  ProcessResult alone = Wordweld({help});
  EXPECT_EQ(alone.exit_code, 1);
  EXPECT_EQ(alone.out, kBanner + kUsage + "Could not open \r\n") << "the dictionary was opened";
  EXPECT_EQ(alone.err, "wordweld: no file was named for the new words\n");
  const std::string words = dir.Write("words", "a\r\n");
  const std::string merged = dir.File("merged");
  ProcessResult after_the_end =
      Wordweld({"--", "--help", words, merged}, {.folder = dir.Path().string()});
  EXPECT_EQ(after_the_end.exit_code, 0) << after_the_end.err;
  EXPECT_EQ(ReadFile(merged), "a\r\nb\r\n");
}

}  // namespace

namespace {

const std::string kLooksSwapped = "the inputs look swapped";

// LinesOf turns words into CR LF lines.
std::string LinesOf(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += word + "\r\n";
  return text;
}

// SwapNoteOf runs the merge and tells whether it said the inputs look swapped.
bool SwapNoteOf(const std::string& dictionary, const std::string& words, const TempDir& dir) {
  ProcessResult result = Wordweld({dictionary, words, dir.File("merged")});
  return result.err.find(kLooksSwapped) != std::string::npos;
}

TEST(SwappedOperands, SmallListsAreNamedSwappedOnlyInTheWrongOrder) {
  TempDir dir;
  struct Pair {
    const char* name;
    std::string dictionary;  // in byte order, as LC_ALL=C sort gives it
    std::string words;       // lower-cased and sorted
  };
  const Pair pairs[] = {
      {"CapitalsFirst", LinesOf({"Zurich", "apple", "internationalization", "zebra"}),
       LinesOf({"apple", "banana"})},
      {"LongWords", LinesOf({"extraordinarily", "international", "unbelievably", "x"}),
       LinesOf({"a", "b"})},
  };
  for (const Pair& pair : pairs) {
    const std::string dictionary = dir.Write("dictionary", pair.dictionary);
    const std::string words = dir.Write("words", pair.words);
    EXPECT_FALSE(SwapNoteOf(dictionary, words, dir)) << pair.name;
    EXPECT_TRUE(SwapNoteOf(words, dictionary, dir)) << pair.name;
  }
}

// Each list of /usr/share/dict, prepared as a dictionary (in byte order, and as
// the list comes, in its locale's order), with new words taken from it: in the
// right order no note, swapped the note.
TEST(SwappedOperands, RealWordListsAreNamedSwappedOnlyInTheWrongOrder) {
  TempDir dir;
  int lists = 0;
  for (const char* list : {"american-english", "british-english", "french", "ngerman"}) {
    const std::string text = ReadFile(std::string("/usr/share/dict/") + list);
    if (text == "<missing>") continue;
    ++lists;
    std::vector<std::string> as_given, new_words;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) as_given.push_back(text.substr(start, end - start));
    }
    for (std::size_t i = 0; i < as_given.size(); i += 997) {
      std::string word = as_given[i];
      for (char& c : word) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      new_words.push_back(word);
    }
    std::vector<std::string> in_byte_order = as_given;
    std::sort(in_byte_order.begin(), in_byte_order.end());
    std::sort(new_words.begin(), new_words.end());
    new_words.erase(std::unique(new_words.begin(), new_words.end()), new_words.end());
    const std::string words = dir.Write("words", LinesOf(new_words));
    for (const auto* order : {&in_byte_order, &as_given}) {
      const std::string dictionary = dir.Write("dictionary", LinesOf(*order));
      const char* which = order == &as_given ? " as given" : " in byte order";
      EXPECT_FALSE(SwapNoteOf(dictionary, words, dir)) << list << which;
      EXPECT_TRUE(SwapNoteOf(words, dictionary, dir)) << list << which << ", swapped";
    }
  }
  if (lists == 0) GTEST_SKIP() << "no word list in /usr/share/dict";
}

}  // namespace

namespace {

// A line on standard error longer than the console's line buffer of 1,024
// bytes goes out whole, in pieces that join without a byte lost or doubled.
TEST(Messages, ALineLongerThanTheConsolesBufferComesOutWhole) {
  TempDir dir;
  const std::string folder = dir.File(std::string(240 - dir.File("").size(), 'f'));
  std::filesystem::create_directory(folder);
  const std::string dictionary = dir.Write(
      folder.substr(dir.File("").size()) + "/d" + std::string(12, 'd'), "apple\r\nzurich\r\n");
  const std::string words =
      dir.Write(folder.substr(dir.File("").size()) + "/w" + std::string(12, 'w'),
                "Zurich\r\napple\r\ninternationalization\r\n");
  const std::string output = folder + "/o" + std::string(12, 'o');
  ProcessResult result = Wordweld({dictionary, words, output});
  const std::string note = "wordweld: " + Named(kSwapped.substr(10), dictionary, words, output);
  ASSERT_GT(note.size(), 1024u);
  EXPECT_NE(result.err.find(note), std::string::npos) << result.err;
  EXPECT_TRUE(result.err.ends_with(note));
}

}  // namespace

#if !defined(_WIN32)
namespace {

// Each warning that names a command names one that mends the input: run on a
// small fixture as the warning puts it, it leaves a merge without warnings.
struct AdviceCase {
  const char* name;
  std::string dictionary;
  std::string words;
  const char* flawed;  // the input the warning is about: "dictionary" or "words"
  std::string advice;  // the command as the warning gives it, a filter
};

void PrintTo(const AdviceCase& c, std::ostream* os) { *os << c.name; }

const AdviceCase kAdviceCases[] = {
    {"LfDictionary", "b\nd\n", "a\r\nc\r\n", "dictionary", "sed 's/\\r*$/\\r/'"},
    {"OneLfLineAmongCrLfLines", "b\r\nc\nd\r\n", "a\r\n", "dictionary", "sed 's/\\r*$/\\r/'"},
    {"LfNewWords", "b\r\nd\r\n", "a\nc\n", "words", "sed 's/\\r*$/\\r/'"},
    {"DictionaryOutOfByteOrder", "apple\r\nBanana\r\ncherry\r\n", "b\r\n", "dictionary",
     "LC_ALL=C sort"},
    {"NewWordsOutOfOrder", "Bob\r\nb\r\nd\r\n", "c\r\nA\r\nE\r\n", "words",
     "tr A-Z a-z | LC_ALL=C sort"},
};

class Advice : public ::testing::TestWithParam<AdviceCase> {
 protected:
  TempDir dir;
};

TEST_P(Advice, MendsTheInput) {
  const AdviceCase& c = GetParam();
  const std::string dictionary = dir.Write("dictionary", c.dictionary);
  const std::string words = dir.Write("words", c.words);
  const std::string merged = dir.File("merged");
  ProcessResult warned = Wordweld({dictionary, words, merged});
  EXPECT_EQ(warned.exit_code, 3);
  EXPECT_NE(warned.err.find(" " + c.advice + "\n"), std::string::npos) << warned.err;
  const std::string flawed = c.flawed;
  ProcessResult mended = testing_support::RunProcess(
      {"/bin/sh", "-c", "cat " + flawed + " | " + c.advice + " > mended && mv mended " + flawed},
      {.folder = dir.Path().string()});
  ASSERT_EQ(mended.exit_code, 0) << mended.err;
  ProcessResult clean = Wordweld({dictionary, words, merged});
  EXPECT_EQ(clean.exit_code, 0);
  EXPECT_EQ(clean.err, "");
}

INSTANTIATE_TEST_SUITE_P(Warnings, Advice, ::testing::ValuesIn(kAdviceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
#endif
