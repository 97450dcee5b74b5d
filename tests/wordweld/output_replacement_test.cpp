// The output replaced whole or not at all: the merge is written beside the
// file it replaces, which takes it only once it is complete, so that a failure,
// a signal or a crash leaves the old output as it was; the dictionary updated in
// place; standard input as an input.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/named_pipe.h"
#include "tests/support/new_files.h"
#include "tests/support/process.h"
#include "tests/support/random.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wordweld_command.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

using testing_support::kBanner;
using testing_support::kUsage;
using testing_support::NamedPipe;
using testing_support::NewFilesIn;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::StandardOutput;
using testing_support::TempDir;
using testing_support::WaitForNewFile;
using testing_support::Wordweld;
namespace fs = std::filesystem;

const std::string kMerged = "a\r\nb\r\nc\r\nd\r\ne\r\n";
const std::string kOld = "the last merge\r\n";

// NumberedLines is a dictionary whose merge spans many blocks.
std::string NumberedLines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "w" + std::to_string(1000000 + i) + "\r\n";
  return lines;
}

class OutputReplacement : public testing_support::CommandFiles {};

// The dictionary under any of its names takes the merge once it is read; a
// hard link is a name of its own, and only the name given is replaced.
TEST_F(OutputReplacement, TheDictionaryIsUpdatedInPlaceUnderAnyOfItsNames) {
  const std::string original = ReadFile(dictionary);
  struct Name {
    std::string operand;
    bool other_link;  // a hard link: the dictionary's own name keeps its bytes
  };
  std::vector<Name> names = {
      {dictionary, false}, {dir.File(".") + "/dictionary", false}, {dir.File("hard-link"), true}};
#if defined(_WIN32)
  names.push_back({dir.File("DICTIONARY"), false});
#else
  names.push_back({dir.File("symbolic-link"), false});
  fs::create_symlink("dictionary", dir.File("symbolic-link"));
#endif
  for (const Name& name : names) {
    dir.Write("dictionary", original);
    std::error_code ignored;
    fs::remove(dir.File("hard-link"), ignored);
    fs::create_hard_link(dictionary, dir.File("hard-link"));
    ProcessResult result = Wordweld({dictionary, words, name.operand});
    EXPECT_EQ(result.exit_code, 0) << name.operand << "\n" << result.err;
    EXPECT_EQ(result.out, kBanner + "     7 words.\r\n") << name.operand;
    EXPECT_EQ(ReadFile(name.operand), kMerged) << name.operand;
    EXPECT_EQ(ReadFile(dictionary), name.other_link ? original : kMerged) << name.operand;
    EXPECT_EQ(NewFilesIn(dir.Path()), std::vector<std::string>{}) << name.operand;
  }
#if !defined(_WIN32)
  EXPECT_TRUE(fs::is_symlink(dir.File("symbolic-link")));
#endif
}

// Two runs that write one output at once each write a file of their own, so
// the name ends up with one whole merge, never a mixture; they take turns.
TEST_F(OutputReplacement, TwoRunsAtOnceLeaveOneWholeMerge) {
  const std::string first = dir.Write("first", NumberedLines(40000));
  std::string second_lines = NumberedLines(40000);
  for (char& c : second_lines) c = c == 'w' ? 'v' : c;
  const std::string second = dir.Write("second", second_lines);
  const std::string none = dir.Write("none", "");
  for (int round = 0; round < 5; ++round) {
    ProcessResult results[2];
    std::thread other([&] { results[1] = Wordweld({second, none, output}); });
    results[0] = Wordweld({first, none, output});
    other.join();
    const std::string merged = ReadFile(output);
    for (const ProcessResult& result : results) EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(merged == ReadFile(first) || merged == second_lines) << "round " << round;
  }
  EXPECT_EQ(NewFilesIn(dir.Path()), std::vector<std::string>{});
}

struct FailureCase {
  const char* name;
  ProcessOptions options;
  int exit_code;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedRun : public OutputReplacement, public ::testing::WithParamInterface<FailureCase> {};

// Whatever stops a run before the merge is whole, the output keeps its old
// bytes and no new file is left beside it.
TEST_P(FailedRun, LeavesTheOldOutputByteForByte) {
  const FailureCase& c = GetParam();
  dir.Write("merged", kOld);
  const std::string big = dir.Write("big", NumberedLines(20000));
  ProcessResult result = Wordweld({big, words, output}, c.options);
  EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
  EXPECT_TRUE(ReadFile(output) == kOld) << "the old output is not whole";
  EXPECT_EQ(NewFilesIn(dir.Path()), std::vector<std::string>{});
}

const FailureCase kFailureCases[] = {
    // The console can take no text: the run stops at once.
    {"StandardOutputWithNoReader",
     {.output = StandardOutput::PipeWithNoReader},
     testing_support::system_error::NoReader},
#if !defined(_WIN32)
    {"StandardOutputOnAFullDevice", {.output = StandardOutput::FullDevice}, ENOSPC},
    // The disk takes no more: the merge fails.
    {"FileSizeLimit", {.file_size_limit = 4000}, 2},
#endif
#if defined(WORDWELD_FAILING_MALLOC)
    {"NoMemory",
     {.environment = {{"LD_PRELOAD", WORDWELD_FAILING_MALLOC},
                      {"WORDWELD_ALLOCATIONS_ALLOWED", "0"}}},
     203},
#endif
};

INSTANTIATE_TEST_SUITE_P(Failures, FailedRun, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputReplacement, AFourthOperandIsRefusedBeforeAnyFileIsOpened) {
  const std::string second_words = dir.Write("more-words", "x\r\n");
  ProcessResult result = Wordweld({dictionary, words, second_words, output});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + kUsage);
  EXPECT_EQ(result.err, "wordweld: " + output +
                            ": one operand too many: wordweld takes the dictionary, the new words "
                            "and the output\n");
  EXPECT_EQ(ReadFile(second_words), "x\r\n");
  EXPECT_FALSE(fs::exists(output));
}

// An output that is the file standard error writes would hold the run's
// reasons and warnings.
TEST_F(OutputReplacement, TheFileStandardErrorWritesIsNoOutput) {
  const std::string errors = dir.File("errors");
  ProcessResult result = Wordweld({dictionary, words, errors}, {.error_file = errors});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kBanner + "Could not open " + errors +
                            "\r\nThe output file is the standard error.\r\n");
  EXPECT_EQ(result.err, "wordweld: " + errors +
                            ": is the file that standard error writes; name another output, or "
                            "send standard error elsewhere\n");
}

class DashOperand : public testing_support::CommandFiles {};

TEST_F(DashOperand, DashReadsTheNewWordsOrTheDictionary) {
  ProcessResult new_words = Wordweld({dictionary, "-", output}, {.input = "a\r\nC\r\ne\r\n"});
  EXPECT_EQ(new_words.exit_code, 0) << new_words.err;
  EXPECT_EQ(ReadFile(output), kMerged);
  fs::remove(output);
  ProcessResult dictionary_read = Wordweld({"-", words, output}, {.input = "b\r\nd\r\n"});
  EXPECT_EQ(dictionary_read.exit_code, 0) << dictionary_read.err;
  EXPECT_EQ(ReadFile(output), kMerged);
}

// Standard input serves one input; "-" as the output would be standard output,
// where the count goes. A file named - is reached by a path.
TEST_F(DashOperand, DashServesOneInputAndIsNoOutput) {
  ProcessResult twice = Wordweld({"-", "-", output}, {.input = "b\r\n"});
  EXPECT_EQ(twice.exit_code, 1);
  EXPECT_EQ(twice.out, kBanner + "Could not open -\r\n");
  EXPECT_EQ(twice.err,
            "wordweld: -: standard input is the dictionary already; name a file for the new "
            "words\n");
  ProcessResult as_output = Wordweld({dictionary, words, "-"});
  EXPECT_EQ(as_output.exit_code, 1);
  EXPECT_EQ(as_output.out,
            kBanner + "Could not open -\r\nThe output file is the standard output.\r\n");
  EXPECT_NE(as_output.err.find("merge with -q to write the merge there"), std::string::npos)
      << as_output.err;
  const std::string named_dash = dir.File("-");
  ProcessResult to_file = Wordweld({dictionary, words, named_dash});
  EXPECT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(ReadFile(named_dash), kMerged);
}

// Quiet, "-" as the output writes the merge to standard output, a pipe or a
// file, as it comes; not where standard output writes an input, which the
// merge would read back.
TEST_F(DashOperand, QuietTheDashOutputIsStandardOutput) {
  ProcessResult piped = Wordweld({"-q", dictionary, words, "-"});
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, kMerged);
  const std::string file = dir.File("to-file");
  ProcessResult to_file =
      Wordweld({"-q", dictionary, words, "-"},
               {.output = testing_support::StandardOutput::File, .output_file = file});
  EXPECT_EQ(to_file.exit_code, 0) << to_file.err;
  EXPECT_EQ(ReadFile(file), kMerged);
  ProcessResult into_input =
      Wordweld({"-q", dictionary, words, "-"},
               {.output = testing_support::StandardOutput::File, .output_file = dictionary});
  EXPECT_EQ(into_input.exit_code, 1);
  EXPECT_EQ(into_input.err,
            "wordweld: -: is the same file as the dictionary, " + dictionary + "\n");
  EXPECT_EQ(NewFilesIn(dir.Path()), std::vector<std::string>{});
}

#if !defined(_WIN32)
// With standard input closed, "-" names nothing, and no file the tool opens
// takes descriptor 0: /dev/stdin then reads nothing, not the dictionary.
TEST_F(DashOperand, AClosedStandardInputIsNoInputAndHoldsNoFile) {
  ProcessResult dash = Wordweld({"-", words, output}, {.input_closed = true});
  EXPECT_EQ(dash.exit_code, 1);
  EXPECT_EQ(dash.out, kBanner + "Could not open -\r\n");
  EXPECT_EQ(dash.err, "wordweld: -: standard input is closed\n");
  ProcessResult device = Wordweld({dictionary, "/dev/stdin", output}, {.input_closed = true});
  EXPECT_EQ(device.exit_code, 0) << device.err;
  EXPECT_EQ(ReadFile(output), "b\r\nd\r\n");
}

// POSIX only: permission bits, owners, symbolic links and signals.

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST_F(OutputReplacement, TheFileReplacedKeepsItsPermissionBitsAndANewOneGetsAPlainCreatesBits) {
  for (mode_t bits : {0640, 0604, 0600}) {
    dir.Write("merged", kOld);
    ASSERT_EQ(::chmod(output.c_str(), bits), 0);
    ASSERT_EQ(Wordweld({dictionary, words, output}).exit_code, 0);
    EXPECT_EQ(ReadFile(output), kMerged);
    EXPECT_EQ(ModeOf(output), bits) << std::oct << bits;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const std::string fresh = dir.File("fresh");
  ASSERT_EQ(Wordweld({dictionary, words, fresh}).exit_code, 0);
  EXPECT_EQ(ModeOf(fresh), 0666 & ~mask);
}

// AccessList is a file's access list as the system stores it, in the
// attribute system.posix_acl_access: a version, then for each entry its kind,
// its rights and the user or group it names.
std::string AccessList(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::string bytes;
  auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& [kind, rights, id] : entries) {
    put(kind, 2);
    put(rights, 2);
    put(id, 4);
  }
  return bytes;
}

std::string AttributeOf(const std::string& path, const char* name) {
  char value[256];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(size));
}

// The file replaced keeps its access list, which narrows what its mode's group
// bits seem to grant, and its user attributes; a folder's default list, which
// a new file there would inherit, gives the replaced file nothing it lacked.
TEST_F(OutputReplacement, TheFileReplacedKeepsItsAccessListAndAttributesAndGainsNoOther) {
  constexpr std::uint32_t Owner = 1, User = 2, Group = 4, Mask = 0x10, Others = 0x20, Any = ~0u;
  dir.Write("merged", kOld);
  ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
  // 640 and read-write for the user nobody: the group may only read.
  const std::string list = AccessList(
      {{Owner, 6, Any}, {User, 6, 65534}, {Group, 4, Any}, {Mask, 6, Any}, {Others, 0, Any}});
  if (::setxattr(output.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
    GTEST_SKIP() << "no access lists here: " << std::strerror(errno);
  ASSERT_EQ(::setxattr(output.c_str(), "user.origin", "kept", 4, 0), 0);
  const mode_t mode = ModeOf(output);
  // A folder's default list that would give every new file there to nobody.
  const std::string defaults = AccessList(
      {{Owner, 7, Any}, {User, 7, 65534}, {Group, 5, Any}, {Mask, 7, Any}, {Others, 5, Any}});
  ASSERT_EQ(::setxattr(dir.Path().c_str(), "system.posix_acl_default", defaults.data(),
                       defaults.size(), 0),
            0);
  const std::string plain = dir.Write("plain", kOld);
  ASSERT_EQ(::removexattr(plain.c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(::chmod(plain.c_str(), 0644), 0);
  for (const std::string& name : {output, plain})
    ASSERT_EQ(Wordweld({dictionary, words, name}).exit_code, 0) << name;
  EXPECT_EQ(ReadFile(output), kMerged);
  EXPECT_EQ(AttributeOf(output, "system.posix_acl_access"), list);
  EXPECT_EQ(AttributeOf(output, "user.origin"), "kept");
  EXPECT_EQ(ModeOf(output), mode);
  EXPECT_EQ(ReadFile(plain), kMerged);
  EXPECT_EQ(AttributeOf(plain, "system.posix_acl_access"), "<none>");
  EXPECT_EQ(ModeOf(plain), 0644u);
}

TEST_F(OutputReplacement, TheFileReplacedKeepsItsOwnerAndGroupWhereTheSystemAllows) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  dir.Write("merged", kOld);
  ASSERT_EQ(::chown(output.c_str(), 65534, 65534), 0);
  ASSERT_EQ(Wordweld({dictionary, words, output}).exit_code, 0);
  struct stat info {};
  ASSERT_EQ(::stat(output.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(ReadFile(output), kMerged);
}

// A symbolic link at the output's name is kept: the file it leads to, in
// another folder, gets the merge, and its new file was made beside it there;
// a link that leads nowhere yet is replaced itself, never followed.
TEST_F(OutputReplacement, ASymbolicLinkIsKeptAndTheFileItLeadsToReplaced) {
  fs::create_directory(dir.File("elsewhere"));
  const std::string target = dir.Write("elsewhere/dictionary.txt", kOld);
  const std::string link = dir.File("link");
  fs::create_symlink("elsewhere/dictionary.txt", link);
  const std::string dangling = dir.File("dangling");
  fs::create_symlink("elsewhere/new.txt", dangling);
  for (const std::string& name : {link, dangling}) {
    ProcessResult result = Wordweld({dictionary, words, name});
    EXPECT_EQ(result.exit_code, 0) << name << "\n" << result.err;
    EXPECT_EQ(ReadFile(name), kMerged) << name;
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(target), kMerged);
  EXPECT_FALSE(fs::is_symlink(dangling));
  EXPECT_FALSE(fs::exists(dir.File("elsewhere/new.txt")));
  EXPECT_EQ(NewFilesIn(dir.Path()), std::vector<std::string>{});
  EXPECT_EQ(NewFilesIn(dir.File("elsewhere")), std::vector<std::string>{});
}

// A run stopped while it waits for its new words, its new file made: the stop
// removes the new file, leaves the old output, and ends the run as the signal
// does, also when the signal comes twice back to back, as a terminal's hang-up
// sends it; a signal the run was started with ignored does not stop it.
TEST_F(OutputReplacement, EachStopSignalLeavesTheOldOutputAndNoNewFile) {
  for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    for (int times : {1, 2}) {
      dir.Write("merged", kOld);
      NamedPipe pipe(NamedPipe::Named::ReadEnd);
      std::string name;
      ProcessOptions options{.timeout_seconds = 20, .started = [&](int pid) {
                               if (WaitForNewFile(dir.Path()))
                                 for (const std::string& made : NewFilesIn(dir.Path()))
                                   if (!made.ends_with(".lock")) name = made;
                               for (int sent = 0; sent < times; ++sent) ::kill(pid, stop);
                               pipe.Finish();
                             }};
      ProcessResult result = Wordweld({dictionary, pipe.Name(), output}, options);
      const std::string sent = std::to_string(stop) + " x" + std::to_string(times);
      EXPECT_EQ(result.exit_code, 128 + stop) << sent;
      EXPECT_EQ(result.err, "wordweld: interrupted: " + output + " was left as it was\n") << sent;
      EXPECT_TRUE(name.starts_with(".merged.wordweld-") && name.size() == 23) << name;
      EXPECT_EQ(ReadFile(output), kOld) << sent;
      EXPECT_EQ(NewFilesIn(dir.Path()), std::vector<std::string>{}) << sent;
    }
  }
  NamedPipe pipe(NamedPipe::Named::ReadEnd);
  ProcessOptions ignoring{
      .timeout_seconds = 20, .ignored_signals = {SIGHUP}, .started = [&](int pid) {
        WaitForNewFile(dir.Path());
        ::kill(pid, SIGHUP);
        pipe.Put("a\r\nC\r\ne\r\n");
        pipe.Finish();
      }};
  ProcessResult result = Wordweld({dictionary, pipe.Name(), output}, ignoring);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(output), kMerged);
}

// RunsSignalledAtRandom runs the tool on operands runs times, after reset,
// sending each run signal after a random delay of up to a little more than a
// whole run takes here, so that the signals spread over the run; check sees
// each result. It returns the time of a whole run, in microseconds.
long RunsSignalledAtRandom(const std::vector<std::string>& operands, int signal, int runs,
                           std::uint64_t seed, const std::function<void()>& reset,
                           const std::function<void(int, long, const ProcessResult&)>& check) {
  reset();
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(Wordweld(operands).exit_code, 0);
  const long whole = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - begin)
                                           .count());
  testing_support::Random random(seed);
  for (int run = 0; run < runs && !::testing::Test::HasFatalFailure(); ++run) {
    reset();
    const auto delay = static_cast<long>(random.Below(static_cast<std::size_t>(whole + whole / 4)));
    ProcessResult result = Wordweld(operands, {.started = [&](int pid) {
                                      std::this_thread::sleep_for(std::chrono::microseconds(delay));
                                      ::kill(pid, signal);
                                    }});
    check(run, delay, result);
  }
  return whole;
}

// Killed at random moments of a merge over an existing output, where nothing
// can clean up, a run leaves the name with the old bytes or the whole merge,
// never a part; the new file it may leave is named for the output.
TEST_F(OutputReplacement, AKilledRunLeavesTheOldOutputOrTheWholeMerge) {
  constexpr int kRuns = 150;
  const std::string big = dir.Write("big", NumberedLines(100000));
  const std::string none = dir.Write("none", "");
  ASSERT_EQ(Wordweld({big, none, output}).exit_code, 0);
  const std::string merged = ReadFile(output);
  ASSERT_EQ(merged, ReadFile(big));
  const std::string old = merged.substr(0, merged.size() / 3);
  int killed = 0, completed = 0, left = 0;
  const long whole = RunsSignalledAtRandom(
      {big, none, output}, SIGKILL, kRuns, 2026, [&] { dir.Write("merged", old); },
      [&](int run, long delay, const ProcessResult& result) {
        const std::string now = ReadFile(output);
        ASSERT_TRUE(now == old || now == merged)
            << "run " << run << " killed after " << delay << " us left " << now.size() << " bytes";
        (result.exit_code == 128 + SIGKILL ? killed : completed) += 1;
        // Its new file and the lock's file, which nothing could remove.
        for (const std::string& name : NewFilesIn(dir.Path())) {
          EXPECT_TRUE(name.starts_with(".merged.wordweld-") || name == ".merged.lock") << name;
          fs::remove(dir.File(name));
          ++left;
        }
      });
  std::cout << "[ kills ] runs " << kRuns << ", killed " << killed << ", completed " << completed
            << ", new files left " << left << " (a whole run: " << whole << " us)\n";
}

// An interrupt at a random moment of an in-place merge either stops the run
// before the dictionary is replaced (exit 130, the old bytes, no new file) or
// comes too late to stop it: the run then ends as its merge did, with a note
// that the interrupt came after it, so that a script never reads a failure
// over a dictionary that changed.
TEST_F(OutputReplacement, AnInterruptEitherStopsTheRunOrComesAfterItsReplacement) {
  constexpr int kRuns = 100;
  const std::string old = NumberedLines(60000);
  const std::string merged = old + "x\r\n";
  const std::string dict = dir.File("dict");
  const std::string word = dir.Write("word", "x\r\n");
  dir.Write("dict", old);
  ASSERT_EQ(Wordweld({dict, word, dict}).exit_code, 0);
  ASSERT_EQ(ReadFile(dict), merged);
  int stopped = 0, completed = 0, late = 0;
  RunsSignalledAtRandom(
      {dict, word, dict}, SIGINT, kRuns, 21, [&] { dir.Write("dict", old); },
      [&](int run, long delay, const ProcessResult& result) {
        const std::string now = ReadFile(dict);
        if (result.exit_code == 128 + SIGINT) {
          ++stopped;
          ASSERT_EQ(now, old) << "run " << run << " stopped after " << delay << " us";
        } else {
          ++completed;
          ASSERT_EQ(result.exit_code, 0) << result.err;
          ASSERT_EQ(now, merged) << "run " << run;
          if (result.err.find("an interrupt came after the merge was complete") !=
              std::string::npos)
            ++late;
        }
        ASSERT_EQ(NewFilesIn(dir.Path()), std::vector<std::string>{}) << "run " << run;
      });
  std::cout << "[ interrupts ] runs " << kRuns << ", stopped " << stopped << ", completed "
            << completed << " (" << late << " of them interrupted late)\n";
}
#endif

}  // namespace
