// NamedPipe on POSIX: a pipe, reached by name through /proc/<pid>/fd, a name
// that the test's children can open too.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <stdexcept>

#include "tests/support/named_pipe.h"

namespace testing_support {
namespace {

void CloseEnd(long long& fd) {
  if (fd >= 0) ::close(static_cast<int>(fd));
  fd = -1;
}

}  // namespace

NamedPipe::NamedPipe(Named named) {
  // Closed on exec, so that a child holds only the end it opens by name.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const bool read_end_named = named == Named::ReadEnd;
  named_end_ = ends[read_end_named ? 0 : 1];
  test_end_ = ends[read_end_named ? 1 : 0];
  name_ = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(named_end_);
}

NamedPipe::~NamedPipe() {
  CloseEnd(test_end_);
  CloseEnd(named_end_);
}

bool NamedPipe::Put(std::string_view bytes) {
  return ::write(static_cast<int>(test_end_), bytes.data(), bytes.size()) ==
         static_cast<ssize_t>(bytes.size());
}

std::string NamedPipe::Take(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  ssize_t n = 0;
  while (got < count && (n = ::read(static_cast<int>(test_end_), &bytes[got], count - got)) > 0)
    got += static_cast<std::size_t>(n);
  bytes.resize(got);
  return bytes;
}

void NamedPipe::AwaitOtherEnd() {}

void NamedPipe::Finish() { CloseEnd(test_end_); }

bool NamedPipe::WaitUntilRead() const {
  for (int wait = 0; wait < 10000; ++wait) {
    int unread = 0;
    if (::ioctl(static_cast<int>(test_end_), FIONREAD, &unread) != 0) return false;
    if (unread == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace testing_support
