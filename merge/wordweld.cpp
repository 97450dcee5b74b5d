// RunWordweld: sets up the three blocks, runs the merge and reports the result.
#include "wordweld.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "blockfile/blockfile.h"
#include "blockfile/replacement.h"
#include "decimal.h"
#include "files.h"
#include "messages.h"
#include "options.h"
#include "system.h"
#include "word_merge.h"

namespace wordweld {
namespace {

using blockfile::FileBlock;
using blockfile::Status;
using blockfile::StatusOk;

constexpr std::string_view Banner = "Scribbex Dictionary Merge 0.1, from the wordweld developers.";
constexpr std::string_view Usage = "USAGE:  WORDWELD text_file1 text_file2 output_file";
constexpr std::string_view LineEnd = "\r\n";
constexpr std::size_t DataAlignment = 64;
constexpr std::uint8_t InputMode = blockfile::ModeRead;
constexpr File Files[] = {File::Dictionary, File::NewWords, File::Output};
// The program's name in the name of the new file that replaces an output.
constexpr char ReplacementTag[] = "wordweld";

// IsStandardInput tells whether an input's operand stands for standard input.
bool IsStandardInput(const char* operand) { return std::string_view(operand) == "-"; }

// WriteLine sends the pieces and the line end in one write, so that a terminal
// never shows half of a line.
template <class... Pieces>
void WriteLine(Console& console, const Pieces&... pieces) {
  console.Write({std::string_view(pieces)..., LineEnd});
}

// Session owns the three blocks and the operands. Handles still open when it
// ends are closed without a flush, as the end of the process would leave them,
// and an output still being written beside the file it replaces is removed.
class Session {
 public:
  // quiet: standard output carries nothing of the console, and "-" as the
  // output sends the merge there.
  Session(std::span<const char* const> operands, Console& console, LineEnds line_ends,
          const NewWordRules& new_word_rules, bool quiet, MergePaths paths)
      : console_(console),
        line_ends_(line_ends),
        new_word_rules_(new_word_rules),
        quiet_(quiet),
        paths_(paths) {
    for (std::size_t i = 0; i < FileCount; ++i) {
      operands_[i] = i < operands.size() ? operands[i] : "";
    }
  }
  ~Session();

  int Run();

 private:
  // Block is the block of file, placed in its storage so that its data area
  // begins on a 64-byte boundary: the OS copies the files into and out of the
  // data areas, and its copies to and from such an address are markedly
  // faster.
  FileBlock* Block(File file) {
    std::byte* storage = storage_[IndexOf(file)];
    const std::size_t past =
        (reinterpret_cast<std::uintptr_t>(storage) + blockfile::HeaderSize) % DataAlignment;
    return reinterpret_cast<FileBlock*>(storage + (DataAlignment - past) % DataAlignment);
  }
  const char* Operand(File file) const { return operands_[IndexOf(file)]; }
  bool& Open(File file) { return open_[IndexOf(file)]; }

  bool AllocateBlocks();
  bool OpenFiles();
  bool OpenInput(File input);
  [[nodiscard]] Status OpenStandardInput(File input, Refusal& refusal);
  bool OpenOutput();
  bool OpenStandardOutput();
  bool ClaimOutput();
  [[nodiscard]] Status TakeTurn();
  bool ReplacesDictionary();
  bool Replaces(File input);
  Refusal InputRefusal();
  Refusal RefusalOf(const char* operand) const;
  bool NotOpened(File file, Status status, Refusal refusal);
  void DiscardOutput();
  [[nodiscard]] Status EndOutput(bool keep);
  bool Misread(const MergeOutcome& outcome) const;
  [[nodiscard]] Status CloseFiles(const MergeOutcome& outcome);
  int Report(const MergeOutcome& outcome, Status output_closed);

  Console& console_;
  const LineEnds line_ends_;
  const NewWordRules new_word_rules_;
  const bool quiet_;
  const MergePaths paths_;
  const char* operands_[FileCount];
  std::byte* storage_[FileCount] = {};
  bool open_[FileCount] = {};
  // The output's replacement, and whether the file it replaces is the
  // dictionary; or the output is standard output.
  blockfile::Replacement replacement_{};
  bool in_place_ = false;
  bool to_standard_output_ = false;
  // What a signal that ends the run says, while the output is replaced.
  SignalNote signal_note_;
};

Session::~Session() {
  blockfile::SetSignalNote(nullptr, 0);
  if (Open(File::Output)) DiscardOutput();
  for (File file : Files) {
    if (Open(file)) (void)blockfile::HandleClose(Block(file)->Handle);
    std::free(storage_[IndexOf(file)]);
  }
}

// DiscardOutput removes the new file that the output is written to, and the
// file it replaces keeps its old bytes; a direct output is closed with what it
// holds unwritten.
void Session::DiscardOutput() { (void)EndOutput(false); }

// EndOutput commits the output, or discards it, and says so when its new file
// could not be removed. Standard output is given what is pending either way,
// as a direct output is.
Status Session::EndOutput(bool keep) {
  Open(File::Output) = false;
  FileBlock* block = Block(File::Output);
  if (to_standard_output_) return blockfile::CloseBlock(block);
  const Status status = keep ? blockfile::CommitReplacement(replacement_, block)
                             : blockfile::DiscardReplacement(replacement_, block);
  Status why = StatusOk;
  if (const char* left = blockfile::ReplacementLeftBehind(replacement_, why))
    NoteLeftBehind(console_, Operand(File::Output), blockfile::ReplacementFolder(replacement_),
                   left, why);
  return keep ? status : StatusOk;
}

// AllocateBlocks takes the blocks from malloc, which fails by returning null
// and nothing else, whatever the C++ runtime could do on an empty heap.
bool Session::AllocateBlocks() {
  for (std::byte*& storage : storage_) {
    storage = static_cast<std::byte*>(std::malloc(FileBlockSize + DataAlignment));
    if (storage == nullptr) return false;
  }
  return true;
}

bool Session::OpenFiles() {
  return OpenInput(File::Dictionary) && OpenInput(File::NewWords) && OpenOutput();
}

bool Session::OpenInput(File input) {
  const char* operand = Operand(input);
  Refusal refusal = Refusal::None;
  Status status = IsStandardInput(operand)
                      ? OpenStandardInput(input, refusal)
                      : blockfile::OpenBlock(operand, InputMode, Block(input), FileBlockSize);
  if (status != StatusOk || refusal != Refusal::None) return NotOpened(input, status, refusal);
  Open(input) = true;
  return true;
}

// OpenStandardInput reads input from standard input, which serves one input
// only.
Status Session::OpenStandardInput(File input, Refusal& refusal) {
  if (input == File::NewWords && IsStandardInput(Operand(File::Dictionary))) {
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
  return blockfile::AttachBlock(handle, InputMode, Block(input), FileBlockSize);
}

// RefusalOf tells why an output may not be written at all: it is the
// console's text, or what standard input reads; "-", standard output, is the
// output only when the console says nothing there, and not where standard
// output writes an input.
Refusal Session::RefusalOf(const char* operand) const {
  if (IsStandardInput(operand)) {
    if (!quiet_) return Refusal::OutputDash;
    for (File input : {File::Dictionary, File::NewWords}) {
      if (!IsStandardInput(Operand(input)) &&
          console_.Reaches(StandardStream::Output, Operand(input)))
        return input == File::Dictionary ? Refusal::DictionaryFile : Refusal::NewWordsFile;
    }
    return Refusal::None;
  }
  if (console_.Reaches(StandardStream::Output, operand)) return Refusal::StandardOutput;
  if (console_.Reaches(StandardStream::Error, operand)) return Refusal::StandardError;
  if (console_.Reaches(StandardStream::Input, operand)) return Refusal::StandardInput;
  return Refusal::None;
}

// OpenOutput opens the output: beside the file it replaces when that is a
// regular file or does not exist yet, so that the name gets the merge only when
// it is complete; otherwise (a FIFO, a device) directly, through the same
// lookup, where the library refuses a file that is open as an input. An
// output that is the new words is refused; one that is the dictionary is
// replaced once the dictionary is read.
bool Session::OpenOutput() {
  if (Refusal refusal = RefusalOf(Operand(File::Output)); refusal != Refusal::None)
    return NotOpened(File::Output, StatusOk, refusal);
  if (IsStandardInput(Operand(File::Output))) return OpenStandardOutput();
  // Set before the new file is made, which a signal may follow at once.
  signal_note_ = InterruptedNote(Operand(File::Output));
  blockfile::SetSignalNote(signal_note_.text, signal_note_.length);
  const Status status = blockfile::OpenReplacement(
      Operand(File::Output), ReplacementTag,
      blockfile::ReplaceDeferringSignals | blockfile::ReplaceWritingOthers, replacement_,
      Block(File::Output), FileBlockSize);
  if (status != StatusOk) {
    return NotOpened(File::Output, status,
                     status == blockfile::StatusInUse ? InputRefusal() : Refusal::None);
  }
  Open(File::Output) = true;
  if (blockfile::ReplacementWritesDirectly(replacement_)) {
    blockfile::SetSignalNote(nullptr, 0);  // a direct output may hold part of the merge
    return true;
  }
  if (Replaces(File::NewWords)) return NotOpened(File::Output, StatusOk, Refusal::NewWordsFile);
  return ClaimOutput();
}

// OpenStandardOutput sends the merge to standard output, as it comes.
bool Session::OpenStandardOutput() {
  std::uint16_t handle = 0;
  Status status = blockfile::HandleStandard(1, handle);
  if (status == StatusOk) {
    status = blockfile::AttachBlock(handle, blockfile::ModeCreate | blockfile::ModeWrite,
                                    Block(File::Output), FileBlockSize);
  }
  if (status != StatusOk) return NotOpened(File::Output, status, Refusal::None);
  Open(File::Output) = true;
  to_standard_output_ = true;
  return true;
}

// ClaimOutput has this run take its turn at the output's name, and reads the
// dictionary that it replaces from the file at the name once its turn has
// come: another run that replaced it meanwhile left its merge there. While
// it waits, the run holds no handle of that file, which Windows could not
// replace while one is open. It then guards the merge against a writer that
// changes the dictionary meanwhile.
bool Session::ClaimOutput() {
  in_place_ = ReplacesDictionary();
  const bool reopen = in_place_ && !IsStandardInput(Operand(File::Dictionary));
  if (reopen) {
    (void)blockfile::CloseBlock(Block(File::Dictionary));
    Open(File::Dictionary) = false;
  }
  Status status = TakeTurn();
  if (status != StatusOk) return NotOpened(File::Output, status, Refusal::None);
  if (reopen && !OpenInput(File::Dictionary)) return false;
  in_place_ = Replaces(File::Dictionary);
  status = in_place_ ? blockfile::GuardReplacementTarget(replacement_) : StatusOk;
  return status == StatusOk || NotOpened(File::Output, status, Refusal::None);
}

// TakeTurn locks the output's name, so that runs that replace it go one after
// the other, and says so when this one must wait.
Status Session::TakeTurn() {
  Status status = blockfile::LockReplacementTarget(replacement_, false);
  if (status != blockfile::StatusLocked) return status;
  NoteWaiting(console_, Operand(File::Output));
  return blockfile::LockReplacementTarget(replacement_, true);
}

// ReplacesDictionary tells whether the output replaces the dictionary: the
// file it has open, or the file now at its name, which another run may have
// replaced since.
bool Session::ReplacesDictionary() {
  if (Replaces(File::Dictionary)) return true;
  const char* dictionary = Operand(File::Dictionary);
  std::uint16_t again = 0;
  if (IsStandardInput(dictionary) ||
      blockfile::HandleOpen(dictionary, InputMode, again) != StatusOk)
    return false;
  bool same = false;
  const bool known = blockfile::ReplacementIsFile(replacement_, again, same) == StatusOk;
  (void)blockfile::HandleClose(again);
  return known && same;
}

// Replaces tells whether the file that the output replaces is known to be the
// input.
bool Session::Replaces(File input) {
  bool same = false;
  return Open(input) &&
         blockfile::ReplacementIsFile(replacement_, Block(input)->Handle, same) == StatusOk && same;
}

// InputRefusal names the input that an output refused as open is: the one
// whose handle has open the file that the output's name leads to, or none
// known when the name no longer leads to either.
Refusal Session::InputRefusal() {
  for (File input : {File::Dictionary, File::NewWords}) {
    bool reaches = false;
    if (blockfile::HandleNameReaches(Block(input)->Handle, Operand(File::Output), reaches) ==
            StatusOk &&
        reaches)
      return input == File::Dictionary ? Refusal::DictionaryFile : Refusal::NewWordsFile;
  }
  return Refusal::InputFile;
}

// NotOpened reports why file is not opened, and closes what was opened of it.
bool Session::NotOpened(File file, Status status, Refusal refusal) {
  const char* operand = Operand(file);
  const std::uint8_t step =
      file == File::Output ? blockfile::ReplacementFailedStep(replacement_) : 0;
  const bool no_temporary = status != StatusOk && step == blockfile::ReplaceStepNewFile;
  if (file == File::Output && Open(File::Output)) DiscardOutput();
  Open(file) = false;
  WriteLine(console_, "Could not open ", operand);
  if (std::string_view line = RefusalLine(refusal); !line.empty()) WriteLine(console_, line);
  if (no_temporary) {
    NoteNoTemporary(console_, operand, blockfile::ReplacementFolder(replacement_), status);
  } else if (status != StatusOk && step == blockfile::ReplaceStepLock) {
    NoteStepFailure(console_, operand, step, status);
  } else {
    NoteNotOpened(console_, file, status, refusal, operands_);
  }
  return false;
}

bool Session::Misread(const MergeOutcome& outcome) const {
  return outcome.dictionary.Misread() || outcome.new_words.Misread() || outcome.looks_swapped;
}

// CloseFiles closes the three blocks and returns the status of the output's
// close. The output's close writes its last lines; one written beside the file
// it replaces then takes that file's name, unless the merge failed, or the
// dictionary that it replaces did not read as meant, when it is removed. A
// direct output gets its last lines whatever happened.
Status Session::CloseFiles(const MergeOutcome& outcome) {
  for (File input : {File::Dictionary, File::NewWords}) {
    if (Open(input)) (void)blockfile::CloseBlock(Block(input));
    Open(input) = false;
  }
  const bool failed = outcome.failed || (in_place_ && Misread(outcome));
  return EndOutput(blockfile::ReplacementWritesDirectly(replacement_) || !failed);
}

// Report names the file whose read or write failed, with the reason, and warns
// of what the merge noticed about the inputs. A merge that failed ends with 2,
// one whose inputs did not read as meant, or look swapped, with 3.
int Session::Report(const MergeOutcome& outcome, Status output_closed) {
  const bool input_failed = outcome.failed && *outcome.failed != File::Output;
  if (input_failed) {
    WriteLine(console_, "Could not read ", Operand(*outcome.failed));
    NoteFailure(console_, Operand(*outcome.failed), outcome.status);
  }
  const bool output_failed = outcome.failed == File::Output || output_closed != StatusOk;
  if (output_failed) {
    WriteLine(console_, "Could not write ", Operand(File::Output));
    if (outcome.failed == File::Output) {
      NoteFailure(console_, Operand(File::Output), outcome.status);
    } else {
      NoteStepFailure(console_, Operand(File::Output),
                      blockfile::ReplacementFailedStep(replacement_), output_closed);
    }
  }
  NoteFindings(console_, File::Dictionary, Operand(File::Dictionary), outcome.dictionary,
               new_word_rules_);
  NoteFindings(console_, File::NewWords, Operand(File::NewWords), outcome.new_words,
               new_word_rules_);
  if (outcome.looks_swapped)
    NoteSwapped(console_, operands_, {in_place_, line_ends_ == LineEnds::Lf, new_word_rules_});
  if (input_failed || output_failed) return ExitFailedDuringMerge;
  if (!Misread(outcome)) return ExitMerged;
  if (in_place_) NoteLeftAsItWas(console_, Operand(File::Dictionary));
  return ExitMisread;
}

int Session::Run() {
  if (!AllocateBlocks()) {
    WriteLine(console_, "Runtime error ", Decimal(ExitNoMemory).View(), " at block allocation.");
    NoteNoMemory(console_);
    return ExitNoMemory;
  }
  if (!OpenFiles()) return ExitNotOpened;
  MergeFiles files{Block(File::Dictionary), Block(File::NewWords), Block(File::Output), line_ends_,
                   new_word_rules_};
  MergeCounters counters;
  MergeOutcome outcome = MergeWords(files, counters, console_, paths_);
  CountText count = FormatCount(counters.WordCount);
  WriteLine(console_, count.View(), " words.");
  // The console's text goes out before the output takes its name, so that a
  // console that cannot take it stops the run with the old output in place.
  console_.Finish();
  Status output_closed = CloseFiles(outcome);
  return Report(outcome, output_closed);
}

void ReportConsoleFailure(Console& console, int error) {
  console.WriteError("Runtime error ");
  console.WriteError(Decimal(error).View());
  console.WriteError(" at console write.\n");
  NoteConsoleFailure(console, error);
}

}  // namespace

namespace {

// MergeOperands runs the merge that the command's operands ask for.
int MergeOperands(const CommandLine& command, Console& shown, MergePaths paths) {
  const std::span<const char* const> operands = command.Operands();
  WriteLine(shown, Banner);
  if (command.operand_count != FileCount) WriteLine(shown, Usage);
  if (command.operand_count > FileCount) {
    NoteTooManyOperands(shown, operands[FileCount]);
    shown.Finish();
    return ExitNotOpened;
  }
  const LineEnds line_ends = command.lf ? LineEnds::Lf : LineEnds::CrLf;
  int exit_code =
      Session(operands, shown, line_ends, command.new_words, command.quiet, paths).Run();
  shown.Finish();
  if (blockfile::DeferredSignal() != 0) NoteLateSignal(shown, operands[IndexOf(File::Output)]);
  return exit_code;
}

}  // namespace

int RunWordweld(std::span<const char* const> arguments, Console& console, MergePaths paths) {
  const CommandLine command = ReadCommandLine(arguments);
  QuietConsole quiet(console);
  Console& shown = command.quiet ? static_cast<Console&>(quiet) : console;
  try {
    switch (command.request) {
      case Request::Refused:
        NoteUnknownOption(console, command.refused);
        return ExitNotOpened;
      case Request::RefusedLongest:
        NoteBadLongest(console, command.refused);
        return ExitNotOpened;
      case Request::Help:
      case Request::Version:
        command.request == Request::Help ? WriteHelp(console) : WriteVersion(console);
        console.Finish();
        return ExitMerged;
      case Request::Merge:
        break;
    }
    return MergeOperands(command, shown, paths);
  } catch (const ConsoleFailure& failure) {
    ReportConsoleFailure(console, failure.error);
    return failure.error;
  }
}

}  // namespace wordweld
