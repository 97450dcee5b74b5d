// The options of the command line: how the arguments are read, and what -q,
// an unknown option and -- do to a run as a user makes it.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "merge/options.h"
#include "merge/system.h"
#include "tests/support/process.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wordweld_command.h"

namespace {

using testing_support::kBanner;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::StandardOutput;
using testing_support::Wordweld;
using wordweld::Request;

// One row of the table below, filled in field order. A row stops after the last field it needs,
// and the defaults of the others then state what is expected: nothing refused, no lf, and the
// rules for new words as they start out.
struct ArgumentsCase {
  const char* name;
  std::vector<const char*> arguments;
  Request request;
  bool quiet;
  std::vector<std::string> operands;  // those kept, at most four
  // Every operand read is counted, also those past the four that are kept: six operands give four
  // entries above and a count of 6 here.
  std::size_t operand_count;
  // The text the refusal names. For an unknown option it is the whole argument, so -qx and not x;
  // for --longest it is the value alone, so 81 for --longest=81. Null and empty differ: --longest=
  // was given an empty value, while --longest at the end was given none.
  const char* refused = nullptr;
  bool lf = false;
  // The longest length comes first, then whether case is kept, so a row that only keeps the case
  // still has to spell out the default length.
  wordweld::NewWordRules new_words = {};
};

// GoogleTest finds this through the type's namespace and prints the row's name in a failure, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const ArgumentsCase kArgumentsCases[] = {
    {"OperandsAlone", {"d", "n", "o"}, Request::Merge, false, {"d", "n", "o"}, 3},
    {"QuietFirst", {"-q", "d", "n", "o"}, Request::Merge, true, {"d", "n", "o"}, 3},
    {"OptionsAmongOperands", {"d", "--quiet", "n", "-q", "o"}, Request::Merge, true,
     {"d", "n", "o"}, 3},
    {"ShortOptionsRunTogether", {"-qq", "d", "n", "o"}, Request::Merge, true, {"d", "n", "o"}, 3},
    {"DashAloneIsAnOperand", {"-", "n", "o"}, Request::Merge, false, {"-", "n", "o"}, 3},
    {"EmptyArgumentIsAnOperand", {"", "n", "o"}, Request::Merge, false, {"", "n", "o"}, 3},
    {"DoubleDashEndsTheOptions", {"-q", "--", "-V", "--quiet", "-"}, Request::Merge, true,
     {"-V", "--quiet", "-"}, 3},
    {"SecondDoubleDashIsAnOperand", {"--", "--", "n", "o"}, Request::Merge, false,
     {"--", "n", "o"}, 3},
    {"FourOperandsKeptOfSix", {"a", "b", "c", "d", "e", "f"}, Request::Merge, false,
     {"a", "b", "c", "d"}, 6},
    {"UnknownShortOption", {"d", "-v", "n", "o"}, Request::Refused, false, {"d"}, 1, "-v"},
    {"UnknownLetterAmongShortOnes", {"-qx", "d"}, Request::Refused, true, {}, 0, "-qx"},
    {"UnknownLongOption", {"--quiet=yes", "d"}, Request::Refused, false, {}, 0, "--quiet=yes"},
    {"FirstUnknownOptionNamed", {"-x", "--bogus"}, Request::Refused, false, {}, 0, "-x"},
    {"HelpAmongOperands", {"d", "--help", "n"}, Request::Help, false, {"d"}, 1},
    {"FirstAnswerWins", {"--version", "--help"}, Request::Version, false, {}, 0},
    {"UnknownBeforeHelpRefused", {"-x", "--help"}, Request::Refused, false, {}, 0, "-x"},
    {"LfLineEnds", {"d", "--lf", "n", "o"}, Request::Merge, false, {"d", "n", "o"}, 3, nullptr,
     true},
    {"LfIsNoShortOption", {"-l", "d"}, Request::Refused, false, {}, 0, "-l"},
    {"LfAfterDoubleDashIsAFile", {"--", "--lf", "n", "o"}, Request::Merge, false,
     {"--lf", "n", "o"}, 3},
    {"HelpAfterDoubleDashIsAFile", {"--", "--help", "n", "o"}, Request::Merge, false,
     {"--help", "n", "o"}, 3},
    {"ShortHelp", {"d", "-h", "n"}, Request::Help, false, {"d"}, 1},
    {"ShortVersion", {"-V", "d"}, Request::Version, false, {}, 0},
    {"FirstShortAnswerWins", {"-qVh"}, Request::Version, true, {}, 0},
    {"ShortHelpAmongOthers", {"-qh", "-V"}, Request::Help, true, {}, 0},
    {"KeepCase", {"--keep-case", "d", "n", "o"}, Request::Merge, false, {"d", "n", "o"}, 3,
     nullptr, false, {wordweld::MaxNewWord, true}},
    {"LongestApart", {"d", "--longest", "20", "n", "o"}, Request::Merge, false, {"d", "n", "o"}, 3,
     nullptr, false, {20, false}},
    {"LongestJoined", {"--longest=80", "d", "n", "o"}, Request::Merge, false, {"d", "n", "o"}, 3,
     nullptr, false, {80, false}},
    {"LongestWithZeros", {"--longest", "007", "--keep-case"}, Request::Merge, false, {}, 0,
     nullptr, false, {7, true}},
    {"LastLongestCounts", {"--longest=1", "--longest", "13"}, Request::Merge, false, {}, 0,
     nullptr, false, {13, false}},
    {"LongestOfZeroRefused", {"--longest", "0", "d"}, Request::RefusedLongest, false, {}, 0, "0"},
    {"LongestOf81Refused", {"--longest=81"}, Request::RefusedLongest, false, {}, 0, "81"},
    {"LongestOfFourDigitsRefused", {"--longest", "0012"}, Request::RefusedLongest, false, {}, 0,
     "0012"},
    {"LongestNotANumber", {"--longest", "-q", "d"}, Request::RefusedLongest, false, {}, 0, "-q"},
    {"LongestSigned", {"--longest=+12"}, Request::RefusedLongest, false, {}, 0, "+12"},
    {"LongestEmpty", {"--longest="}, Request::RefusedLongest, false, {}, 0, ""},
    {"LongestMissing", {"d", "--longest"}, Request::RefusedLongest, false, {"d"}, 1},
    {"LongestAfterDoubleDashIsAFile", {"--", "--longest", "5"}, Request::Merge, false,
     {"--longest", "5"}, 2},
    {"LongestTakesNoShortForm", {"--longest5"}, Request::Refused, false, {}, 0, "--longest5"},
};
// clang-format on

class ArgumentsCases : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentsCases, ReadAsOptionsAndOperands) {
  const ArgumentsCase& c = GetParam();
  const wordweld::CommandLine command = wordweld::ReadCommandLine(c.arguments);
  EXPECT_EQ(command.request, c.request);
  EXPECT_EQ(command.quiet, c.quiet);
  // Copied into strings so that the comparison is by content; the operands as characters in memory
  // would compare by address.
  std::vector<std::string> operands(command.Operands().begin(), command.Operands().end());
  EXPECT_EQ(operands, c.operands);
  // Reading ends at the option that settles the request: in d --help n only d is counted, and n is
  // never reached.
  EXPECT_EQ(command.operand_count, c.operand_count);
  // This takes two nulls as equal but a null and an empty string as different, which keeps
  // LongestEmpty and LongestMissing apart.
  EXPECT_STREQ(command.refused, c.refused);
  EXPECT_EQ(command.lf, c.lf);
  EXPECT_EQ(command.new_words.longest, c.new_words.longest);
  EXPECT_EQ(command.new_words.keep_case, c.new_words.keep_case);
}

// The row's name becomes the end of the test's name, so it has to be unique in the table and made
// of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Arguments, ArgumentsCases, ::testing::ValuesIn(kArgumentsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each test gets a new fixture, and so starts with the dictionary and the new words in the folder
// and no output yet.
class Options : public testing_support::CommandFiles {};

// An unknown option is refused before any file is opened, and nothing is
// written on standard output.
TEST_F(Options, AnUnknownOptionIsRefusedBeforeAnyFileIsOpened) {
  // A short option, a long one, and a known letter followed by an unknown one, which is refused as
  // a whole.
  for (const char* option : {"-v", "--verbose", "-qx"}) {
    ProcessResult result = Wordweld({dictionary, option, words, output});
    EXPECT_EQ(result.exit_code, 1) << option;
    EXPECT_EQ(result.out, "") << option;
    EXPECT_EQ(result.err, std::string("wordweld: unrecognized option '") + option +
                              "'\nwordweld: Try 'wordweld --help' for more information.\n");
    EXPECT_FALSE(std::filesystem::exists(output)) << option;
    // The two entries are the dictionary and the new words. The count also catches a leftover
    // under another name, which the check on the output would miss.
    EXPECT_EQ(dir.EntryCount(), 2) << option;
  }
  // What the refusal points to answers.
  ProcessResult help = Wordweld({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: wordweld ")) << help.out;
}

// A value of --longest that is no number of bytes from 1 to 80, or none, is
// refused as an unknown option is, and says what the option takes.
TEST_F(Options, ALongestOutsideOneToEightyIsRefusedBeforeAnyFileIsOpened) {
  // The options to add, and the reason expected between the program's name and the hint. The last
  // row gives no value at all and so has a wording of its own.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--longest", "0"}, "--longest takes a number of bytes from 1 to 80, not '0'"},
      {{"--longest=81"}, "--longest takes a number of bytes from 1 to 80, not '81'"},
      {{"--longest", "twelve"}, "--longest takes a number of bytes from 1 to 80, not 'twelve'"},
      {{"--longest"}, "option '--longest' needs a number of bytes from 1 to 80"},
  };
  for (const auto& [options, reason] : cases) {
    std::vector<std::string> arguments = {dictionary, words, output};
    // The options go last so that a lone --longest really has nothing after it. Ahead of the
    // operands it would take the dictionary's name as its value.
    arguments.insert(arguments.end(), options.begin(), options.end());
    ProcessResult result = Wordweld(arguments);
    EXPECT_EQ(result.exit_code, 1) << reason;
    EXPECT_EQ(result.out, "") << reason;
    EXPECT_EQ(result.err,
              "wordweld: " + reason + "\nwordweld: Try 'wordweld --help' for more information.\n");
    EXPECT_FALSE(std::filesystem::exists(output)) << reason;
  }
}

// After --, and as ./-V, a name that begins with - is a file.
TEST_F(Options, AFileNamedLikeAnOptionIsReachedAfterTheEndOfTheOptionsOrByItsPath) {
  dir.Write("-V", "b\r\nd\r\n");
  const std::string folder = dir.Path().string();
  // The run starts in the folder of the files, so the bare name -V can be found there; without the
  // -- it would ask for the version.
  ProcessResult after_the_end = Wordweld({"--", "-V", words, output}, {.folder = folder});
  EXPECT_EQ(after_the_end.exit_code, 0) << after_the_end.err;
  EXPECT_EQ(ReadFile(output), "a\r\nb\r\nc\r\nd\r\ne\r\n");
  // Removed so that the second run has to write the output itself and cannot pass on what the
  // first one left.
  std::filesystem::remove(output);
  ProcessResult by_path = Wordweld({"./-V", words, output}, {.folder = folder});
  EXPECT_EQ(by_path.exit_code, 0) << by_path.err;
  EXPECT_EQ(ReadFile(output), "a\r\nb\r\nc\r\nd\r\ne\r\n");
  // And a missing one is named as typed.
  ProcessResult missing = Wordweld({"--", "-W", words, output}, {.folder = folder});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, kBanner + "Could not open -W\r\n");
}

// -q counts as no operand: four arguments with it are three operands.
TEST_F(Options, QuietIsNoOperand) {
  ProcessResult result = Wordweld({"-q", dictionary, words, output});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Five arguments, four of them operands: the fourth operand is the one named, and -q does not
  // shift the count.
  ProcessResult extra = Wordweld({dictionary, "-q", words, output, "extra"});
  EXPECT_EQ(extra.exit_code, 1);
  EXPECT_EQ(extra.err,
            "wordweld: extra: one operand too many: wordweld takes the dictionary, the new words "
            "and the output\n");
}

// One run to make twice, with and without -q. The arguments hold tags because the table is built
// before a fixture has made the folder and its paths.
struct QuietCase {
  const char* name;
  // {dictionary}, {words}, {merged} and {missing} stand for the files' names.
  std::vector<std::string> arguments;
  // Expected of both runs: 0 for a merge, 1 for files or operands refused or not opened, 2 for a
  // failed write, 3 for the two inputs swapped.
  int exit_code;
  // An empty start matches any text, so for Merged the comparison with the loud run is what checks
  // standard error.
  const char* error_start;  // the start of standard error, the same as without -q
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

// The fixture already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring that base a second time.
class QuietRuns : public testing_support::CommandFiles,
                  public ::testing::WithParamInterface<QuietCase> {};

// -q leaves standard output empty whatever the run ends with, and changes
// neither standard error, nor the exit code, nor the output.
TEST_P(QuietRuns, WriteNothingOnStandardOutputAndKeepEverythingElse) {
  const QuietCase& c = GetParam();
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) {
    arguments.push_back(testing_support::Tagged(argument, {{"dictionary", dictionary},
                                                           {"words", words},
                                                           {"merged", output},
                                                           {"missing", dir.File("missing")}}));
  }
  ProcessResult loud = Wordweld(arguments);
  // Read now, because the quiet run is given the same path and its output is compared with this at
  // the end.
  const std::string loud_output = ReadFile(output);
  // Removing a file that is not there is no error, so this also serves the cases that end without
  // an output.
  std::filesystem::remove(output);
  arguments.insert(arguments.begin(), "-q");
  ProcessResult quiet = Wordweld(arguments);
  EXPECT_EQ(quiet.out, "");
  // Without this the check above could pass for a case that writes nothing on standard output in
  // the first place, and would say nothing about -q.
  EXPECT_NE(loud.out, "");
  EXPECT_EQ(quiet.exit_code, c.exit_code);
  EXPECT_EQ(loud.exit_code, c.exit_code);
  EXPECT_EQ(quiet.err, loud.err);
  EXPECT_TRUE(quiet.err.starts_with(c.error_start)) << quiet.err;
  EXPECT_EQ(ReadFile(output), loud_output);
}

// Misread swaps the two inputs, and RefusedOutput names the new words as the output too. /dev/full
// can be opened but fails each write for lack of space, which brings about the failed write;
// Windows has no such device.
const QuietCase kQuietCases[] = {
    {"Merged", {"{dictionary}", "{words}", "{merged}"}, 0, ""},
    {"Misread", {"{words}", "{dictionary}", "{merged}"}, 3, "wordweld: "},
    {"NotOpened", {"{missing}", "{words}", "{merged}"}, 1, "wordweld: "},
    {"RefusedOutput", {"{dictionary}", "{words}", "{words}"}, 1, "wordweld: "},
    {"TooManyOperands", {"{dictionary}", "{words}", "{merged}", "{merged}"}, 1, "wordweld: "},
#if !defined(_WIN32)
    {"FailedWrite", {"{dictionary}", "{words}", "/dev/full"}, 2, "wordweld: /dev/full: "},
#endif
};

INSTANTIATE_TEST_SUITE_P(Runs, QuietRuns, ::testing::ValuesIn(kQuietCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With nothing to write there, a quiet run needs no standard output at all.
TEST_F(Options, AQuietRunMergesWithStandardOutputClosedOrFull) {
  std::vector<StandardOutput> outputs = {StandardOutput::Closed, StandardOutput::PipeWithNoReader};
#if !defined(_WIN32)
  outputs.push_back(StandardOutput::FullDevice);
#endif
  for (StandardOutput standard_output : outputs) {
    ProcessResult result =
        Wordweld({"--quiet", dictionary, words, output}, {.output = standard_output});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The unusable standard output must not be reported either: a quiet run has no reason to touch
    // it.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(output), "a\r\nb\r\nc\r\nd\r\ne\r\n");
    // Each round has to write its own output, so the one just checked is taken away.
    std::filesystem::remove(output);
  }
}

// Every number from 1 to 80 is a longest new word, apart or joined, whatever
// its digits; the numbers just past 80, and digits with a byte beside them, are
// refused.
TEST(LongestValues, TakeEveryNumberFromOneToEightyAndRefuseTheRest) {
  // The range runs past both ends, so it crosses from 0 to 1 and from 80 to 81, and each number is
  // read in both forms.
  for (unsigned number = 0; number <= 100; ++number) {
    // The argument lists hold pointers into these two strings, so both have to outlive the reading
    // and the checks after it.
    const std::string value = std::to_string(number);
    const std::string joined = "--longest=" + value;
    for (const std::vector<const char*>& arguments :
         {std::vector<const char*>{"--longest", value.c_str()},
          std::vector<const char*>{joined.c_str()}}) {
      const wordweld::CommandLine command = wordweld::ReadCommandLine(arguments);
      if (number >= 1 && number <= 80) {
        EXPECT_EQ(command.request, Request::Merge) << arguments.back();
        EXPECT_EQ(command.new_words.longest, number) << arguments.back();
      } else {
        EXPECT_EQ(command.request, Request::RefusedLongest) << arguments.back();
        // Also in the joined form only the value is named, without --longest= before it.
        EXPECT_STREQ(command.refused, value.c_str()) << arguments.back();
      }
    }
  }
  // The characters / and : stand right before 0 and right after 9 in ASCII. A digit test off by
  // one would read 1: as 1 * 10 + 10 = 20 and 1/ as 1 * 10 - 1 = 9, both within the range. The
  // spaces and the dot catch a reader that skips blanks or stops at the first byte that is no
  // digit.
  for (const char* value : {"1/", "1:", "/1", ":1", "8 ", " 8", "8.", "x"}) {
    const std::vector<const char*> arguments = {"--longest", value};
    EXPECT_EQ(wordweld::ReadCommandLine(arguments).request, Request::RefusedLongest) << value;
  }
}

#if !defined(_WIN32)
// The operands are the arguments after the command's name, and none where
// there is no name either: a program may start another with an empty argv.
TEST(CommandOperands, AreTheArgumentsAfterTheNameAndNoneWithoutOne) {
  // Arrays and not literals, because argv holds pointers to characters that may be changed.
  char name[] = "wordweld", first[] = "d", second[] = "n";
  char* none[] = {nullptr};
  // With a count of 0, taking one off for the name would go below zero, so this case needs an
  // answer of its own: no operands.
  EXPECT_TRUE(wordweld::CommandOperands(0, none).empty());
  char* alone[] = {name, nullptr};
  EXPECT_TRUE(wordweld::CommandOperands(1, alone).empty());
  char* two[] = {name, first, second, nullptr};
  const std::span<const char* const> operands = wordweld::CommandOperands(3, two);
  // An assertion that ends the test, since the next lines index the span and would read past a
  // shorter one.
  ASSERT_EQ(operands.size(), 2u);
  // These compare addresses, not text: the span has to show the very pointers of argv, starting
  // one past the name.
  EXPECT_EQ(operands[0], first);
  EXPECT_EQ(operands[1], second);
}
#endif

}  // namespace
