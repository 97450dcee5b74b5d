// The tool's OS needs on POSIX: the kind of standard output, the operands and
// the signals of failed writes. This file contains only POSIX code.
#include <unistd.h>

#include <csignal>
#include <cstddef>

#include "system.h"

namespace wordweld {

bool OutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::span<const char* const> CommandOperands(int argc, char** argv) {
  if (argc <= 1) return {};
  return {argv + 1, static_cast<std::size_t>(argc - 1)};
}

void IgnoreWriteSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace wordweld
