// The file services' calls on POSIX: open, read, write, lseek, ftruncate,
// fsync, close and stat, and the null device held on closed standard streams.
// This file contains only POSIX code. It retries calls cut short by signals,
// waits on descriptors that are non-blocking, and continues partial writes,
// and partial reads where it is asked to.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "blockfile/services/posix_calls.h"

namespace blockfile::os::system {
namespace {

// WaitFor blocks until a non-blocking fd is ready for events, so that it behaves
// as a blocking one. False when poll itself fails.
bool WaitFor(int fd, short events) {
  pollfd ready{fd, events, 0};
  int result;
  do {
    result = ::poll(&ready, 1, -1);
  } while (result < 0 && errno == EINTR);
  return result >= 0;
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// StatOrClose fills info for fd, or closes fd when it cannot.
bool StatOrClose(int fd, struct stat& info) {
  if (::fstat(fd, &info) == 0) return true;
  const int error = errno;
  ::close(fd);
  errno = error;
  return false;
}

// OpenExistingOrNew opens name for the create as OpenForCreate says; info is
// what the descriptor refers to. The open decides, not a look before it that a
// rename could outdate: a first open that never waits keeps a regular file (or
// the new one it made) for reading and writing; anything else, and a file the
// user may only write, is opened again for writing alone, which for a FIFO
// waits for its reader.
int OpenExistingOrNew(const char* name, struct stat& info) {
  constexpr int Flags = O_CREAT | O_CLOEXEC | O_NOCTTY;
  int fd = OpenRetrying(name, O_RDWR | O_NONBLOCK | Flags, 0666);
  if (fd >= 0) {
    if (!StatOrClose(fd, info)) return -1;
    if (S_ISREG(info.st_mode) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
      return fd;
    ::close(fd);
  } else if (errno != EACCES) {
    return -1;
  }
  fd = OpenRetrying(name, O_WRONLY | Flags, 0666);
  if (fd < 0 || !StatOrClose(fd, info)) return -1;
  return fd;
}

}  // namespace

Status Open(const char* name, std::uint8_t access, File& file, Facts& facts) {
  static constexpr int access_flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  int fd = OpenRetrying(name, access_flags[access] | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return LastError();
  struct stat info;
  Status status = ::fstat(fd, &info) != 0 ? LastError()
                  : S_ISDIR(info.st_mode) ? ErrorStatus(EISDIR)
                                          : StatusOk;
  if (status != StatusOk) {
    ::close(fd);
    return status;
  }
  file = static_cast<File>(fd);
  facts = FactsOf(info);
  return StatusOk;
}

Status OpenForCreate(const char* name, File& file, Facts& facts) {
  struct stat info;
  int fd = OpenExistingOrNew(name, info);
  if (fd < 0) return LastError();
  file = static_cast<File>(fd);
  facts = FactsOf(info);
  return StatusOk;
}

Status Truncate(File file) {
  return ::ftruncate(Descriptor(file), 0) == 0 ? StatusOk : LastError();
}

Status Standard(std::uint8_t stream, File& file, Facts& facts, std::uint64_t& position) {
  struct stat info;
  if (::fstat(stream, &info) != 0) return LastError();
  // A stream that cannot seek counts the bytes passed through it from here.
  const off_t at = ::lseek(stream, 0, SEEK_CUR);
  file = stream;
  facts = FactsOf(info);
  position = at < 0 ? 0 : static_cast<std::uint64_t>(at);
  return StatusOk;
}

Status Read(File file, unsigned char* bytes, std::uint16_t count, bool whole, std::uint16_t& got) {
  const int fd = Descriptor(file);
  got = 0;
  while (got < count) {
    ssize_t n = ::read(fd, bytes + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock(errno) && WaitFor(fd, POLLIN)) continue;
    if (n < 0) return LastError();
    if (n == 0) break;
    got = static_cast<std::uint16_t>(got + n);
    if (!whole) break;
  }
  return StatusOk;
}

Status Write(File file, const unsigned char* bytes, std::uint16_t count, std::uint16_t& put) {
  const int fd = Descriptor(file);
  put = 0;
  while (put < count) {
    ssize_t n = ::write(fd, bytes + put, count - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock(errno) && WaitFor(fd, POLLOUT)) continue;
    // A full disk that took part of the bytes is a short count; any other
    // failure, the file-size limit among them, is told as what it is.
    if (n < 0 && (put == 0 || errno != ENOSPC)) return LastError();
    if (n <= 0) break;
    put = static_cast<std::uint16_t>(put + n);
  }
  return StatusOk;
}

Status Move(File file, std::uint8_t method, std::int64_t offset, std::int64_t& reached) {
  static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const off_t at = ::lseek(Descriptor(file), static_cast<off_t>(offset), whence[method]);
  if (at < 0) return LastError();
  reached = at;
  return StatusOk;
}

Status Close(File file) {
  // On Linux the descriptor is released even when close reports EINTR.
  if (::close(Descriptor(file)) < 0 && errno != EINTR) return LastError();
  return StatusOk;
}

Status Random(unsigned char* bytes, std::size_t count) {
  return ::getentropy(bytes, count) == 0 ? StatusOk : LastError();
}

Status Sync(File file) {
  int result;
  do {
    result = ::fsync(Descriptor(file));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? StatusOk : LastError();
}

Status NameReaches(File file, const char* name, bool& reaches) {
  struct stat opened, named;
  if (::fstat(Descriptor(file), &opened) != 0 || ::stat(name, &named) != 0) return LastError();
  const bool overwritable = S_ISREG(opened.st_mode) || S_ISFIFO(opened.st_mode);
  reaches = overwritable && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
  return StatusOk;
}

Status ReserveStandardStreams(std::uint8_t& closed) {
  closed = 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) closed |= static_cast<std::uint8_t>(1 << fd);
  }
  // In this order each open takes the lowest free number, the one closed.
  Status status = StatusOk;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if ((closed & (1 << fd)) == 0) continue;
    const int held = OpenRetrying("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    if (held < 0 && status == StatusOk) status = LastError();
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
  return status;
}

namespace {

// The GNU strerror_r returns its text; the POSIX one fills the buffer.
[[maybe_unused]] const char* TextOf(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* TextOf(const char* result, const char*) { return result; }

}  // namespace

std::size_t ErrorText(int error, char* text, std::size_t capacity) {
  char buffer[256] = {};
  const char* words = TextOf(::strerror_r(error, buffer, sizeof buffer), buffer);
  return words == nullptr ? 0 : std::string_view(words).copy(text, capacity);
}

}  // namespace blockfile::os::system
