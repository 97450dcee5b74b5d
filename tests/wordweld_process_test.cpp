// The wordweld command as a user runs it: console bytes, exit codes and output
// files, with standard output captured, closed, full or a pipe nobody reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::StandardOutput;
using testing_support::TempDir;

// Console text is compared byte for byte, so the CR LF endings are part of what the tests pin
// down, and a change to the wording in the program needs the same change here.
const std::string kBanner = "Scribbex Dictionary Merge 0.1, from the wordweld developers.\r\n";
const std::string kUsage = "USAGE:  WORDWELD text_file1 text_file2 output_file\r\n";

// The operands are taken by value because the program path is put in front of them as argument
// zero; the caller lists only what a user would type.
ProcessResult Wordweld(std::vector<std::string> operands,
                       StandardOutput output = StandardOutput::Captured,
                       const std::string& input = "") {
  operands.insert(operands.begin(), WORDWELD_BINARY);
  return RunProcess(operands, output, input);
}

class Command : public ::testing::Test {
 protected:
  // Must stay the first member: members are initialised in declaration order, and the initialisers
  // below call it.
  TempDir dir;
  std::string dictionary = dir.Write("dictionary", "b\r\nd\r\n");
  std::string words = dir.Write("words", "a\r\nC\r\ne\r\n");
  // Only a path is made here. Tests that expect no output file depend on nothing having created it
  // before the command runs.
  std::string output = dir.File("merged");
};

TEST_F(Command, MergesAndPrintsTheCount) {
  ProcessResult result = Wordweld({dictionary, words, output, "ignored"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kBanner + "     7 words.\r\n");
  EXPECT_EQ(ReadFile(output), "a\r\nb\r\nc\r\nd\r\ne\r\n");
}

// The usage text does not end the run. The command goes on with an empty name, so the message has
// nothing after "open ".
TEST_F(Command, NoOperandsShowTheUsageAndFailToOpenTheEmptyName) {
  ProcessResult result = Wordweld({});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + kUsage + "Could not open \r\n");
}

TEST_F(Command, TwoOperandsOpenTheInputsThenFailOnTheEmptyOutputName) {
  ProcessResult result = Wordweld({dictionary, words});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + kUsage + "Could not open \r\n");
}

TEST_F(Command, AMissingDictionaryIsNamedAsTypedAndNoOutputIsCreated) {
  ProcessResult result = Wordweld({"no/such/dictionary", words, output});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + "Could not open no/such/dictionary\r\n");
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(Command, EmptyInputsGiveAnEmptyOutputAndACountOfZero) {
  ProcessResult result = Wordweld({dir.Write("e1", ""), dir.Write("e2", ""), output});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kBanner + "     0 words.\r\n");
  EXPECT_EQ(ReadFile(output), "");
}

// On Linux /dev/full opens normally and fails on write with ENOSPC. The count is therefore already
// printed when the failure is reported, and the code is 2, not the 1 of a failed open.
TEST_F(Command, AnOutputOnAFullDeviceIsReportedWithExitCodeTwo) {
  ProcessResult result = Wordweld({dictionary, words, "/dev/full"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, kBanner + "     7 words.\r\nCould not write /dev/full\r\n");
}

// Creating the output would cut the input to length 0 before it is read.
TEST_F(Command, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
  // Both links have a path text different from the input's, so comparing names alone would miss
  // them. The hard link cannot be found by resolving links either; it only shares the file's
  // identity.
  std::string link = dir.File("link-to-dictionary");
  std::filesystem::create_symlink(dictionary, link);
  std::string hard = dir.File("hard-link-to-words");
  std::filesystem::create_hard_link(words, hard);
  for (const std::string& same : {dictionary, link, hard}) {
    ProcessResult result = Wordweld({dictionary, words, same});
    EXPECT_EQ(result.exit_code, 1) << same;
    EXPECT_EQ(result.out, kBanner + "Could not open " + same +
                              "\r\nThe output file is one of the input files.\r\n");
  }
  EXPECT_EQ(ReadFile(dictionary), "b\r\nd\r\n");
  EXPECT_EQ(ReadFile(words), "a\r\nC\r\ne\r\n");
}

// A pipe cannot be rewound or measured in advance, so this fails if the command needs to seek in
// the second input.
TEST_F(Command, NewWordsCanComeFromAPipe) {
  ProcessResult result =
      Wordweld({dictionary, "/dev/stdin", output}, StandardOutput::Captured, "a\r\nc\r\ne\r\n");
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(ReadFile(output), "a\r\nb\r\nc\r\nd\r\ne\r\n");
}

TEST_F(Command, NamesUpTo254BytesOpenAndLongerOnesAreRefused) {
  std::string folder = dir.File(std::string(100, 'f'));
  std::filesystem::create_directory(folder);
  std::string prefix = folder + "/";
  // Pads the path to exactly 254 bytes whatever the temporary directory's length: a prefix of 122
  // bytes gets 132 letters. The prefix must be shorter than 254, or the unsigned subtraction
  // wraps.
  std::string long_output = prefix + std::string(254 - prefix.size(), 'o');
  ASSERT_EQ(long_output.size(), 254u);
  EXPECT_EQ(Wordweld({dictionary, words, long_output}).exit_code, 0);
  EXPECT_EQ(ReadFile(long_output), "a\r\nb\r\nc\r\nd\r\ne\r\n");

  std::string too_long = long_output + "x";
  ProcessResult result = Wordweld({dictionary, words, too_long});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + "Could not open " + too_long + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(too_long));
  // A 255-byte name must not be opened in altered form either, here with its last byte replaced by
  // 0x01.
  EXPECT_FALSE(std::filesystem::exists(too_long.substr(0, 254) + "\x01"));
}

struct ConsoleFailureCase {
  const char* name;
  StandardOutput output;
  int error;
};

// Command already derives from Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class BrokenConsole : public Command, public ::testing::WithParamInterface<ConsoleFailureCase> {};

TEST_P(BrokenConsole, StopsWithTheErrorNumberAndSaysSoOnStandardError) {
  const ConsoleFailureCase& test_case = GetParam();
  ProcessResult result = Wordweld({dictionary, words, output}, test_case.output);
  // The exit code is the errno value itself, such as 28 for ENOSPC on Linux. The EPIPE case also
  // needs SIGPIPE not to kill the process, since a death by signal would give no such exit code.
  EXPECT_EQ(result.exit_code, test_case.error);
  EXPECT_EQ(result.err, "Runtime error " + std::to_string(test_case.error) + " at console write.\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BrokenConsole,
    ::testing::Values(ConsoleFailureCase{"Closed", StandardOutput::Closed, EBADF},
                      ConsoleFailureCase{"FullDevice", StandardOutput::FullDevice, ENOSPC},
                      ConsoleFailureCase{"PipeWithNoReader", StandardOutput::PipeWithNoReader, EPIPE}),
    [](const auto& info) { return std::string(info.param.name); });

// With descriptor 1 closed, the next file opened could receive that number, and console text would
// then go into it. Stopping at the first console write prevents this, hence the checks that the
// dictionary is unchanged and no output exists.
TEST_F(Command, AClosedStandardOutputStopsBeforeAnyFileIsOpened) {
  Wordweld({dictionary, words, output}, StandardOutput::Closed);
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_EQ(ReadFile(dictionary), "b\r\nd\r\n");
}

TEST(Examples, TheShippedExamplesMerge) {
  TempDir dir;
  std::string output = dir.File("merged");
  ProcessResult result = Wordweld({EXAMPLES_DIR "/dictionary.txt", EXAMPLES_DIR "/new-words.txt", output});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadFile(output), ReadFile(EXAMPLES_DIR "/merged.txt"));
}

}  // namespace
