// The wordweld command: merges a list of new words into a sorted dictionary.
#include <span>

#include "merge/system.h"
#include "merge/wordweld.h"

int main(int argc, char** argv) {
  wordweld::IgnoreWriteSignals();
  wordweld::StandardConsole console;
  std::span<const char* const> operands;
  if (argc > 1) operands = {argv + 1, static_cast<std::size_t>(argc - 1)};
  return wordweld::RunWordweld(operands, console);
}
