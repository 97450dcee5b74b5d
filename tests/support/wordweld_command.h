// The wordweld command run as a process, with the console lines it always
// prints, for the tests that run it as a user would.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace testing_support {

inline const std::string kBanner =
    "Scribbex Dictionary Merge 0.1, from the wordweld developers.\r\n";
inline const std::string kUsage = "USAGE:  WORDWELD text_file1 text_file2 output_file\r\n";

// Wordweld runs the command built with the tests on operands.
inline ProcessResult Wordweld(std::vector<std::string> operands,
                              const ProcessOptions& options = {}) {
  operands.insert(operands.begin(), WORDWELD_BINARY);
  return RunProcess(operands, options);
}

}  // namespace testing_support
