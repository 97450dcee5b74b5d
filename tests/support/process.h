// RunProcess: runs a program with its standard streams under the test's control.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

enum class StandardOutput { Captured, Closed, FullDevice, PipeWithNoReader };

struct ProcessResult {
  int exit_code;  // the exit status, or 128 + the signal that ended the process
  std::string out;
  std::string err;
};

// RunProcess runs argv[0] with argv, feeds input to its standard input and
// collects its standard output (when captured) and standard error.
// With unprivileged set, a child started by root drops to the user and group
// nobody (65534) before it runs, so that permissions apply to it.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         StandardOutput output = StandardOutput::Captured,
                         const std::string& input = "", bool unprivileged = false);

}  // namespace testing_support
