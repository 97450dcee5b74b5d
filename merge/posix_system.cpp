// The tool's OS needs on POSIX: the standard streams on descriptors 1 and 2,
// and the signals of failed writes. This file contains only POSIX code.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "merge/system.h"

namespace wordweld {
namespace {

// WaitWritable blocks until a non-blocking fd can take more bytes.
bool WaitWritable(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  int result;
  do {
    result = ::poll(&ready, 1, -1);
  } while (result < 0 && errno == EINTR);
  return result >= 0;
}

// WriteAll writes every byte to fd, and returns 0 or the errno value of the
// write that failed.
int WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd)) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int WriteStandard(StandardStream stream, const char* bytes, std::size_t size) {
  return WriteAll(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO, bytes, size);
}

int OutputProblem() { return ::fcntl(STDOUT_FILENO, F_GETFL) < 0 ? EBADF : 0; }

bool OutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool OutputReaches(const char* name) {
  struct stat output, named;
  if (::fstat(STDOUT_FILENO, &output) != 0 || ::stat(name, &named) != 0) return false;
  bool overwritable = S_ISREG(output.st_mode) || S_ISFIFO(output.st_mode);
  return overwritable && output.st_dev == named.st_dev && output.st_ino == named.st_ino;
}

std::string_view ErrorText(int error) { return std::strerror(error); }

bool NameTheSameFile(const char* first, const char* second) {
  struct stat a, b;
  return ::stat(first, &a) == 0 && ::stat(second, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

std::span<const char* const> CommandOperands(int argc, char** argv) {
  if (argc <= 1) return {};
  return {argv + 1, static_cast<std::size_t>(argc - 1)};
}

void IgnoreWriteSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace wordweld
