// The wordweld command: merges a list of new words into a sorted dictionary.
#include "merge/standard_console.h"
#include "merge/system.h"
#include "merge/wordweld.h"

int main(int argc, char** argv) {
  wordweld::HoldClosedStandardStreams();
  wordweld::IgnoreWriteSignals();
  wordweld::StandardConsole console;
  return wordweld::RunWordweld(wordweld::CommandOperands(argc, argv), console);
}
