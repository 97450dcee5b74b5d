// The wordweld command: merges a list of new words into a sorted dictionary.
#include <csignal>
#include <span>

#include "merge/console.h"
#include "merge/wordweld.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output is then a failed write with EPIPE, reported
  // like any other, instead of a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  wordweld::StandardConsole console;
  std::span<const char* const> operands;
  if (argc > 1) operands = {argv + 1, static_cast<std::size_t>(argc - 1)};
  return wordweld::RunWordweld(operands, console);
}
