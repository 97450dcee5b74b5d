// RunWordweld: sets up the three blocks, runs the merge and reports the result.
#include "merge/wordweld.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>

#include "blockfile/blockfile.h"
#include "merge/messages.h"
#include "merge/word_merge.h"

namespace wordweld {
namespace {

using blockfile::FileBlock;
using blockfile::Status;
using blockfile::StatusOk;

constexpr std::string_view Banner = "Scribbex Dictionary Merge 0.1, from the wordweld developers.";
constexpr std::string_view Usage = "USAGE:  WORDWELD text_file1 text_file2 output_file";
constexpr std::string_view LineEnd = "\r\n";
constexpr int FileCount = 3;
constexpr std::size_t DataAlignment = 64;
constexpr int OutputIndex = 2;
constexpr std::uint8_t OpenModes[FileCount] = {blockfile::ModeRead, blockfile::ModeRead,
                                               blockfile::ModeCreate | blockfile::ModeWrite};

// A name of up to 254 bytes gets its closing NUL; a longer one has none, so its
// open fails rather than open a shortened name.
using FileName = blockfile::ShortString<255>;

FileName BuildName(std::string_view operand) {
  FileName name;
  name.AssignName(operand);
  return name;
}

// WriteLine sends one whole line in one write, so that a terminal never shows
// half of it.
void WriteLine(Console& console, std::string_view first, std::string_view second = {}) {
  console.Write({first, second, LineEnd});
}

// Session owns the three blocks and the operands. Handles still open when it ends
// are closed without a flush, as the end of the process would leave them.
class Session {
 public:
  Session(std::span<const char* const> operands, Console& console, MergePaths paths)
      : console_(console), paths_(paths) {
    for (int i = 0; i < FileCount; ++i) {
      operands_[i] = i < static_cast<int>(operands.size()) ? operands[i] : "";
    }
  }
  ~Session() {
    for (int i = 0; i < FileCount; ++i) {
      if (open_[i]) blockfile::HandleClose(Block(i)->Handle);
    }
  }

  int Run();

 private:
  // Block is block i, placed in its storage so that its data area begins on a
  // 64-byte boundary: the OS copies the files into and out of the data areas,
  // and its copies to and from such an address are markedly faster.
  FileBlock* Block(int i) {
    std::byte* storage = storage_[i].get();
    const std::size_t past =
        (reinterpret_cast<std::uintptr_t>(storage) + blockfile::HeaderSize) % DataAlignment;
    return reinterpret_cast<FileBlock*>(storage + (DataAlignment - past) % DataAlignment);
  }
  bool AllocateBlocks();
  bool OpenFiles();
  bool OpenFile(int i);
  Status CloseFiles();
  int Report(const MergeOutcome& outcome, Status output_closed);

  Console& console_;
  const MergePaths paths_;
  const char* operands_[FileCount];
  std::unique_ptr<std::byte[]> storage_[FileCount];
  bool open_[FileCount] = {};
};

bool Session::AllocateBlocks() {
  for (auto& storage : storage_) {
    storage.reset(new (std::nothrow) std::byte[BlockBytes + DataAlignment]);
    if (!storage) return false;
  }
  return true;
}

bool Session::OpenFiles() {
  for (int i = 0; i < FileCount; ++i) {
    if (!OpenFile(i)) return false;
  }
  return true;
}

// OpenFile opens file i, or reports why it could not be opened. The output is
// refused when it is the console's own file, and, by the library, when it is
// open as an input: creating it would overwrite or cut that file.
bool Session::OpenFile(int i) {
  const char* operand = operands_[i];
  std::string_view refusal;
  Status status = StatusOk;
  if (i == OutputIndex && console_.WritesTo(operand)) {
    refusal = "The output file is the standard output.";
  } else {
    status = blockfile::OpenBlock(BuildName(operand), OpenModes[i], Block(i), BlockBytes);
    if (status == blockfile::StatusInUse) refusal = "The output file is one of the input files.";
  }
  if (status == StatusOk && refusal.empty()) {
    open_[i] = true;
    return true;
  }
  WriteLine(console_, "Could not open ", operand);
  if (!refusal.empty()) WriteLine(console_, refusal);
  NoteNotOpened(console_, static_cast<Operand>(i), operand, status, operands_);
  return false;
}

// CloseFiles closes the three blocks, which writes the output's last lines, and
// returns the status of the output's close.
Status Session::CloseFiles() {
  Status output_status = StatusOk;
  for (int i = 0; i < FileCount; ++i) {
    Status status = blockfile::CloseBlock(Block(i));
    open_[i] = false;
    if (i == OutputIndex) output_status = status;
  }
  return output_status;
}

// Report names the file whose read or write failed, with the reason, and warns
// of what the merge noticed about the inputs.
int Session::Report(const MergeOutcome& outcome, Status output_closed) {
  bool failed = false;
  if (outcome.failed == FailedFile::Dictionary || outcome.failed == FailedFile::NewWords) {
    const char* input = operands_[outcome.failed == FailedFile::Dictionary ? 0 : 1];
    WriteLine(console_, "Could not read ", input);
    NoteFailure(console_, input, outcome.status);
    failed = true;
  }
  if (outcome.failed == FailedFile::Output || output_closed != StatusOk) {
    const char* output = operands_[OutputIndex];
    WriteLine(console_, "Could not write ", output);
    NoteFailure(console_, output,
                outcome.failed == FailedFile::Output ? outcome.status : output_closed);
    failed = true;
  }
  NoteFindings(console_, Operand::Dictionary, operands_[0], outcome.dictionary);
  NoteFindings(console_, Operand::NewWords, operands_[1], outcome.new_words);
  return failed ? ExitFailedDuringMerge : ExitMerged;
}

int Session::Run() {
  if (!AllocateBlocks()) {
    WriteLine(console_, "Runtime error 203 at block allocation.");
    NoteNoMemory(console_);
    return ExitNoMemory;
  }
  if (!OpenFiles()) return ExitNotOpened;
  MergeFiles files{Block(0), Block(1), Block(OutputIndex)};
  MergeCounters counters;
  MergeOutcome outcome = MergeWords(files, counters, console_, paths_);
  CountText count = FormatCount(counters.WordCount);
  WriteLine(console_, {count.chars, count.length}, " words.");
  Status output_closed = CloseFiles();
  return Report(outcome, output_closed);
}

void ReportConsoleFailure(Console& console, int error) {
  char digits[12];
  auto result = std::to_chars(digits, digits + sizeof digits, error);
  console.WriteError("Runtime error ");
  console.WriteError({digits, static_cast<std::size_t>(result.ptr - digits)});
  console.WriteError(" at console write.\r\n");
  NoteConsoleFailure(console, error);
}

// AnswersAlone tells whether the only operand asks for the help or the version.
bool AnswersAlone(std::span<const char* const> operands, std::string_view option) {
  return operands.size() == 1 && operands[0] == option;
}

}  // namespace

int RunWordweld(std::span<const char* const> operands, Console& console, MergePaths paths) {
  try {
    if (AnswersAlone(operands, "--help") || AnswersAlone(operands, "--version")) {
      AnswersAlone(operands, "--help") ? WriteHelp(console) : WriteVersion(console);
      console.Finish();
      return ExitMerged;
    }
    WriteLine(console, Banner);
    if (operands.size() < FileCount) WriteLine(console, Usage);
    int exit_code = Session(operands, console, paths).Run();
    console.Finish();
    return exit_code;
  } catch (const ConsoleFailure& failure) {
    ReportConsoleFailure(console, failure.error);
    return failure.error;
  }
}

}  // namespace wordweld
