// The file services on POSIX: open, read, write, lseek and close, and for a file
// replaced whole lstat, readlink, rename, fsync and unlink. This file contains
// only POSIX code. It retries calls cut short by signals, waits on descriptors
// that are non-blocking, continues partial reads and writes, and never lets a
// descriptor or a position be truncated to the 16 and 32 bits that the
// library's interface carries.
#include "blockfile/services/os_file_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace blockfile::os {
namespace {

constexpr std::uint32_t MaxPosition = UINT32_MAX;
constexpr std::size_t HandleCount = std::size_t{UINT16_MAX} + 1;

// The file pointer of each open handle, as the reads, writes and moves of this
// layer have left it: they are the only calls that move it, so the record is the
// OS's own, and it answers the position query without a call of the OS; on a
// handle that cannot seek (a pipe, a terminal) it is the bytes passed through
// the handle. A record holds the position plus 1, and 0 for a handle number
// that is not open. Only the thread that uses a handle touches its record.
std::array<std::atomic<std::uint64_t>, HandleCount> positions{};
constexpr std::uint64_t NotOpen = 0;

// The identity of the file behind each open handle, for the create's check;
// standard marks a standard stream of the process, which a close leaves open.
struct OpenFile {
  dev_t device = 0;
  ino_t inode = 0;
  bool open = false;
  bool standard = false;
};

// The open files, guarded by open_files_mutex; handles below open_files_end
// are the only ones that may be open.
std::mutex open_files_mutex;
std::array<OpenFile, HandleCount> open_files;
std::size_t open_files_end = 0;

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

// IsOpen tells whether a handle has the file of info open. Caller holds
// open_files_mutex.
bool IsOpen(const struct stat& info) {
  for (std::size_t i = 0; i < open_files_end; ++i) {
    const OpenFile& file = open_files[i];
    if (file.open && file.device == info.st_dev && file.inode == info.st_ino) return true;
  }
  return false;
}

// Register records fd as open on the file of info, with its file pointer at
// position. Caller holds open_files_mutex.
void Register(int fd, const struct stat& info, std::uint64_t position = 0, bool standard = false) {
  auto index = static_cast<std::size_t>(fd);
  open_files[index] = {info.st_dev, info.st_ino, true, standard};
  if (index >= open_files_end) open_files_end = index + 1;
  positions[index].store(position + 1, std::memory_order_relaxed);
}

// Fits refuses, and closes, a descriptor that does not fit in 16 bits.
Status Fits(int fd) {
  if (fd <= UINT16_MAX) return StatusOk;
  ::close(fd);
  return ErrorStatus(EMFILE);
}

// OpenForCreate opens name for the create without cutting it: a regular file,
// or a name that does not exist yet, for reading and writing; anything else for
// writing only, so that a FIFO whose reader goes away fails the write. info is
// what fd refers to.
int OpenForCreate(const char* name, struct stat& info) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat before;
    bool regular = ::stat(name, &before) != 0 || S_ISREG(before.st_mode);
    int flags = (regular ? O_RDWR : O_WRONLY) | O_CREAT | O_CLOEXEC | O_NOCTTY;
    int fd = OpenRetrying(name, flags, 0666);
    if (fd < 0) return fd;
    if (::fstat(fd, &info) != 0) {
      int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    if (S_ISREG(info.st_mode) == regular) return fd;
    ::close(fd);  // the name changed its kind between the look and the open
  }
  errno = EAGAIN;
  return -1;
}

// Claim makes fd the created handle unless its file is open through a handle:
// it cuts a regular file to length 0 while no other open or create can
// intervene.
Status Claim(int fd, const struct stat& info) {
  std::lock_guard lock(open_files_mutex);
  if (!S_ISCHR(info.st_mode) && IsOpen(info)) return StatusInUse;
  if (S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) return LastError();
  Register(fd, info);
  return StatusOk;
}

// ReportPosition answers the position query from the record; a handle number
// that is not open gets EBADF, as the OS would give it.
Status ReportPosition(std::uint16_t handle, std::uint32_t& position) {
  const std::uint64_t record = positions[handle].load(std::memory_order_relaxed);
  if (record == NotOpen) return ErrorStatus(EBADF);
  if (record - 1 > MaxPosition) return ErrorStatus(EOVERFLOW);
  position = static_cast<std::uint32_t>(record - 1);
  return StatusOk;
}

void Advance(std::uint16_t handle, ssize_t n) {
  auto& record = positions[handle];
  record.store(record.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(n),
               std::memory_order_relaxed);
}

Status Moved(std::uint16_t handle, off_t reached, std::uint32_t& position) {
  positions[handle].store(static_cast<std::uint64_t>(reached) + 1, std::memory_order_relaxed);
  position = static_cast<std::uint32_t>(reached);
  return StatusOk;
}

// MoveChecked moves the pointer and puts it back if the result passes 2^32 - 1.
Status MoveChecked(int fd, int whence, std::int64_t offset, std::uint32_t& position) {
  off_t old_position = ::lseek(fd, 0, SEEK_CUR);
  if (old_position < 0) return LastError();
  off_t reached = ::lseek(fd, offset, whence);
  if (reached < 0) return LastError();
  if (reached > static_cast<off_t>(MaxPosition)) {
    ::lseek(fd, old_position, SEEK_SET);
    return ErrorStatus(EOVERFLOW);
  }
  return Moved(static_cast<std::uint16_t>(fd), reached, position);
}

// ReadSome reads up to count bytes into bytes, fewer only at the end of the file.
Status ReadSome(std::uint16_t handle, unsigned char* bytes, std::uint16_t count,
                std::uint16_t& total) {
  total = 0;
  while (total < count) {
    ssize_t n = ::read(handle, bytes + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock(errno) && WaitFor(handle, POLLIN)) continue;
    if (n < 0) return LastError();
    if (n == 0) break;
    total = static_cast<std::uint16_t>(total + n);
    Advance(handle, n);
  }
  return StatusOk;
}

constexpr int MaxLinks = 40;
constexpr std::size_t PathRoom = 4096;
constexpr std::size_t RandomPart = 6;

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

// DrawRandomPart writes RandomPart letters and digits from the system's random
// source at to.
bool DrawRandomPart(char* to) {
  static constexpr char Alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[RandomPart];
  if (::getentropy(random, sizeof random) != 0) return false;
  for (std::size_t i = 0; i < RandomPart; ++i) to[i] = Alphabet[random[i] % (sizeof Alphabet - 1)];
  return true;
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

Status Open(const char* name, std::uint8_t access, std::uint16_t& handle) {
  static constexpr int access_flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  if ((access & 3) == 3) return ErrorStatus(EINVAL);
  int fd = OpenRetrying(name, access_flags[access & 3] | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return LastError();
  if (Status status = Fits(fd); status != StatusOk) return status;
  struct stat info;
  Status status = ::fstat(fd, &info) != 0 ? LastError()
                  : S_ISDIR(info.st_mode) ? ErrorStatus(EISDIR)
                                          : StatusOk;
  if (status != StatusOk) {
    ::close(fd);
    return status;
  }
  std::lock_guard lock(open_files_mutex);
  Register(fd, info);
  handle = static_cast<std::uint16_t>(fd);
  return StatusOk;
}

Status Create(const char* name, std::uint16_t& handle) {
  struct stat info;
  int fd = OpenForCreate(name, info);
  if (fd < 0) return LastError();
  Status status = Fits(fd);
  if (status == StatusOk) {
    status = Claim(fd, info);
    if (status != StatusOk) ::close(fd);
  }
  if (status == StatusOk) handle = static_cast<std::uint16_t>(fd);
  return status;
}

Status Read(std::uint16_t handle, void* destination, std::uint16_t count,
            std::uint16_t& bytes_read) {
  // No byte at 4 GiB or later is read: a read is stopped at that mark, and a
  // byte found there fails it, so that a short count still means the end.
  constexpr std::uint64_t Mark = std::uint64_t{MaxPosition} + 1;
  const std::uint64_t record = positions[handle].load(std::memory_order_relaxed);
  const std::uint64_t position = record == NotOpen ? 0 : record - 1;
  if (position > Mark) return ErrorPastFourGiB;
  const std::uint64_t to_mark = Mark - position;
  const auto asked = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, to_mark));
  auto* bytes = static_cast<unsigned char*>(destination);
  std::uint16_t total = 0;
  Status status = ReadSome(handle, bytes, asked, total);
  if (status != StatusOk) return status;
  if (total == asked && asked < count) {
    unsigned char beyond = 0;
    std::uint16_t got = 0;
    status = ReadSome(handle, &beyond, 1, got);
    if (status != StatusOk) return status;
    if (got != 0) return ErrorPastFourGiB;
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
    if (n < 0 && WouldBlock(errno) && WaitFor(handle, POLLOUT)) continue;
    if (n < 0 && total == 0) return LastError();
    if (n <= 0) break;  // the medium took part of the bytes and no more
    total = static_cast<std::uint16_t>(total + n);
    Advance(handle, n);
  }
  bytes_written = total;
  return StatusOk;
}

Status Seek(std::uint16_t handle, std::uint8_t method, std::int64_t offset,
            std::uint32_t& position) {
  if (method > 2) return ErrorStatus(EINVAL);
  if (method == 1 && offset == 0) return ReportPosition(handle, position);
  if (method == 0) {
    if (offset < 0) return ErrorStatus(EINVAL);
    if (offset > std::int64_t{MaxPosition}) return ErrorStatus(EOVERFLOW);
    off_t reached = ::lseek(handle, static_cast<off_t>(offset), SEEK_SET);
    if (reached < 0) return LastError();
    return Moved(handle, reached, position);
  }
  return MoveChecked(handle, method == 1 ? SEEK_CUR : SEEK_END, offset, position);
}

Status Close(std::uint16_t handle) {
  bool standard = false;
  {
    // Forgotten before the descriptor is released, so that an open in another
    // thread that is given the same number keeps its own record.
    std::lock_guard lock(open_files_mutex);
    standard = open_files[handle].open && open_files[handle].standard;
    open_files[handle] = {};
    positions[handle].store(NotOpen, std::memory_order_relaxed);
  }
  if (standard) return StatusOk;
  // On Linux the descriptor is released even when close reports EINTR.
  if (::close(handle) < 0 && errno != EINTR) return LastError();
  return StatusOk;
}

Status Standard(std::uint8_t stream, std::uint16_t& handle) {
  if (stream > STDERR_FILENO) return ErrorStatus(EINVAL);
  struct stat info;
  if (::fstat(stream, &info) != 0) return LastError();
  // A stream that cannot seek counts the bytes passed through it from here.
  const off_t position = ::lseek(stream, 0, SEEK_CUR);
  std::lock_guard lock(open_files_mutex);
  Register(stream, info, position < 0 ? 0 : static_cast<std::uint64_t>(position), true);
  handle = stream;
  return StatusOk;
}

Status SameFile(std::uint16_t first, std::uint16_t second, bool& same) {
  std::lock_guard lock(open_files_mutex);
  const OpenFile& a = open_files[first];
  const OpenFile& b = open_files[second];
  if (!a.open || !b.open) return ErrorStatus(EBADF);
  same = a.device == b.device && a.inode == b.inode;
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

Status CreateNew(char* name, const std::uint16_t* model, std::uint16_t& handle) {
  const std::size_t length = std::strlen(name);
  if (length < RandomPart || std::strcmp(name + length - RandomPart, "XXXXXX") != 0)
    return ErrorStatus(EINVAL);
  struct stat like;
  if (model != nullptr && ::fstat(*model, &like) != 0) return LastError();
  // With a model the file is the owner's alone until it has the model's bits.
  const mode_t permissions = model != nullptr ? 0600 : 0666;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    if (!DrawRandomPart(name + length - RandomPart)) return LastError();
    fd = OpenRetrying(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      permissions);
    if (fd < 0 && errno != EEXIST) return LastError();
  }
  if (fd < 0) return ErrorStatus(EEXIST);
  Status status = Fits(fd);
  if (status == StatusOk && model != nullptr) status = TakeAttributes(fd, like);
  struct stat info;
  if (status == StatusOk && ::fstat(fd, &info) != 0) status = LastError();
  if (status != StatusOk) {
    if (fd <= UINT16_MAX) ::close(fd);  // Fits closed a larger one
    ::unlink(name);
    return status;
  }
  std::lock_guard lock(open_files_mutex);
  Register(fd, info);
  handle = static_cast<std::uint16_t>(fd);
  return StatusOk;
}

Status Sync(std::uint16_t handle) {
  int result;
  do {
    result = ::fsync(handle);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? StatusOk : LastError();
}

Status Replace(const char* from, const char* to) {
  if (::rename(from, to) != 0) return LastError();
  SyncFolderOf(to);
  return StatusOk;
}

Status Remove(const char* name) { return ::unlink(name) == 0 ? StatusOk : LastError(); }

}  // namespace blockfile::os
