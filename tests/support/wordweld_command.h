// The wordweld command run as a process, with the console lines it always
// prints and the inputs most of its tests merge, for the tests that run it as a
// user would.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

inline const std::string kBanner =
    "Scribbex Dictionary Merge 0.1, from the wordweld developers.\r\n";
inline const std::string kUsage = "USAGE:  WORDWELD text_file1 text_file2 output_file\r\n";

// Tagged puts each value in place of every {tag} of text: the names of the
// files in the messages that a case expects.
inline std::string Tagged(std::string text,
                          std::initializer_list<std::pair<std::string, std::string>> tags) {
  for (const auto& [tag, value] : tags) {
    const std::string marked = "{" + tag + "}";
    for (std::size_t at; (at = text.find(marked)) != std::string::npos;)
      text.replace(at, marked.size(), value);
  }
  return text;
}

// Wordweld runs the command built with the tests on operands.
inline ProcessResult Wordweld(std::vector<std::string> operands,
                              const ProcessOptions& options = {}) {
  operands.insert(operands.begin(), WORDWELD_BINARY);
  return RunProcess(operands, options);
}

// CommandFiles gives each test a scratch folder holding a dictionary and new
// words whose merge is the lines a to e, and the name of an output not yet made.
class CommandFiles : public WithTempDir<::testing::Test> {
 protected:
  std::string dictionary = dir.Write("dictionary", "b\r\nd\r\n");
  std::string words = dir.Write("words", "a\r\nC\r\ne\r\n");
  std::string output = dir.File("merged");
};

}  // namespace testing_support
