// What the tool asks of the OS that the library does not give: whether
// standard output is a terminal, the command's operands, and the signals of
// failed writes, which would otherwise end it without a word. posix_system.cpp
// and win32_system.cpp implement it; every file, the standard streams' too, is
// reached through the library.
#pragma once

#include <span>

namespace wordweld {

// OutputIsTerminal tells whether standard output is a terminal or console
// window, which is given each write at once.
bool OutputIsTerminal();

// CommandOperands gives the operands of the command, after its name, as UTF-8:
// on POSIX the bytes of argv as they are; on Windows the system's UTF-16
// command line converted, so that no name depends on a code page.
std::span<const char* const> CommandOperands(int argc, char** argv);

// IgnoreWriteSignals turns a write to a pipe without a reader, and one past the
// file-size limit, into failed writes (EPIPE, EFBIG) that the tool reports,
// instead of signals that end it silently. Windows has no such signals.
void IgnoreWriteSignals();

}  // namespace wordweld
