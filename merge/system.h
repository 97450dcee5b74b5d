// What the tool asks of the OS beyond the library's files: the standard
// streams, the system's words for its errors, whether two names reach one file,
// the command's operands, and the signals of failed writes, which would
// otherwise end it without a word. posix_system.cpp and win32_system.cpp
// implement it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "merge/console.h"

namespace wordweld {

// HoldClosedStandardStreams opens the null device on each of descriptors 0, 1
// and 2 that is not open at start, so that no file the tool opens takes one of
// their numbers; the streams still count as closed (OutputProblem,
// InputIsOpen). It comes before any other call here. Windows numbers no file
// that way: there it holds nothing.
void HoldClosedStandardStreams();

// WriteStandard writes every byte to the stream (output or error), waiting
// while one that is non-blocking is full, and returns 0 or the system's error
// number of the write that failed.
int WriteStandard(StandardStream stream, const char* bytes, std::size_t size);

// OutputProblem is 0 when standard output is open, and otherwise the error
// number that a write to it would get.
int OutputProblem();

// InputIsOpen tells whether the process was given a standard input.
bool InputIsOpen();

// OutputIsTerminal tells whether standard output is a terminal or console
// window, which is given each write at once.
bool OutputIsTerminal();

// StreamReaches tells whether name is the file or the pipe of the standard
// stream, which an output of that name would mix with the console's text, or
// with the input it is read from.
bool StreamReaches(StandardStream stream, const char* name);

// MediumFullError is the system's error number of a disk that is full, and
// PastFourGiBError that of a file offset past what 32 bits tell.
int MediumFullError();
int PastFourGiBError();

// ErrorText is the system's text for an error number.
std::string_view ErrorText(int error);

// NameTheSameFile tells whether two names reach one file.
bool NameTheSameFile(const char* first, const char* second);

// CommandOperands gives the operands of the command, after its name, as UTF-8:
// on POSIX the bytes of argv as they are; on Windows the system's UTF-16
// command line converted, so that no name depends on a code page.
std::span<const char* const> CommandOperands(int argc, char** argv);

// IgnoreWriteSignals turns a write to a pipe without a reader, and one past the
// file-size limit, into failed writes (EPIPE, EFBIG) that the tool reports,
// instead of signals that end it silently. Windows has no such signals.
void IgnoreWriteSignals();

}  // namespace wordweld
