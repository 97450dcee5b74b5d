// What the tool asks of the OS beyond the library's files: the standard
// streams, the system's words for its errors, whether two names reach one file,
// the command's operands, and the signals that would otherwise end it without a
// word. posix_system.cpp and win32_system.cpp implement it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace wordweld {

enum class StandardStream { Output, Error };

// WriteStandard writes every byte to the stream, waiting while one that is
// non-blocking is full, and returns 0 or the system's error number of the write
// that failed.
int WriteStandard(StandardStream stream, const char* bytes, std::size_t size);

// OutputProblem is 0 when standard output is open, and otherwise the error
// number that a write to it would get.
int OutputProblem();

// OutputIsTerminal tells whether standard output is a terminal or console
// window, which is given each write at once.
bool OutputIsTerminal();

// OutputReaches tells whether name is the file or the pipe that standard
// output writes, which an output of that name would mix with the console's text.
bool OutputReaches(const char* name);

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
