// The file services on POSIX: open, read, write, lseek and close.
// This file contains only POSIX code. It retries calls cut short by signals,
// continues partial reads and writes, and never lets a descriptor or a position
// be truncated to the 16 and 32 bits that the library's interface carries.
#include "blockfile/posix_file_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace blockfile::posix {
namespace {

constexpr std::uint32_t MaxPosition = UINT32_MAX;

// Bytes read or written through each open handle. They answer the position query
// on a handle that cannot seek (a pipe, a terminal), where the OS keeps none.
std::array<std::uint64_t, 65536> bytes_passed{};

Status ErrorStatus(int error) {
  bool representable = error > 0 && error <= INT16_MAX && error != StatusShortWrite;
  return representable ? static_cast<Status>(error) : static_cast<Status>(EIO);
}

Status LastError() { return ErrorStatus(errno); }

int OpenRetrying(const char* name, int flags, mode_t permissions) {
  int fd;
  do {
    fd = ::open(name, flags, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Adopt hands out fd as a handle, or refuses one that does not fit in 16 bits.
Status Adopt(int fd, std::uint16_t& handle) {
  if (fd > UINT16_MAX) {
    ::close(fd);
    return ErrorStatus(EMFILE);
  }
  bytes_passed[static_cast<std::size_t>(fd)] = 0;
  handle = static_cast<std::uint16_t>(fd);
  return StatusOk;
}

Status ToIdentity(const struct stat& info, FileIdentity& identity) {
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.regular = S_ISREG(info.st_mode);
  return StatusOk;
}

// MoveChecked moves the pointer and puts it back if the result passes 2^32 - 1.
Status MoveChecked(int fd, int whence, std::int32_t offset, std::uint32_t& position) {
  off_t old_position = ::lseek(fd, 0, SEEK_CUR);
  if (old_position < 0) return LastError();
  off_t reached = ::lseek(fd, offset, whence);
  if (reached < 0) return LastError();
  if (reached > static_cast<off_t>(MaxPosition)) {
    ::lseek(fd, old_position, SEEK_SET);
    return ErrorStatus(EOVERFLOW);
  }
  position = static_cast<std::uint32_t>(reached);
  return StatusOk;
}

Status ReportPosition(int fd, std::uint32_t& position) {
  off_t current = ::lseek(fd, 0, SEEK_CUR);
  std::uint64_t at;
  if (current >= 0) {
    at = static_cast<std::uint64_t>(current);
  } else if (errno == ESPIPE) {
    at = bytes_passed[static_cast<std::size_t>(fd)];
  } else {
    return LastError();
  }
  if (at > MaxPosition) return ErrorStatus(EOVERFLOW);
  position = static_cast<std::uint32_t>(at);
  return StatusOk;
}

}  // namespace

Status Open(const char* name, std::uint8_t access, std::uint16_t& handle) {
  static constexpr int access_flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  if ((access & 3) == 3) return ErrorStatus(EINVAL);
  int fd = OpenRetrying(name, access_flags[access & 3] | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return LastError();
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return ErrorStatus(EISDIR);
  }
  return Adopt(fd, handle);
}

Status Create(const char* name, std::uint16_t& handle) {
  int fd = OpenRetrying(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return LastError();
  return Adopt(fd, handle);
}

Status Read(std::uint16_t handle, void* destination, std::uint16_t count,
            std::uint16_t& bytes_read) {
  auto* bytes = static_cast<unsigned char*>(destination);
  std::uint16_t total = 0;
  while (total < count) {
    ssize_t n = ::read(handle, bytes + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) break;
    total = static_cast<std::uint16_t>(total + n);
    bytes_passed[handle] += static_cast<std::uint64_t>(n);
  }
  bytes_read = total;
  return StatusOk;
}

Status Write(std::uint16_t handle, const void* source, std::uint16_t count,
             std::uint16_t& bytes_written) {
  const auto* bytes = static_cast<const unsigned char*>(source);
  std::uint16_t total = 0;
  while (total < count) {
    ssize_t n = ::write(handle, bytes + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && total == 0) return LastError();
    if (n <= 0) break;  // the medium took part of the bytes and no more
    total = static_cast<std::uint16_t>(total + n);
    bytes_passed[handle] += static_cast<std::uint64_t>(n);
  }
  bytes_written = total;
  return StatusOk;
}

Status Seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset,
            std::uint32_t& position) {
  if (method > 2) return ErrorStatus(EINVAL);
  if (method == 1 && offset == 0) return ReportPosition(handle, position);
  if (method == 0) {
    off_t reached = ::lseek(handle, offset, SEEK_SET);
    if (reached < 0) return LastError();
    position = static_cast<std::uint32_t>(reached);
    return StatusOk;
  }
  return MoveChecked(handle, method == 1 ? SEEK_CUR : SEEK_END, offset, position);
}

Status Close(std::uint16_t handle) {
  bytes_passed[handle] = 0;
  // On Linux the descriptor is released even when close reports EINTR.
  if (::close(handle) < 0 && errno != EINTR) return LastError();
  return StatusOk;
}

Status IdentifyName(const char* name, FileIdentity& identity) {
  struct stat info;
  if (::stat(name, &info) < 0) return LastError();
  return ToIdentity(info, identity);
}

Status IdentifyHandle(std::uint16_t handle, FileIdentity& identity) {
  struct stat info;
  if (::fstat(handle, &info) < 0) return LastError();
  return ToIdentity(info, identity);
}

}  // namespace blockfile::posix
