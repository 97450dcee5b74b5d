// RunProcess on fork and exec, with pipes for the standard streams.
#include "tests/support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {
namespace {

// Reads until read returns 0, which happens once every write end of the pipe is closed, or until
// it fails. The caller must therefore close its own copy of the write end first, or the loop would
// not end. Takes ownership of fd.
std::string Drain(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

// With O_CLOEXEC the child's pipe descriptors vanish at execv, while the dup2 copies on 0, 1 and 2
// stay open. Otherwise the child would hold a write end of its own input and never see it end.
void MakePipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

[[noreturn]] void Exec(const std::vector<std::string>& argv, int in, int out, int err,
                       StandardOutput output, bool unprivileged) {
  // The group goes first, because after setuid the process no longer has the right to change it.
  if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
    ::_exit(126);
  ::dup2(in, 0);
  ::dup2(err, 2);
  if (output == StandardOutput::Closed) {
    ::close(1);
  } else if (output == StandardOutput::FullDevice) {
    int full = ::open("/dev/full", O_WRONLY);
    ::dup2(full, 1);
  } else {
    ::dup2(out, 1);
  }
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which must stay alive until execv replaces the
  // process.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, StandardOutput output,
                         const std::string& input, bool unprivileged) {
  int in[2], out[2], err[2];
  MakePipe(in);
  MakePipe(out);
  MakePipe(err);
  // With no reader from the start, the child's first write of its output fails.
  if (output == StandardOutput::PipeWithNoReader) ::close(out[0]);
  pid_t child = ::fork();
  if (child == 0) Exec(argv, in[0], out[1], err[1], output, unprivileged);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
    // the child may have ended without reading; its result tells
  }
  ::close(in[1]);
  ProcessResult result{};
  if (output != StandardOutput::PipeWithNoReader) result.out = Drain(out[0]);
  result.err = Drain(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // An exit with status 3 gives 3, and an end by SIGKILL (9) gives 128 + 9 = 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace testing_support
