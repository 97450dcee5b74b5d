// The file services' calls on POSIX: open, read, write, lseek, ftruncate and
// close, and for a file replaced whole lstat, readlink, rename, fsync and
// unlink. This file contains only POSIX code. It retries calls cut short by
// signals, waits on descriptors that are non-blocking, and continues partial
// reads and writes.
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

#include "blockfile/services/system_calls.h"

namespace blockfile::os::system {
namespace {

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

// FactsOf is what the layer keeps of the file of info. A move is always tried:
// the system itself refuses one on a pipe or a terminal.
Facts FactsOf(const struct stat& info) {
  Facts facts;
  facts.identified = true;
  facts.device = S_ISCHR(info.st_mode);
  facts.regular = S_ISREG(info.st_mode);
  facts.seekable = true;
  facts.volume = static_cast<std::uint64_t>(info.st_dev);
  facts.index = static_cast<std::uint64_t>(info.st_ino);
  return facts;
}

int Descriptor(File file) { return static_cast<int>(file); }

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

constexpr int MaxLinks = 40;
constexpr std::size_t PathRoom = 4096;

// CopyName copies the NUL-terminated name into room bytes at to; false when it
// does not fit.
bool CopyName(const char* name, char* to, std::size_t room) {
  const std::size_t length = std::strlen(name);
  if (length >= room) return false;
  std::memcpy(to, name, length + 1);
  return true;
}

// FolderEnd is the length of the folder part of path, its last slash included;
// 0 for a name without one.
std::size_t FolderEnd(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

// FollowLink replaces path, a symbolic link, by the name it leads to: its
// text, counted from the link's folder unless it is absolute.
Status FollowLink(char* path, std::size_t room) {
  char text[PathRoom];
  const ssize_t n = ::readlink(path, text, sizeof text - 1);
  if (n < 0) return LastError();
  text[n] = '\0';
  const std::size_t folder = text[0] == '/' ? 0 : FolderEnd(path);
  if (folder + static_cast<std::size_t>(n) >= room) return ErrorStatus(ENAMETOOLONG);
  std::memcpy(path + folder, text, static_cast<std::size_t>(n) + 1);
  return StatusOk;
}

// TakeAttributes gives fd the owner and group of like where the system allows
// (a user may give a file only a group of its own), then its permission bits,
// which a change of owner may have cleared.
Status TakeAttributes(int fd, const struct stat& like) {
  if (::fchown(fd, like.st_uid, like.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0) {
    // the file stays the user's own, in the user's group
  }
  return ::fchmod(fd, like.st_mode & 07777) == 0 ? StatusOk : LastError();
}

// SyncFolderOf makes a rename into path's folder durable. It is a wish: the
// rename has happened whatever the answer, and some systems cannot sync a
// folder at all.
void SyncFolderOf(const char* path) {
  char folder[PathRoom] = ".";
  const std::size_t end = FolderEnd(path);
  if (end > 0) {
    if (end >= sizeof folder) return;
    std::memcpy(folder, path, end);
    folder[end] = '\0';
  }
  const int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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

Status Cut(File file) { return ::ftruncate(Descriptor(file), 0) == 0 ? StatusOk : LastError(); }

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

Status Read(File file, unsigned char* bytes, std::uint16_t count, std::uint16_t& got) {
  const int fd = Descriptor(file);
  got = 0;
  while (got < count) {
    ssize_t n = ::read(fd, bytes + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock(errno) && WaitFor(fd, POLLIN)) continue;
    if (n < 0) return LastError();
    if (n == 0) break;
    got = static_cast<std::uint16_t>(got + n);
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
    if (n < 0 && put == 0) return LastError();
    if (n <= 0) break;  // the medium took part of the bytes and no more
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

Status FollowLinks(const char* name, char* target, std::size_t room, FileKind& kind) {
  if (*name == '\0') return ErrorStatus(ENOENT);  // as open gives it
  struct stat reached;
  const bool exists = ::stat(name, &reached) == 0;
  if (!exists && errno != ENOENT) return LastError();
  if (exists && !S_ISREG(reached.st_mode)) {
    kind = FileKind::Other;  // written where the name leads, links and all
    return CopyName(name, target, room) ? StatusOk : ErrorStatus(ENAMETOOLONG);
  }
  char path[PathRoom];
  if (!CopyName(name, path, sizeof path)) return ErrorStatus(ENAMETOOLONG);
  kind = FileKind::Missing;
  for (int hops = 0;; ++hops) {
    struct stat info;
    if (::lstat(path, &info) != 0) {
      if (errno != ENOENT) return LastError();
      break;
    }
    if (!S_ISLNK(info.st_mode)) {
      kind = S_ISREG(info.st_mode) ? FileKind::Regular : FileKind::Other;
      break;
    }
    if (hops == MaxLinks) return ErrorStatus(ELOOP);
    if (Status status = FollowLink(path, sizeof path); status != StatusOk) return status;
  }
  // A link whose text is no name (those of /proc) leads elsewhere than the name
  // its text makes: the system's own answer is taken then.
  struct stat found;
  const bool strayed = exists && (kind != FileKind::Regular || ::stat(path, &found) != 0 ||
                                  found.st_dev != reached.st_dev || found.st_ino != reached.st_ino);
  if (strayed) {
    char found_path[PathRoom];
    if (::realpath(name, found_path) != nullptr) {
      std::memcpy(path, found_path, std::strlen(found_path) + 1);
      kind = FileKind::Regular;
    } else if (errno != ENOENT) {
      return LastError();
    }  // else gone since the first look: made anew where the links lead
  }
  if (!CopyName(path, target, room)) return ErrorStatus(ENAMETOOLONG);
  return StatusOk;
}

Status CreateExclusive(const char* name, const File* model, File& file, Facts& facts) {
  struct stat like;
  if (model != nullptr && ::fstat(Descriptor(*model), &like) != 0) return LastError();
  // With a model the file is the owner's alone until it has the model's bits.
  const mode_t permissions = model != nullptr ? 0600 : 0666;
  const int fd = OpenRetrying(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                              permissions);
  if (fd < 0) return LastError();
  Status status = model != nullptr ? TakeAttributes(fd, like) : StatusOk;
  struct stat info;
  if (status == StatusOk && ::fstat(fd, &info) != 0) status = LastError();
  if (status != StatusOk) {
    ::close(fd);
    ::unlink(name);
    return status;
  }
  file = static_cast<File>(fd);
  facts = FactsOf(info);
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

Status Replace(const char* from, const char* to) {
  if (::rename(from, to) != 0) return LastError();
  SyncFolderOf(to);
  return StatusOk;
}

Status Remove(const char* name) { return ::unlink(name) == 0 ? StatusOk : LastError(); }

namespace {

// The GNU strerror_r returns its text; the POSIX one fills the buffer.
[[maybe_unused]] const char* TextOf(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* TextOf(const char* result, const char*) { return result; }

}  // namespace

std::size_t ErrorText(int error, char* text, std::size_t room) {
  char buffer[256] = {};
  const char* words = TextOf(::strerror_r(error, buffer, sizeof buffer), buffer);
  return words == nullptr ? 0 : std::string_view(words).copy(text, room);
}

}  // namespace blockfile::os::system
