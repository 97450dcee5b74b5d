// The wordweld command as a user runs it: console bytes, exit codes and output
// files, with standard output captured, closed, full or a pipe nobody reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/named_pipe.h"
#include "tests/support/process.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wordweld_command.h"

namespace {

using testing_support::kBanner;
using testing_support::kUsage;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::StandardOutput;
using testing_support::TempDir;
using testing_support::Wordweld;
namespace system_error = testing_support::system_error;

class Command : public testing_support::CommandFiles {};

TEST_F(Command, MergesAndPrintsTheCount) {
  ProcessResult result = Wordweld({dictionary, words, output});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kBanner + "     7 words.\r\n");
  EXPECT_EQ(ReadFile(output), "a\r\nb\r\nc\r\nd\r\ne\r\n");
}

// Missing operands count as empty names: the usage line, then the open of the
// first empty name fails (with two operands, after both inputs opened).
TEST_F(Command, MissingOperandsShowTheUsageAndFailToOpenTheEmptyName) {
  for (const std::vector<std::string>& operands :
       {std::vector<std::string>{}, std::vector<std::string>{dictionary, words}}) {
    ProcessResult result = Wordweld(operands);
    EXPECT_EQ(result.exit_code, 1) << operands.size();
    EXPECT_EQ(result.out, kBanner + kUsage + "Could not open \r\n") << operands.size();
  }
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

#if !defined(_WIN32)
TEST_F(Command, AnOutputOnAFullDeviceIsReportedWithExitCodeTwo) {
  ProcessResult result = Wordweld({dictionary, words, "/dev/full"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, kBanner + "     7 words.\r\nCould not write /dev/full\r\n");
}
#endif

// The new words are no output, under any name: their own, a hard link, and on
// POSIX a symbolic link, on Windows the name in other letter case.
TEST_F(Command, AnOutputThatIsTheNewWordsIsRefusedAndTheNewWordsKept) {
  std::string hard = dir.File("hard-link-to-words");
  std::filesystem::create_hard_link(words, hard);
#if defined(_WIN32)
  std::string other_name = dir.File("WORDS");
#else
  std::string other_name = dir.File("link-to-words");
  std::filesystem::create_symlink(words, other_name);
#endif
  for (const std::string& same : {words, other_name, hard}) {
    ProcessResult result = Wordweld({dictionary, words, same});
    EXPECT_EQ(result.exit_code, 1) << same;
    EXPECT_EQ(result.out, kBanner + "Could not open " + same +
                              "\r\nThe output file is one of the input files.\r\n");
  }
  EXPECT_EQ(ReadFile(words), "a\r\nC\r\ne\r\n");
  EXPECT_EQ(ReadFile(dictionary), "b\r\nd\r\n");
}

// A pipe cannot seek; the new words are read from it in order all the same.
TEST_F(Command, NewWordsCanComeFromAPipe) {
  testing_support::NamedPipe pipe(testing_support::NamedPipe::Named::ReadEnd);
  std::thread feeder([&] {
    pipe.Put("a\r\nc\r\ne\r\n");
    pipe.Finish();
  });
  ProcessResult result = Wordweld({dictionary, pipe.Name(), output});
  feeder.join();
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(ReadFile(output), "a\r\nb\r\nc\r\nd\r\ne\r\n");
}

// Operands are UTF-8 on every system (on Windows they arrive as UTF-16 and are
// converted), so a name outside ASCII reaches its file and is shown as typed.
TEST_F(Command, NamesOutsideAsciiReachTheirFilesAndAreShownAsTyped) {
  std::string own_dictionary = dir.Write("w\xC3\xB6rterbuch-\xE2\x82\xAC", "b\r\nd\r\n");
  std::string merged = dir.File("ausgabe-\xC3\xBC");
  ProcessResult result = Wordweld({own_dictionary, words, merged});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(merged), "a\r\nb\r\nc\r\nd\r\ne\r\n");
  std::string missing = dir.File("fehlt-\xC3\x9F");
  result = Wordweld({missing, words, merged});
  EXPECT_EQ(result.out, kBanner + "Could not open " + missing + "\r\n");
}

// Operands are names of any length that the system takes: here each one
// longer than 300 bytes, in folders, in place too; a name that the system
// refuses is refused in its words, and nothing is made.
TEST_F(Command, NamesOfAnyLengthTheSystemTakesOpen) {
  const std::string deep = dir.File(std::string(150, 'f') + "/" + std::string(150, 'g'));
  std::filesystem::create_directories(deep);
  const std::string prefix = deep + "/" + std::string(40, 'n');
  const std::string long_dictionary = prefix + "d", long_words = prefix + "w";
  std::filesystem::copy_file(dictionary, long_dictionary);
  std::filesystem::copy_file(words, long_words);
  const std::string long_output = prefix + "o";
  ASSERT_GT(long_output.size(), 300u);
  EXPECT_EQ(Wordweld({long_dictionary, long_words, long_output}).exit_code, 0);
  EXPECT_EQ(ReadFile(long_output), "a\r\nb\r\nc\r\nd\r\ne\r\n");
  EXPECT_EQ(Wordweld({long_dictionary, long_words, long_dictionary}).exit_code, 0) << "in place";
  EXPECT_EQ(ReadFile(long_dictionary), "a\r\nb\r\nc\r\nd\r\ne\r\n");

  const std::string refused = deep + "/" + std::string(300, 'x');
  ProcessResult result = Wordweld({dictionary, words, refused});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + "Could not open " + refused + "\r\n");
  EXPECT_NE(result.err.find(system_error::Text(system_error::NameTooLong)), std::string::npos)
      << result.err;
#if !defined(_WIN32)  // (the test's own listing of a folder this long fails there)
  EXPECT_EQ(testing_support::EntryNames(deep).size(), 3u) << "nothing made beside the three";
#endif
}

struct ConsoleFailureCase {
  const char* name;
  StandardOutput output;
  int error;  // the system's error number of the failed write
};

void PrintTo(const ConsoleFailureCase& c, std::ostream* os) { *os << c.name; }

class BrokenConsole : public Command, public ::testing::WithParamInterface<ConsoleFailureCase> {};

TEST_P(BrokenConsole, StopsWithTheErrorNumberAndSaysSoOnStandardError) {
  const ConsoleFailureCase& test_case = GetParam();
  ProcessResult result = Wordweld({dictionary, words, output}, {.output = test_case.output});
  EXPECT_EQ(result.exit_code, test_case.error);
  EXPECT_EQ(result.err, "Runtime error " + std::to_string(test_case.error) +
                            " at console write.\nwordweld: standard output: " +
                            system_error::Text(test_case.error) + "\n");
}

const ConsoleFailureCase kConsoleFailureCases[] = {
    {"Closed", StandardOutput::Closed, system_error::BadHandle},
#if !defined(_WIN32)
    {"FullDevice", StandardOutput::FullDevice, ENOSPC},
#endif
    {"PipeWithNoReader", StandardOutput::PipeWithNoReader, system_error::NoReader},
};

INSTANTIATE_TEST_SUITE_P(Outputs, BrokenConsole, ::testing::ValuesIn(kConsoleFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Command, AClosedStandardOutputStopsBeforeAnyFileIsOpened) {
  Wordweld({dictionary, words, output}, {.output = StandardOutput::Closed});
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_EQ(ReadFile(dictionary), "b\r\nd\r\n");
}

// Hostile inputs: each ends in the exact merge or in a named failure, never in
// a crash or a silent loss.
TEST_F(Command, AnInputThatIsAFolderCannotBeOpened) {
  std::string folder = dir.Path().string();
  ProcessResult result = Wordweld({folder, words, output});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + "Could not open " + folder + "\r\n");
  EXPECT_EQ(Wordweld({dictionary, folder, output}).exit_code, 1);
}

TEST_F(Command, EmptyDevicesMergeToNothing) {
  ProcessResult result =
      Wordweld({testing_support::kNullDevice, testing_support::kNullDevice, output});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kBanner + "     0 words.\r\n");
  EXPECT_EQ(ReadFile(output), "");
}

TEST_F(Command, NulBytesAndCtrlZInsideLinesAreCharacters) {
  std::string binary_dictionary = dir.Write("binary", std::string("a\0b\r\nc\x1a"
                                                                  "d\r\n",
                                                                  10));
  std::string binary_words = dir.Write("binary-words", std::string("A\0c\r\n", 5));
  ProcessResult result = Wordweld({binary_dictionary, binary_words, output});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadFile(output), std::string("a\0b\r\na\0c\r\nc\x1a"
                                          "d\r\n",
                                          15));
}

struct LongLineCase {
  const char* name;
  std::string dictionary;
  std::string words;
  std::string merged;
  std::string errors;  // {dictionary} and {words} stand for the names
};

void PrintTo(const LongLineCase& c, std::ostream* os) { *os << c.name; }

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Fifty lines of 100 bytes, each in its place.
std::string LinesOf100Bytes() {
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i) lines.push_back(std::to_string(1000 + i) + std::string(96, 'x'));
  return CrLf(lines);
}

const LongLineCase kLongLineCases[] = {
    {"NewWordOf87BytesGivesNoWord", CrLf({"apple", "cherry", "fig"}),
     CrLf({std::string(85, 'a') + "zz", "banana"}), CrLf({"apple", "banana", "cherry", "fig"}),
     "wordweld: {words}: 1 new word longer than 12 bytes was left out, on line 1\n"},
    // Whose last bytes, 1, 7 and 120 of them, would each be a word of its own
    // if a line were read as pieces.
    {"NewWordsOf81And87And200BytesGiveNoWord",
     CrLf({"apple", "fig", "grape", "kiwi", "lime", "mango", "zoo"}),
     CrLf({std::string(80, 'a') + "b", "banana", std::string(80, 'c') + "cccccdd", "date",
           std::string(200, 'e'), "egg"}),
     CrLf({"apple", "banana", "date", "egg", "fig", "grape", "kiwi", "lime", "mango", "zoo"}),
     "wordweld: {words}: 3 new words longer than 12 bytes were left out, the first on line 1\n"},
    // New words on either side of each long line, and one equal to its first
    // 80 bytes: placed as all the line's bytes order them.
    {"DictionaryLinesOf81And200BytesInTheirPlaces",
     CrLf({"a", std::string(81, 'b'), std::string(200, 'd'), "f"}),
     CrLf({std::string(12, 'b'), "c", std::string(12, 'd'), "e"}),
     CrLf({"a", std::string(12, 'b'), std::string(81, 'b'), "c", std::string(12, 'd'),
           std::string(200, 'd'), "e", "f"}),
     "wordweld: {dictionary}: 2 lines longer than 80 bytes were kept whole, the first on line "
     "2\n"},
    {"DictionaryLineOf100BytesStaysOneLine", CrLf({"a", std::string(100, 'b'), "c"}), "",
     CrLf({"a", std::string(100, 'b'), "c"}),
     "wordweld: {dictionary}: 1 line longer than 80 bytes was kept whole, on line 2\n"},
    {"FiftyLinesOf100Bytes", LinesOf100Bytes(), "", LinesOf100Bytes(),
     "wordweld: {dictionary}: 50 lines longer than 80 bytes were kept whole, the first on line "
     "1\n"},
    // Longer than a block's data area: streamed through the output, not deferred.
    {"LineLongerThanTheDataArea", CrLf({"a", std::string(20000, 'k'), "m"}), CrLf({"kk", "l"}),
     CrLf({"a", "kk", std::string(20000, 'k'), "l", "m"}),
     "wordweld: {dictionary}: 1 line longer than 80 bytes was kept whole, on line 2\n"},
};

class LongLines : public Command, public ::testing::WithParamInterface<LongLineCase> {};

// A line longer than 80 bytes is one line: a new word so long gives no word,
// and a dictionary line comes out whole and in its place, with a note; the
// exit code stays 0.
TEST_P(LongLines, AreOneLineEach) {
  const LongLineCase& c = GetParam();
  const std::string own_dictionary = dir.Write("long-dictionary", c.dictionary);
  const std::string own_words = dir.Write("long-words", c.words);
  ProcessResult result = Wordweld({own_dictionary, own_words, output});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(ReadFile(output) == c.merged);
  EXPECT_EQ(result.err, testing_support::Tagged(
                            c.errors, {{"dictionary", own_dictionary}, {"words", own_words}}));
}

INSTANTIATE_TEST_SUITE_P(Inputs, LongLines, ::testing::ValuesIn(kLongLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PipedRunCase {
  const char* name;
  std::vector<std::string> options;
  std::string dictionary;
  std::string words;
};

void PrintTo(const PipedRunCase& c, std::ostream* os) { *os << c.name; }

// Lines of the American list's kind, enough for several data areas.
std::string ManyWords(const char* line_end) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "w" + std::to_string(100000 + i * 7) + line_end;
  return text;
}

// Inputs whose warnings hang on what each one's first data area holds, or on
// lines that cross the pieces a pipe brings.
const PipedRunCase kPipedRunCases[] = {
    {"ByteOrderMark",
     {},
     "\xEF\xBB\xBF"
     "apple\r\nfig\r\n",
     "banana\r\ncherry\r\n"},
    // Would look swapped but for the long line further on in the first data
    // area of the dictionary, which the new words do not have.
    {"LongLineFurtherOn",
     {},
     CrLf({"aa", "ab", "ac", "ad", "ae", "af", std::string(20, 'g')}),
     CrLf({"a", std::string(14, 'b'), std::string(15, 'c'), std::string(16, 'd'), "e", "f", "g",
           "h", "i", "j", "k", "l"})},
    {"ManyWords", {}, ManyWords("\r\n"), "W100007\r\nw1000070\r\nzebra\r\n" + std::string(90, 'q')},
    {"ManyWordsUnderLf", {"--lf"}, ManyWords("\n") + "crlf\r\nlone\r", "w100014\nw2\n"},
};

class PipedRuns : public Command, public ::testing::WithParamInterface<PipedRunCase> {};

// Feed writes text to a pipe a few bytes at a time: its first two bytes,
// then, after a pause long enough for the reader to take them alone, pieces
// of 1 to 7 bytes, with a pause now and then so that reads find little. The
// merge reads a new word before it first reads the dictionary, whose pause is
// the longer, so that each input's first read brings its two bytes alone.
void Feed(testing_support::NamedPipe& pipe, const std::string& text, int pause_ms) {
  std::size_t at = std::min<std::size_t>(2, text.size());
  pipe.Put(text.substr(0, at));
  std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  for (unsigned piece = 0; at < text.size(); ++piece) {
    const std::size_t size = std::min<std::size_t>(1 + piece * 5 % 7, text.size() - at);
    pipe.Put(text.substr(at, size));
    at += size;
    if (piece % 200 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pipe.Finish();
}

// Inputs that come through pipes a few bytes at a time merge as the same
// files do: the same output, console text, warnings and exit code.
TEST_P(PipedRuns, MergeAsTheSameFilesDo) {
  const PipedRunCase& c = GetParam();
  std::vector<std::string> operands = c.options;
  const std::string own_dictionary = dir.Write("piped-dictionary", c.dictionary);
  const std::string own_words = dir.Write("piped-words", c.words);
  operands.insert(operands.end(), {own_dictionary, own_words, output});
  const ProcessResult from_files = Wordweld(operands);
  const std::string merged = ReadFile(output);

  testing_support::NamedPipe dictionary_pipe(testing_support::NamedPipe::Named::ReadEnd);
  testing_support::NamedPipe words_pipe(testing_support::NamedPipe::Named::ReadEnd);
  std::thread dictionary_feeder([&] { Feed(dictionary_pipe, c.dictionary, 300); });
  std::thread words_feeder([&] { Feed(words_pipe, c.words, 100); });
  const std::string piped_output = dir.File("piped-merged");
  operands = c.options;
  operands.insert(operands.end(), {dictionary_pipe.Name(), words_pipe.Name(), piped_output});
  const ProcessResult from_pipes = Wordweld(operands);
  dictionary_feeder.join();
  words_feeder.join();

  EXPECT_EQ(from_pipes.exit_code, from_files.exit_code);
  EXPECT_EQ(from_pipes.out, from_files.out);
  const std::string named_as_files = [&] {
    std::string err = from_pipes.err;
    for (auto [pipe, file] : {std::pair{dictionary_pipe.Name(), own_dictionary},
                              std::pair{words_pipe.Name(), own_words}})
      for (std::size_t at; (at = err.find(pipe)) != std::string::npos;)
        err.replace(at, pipe.size(), file);
    return err;
  }();
  EXPECT_EQ(named_as_files, from_files.err);
  EXPECT_TRUE(ReadFile(piped_output) == merged) << "the same output";
}

INSTANTIATE_TEST_SUITE_P(Inputs, PipedRuns, ::testing::ValuesIn(kPipedRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LfRunCase {
  const char* name;
  std::string dictionary;
  std::string words;
};

void PrintTo(const LfRunCase& c, std::ostream* os) { *os << c.name; }

// The same words with each kind of line end; with --lf each merges into the
// same LF file, to an output and in place.
const LfRunCase kLfRunCases[] = {
    {"Lf", "b\nd\nf\n", "a\nC\ne\n"},
    {"CrLf", "b\r\nd\r\nf\r\n", "a\r\nC\r\ne\r\n"},
    {"Mixed", "b\r\nd\nf", "a\nC\r\ne\r\n"},
};

class LfRuns : public Command, public ::testing::WithParamInterface<LfRunCase> {};

TEST_P(LfRuns, WriteLfLinesToAnOutputAndInPlace) {
  const LfRunCase& c = GetParam();
  const std::string own_dictionary = dir.Write("lf-dictionary", c.dictionary);
  const std::string own_words = dir.Write("lf-words", c.words);
  ProcessResult result = Wordweld({"--lf", own_dictionary, own_words, output});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, kBanner + "     9 words.\r\n") << "the console's text is as ever";
  EXPECT_EQ(ReadFile(output), "a\nb\nc\nd\ne\nf\n");
  EXPECT_EQ(result.err, "");
  ProcessResult in_place = Wordweld({own_dictionary, "--lf", own_words, own_dictionary});
  EXPECT_EQ(in_place.exit_code, 0) << in_place.err;
  EXPECT_EQ(ReadFile(own_dictionary), "a\nb\nc\nd\ne\nf\n");
}

INSTANTIATE_TEST_SUITE_P(LineEnds, LfRuns, ::testing::ValuesIn(kLfRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A CR left inside a line under --lf is warned of, exit code 3, and a
// dictionary merged in place is left as it was.
TEST_F(Command, ACrInsideALineUnderLfLeavesTheDictionaryAsItWas) {
  const std::string mac = dir.Write("mac-dictionary", "b\rd\rf\r");
  ProcessResult result = Wordweld({"--lf", "-q", mac, words, mac});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("wordweld: " + mac + ": line 1 holds a CR that no LF follows"))
      << result.err;
  EXPECT_EQ(ReadFile(mac), "b\rd\rf\r");
}

TEST_F(Command, MillionsOfRejectedNewWordsLeaveTheDictionaryAsItIs) {
  std::string rejected;
  rejected.reserve(2000000 * 15);
  for (int i = 0; i < 2000000; ++i) rejected += (i % 2 ? "\r\n" : "thirteenbytes\r\n");
  ProcessResult result = Wordweld({dictionary, dir.Write("rejected", rejected), output});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadFile(output), "b\r\nd\r\n");
}

#if !defined(_WIN32)
// POSIX only: the child runs as nobody, so its program is copied to where nobody
// can reach it; a scratch folder under a folder nobody may enter leaves the case
// skipped.
TEST_F(Command, AnOutputInAFolderWithoutWritePermissionCannotBeOpened) {
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::all &
                                               ~std::filesystem::perms::others_write &
                                               ~std::filesystem::perms::group_write);
  std::string program = dir.File("wordweld");
  std::filesystem::copy_file(WORDWELD_BINARY, program);
  if (!testing_support::ReachableByNobody(program)) {
    GTEST_SKIP() << "the user nobody cannot reach " << program
                 << "; set TMPDIR to a folder that every user can enter";
  }
  std::string locked = dir.File("locked");
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(
      locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                  std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                  std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  std::string denied = locked + "/merged";
  ProcessResult result =
      testing_support::RunProcess({program, dictionary, words, denied}, {.unprivileged = true});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + "Could not open " + denied + "\r\n");
  EXPECT_EQ(result.err, "wordweld: " + denied + ": no temporary file can be made in " + locked +
                            ": Permission denied\n");
  EXPECT_FALSE(std::filesystem::exists(denied));
}
#endif

#if !defined(_WIN32)
// A terminal is given each write at once: the banner is there while the tool
// still waits for its new words, not only when it ends.
TEST_F(Command, ATerminalIsGivenEachWriteAtOnce) {
  testing_support::NamedPipe pipe(testing_support::NamedPipe::Named::ReadEnd);
  std::atomic<bool> banner = false;
  bool banner_before_the_words = false;
  testing_support::ProcessOptions options{
      .output = StandardOutput::Terminal,
      .timeout_seconds = 20,
      .started =
          [&](int) {
            for (int wait = 0; wait < 500 && !banner; ++wait)
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            banner_before_the_words = banner;
            pipe.Put("a\r\nC\r\ne\r\n");
            pipe.Finish();
          },
      .seen = [&](const std::string& so_far) { banner = so_far.starts_with(kBanner); }};
  ProcessResult result = Wordweld({dictionary, pipe.Name(), output}, options);
  EXPECT_TRUE(banner_before_the_words);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, kBanner + "     7 words.\r\n");
}
#endif

#if !defined(_WIN32)
// Screen is what a terminal shows after text: a backspace steps back over a
// character, a CR goes back to the start of the line, an LF down to the next.
std::vector<std::string> Screen(const std::string& text) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (char c : text) {
    std::string& line = lines.back();
    if (c == '\b') {
      column -= column > 0 ? 1 : 0;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      if (column == line.size()) line.push_back(c);
      line[column++] = c;
    }
  }
  return lines;
}

// RunningCounts are the running counts in a console's text, in their order:
// each number that backspaces follow.
std::vector<long> RunningCounts(const std::string& text) {
  std::vector<long> counts;
  for (std::size_t at = text.find('\b'); at != std::string::npos;
       at = text.find('\b', text.find_first_not_of('\b', at))) {
    std::size_t first = at;
    while (first > 0 && text[first - 1] >= '0' && text[first - 1] <= '9') --first;
    if (first < at) counts.push_back(std::stol(text.substr(first, at - first)));
  }
  return counts;
}

// A terminal is given a running count a quarter of a second after the last at
// the soonest, the first at once, each one that a file is given too; it shows
// the same text in the end.
TEST_F(Command, ATerminalIsGivenTheRunningCountAFewTimesASecondAtMost) {
  std::string lines;
  for (int i = 0; i < 200000; ++i) lines += "w" + std::to_string(1000000 + i) + "\r\n";
  const std::string large = dir.Write("large", lines);
  ProcessResult to_file = Wordweld({large, words, output});
  std::filesystem::remove(output);
  const auto start = std::chrono::steady_clock::now();
  ProcessResult on_terminal =
      Wordweld({large, words, output}, {.output = StandardOutput::Terminal});
  const std::chrono::duration<double> run = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(on_terminal.exit_code, 0) << on_terminal.err;
  const std::vector<long> every = RunningCounts(to_file.out);
  const std::vector<long> shown = RunningCounts(on_terminal.out);
  ASSERT_EQ(every.size(), 200000u / 92);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), every.front());
  EXPECT_LE(shown.size(), 1 + static_cast<std::size_t>(run.count() * 4)) << run.count() << " s";
  EXPECT_TRUE(std::includes(every.begin(), every.end(), shown.begin(), shown.end()));
  EXPECT_EQ(Screen(on_terminal.out), Screen(to_file.out));
}

// The count changes on a terminal as the merge goes on: new words that come
// over a pipe a round at a time, each round a third of a second after the
// terminal showed the count of the round before, take the count shown past
// the lines the rounds before copied. A fill of a block waits for a whole data
// area, so each round is a word and lines too long to be new words after it.
TEST_F(Command, ATerminalShowsTheCountAsTheMergeGoesOn) {
  std::string lines;
  for (int i = 0; i < 4000; ++i) lines += "w" + std::to_string(10000 + i) + "\r\n";
  const std::string slow_dictionary = dir.Write("slow", lines);
  testing_support::NamedPipe pipe(testing_support::NamedPipe::Named::ReadEnd);
  std::mutex mutex;
  std::string seen;
  std::vector<bool> rounds_shown;
  std::string too_long;
  for (int i = 0; i < 100; ++i) too_long += std::string(100, 'z') + "\r\n";
  const auto largest_shown = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    const std::vector<long> counts = RunningCounts(seen);
    return counts.empty() ? 0L : counts.back();
  };
  testing_support::ProcessOptions options{
      .output = StandardOutput::Terminal,
      .timeout_seconds = 30,
      .started =
          [&](int) {
            for (int round = 1; round <= 4; ++round) {
              pipe.Put("w" + std::to_string(10000 + 900 * round) + "\r\n" + too_long);
              // The count of the round before, or at the first the first count.
              const long expected = round == 1 ? 92 : 900 * (round - 1);
              bool shown = false;
              for (int wait = 0; wait < 1000 && !shown; ++wait) {
                shown = largest_shown() >= expected;
                if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              rounds_shown.push_back(shown);
              std::this_thread::sleep_for(std::chrono::milliseconds(330));
            }
            pipe.Finish();
          },
      .seen =
          [&](const std::string& so_far) {
            std::lock_guard<std::mutex> lock(mutex);
            seen = so_far;
          }};
  ProcessResult result = Wordweld({slow_dictionary, pipe.Name(), output}, options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(rounds_shown, std::vector<bool>(4, true));
  EXPECT_TRUE(result.out.ends_with("  4004 words.\r\n")) << result.out;
}
#endif

TEST(Examples, TheShippedExamplesMerge) {
  TempDir dir;
  std::string output = dir.File("merged");
  ProcessResult result =
      Wordweld({EXAMPLES_DIR "/dictionary.txt", EXAMPLES_DIR "/new-words.txt", output});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadFile(output), ReadFile(EXAMPLES_DIR "/merged.txt"));
}

}  // namespace
