// What the tool says for people beyond the console lines of the merge: the
// reason of each failure and the warnings about its inputs, on standard error;
// the help and the version, on standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "blockfile/file_block.h"
#include "console.h"
#include "files.h"
#include "input_checks.h"
#include "word_merge.h"

namespace wordweld {

// Refusal is why a file was not opened although it could have been: the output
// is an input (the dictionary, the new words, or one not known which), or a
// file of the standard streams, or "-", which stands for standard input, was
// given twice or with standard input closed.
enum class Refusal {
  None,
  InputFile,
  DictionaryFile,
  NewWordsFile,
  StandardOutput,
  StandardError,
  StandardInput,
  OutputDash,
  StandardInputTwice,
  StandardInputClosed,
};

// RefusalLine is the console's line that follows "Could not open " for a
// refusal of the output, or empty.
std::string_view RefusalLine(Refusal refusal);

// NoteNotOpened gives the reason that file could not be opened: the refusal,
// or status, the library's status of its open. operands are the three
// operands, to name the file and the input that an output is.
void NoteNotOpened(Console& console, File file, blockfile::Status status, Refusal refusal,
                   const char* const operands[FileCount]);

// NoteNoTemporary gives the reason that no new file could be made beside the
// output name, in folder.
void NoteNoTemporary(Console& console, const char* name, std::string_view folder,
                     blockfile::Status status);

// NoteLeftBehind names the new file that the run made for output in folder
// and could not remove, with why.
void NoteLeftBehind(Console& console, const char* output, std::string_view folder, const char* name,
                    blockfile::Status why);

// SignalNote is a line for standard error kept in the tool's own memory, which a
// signal handler may write.
struct SignalNote {
  char text[512];
  std::size_t length = 0;
};

// InterruptedNote is what a signal that ends the run says while output is being
// replaced: that output was left as it was.
SignalNote InterruptedNote(const char* output);

// NoteWaiting says that the run waits for another that replaces its output.
void NoteWaiting(Console& console, const char* output);

// NoteLateSignal says that a termination signal came once the output held the merge,
// and so did not stop the run.
void NoteLateSignal(Console& console, const char* output);

// NoteTooManyOperands names the first operand after the third.
void NoteTooManyOperands(Console& console, const char* first_extra);

// NoteLeftAsItWas says that the dictionary was not updated in place.
void NoteLeftAsItWas(Console& console, const char* dictionary);

// SwapAdvice is what the command in the right order keeps of the run: whether
// it merged in place, whether with LF line ends, and how it took new words.
struct SwapAdvice {
  bool in_place = false;
  bool lf = false;
  NewWordRules new_word_rules = {};
};

// NoteSwapped says that the inputs look swapped, and gives the command in the
// right order, one that the tool takes: a merge in place merges into the file
// that is then the dictionary.
void NoteSwapped(Console& console, const char* const operands[FileCount], const SwapAdvice& advice);

// NoteFailure gives the reason a read or write of name failed during the merge.
void NoteFailure(Console& console, const char* name, blockfile::Status status);

// NoteStepFailure gives the reason that the replacement of the output name
// failed, and at which of its steps (a ReplaceStep value) when that is not
// the writing itself.
void NoteStepFailure(Console& console, const char* name, std::uint8_t step,
                     blockfile::Status status);

// NoteFindings warns of what the merge noticed about the input name, whose new
// words, where it is the new words, were taken as rules says.
void NoteFindings(Console& console, File input, const char* name, const InputFindings& findings,
                  const NewWordRules& rules);

// NoteNoMemory and NoteConsoleFailure give the reasons of the two stops.
void NoteNoMemory(Console& console);
void NoteConsoleFailure(Console& console, int error);

// NoteUnknownOption refuses an argument that is no option of the tool, and
// points to the help.
void NoteUnknownOption(Console& console, const char* argument);

// NoteBadLongest refuses value, given to --longest (null where none was), and
// points to the help.
void NoteBadLongest(Console& console, const char* value);

// WriteHelp and WriteVersion answer --help and --version.
void WriteHelp(Console& console);
void WriteVersion(Console& console);

}  // namespace wordweld
