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

#include "merge/messages.h"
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
using testing_support::WithTempDir;
using testing_support::Wordweld;
using testing_support::system_error::Text;
namespace system_error = testing_support::system_error;

const std::string kLineFeedAdvice =
    "merge with --lf to read them (the output then has LF line ends)";
const std::string kLineFeeds =
    " holds a line feed that no CR comes before: LF line ends are read as ordinary characters; " +
    kLineFeedAdvice + "\n";
const std::string kCarriageReturnAdvice = "merge without --lf to read CR line ends";
const std::string kDictionaryOrder =
    " sorts below the line before it: the dictionary is not in byte order; sort it with "
    "LC_ALL=C sort\n";
const std::string kNewWordOrder =
    " sorts below the word before it once lower-cased: the new words are not in order; sort "
    "them with tr A-Z a-z | LC_ALL=C sort\n";
const std::string kSwapped =
    "wordweld: the inputs look swapped: {words} reads like a dictionary and {dictionary} like new "
    "words; the dictionary comes first{in place}: wordweld {words} {dictionary} {into}\n";
const std::string kLeftAsItWas =
    ": left as it was, since an input did not read as meant; correct it and merge again\n";

// Named puts the names in place of {dictionary}, {words} and {merged}; and
// what a merge into merged, or in place when it is the dictionary, is told to
// do instead in place of {in place} and {into}.
std::string Named(const std::string& text, const std::string& dictionary, const std::string& words,
                  const std::string& merged) {
  const bool in_place = merged == dictionary;
  return Tagged(text, {{"dictionary", dictionary},
                       {"words", words},
                       {"merged", merged},
                       {"in place", in_place ? ", and a merge in place replaces it" : ""},
                       {"into", in_place ? words : merged}});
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

class InputCases : public WithTempDir<::testing::TestWithParam<InputCase>> {};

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
     "Could not open {3}\r\n", 1, "wordweld: {3}: " + Text(system_error::NameTooLong) + "\n"},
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

class FailureCases : public WithTempDir<::testing::TestWithParam<FailureCase>> {};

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
                                                    {"--help", words, words, "--bogus"},
                                                    {"-h"},
                                                    {words, "-qh", words}}) {
    ProcessResult help = Wordweld(arguments);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: wordweld [OPTION]... DICTIONARY NEW-WORDS OUTPUT\n"))
        << help.out;
    EXPECT_EQ(help.out.find('\r'), std::string::npos) << "LF line ends";
    EXPECT_EQ(help.err, "");
  }
  EXPECT_EQ(ReadFile(words), "a\r\n") << "no merge after an answer";
  for (const char* answer : {"--version", "-V"}) {
    ProcessResult version = Wordweld({answer});
    EXPECT_EQ(version.exit_code, 0) << answer;
    EXPECT_EQ(version.out, "wordweld " WORDWELD_VERSION "\n") << answer;
  }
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

namespace {

// Each warning that names a command or an option names one that mends the
// merge: run on a small fixture as the warning puts it, the merge goes through
// without a warning. A command is a filter of the input that the warning is
// about; an option is given to the merge run again.
struct AdviceCase {
  const char* name;
  std::string dictionary;
  std::string words;
  std::vector<std::string> options;  // of the merge that is warned
  std::string advice;                // as the warning ends
  const char* flawed;                // the input that the filter mends, or none
  std::string filter;
  std::vector<std::string> mended_options;  // of the merge run again
  std::string merged;                       // what that merge writes
};

void PrintTo(const AdviceCase& c, std::ostream* os) { *os << c.name; }

const AdviceCase kAdviceCases[] = {
    {"LfDictionary",
     "b\nd\n",
     "a\r\nc\r\n",
     {},
     kLineFeedAdvice,
     nullptr,
     "",
     {"--lf"},
     "a\nb\nc\nd\n"},
    {"OneLfLineAmongCrLfLines",
     "b\r\nc\nd\r\n",
     "a\r\n",
     {},
     kLineFeedAdvice,
     nullptr,
     "",
     {"--lf"},
     "a\nb\nc\nd\n"},
    {"LfNewWords",
     "b\r\nd\r\n",
     "a\nc\n",
     {},
     kLineFeedAdvice,
     nullptr,
     "",
     {"--lf"},
     "a\nb\nc\nd\n"},
    {"CrLineEndsUnderLf",
     "b\rc\rd\r",
     "a\r\n",
     {"--lf"},
     kCarriageReturnAdvice,
     nullptr,
     "",
     {},
     "a\r\nb\r\nc\r\nd\r\n"},
#if !defined(_WIN32)
    {"DictionaryOutOfByteOrder",
     "apple\r\nBanana\r\ncherry\r\n",
     "b\r\n",
     {},
     "LC_ALL=C sort",
     "dictionary",
     "LC_ALL=C sort",
     {},
     "Banana\r\napple\r\nb\r\ncherry\r\n"},
    {"NewWordsOutOfOrder",
     "Bob\r\nb\r\nd\r\n",
     "c\r\nA\r\nE\r\n",
     {},
     "tr A-Z a-z | LC_ALL=C sort",
     "words",
     "tr A-Z a-z | LC_ALL=C sort",
     {},
     "Bob\r\na\r\nb\r\nc\r\nd\r\ne\r\n"},
    {"NewWordsOutOfByteOrderWithTheirCaseKept",
     "Bob\r\nb\r\nd\r\n",
     "c\r\nAl\r\nE\r\n",
     {"--keep-case"},
     "LC_ALL=C sort",
     "words",
     "LC_ALL=C sort",
     {"--keep-case"},
     "Al\r\nBob\r\nE\r\nb\r\nc\r\nd\r\n"},
#endif
};

class Advice : public WithTempDir<::testing::TestWithParam<AdviceCase>> {
 protected:
  // Merge runs the merge with options.
  ProcessResult Merge(std::vector<std::string> options) {
    options.insert(options.end(), {dictionary, words, merged});
    return Wordweld(options);
  }

  std::string dictionary = dir.Write("dictionary", GetParam().dictionary);
  std::string words = dir.Write("words", GetParam().words);
  std::string merged = dir.File("merged");
};

TEST_P(Advice, MendsTheMerge) {
  const AdviceCase& c = GetParam();
  ProcessResult warned = Merge(c.options);
  EXPECT_EQ(warned.exit_code, 3);
  EXPECT_TRUE(warned.err.ends_with(" " + c.advice + "\n")) << warned.err;
  if (c.flawed != nullptr) {
#if !defined(_WIN32)
    const std::string flawed = c.flawed;
    ProcessResult mended = testing_support::RunProcess(
        {"/bin/sh", "-c", "cat " + flawed + " | " + c.filter + " > mended && mv mended " + flawed},
        {.folder = dir.Path().string()});
    ASSERT_EQ(mended.exit_code, 0) << mended.err;
#endif
  }
  ProcessResult clean = Merge(c.mended_options);
  EXPECT_EQ(clean.exit_code, 0);
  EXPECT_EQ(clean.err, "");
  EXPECT_EQ(ReadFile(merged), c.merged);
}

INSTANTIATE_TEST_SUITE_P(Warnings, Advice, ::testing::ValuesIn(kAdviceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// SwapCase is a merge whose inputs look swapped, and the command that the note
// then gives.
struct SwapCase {
  const char* name;
  std::vector<std::string> arguments;  // {dictionary}, {words}, {merged} for the files
  std::string command;                 // as the note ends
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

const SwapCase kSwapCases[] = {
    {"ToAnOutput",
     {"{dictionary}", "{words}", "{merged}"},
     ": wordweld {words} {dictionary} {merged}"},
    {"InPlace",
     {"{dictionary}", "{words}", "{dictionary}"},
     ", and a merge in place replaces it: wordweld {words} {dictionary} {words}"},
    {"WithLfLineEnds",
     {"--lf", "-q", "{dictionary}", "{words}", "{merged}"},
     ": wordweld --lf {words} {dictionary} {merged}"},
    {"NamesThatLookLikeOptions",
     {"--", "-dictionary", "-words", "-merged"},
     ": wordweld -- -words -dictionary -merged"},
    {"WithTheLongestNewWord",
     {"{dictionary}", "--longest", "7", "{words}", "{merged}"},
     ": wordweld --longest 7 {words} {dictionary} {merged}"},
};

class SwapNote : public WithTempDir<::testing::TestWithParam<SwapCase>> {
 protected:
  // Named puts the files' paths, or with the names that begin with -, their
  // names in the folder, in place of the tags.
  std::string Named(const std::string& text, bool dashes) const {
    const std::string prefix = dashes ? "-" : dir.File("");
    return Tagged(text, {{"dictionary", prefix + "dictionary"},
                         {"words", prefix + "words"},
                         {"merged", prefix + "merged"}});
  }

  TempDir dir;
};

// The note gives a command that the tool takes, and that merges without the
// note: the dictionary first, an output that is not the new words.
TEST_P(SwapNote, GivesACommandThatTheToolTakes) {
  const SwapCase& c = GetParam();
  const bool dashes = c.arguments.front() == "--";
  const bool lf = c.arguments.front() == "--lf";
  const std::string end = lf ? "\n" : "\r\n";
  dir.Write(dashes ? "-dictionary" : "dictionary", "apple" + end + "zurich" + end);
  dir.Write(dashes ? "-words" : "words", "Zurich" + end + "apple" + end + "zebra" + end);
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) arguments.push_back(Named(argument, dashes));
  const ProcessOptions in_folder{.folder = dir.Path().string()};
  ProcessResult swapped = Wordweld(arguments, in_folder);
  const std::string note = "wordweld: the inputs look swapped: ";
  ASSERT_NE(swapped.err.find(note), std::string::npos) << swapped.err;
  const std::string command = Named(c.command, dashes);
  ASSERT_NE(swapped.err.find(command + "\n"), std::string::npos) << swapped.err;
  std::vector<std::string> suggested;
  std::string rest = command.substr(command.find("wordweld ") + 9);
  for (std::size_t at; (at = rest.find(' ')) != std::string::npos; rest.erase(0, at + 1))
    suggested.push_back(rest.substr(0, at));
  suggested.push_back(rest);
  ProcessResult right = Wordweld(suggested, in_folder);
  EXPECT_EQ(right.exit_code, 0) << right.err;
  EXPECT_EQ(right.err, "");
}

INSTANTIATE_TEST_SUITE_P(Commands, SwapNote, ::testing::ValuesIn(kSwapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// New words whose case is kept, which are many times as many as the lines of
// the dictionary and left out for their length: the command keeps their case,
// and merges without a warning.
TEST(SwapNote, KeepsTheCaseOfTheNewWords) {
  TempDir dir;
  const std::string dictionary = dir.Write("dictionary", "ant\r\nbee\r\n");
  std::string list;
  for (const char* word : {"Ape", "Bear", "Cat", "Dog", "Eel", "Fox", "Gnu", "Hen", "Impala"})
    list += std::string(word) + "\r\n";
  const std::string words = dir.Write("words", list + "internationalization\r\n");
  ProcessResult swapped = Wordweld({"--keep-case", dictionary, words, dir.File("merged")});
  EXPECT_EQ(swapped.exit_code, 3);
  const std::string command =
      "wordweld --keep-case " + words + " " + dictionary + " " + dir.File("merged");
  EXPECT_TRUE(swapped.err.ends_with(command + "\n")) << swapped.err;
  ProcessResult right = Wordweld({"--keep-case", words, dictionary, dir.File("merged")});
  EXPECT_EQ(right.exit_code, 0) << right.err;
  EXPECT_EQ(right.err, "");
}

// New words from standard input, merged in place: standard input cannot take
// the merge, so the note leaves the output to the user.
TEST(SwapNote, LeavesTheOutputToTheUserWhenTheNewWordsAreStandardInput) {
  TempDir dir;
  const std::string dictionary = dir.Write("dictionary", "apple\r\nzurich\r\n");
  ProcessResult swapped =
      Wordweld({dictionary, "-", dictionary}, {.input = "Zurich\r\napple\r\nzebra\r\n"});
  EXPECT_NE(swapped.err.find(", and a merge in place replaces it: wordweld - " + dictionary +
                             " and the name of a file to write\n"),
            std::string::npos)
      << swapped.err;
}

// Any one of the three names that begins with - ends the options in the
// command that the note gives, which the tool then takes as names.
TEST(SwapNote, EndsTheOptionsWhereAnyOneNameLooksLikeOne) {
  for (int dashed = 0; dashed < 3; ++dashed) {
    TempDir dir;
    std::string names[] = {"dictionary", "words", "merged"};
    names[dashed] = "-" + names[dashed];
    dir.Write(names[0], "apple\r\nzurich\r\n");
    dir.Write(names[1], "Zurich\r\napple\r\nzebra\r\n");
    const ProcessOptions in_folder{.folder = dir.Path().string()};
    ProcessResult swapped = Wordweld({"--", names[0], names[1], names[2]}, in_folder);
    const std::string command = "wordweld -- " + names[1] + " " + names[0] + " " + names[2];
    EXPECT_TRUE(swapped.err.ends_with(": " + command + "\n")) << swapped.err;
    ProcessResult right = Wordweld({"--", names[1], names[0], names[2]}, in_folder);
    EXPECT_EQ(right.exit_code, 0) << right.err;
    EXPECT_EQ(right.err, "");
  }
}

// The note of an interrupt holds an output's name whole where the note's 512
// bytes can, and cuts a longer one with "..." to fill them exactly.
TEST(InterruptedNote, HoldsANameWholeWhereItFitsAndCutsALongerOne) {
  const std::string start = "wordweld: interrupted: ", end = " was left as it was\n";
  const std::size_t capacity = sizeof(wordweld::SignalNote::text) - start.size() - end.size();
  for (std::size_t length : {std::size_t{1}, capacity - 1, capacity, capacity + 1, capacity * 4}) {
    const std::string name(length, 'n');
    const wordweld::SignalNote note = wordweld::InterruptedNote(name.c_str());
    const std::string said(note.text, note.length);
    if (length <= capacity) {
      EXPECT_EQ(said, start + name + end) << length;
    } else {
      EXPECT_EQ(said, start + name.substr(0, capacity - 3) + "..." + end) << length;
      EXPECT_EQ(said.size(), sizeof note.text) << length;
    }
  }
}

}  // namespace
