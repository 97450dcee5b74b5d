// RunProcess: runs a program with its standard streams under the test's control.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// The options marked POSIX only are refused on Windows with std::logic_error.
enum class StandardOutput {
  Captured,            // a pipe that the test reads
  CapturedWithErrors,  // the same pipe for standard error too, as with 2>&1
  Closed,              // no standard output (descriptor 1 not open; no handle)
  FullDevice,          // /dev/full (POSIX only)
  PipeWithNoReader,    // a pipe whose read end is closed
  SlowPipe,            // a non-blocking pipe of one page, read only after a while (POSIX only)
  File,                // the file at ProcessOptions::output_file
  Terminal,            // a pseudo-terminal, whose other end the test reads (POSIX only)
};

struct ProcessOptions {
  StandardOutput output = StandardOutput::Captured;
  std::string output_file = {};  // with StandardOutput::File; its bytes go to out
  std::string error_file = {};   // standard error written to this file; its bytes go to err
  std::string input = {};        // fed to standard input, a pipe
  bool input_closed = false;     // no standard input at all (POSIX only)
  // With unprivileged set, a child started by root drops to the user and group
  // nobody (65534) before it runs, so that permissions apply to it (POSIX only).
  bool unprivileged = false;
  long file_size_limit = -1;  // RLIMIT_FSIZE in bytes (POSIX only)
  std::vector<std::pair<std::string, std::string>> environment = {};  // set in the child
  std::string folder = {};  // the child's working folder, when not empty
  // The child is then ended, by SIGALRM on POSIX, with exit code 142 on Windows.
  unsigned timeout_seconds = 60;
  // The child starts with SIGINT, SIGTERM, SIGHUP and SIGQUIT at their default
  // actions, no signal blocked and no core file, but for these, which it
  // starts with ignored (POSIX only).
  std::vector<int> ignored_signals = {};
  // Called with the child's process id once it runs, on a thread of its own
  // that RunProcess waits for before it returns (POSIX only).
  std::function<void(int pid)> started = {};
  // Called with all of standard output so far whenever more of it arrives
  // (POSIX only).
  std::function<void(const std::string& so_far)> seen = {};
};

struct ProcessResult {
  int exit_code;  // the exit status, or 128 + the signal that ended the process
  std::string out;
  std::string err;
};

// RunProcess runs argv[0] with argv, feeds input to its standard input and
// collects its standard output (when captured) and standard error.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

#if !defined(_WIN32)
// ReachableByNobody tells whether the user nobody can run the program at path,
// which a test that drops privileges needs.
bool ReachableByNobody(const std::string& path);
#endif

}  // namespace testing_support
