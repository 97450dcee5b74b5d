// The tool's OS needs on POSIX: the standard streams on descriptors 0, 1 and 2,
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

// WriteAll writes every byte to fd, and returns 0 or the error number of the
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

// The standard streams that were closed at start, by descriptor.
bool closed_at_start[3] = {};

int Descriptor(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input:
      return STDIN_FILENO;
    case StandardStream::Output:
      return STDOUT_FILENO;
    default:
      return STDERR_FILENO;
  }
}

}  // namespace

void HoldClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    closed_at_start[fd] = ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
  // In this order each open takes the lowest free number, the one closed.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (!closed_at_start[fd]) continue;
    const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

int WriteStandard(StandardStream stream, const char* bytes, std::size_t size) {
  return WriteAll(Descriptor(stream), bytes, size);
}

int OutputProblem() {
  if (closed_at_start[STDOUT_FILENO]) return EBADF;
  return ::fcntl(STDOUT_FILENO, F_GETFL) < 0 ? EBADF : 0;
}

bool InputIsOpen() { return !closed_at_start[STDIN_FILENO]; }

bool OutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool StreamReaches(StandardStream stream, const char* name) {
  const int fd = Descriptor(stream);
  struct stat opened, named;
  if (closed_at_start[fd] || ::fstat(fd, &opened) != 0 || ::stat(name, &named) != 0) return false;
  bool overwritable = S_ISREG(opened.st_mode) || S_ISFIFO(opened.st_mode);
  return overwritable && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int MediumFullError() { return ENOSPC; }

int PastFourGiBError() { return EOVERFLOW; }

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
