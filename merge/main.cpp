// The wordweld command: merges a list of new words into a sorted dictionary.
#include <cstdint>

#include "blockfile/blockfile.h"
#include "standard_console.h"
#include "system.h"
#include "wordweld.h"

int main(int argc, char** argv) {
  // The streams that the process lacks are reserved first, so that no file that
  // the tool opens takes the number of one; they still count as closed.
  std::uint8_t closed_at_start = 0;
  (void)blockfile::ReserveStandardStreams(closed_at_start);
  wordweld::IgnoreWriteSignals();
  wordweld::StandardConsole console(closed_at_start);
  return wordweld::RunWordweld(wordweld::CommandOperands(argc, argv), console);
}
