// The tool's OS needs on POSIX: the console on descriptors 1 and 2, the identity
// of standard output, and the signals of failed writes. This file contains only
// POSIX code.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

StandardConsole::StandardConsole() {
  if (::fcntl(STDOUT_FILENO, F_GETFL) < 0) broken_ = EBADF;
  immediate_ = broken_ == 0 && ::isatty(STDOUT_FILENO) == 1;
}

void StandardConsole::Write(std::initializer_list<std::string_view> pieces) {
  if (broken_ != 0) throw ConsoleFailure{broken_};
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      if (used_ == sizeof buffer_) Send();
      std::size_t n = std::min(piece.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, piece.data(), n);
      used_ += n;
      piece.remove_prefix(n);
    }
  }
  if (immediate_) Send();
}

void StandardConsole::Finish() {
  if (broken_ != 0) throw ConsoleFailure{broken_};
  Send();
}

void StandardConsole::WriteError(std::string_view text) {
  WriteAll(STDERR_FILENO, text.data(), text.size());
}

void StandardConsole::Note(std::initializer_list<std::string_view> pieces) {
  if (broken_ == 0) Send();
  char line[1024];
  std::size_t used = 0;
  auto add = [&](std::string_view text) {
    while (!text.empty()) {
      if (used == sizeof line) {
        WriteAll(STDERR_FILENO, line, used);
        used = 0;
      }
      std::size_t n = std::min(text.size(), sizeof line - used);
      std::memcpy(line + used, text.data(), n);
      used += n;
      text.remove_prefix(n);
    }
  };
  add("wordweld: ");
  for (std::string_view piece : pieces) add(piece);
  add("\n");
  WriteAll(STDERR_FILENO, line, used);
}

void StandardConsole::Send() {
  std::size_t held = used_;
  used_ = 0;
  int error = WriteAll(STDOUT_FILENO, buffer_, held);
  if (error != 0) {
    broken_ = error;
    throw ConsoleFailure{error};
  }
}

std::string_view ErrorText(int error) { return std::strerror(error); }

bool NameTheSameFile(const char* first, const char* second) {
  struct stat a, b;
  return ::stat(first, &a) == 0 && ::stat(second, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

void IgnoreWriteSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

bool StandardConsole::WritesTo(const char* name) const {
  struct stat output, named;
  if (::fstat(STDOUT_FILENO, &output) != 0 || ::stat(name, &named) != 0) return false;
  bool overwritable = S_ISREG(output.st_mode) || S_ISFIFO(output.st_mode);
  return overwritable && output.st_dev == named.st_dev && output.st_ino == named.st_ino;
}

}  // namespace wordweld
