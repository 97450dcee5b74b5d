// StandardConsole: the tool's messages on descriptors 1 and 2.
#include "merge/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wordweld {
namespace {

// WriteAll writes every byte to fd, and returns 0 or the errno value of the
// write that failed.
int WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    // A signal came before any byte was written, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write of nothing sets no errno, and retrying it could loop forever.
    if (n == 0) return EIO;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

StandardConsole::StandardConsole() {
  // A closed descriptor is only noted here; the first Write or Finish throws it.
  if (::fcntl(STDOUT_FILENO, F_GETFL) < 0) broken_ = EBADF;
  immediate_ = broken_ == 0 && ::isatty(STDOUT_FILENO) == 1;
}

void StandardConsole::Write(std::string_view text) {
  if (broken_ != 0) throw ConsoleFailure{broken_};
  if (immediate_) return Send(text.data(), text.size());
  // Held text goes out first, so order holds even when text larger than the whole buffer is then
  // sent directly.
  if (used_ + text.size() > sizeof buffer_) Finish();
  if (text.size() > sizeof buffer_) return Send(text.data(), text.size());
  std::memcpy(buffer_ + used_, text.data(), text.size());
  used_ += text.size();
}

void StandardConsole::Finish() {
  if (broken_ != 0) throw ConsoleFailure{broken_};
  std::size_t held = used_;
  // Emptied before Send, which may throw; with nothing held, no write is made.
  used_ = 0;
  Send(buffer_, held);
}

void StandardConsole::WriteError(std::string_view text) {
  WriteAll(STDERR_FILENO, text.data(), text.size());
}

void StandardConsole::Send(const char* bytes, std::size_t size) {
  int error = WriteAll(STDOUT_FILENO, bytes, size);
  if (error != 0) {
    // Kept so that later Write and Finish calls throw this error without writing again.
    broken_ = error;
    throw ConsoleFailure{error};
  }
}

}  // namespace wordweld
