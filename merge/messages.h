// What the tool says for people beyond the console lines of the merge: the
// reason of each failure and the warnings about its inputs, on standard error;
// the help and the version, on standard output.
#pragma once

#include <string_view>

#include "blockfile/file_block.h"
#include "merge/console.h"
#include "merge/input_checks.h"

namespace wordweld {

// The three files, in the order of the operands.
enum class Operand { Dictionary, NewWords, Output };

// NoteNotOpened gives the reason that the file of operand could not be opened;
// status is the library's status, or StatusOk when the output was refused for
// being the file that standard output writes. inputs are the inputs' operands,
// to say which of them an output that is an input is.
void NoteNotOpened(Console& console, Operand operand, const char* name, blockfile::Status status,
                   const char* const inputs[2]);

// NoteFailure gives the reason a read or write of name failed during the merge.
void NoteFailure(Console& console, const char* name, blockfile::Status status);

// NoteFindings warns of what the merge noticed about the input name.
void NoteFindings(Console& console, Operand operand, const char* name,
                  const InputFindings& findings);

// NoteNoMemory and NoteConsoleFailure give the reasons of the two stops.
void NoteNoMemory(Console& console);
void NoteConsoleFailure(Console& console, int error);

// WriteHelp and WriteVersion answer --help and --version.
void WriteHelp(Console& console);
void WriteVersion(Console& console);

}  // namespace wordweld
