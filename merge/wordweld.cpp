// RunWordweld: sets up the three blocks, runs the merge and reports the result.
#include "merge/wordweld.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "blockfile/blockfile.h"
#include "blockfile/replacement.h"
#include "merge/messages.h"
#include "merge/system.h"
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
constexpr std::uint8_t InputMode = blockfile::ModeRead;
// The program's name in the name of the new file that replaces an output.
constexpr char ReplacementTag[] = "wordweld";

// A name of up to 254 bytes gets its closing NUL; a longer one has none, so its
// open fails rather than open a shortened name.
using FileName = blockfile::ShortString<255>;

FileName BuildName(std::string_view operand) {
  FileName name;
  name.AssignName(operand);
  return name;
}

// IsStandardInput tells whether an input's operand stands for standard input.
bool IsStandardInput(const char* operand) { return std::string_view(operand) == "-"; }

// WriteLine sends one whole line in one write, so that a terminal never shows
// half of it.
void WriteLine(Console& console, std::string_view first, std::string_view second = {}) {
  console.Write({first, second, LineEnd});
}

// Session owns the three blocks and the operands. Handles still open when it
// ends are closed without a flush, as the end of the process would leave them,
// and an output still being written beside the file it replaces is removed.
class Session {
 public:
  Session(std::span<const char* const> operands, Console& console, MergePaths paths)
      : console_(console), paths_(paths) {
    for (int i = 0; i < FileCount; ++i) {
      operands_[i] = i < static_cast<int>(operands.size()) ? operands[i] : "";
    }
  }
  ~Session();

  int Run();

 private:
  // Block is block i, placed in its storage so that its data area begins on a
  // 64-byte boundary: the OS copies the files into and out of the data areas,
  // and its copies to and from such an address are markedly faster.
  FileBlock* Block(int i) {
    std::byte* storage = storage_[i];
    const std::size_t past =
        (reinterpret_cast<std::uintptr_t>(storage) + blockfile::HeaderSize) % DataAlignment;
    return reinterpret_cast<FileBlock*>(storage + (DataAlignment - past) % DataAlignment);
  }
  bool AllocateBlocks();
  bool OpenFiles();
  bool OpenInput(int i);
  Status OpenStandardInput(int i, Refusal& refusal);
  bool OpenOutput();
  Status OpenReplacing();
  Refusal RefusalOf(const char* operand) const;
  bool NotOpened(int i, Status status, Refusal refusal);
  void DiscardOutput();
  bool Misread(const MergeOutcome& outcome) const;
  Status CloseFiles(const MergeOutcome& outcome);
  int Report(const MergeOutcome& outcome, Status output_closed);

  Console& console_;
  const MergePaths paths_;
  const char* operands_[FileCount];
  std::byte* storage_[FileCount] = {};
  bool open_[FileCount] = {};
  // The output, when it is written beside the file it replaces, and whether
  // that file is the dictionary.
  blockfile::Replacement replacement_{};
  bool replacing_ = false;
  bool in_place_ = false;
};

Session::~Session() {
  if (replacing_) DiscardOutput();
  for (int i = 0; i < FileCount; ++i) {
    if (open_[i]) (void)blockfile::HandleClose(Block(i)->Handle);
    std::free(storage_[i]);
  }
}

// DiscardOutput removes the output that is written beside the file it
// replaces, which keeps its old bytes.
void Session::DiscardOutput() {
  (void)blockfile::DiscardReplacement(replacement_, Block(OutputIndex));
  RemoveOnStop(nullptr);
  replacing_ = false;
  open_[OutputIndex] = false;
}

// AllocateBlocks takes the blocks from malloc, which fails by returning null
// and nothing else, whatever the C++ runtime could do on an empty heap.
bool Session::AllocateBlocks() {
  for (std::byte*& storage : storage_) {
    storage = static_cast<std::byte*>(std::malloc(BlockBytes + DataAlignment));
    if (storage == nullptr) return false;
  }
  return true;
}

bool Session::OpenFiles() {
  for (int i = 0; i < OutputIndex; ++i) {
    if (!OpenInput(i)) return false;
  }
  return OpenOutput();
}

bool Session::OpenInput(int i) {
  const char* operand = operands_[i];
  Refusal refusal = Refusal::None;
  Status status = IsStandardInput(operand)
                      ? OpenStandardInput(i, refusal)
                      : blockfile::OpenBlock(BuildName(operand), InputMode, Block(i), BlockBytes);
  if (status != StatusOk || refusal != Refusal::None) return NotOpened(i, status, refusal);
  open_[i] = true;
  return true;
}

// OpenStandardInput reads input i from standard input, which serves one input
// only.
Status Session::OpenStandardInput(int i, Refusal& refusal) {
  if (i == 1 && IsStandardInput(operands_[0])) {
    refusal = Refusal::StandardInputTwice;
    return StatusOk;
  }
  if (!console_.InputIsOpen()) {
    refusal = Refusal::StandardInputClosed;
    return StatusOk;
  }
  std::uint16_t handle = 0;
  Status status = blockfile::HandleStandard(0, handle);
  if (status != StatusOk) return status;
  return blockfile::AttachBlock(handle, InputMode, Block(i), BlockBytes);
}

// RefusalOf tells why an output may not be written at all: it is the
// console's text, or what standard input reads.
Refusal Session::RefusalOf(const char* operand) const {
  if (IsStandardInput(operand)) return Refusal::OutputDash;
  if (console_.Reaches(StandardStream::Output, operand)) return Refusal::StandardOutput;
  if (console_.Reaches(StandardStream::Error, operand)) return Refusal::StandardError;
  if (console_.Reaches(StandardStream::Input, operand)) return Refusal::StandardInput;
  return Refusal::None;
}

// OpenOutput opens the output: beside the file it replaces when that is a
// regular file or does not exist yet, so that the name gets the merge only when
// it is complete; otherwise (a FIFO, a device) directly, where the library
// refuses a file that is open as an input. An output that is the new words is
// refused; one that is the dictionary is replaced once the dictionary is read.
bool Session::OpenOutput() {
  const char* operand = operands_[OutputIndex];
  if (Refusal refusal = RefusalOf(operand); refusal != Refusal::None)
    return NotOpened(OutputIndex, StatusOk, refusal);
  Status status = OpenReplacing();
  if (status == blockfile::StatusNotRegular) {
    status = blockfile::OpenBlock(BuildName(operand), blockfile::ModeCreate | blockfile::ModeWrite,
                                  Block(OutputIndex), BlockBytes);
  }
  if (status != StatusOk) {
    if (status == blockfile::StatusInUse) return NotOpened(OutputIndex, status, Refusal::InputFile);
    return NotOpened(OutputIndex, status, Refusal::None);
  }
  open_[OutputIndex] = true;
  if (!replacing_ || !replacement_.TargetOpen) return true;
  bool same = false;
  if (blockfile::HandleSameFile(replacement_.Replaced, Block(1)->Handle, same) == StatusOk && same)
    return NotOpened(OutputIndex, StatusOk, Refusal::InputFile);
  in_place_ =
      blockfile::HandleSameFile(replacement_.Replaced, Block(0)->Handle, same) == StatusOk && same;
  blockfile::CloseReplacementTarget(replacement_);
  return true;
}

// OpenReplacing opens a new file beside the output, with the stop signals
// held until a stop can find it to remove it.
Status Session::OpenReplacing() {
  HoldStopSignals(true);
  Status status = blockfile::OpenReplacement(BuildName(operands_[OutputIndex]), ReplacementTag,
                                             replacement_, Block(OutputIndex), BlockBytes);
  replacing_ = status == StatusOk;
  if (replacing_) RemoveOnStop(&replacement_);
  HoldStopSignals(false);
  return status;
}

// NotOpened reports why file i is not opened, and closes what was opened of it.
bool Session::NotOpened(int i, Status status, Refusal refusal) {
  const char* operand = operands_[i];
  const bool no_temporary =
      i == OutputIndex && status != StatusOk && replacement_.Temporary.Length != 0;
  if (i == OutputIndex && replacing_) DiscardOutput();
  open_[i] = false;
  WriteLine(console_, "Could not open ", operand);
  if (std::string_view line = RefusalLine(refusal); !line.empty()) WriteLine(console_, line);
  if (no_temporary) {
    NoteNoTemporary(console_, operand, replacement_.Temporary.View(), status);
  } else {
    NoteNotOpened(console_, static_cast<Operand>(i), status, refusal, operands_);
  }
  return false;
}

bool Session::Misread(const MergeOutcome& outcome) const {
  return outcome.dictionary.Misread() || outcome.new_words.Misread();
}

// CloseFiles closes the three blocks and returns the status of the output's
// close. The output's close writes its last lines; one written beside the file
// it replaces then takes that file's name, unless the merge failed, or the
// dictionary that it replaces did not read as meant, when it is removed.
Status Session::CloseFiles(const MergeOutcome& outcome) {
  for (int i = 0; i < OutputIndex; ++i) {
    if (open_[i]) (void)blockfile::CloseBlock(Block(i));
    open_[i] = false;
  }
  if (!replacing_) {
    open_[OutputIndex] = false;
    return blockfile::CloseBlock(Block(OutputIndex));
  }
  if (outcome.failed != FailedFile::None || (in_place_ && Misread(outcome))) {
    DiscardOutput();
    return StatusOk;
  }
  Status status = blockfile::CommitReplacement(replacement_, Block(OutputIndex));
  RemoveOnStop(nullptr);
  replacing_ = false;
  open_[OutputIndex] = false;
  return status;
}

// Report names the file whose read or write failed, with the reason, and warns
// of what the merge noticed about the inputs. A merge that failed ends with 2,
// one whose inputs did not read as meant with 3.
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
  if (LookSwapped(outcome.dictionary, outcome.new_words)) NoteSwapped(console_, operands_);
  if (failed) return ExitFailedDuringMerge;
  if (!Misread(outcome)) return ExitMerged;
  if (in_place_) NoteLeftAsItWas(console_, operands_[0]);
  return ExitMisread;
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
  // The console's text goes out before the output takes its name, so that a
  // console that cannot take it stops the run with the old output in place.
  console_.Finish();
  Status output_closed = CloseFiles(outcome);
  return Report(outcome, output_closed);
}

void ReportConsoleFailure(Console& console, int error) {
  char digits[12];
  auto result = std::to_chars(digits, digits + sizeof digits, error);
  console.WriteError("Runtime error ");
  console.WriteError({digits, static_cast<std::size_t>(result.ptr - digits)});
  console.WriteError(" at console write.\n");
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
    if (operands.size() != FileCount) WriteLine(console, Usage);
    if (operands.size() > FileCount) {
      NoteTooManyOperands(console, operands[FileCount]);
      console.Finish();
      return ExitNotOpened;
    }
    int exit_code = Session(operands, console, paths).Run();
    console.Finish();
    return exit_code;
  } catch (const ConsoleFailure& failure) {
    ReportConsoleFailure(console, failure.error);
    return failure.error;
  }
}

}  // namespace wordweld
