// The file services' calls on POSIX for a file replaced whole: the target
// found as the system follows its name, its folder kept open, and every later
// step made relative to that folder (openat, fstatat, renameat, unlinkat), so
// that no change of names in between can turn it elsewhere. This file contains
// only POSIX code.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "blockfile/services/name_text.h"
#include "blockfile/services/path_parts.h"
#include "blockfile/services/posix_calls.h"

namespace blockfile::os::system {
namespace {

constexpr int MaxLinks = 40;

// Place is where a file lies: its folder, open, and its name there, with the
// folder's name for messages.
struct Place {
  int folder = -1;
  char (&leaf)[LeafCapacity];
  char (&folder_name)[FolderNameCapacity];
};

// OpenFolder opens the folder path, relative to at, for the calls relative to
// it: to read, which a sync of it needs, or where the user may not read it
// only to reach its names.
int OpenFolder(int at, std::string_view path) {
  char name[PATH_MAX];
  if (path.size() >= sizeof name) {
    errno = ENAMETOOLONG;
    return -1;
  }
  path.copy(name, path.size());
  name[path.size()] = '\0';
  int fd = Retrying([&] { return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
#if defined(O_PATH)
  if (fd < 0 && errno == EACCES)
    fd = Retrying([&] { return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC); });
#endif
  return fd;
}

void NameFolder(Place& place, std::string_view path, bool first);

// Enter makes place the folder of path (relative to the folder place holds,
// or to the current folder) and its leaf, closing the folder it held. The
// folder is named before it is opened, so that a failure to open it names it.
Status Enter(Place& place, std::string_view path, bool first) {
  const PathParts split = SplitPath(path);
  // A name that ends in a slash is a folder's, as a create of it would find.
  if (split.leaf.empty()) return ErrorStatus(EISDIR);
  if (split.leaf.size() >= LeafCapacity) return ErrorStatus(ENAMETOOLONG);
  NameFolder(place, path, first);
  const int folder = OpenFolder(place.folder < 0 ? AT_FDCWD : place.folder, split.folder);
  if (folder < 0) return LastError();
  if (place.folder >= 0) ::close(place.folder);
  place.folder = folder;
  SetShownName(place.leaf, split.leaf);
  return StatusOk;
}

// NameFolder gives the folder a name for messages: the path's folder part, or
// for a link's text that is relative, that part counted from the folder of
// the link.
void NameFolder(Place& place, std::string_view path, bool first) {
  const std::string_view folder = SplitPath(path).folder;
  if (first || path.starts_with('/')) return SetShownName(place.folder_name, folder);
  if (folder == ".") return;
  char joined[FolderNameCapacity * 2];
  const std::string_view before(place.folder_name);
  std::size_t length = 0;
  if (before != ".") {
    before.copy(joined, before.size());
    length = before.size();
    joined[length++] = '/';
  }
  length += folder.copy(joined + length, sizeof joined - length);
  SetShownName(place.folder_name, {joined, length});
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Moved is the status of a name that changed while it was looked up: a link
// or folder on the way gone or turned into something else.
Status Moved(int error) {
  const bool changed = error == ENOENT || error == EINVAL || error == ENOTDIR || error == ELOOP;
  return changed ? StatusTargetMoved : ErrorStatus(error);
}

// Find places the file that target has open: the folder of name and its last
// name when that is the file itself, otherwise the folder and name that the
// links there lead to, each checked against the file opened, so that the place
// held is the file's own, or there is none (StatusTargetMoved). Without a
// target, the place of name as it stands.
Status Find(const char* name, int target, const struct stat& opened, Place& place) {
  Status status = Enter(place, name, true);
  for (int hops = 0; status == StatusOk && target >= 0; ++hops) {
    struct stat here;
    if (::fstatat(place.folder, place.leaf, &here, AT_SYMLINK_NOFOLLOW) != 0) return Moved(errno);
    if (SameFile(here, opened)) return StatusOk;
    if (!S_ISLNK(here.st_mode) || hops == MaxLinks) return StatusTargetMoved;
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(place.folder, place.leaf, text, sizeof text);
    // A link seen a moment ago that is no link now (EINVAL) was replaced.
    if (length < 0) return Moved(errno);
    if (static_cast<std::size_t>(length) == sizeof text) return ErrorStatus(ENAMETOOLONG);
    status = Enter(place, {text, static_cast<std::size_t>(length)}, false);
  }
  return status;
}

// The flags of every open of a file replaced or written directly. O_CREAT on
// a file that exists changes nothing in it, but has the system apply its
// protections of files and FIFOs in sticky folders to the open, as any
// program that creates the name would meet them. A file removed in the
// instant between the look and the open is made anew, empty, and is no longer
// the file looked at: the lookup starts again, and finds that one.
constexpr int TargetFlags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;

// OpenAsSeen opens name, which the look before found as seen, for
// writing: a regular file without waiting, anything else as it is (a FIFO
// waits for its reader). What the open reached must be what was looked at:
// otherwise the name changed in between, StatusTargetMoved.
int OpenAsSeen(const char* name, const struct stat& seen, struct stat& info, Status& status) {
  const bool regular = S_ISREG(seen.st_mode);
  const int fd = OpenRetrying(name, TargetFlags | (regular ? O_NONBLOCK : 0), 0666);
  if (fd < 0) {
    status = Moved(errno);
    return -1;
  }
  // Another file than the one looked at, or a file removed and reached
  // through /dev/fd, is no name's any more.
  if (::fstat(fd, &info) != 0) {
    status = LastError();
  } else if (!SameFile(info, seen) || (regular && info.st_nlink == 0)) {
    status = StatusTargetMoved;
  } else {
    status = StatusOk;
    return fd;
  }
  ::close(fd);
  return -1;
}

// Placed finishes OpenTarget once what name leads to is open (fd, or -1 for
// nothing): the folder that holds the file, or that would, found and opened.
Status Placed(const char* name, int fd, const struct stat& info, Place& place, File& folder,
              Facts& folder_facts) {
  Status status = Find(name, fd, info, place);
  struct stat folder_info;
  if (status == StatusOk && ::fstat(place.folder, &folder_info) != 0) status = LastError();
  if (status != StatusOk) {
    // Only a failure to open the folder of the name itself leaves it named.
    if (place.folder >= 0 || status == StatusTargetMoved) place.folder_name[0] = '\0';
    if (place.folder >= 0) ::close(place.folder);
    return status;
  }
  folder = static_cast<File>(place.folder);
  folder_facts = FactsOf(folder_info);
  folder_facts.seekable = false;
  return StatusOk;
}

}  // namespace

Status OpenTarget(const char* name, bool others, Found& found, File& target, Facts& target_facts,
                  File& folder, Facts& folder_facts, char (&leaf)[LeafCapacity],
                  char (&folder_name)[FolderNameCapacity]) {
  folder_name[0] = '\0';
  if (*name == '\0') return ErrorStatus(ENOENT);  // as open gives it
  // What is at the name is looked at before it is opened: opening a FIFO or
  // a device could act on it, and a folder is never one to write.
  struct stat seen;
  const bool nothing = ::stat(name, &seen) != 0;
  if (nothing && errno != ENOENT) return LastError();
  if (!nothing && S_ISDIR(seen.st_mode)) return StatusNotRegular;
  if (!nothing && !S_ISREG(seen.st_mode) && !others) return StatusNotRegular;
  struct stat info {};
  Status status = StatusOk;
  const int fd = nothing ? -1 : OpenAsSeen(name, seen, info, status);
  if (status != StatusOk) return status;
  found = nothing ? Found::Nothing : S_ISREG(info.st_mode) ? Found::Regular : Found::Other;
  if (found != Found::Other) {
    Place place{-1, leaf, folder_name};
    status = Placed(name, fd, info, place, folder, folder_facts);
    if (status != StatusOk) {
      if (fd >= 0) ::close(fd);
      return status;
    }
  }
  if (fd >= 0) {
    target = static_cast<File>(fd);
    target_facts = FactsOf(info);
  }
  return StatusOk;
}

// Looked at first, and opened as OpenTarget opens a file, so that the
// system's protection of files in sticky folders applies to it too.
Status ReopenIn(File folder, const char* leaf, Found& found, File& target, Facts& facts) {
  const int in = Descriptor(folder);
  struct stat seen;
  if (::fstatat(in, leaf, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return LastError();
    found = Found::Nothing;
    return StatusOk;
  }
  // A link, a folder or a FIFO now at the name is not a file to replace.
  if (!S_ISREG(seen.st_mode)) return StatusTargetMoved;
  const int fd =
      Retrying([&] { return ::openat(in, leaf, TargetFlags | O_NOFOLLOW | O_NONBLOCK, 0666); });
  if (fd < 0) return Moved(errno);
  struct stat info;
  Status status = ::fstat(fd, &info) != 0 ? LastError() : StatusOk;
  if (status == StatusOk && !SameFile(info, seen)) status = StatusTargetMoved;
  if (status != StatusOk) {
    ::close(fd);
    return status;
  }
  found = Found::Regular;
  target = static_cast<File>(fd);
  facts = FactsOf(info);
  return StatusOk;
}

Status CreateExclusiveIn(File folder, const char* leaf, bool owner_only, File& file, Facts& facts) {
  const int fd = Retrying([&] {
    return ::openat(Descriptor(folder), leaf,
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    owner_only ? 0600 : 0666);
  });
  if (fd < 0) return LastError();
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const Status status = LastError();
    ::close(fd);
    ::unlinkat(Descriptor(folder), leaf, 0);
    return status;
  }
  file = static_cast<File>(fd);
  facts = FactsOf(info);
  return StatusOk;
}

// ---- What a replaced file keeps ------------------------------------------

namespace {

// The capacity for an extended attribute's value (the most Linux stores) and for
// the list of a file's attribute names, on the stack of the commit: a file
// with more names than fit fails the commit with E2BIG rather than lose them.
constexpr std::size_t ValueCapacity = 65536;
constexpr std::size_t NamesCapacity = 16384;
constexpr std::size_t InheritedCapacity = 4096;

constexpr std::string_view AccessListName = "system.posix_acl_access";
constexpr std::string_view CapabilityName = "security.capability";

// ListNames puts the names of fd's extended attributes in names and returns
// their length, or -1 with errno; no attributes where the file system keeps
// none.
ssize_t ListNames(int fd, char (&names)[NamesCapacity]) {
  const ssize_t listed = ::flistxattr(fd, names, sizeof names);
  if (listed < 0 && errno == ENOTSUP) return 0;
  if (listed < 0 && errno == ERANGE) errno = E2BIG;
  return listed;
}

// RemoveAttributesOf takes from fd every extended attribute that model lacks,
// such as an access list that the folder's default list gave the new file.
Status RemoveAttributesOf(int fd, int model) {
  char names[NamesCapacity];
  const ssize_t listed = ListNames(fd, names);
  if (listed < 0) return LastError();
  for (const char* name = names; name < names + listed; name += std::strlen(name) + 1) {
    if (::fgetxattr(model, name, nullptr, 0) >= 0 || errno != ENODATA) continue;
    if (::fremovexattr(fd, name) != 0 && errno != ENODATA) return LastError();
  }
  return StatusOk;
}

// WithoutOwningGroup clears the rights of the owning group in an access list
// (the format's entries after a 4-byte header are a 16-bit tag, 16-bit rights
// and a 32-bit id; tag 4 is the owning group): for a file whose group could
// not be given, so that the runner's group does not get the old group's.
void WithoutOwningGroup(unsigned char* list, std::size_t size) {
  constexpr std::size_t Header = 4, Entry = 8;
  constexpr unsigned OwningGroup = 4;
  for (std::size_t at = Header; at + Entry <= size; at += Entry) {
    if ((list[at] | list[at + 1] << 8) == OwningGroup) list[at + 2] = list[at + 3] = 0;
  }
}

// Inherited tells whether fd has the attribute name already with the value
// of size bytes, as a security label given at the create may be.
bool Inherited(int fd, const char* name, const unsigned char* value, std::size_t size) {
  unsigned char present[InheritedCapacity];
  if (size > sizeof present) return false;
  const ssize_t has = ::fgetxattr(fd, name, present, sizeof present);
  return has == static_cast<ssize_t>(size) && std::memcmp(present, value, size) == 0;
}

// CopyAttribute gives fd model's attribute name. A file capability that the
// runner may not set is left out: without it the file grants less.
Status CopyAttribute(int fd, int model, const char* name, bool group_given) {
  unsigned char value[ValueCapacity];
  const ssize_t size = ::fgetxattr(model, name, value, sizeof value);
  if (size < 0) return errno == ENODATA ? StatusOk : LastError();  // gone since the list
  const auto length = static_cast<std::size_t>(size);
  if (!group_given && name == AccessListName) WithoutOwningGroup(value, length);
  if (Inherited(fd, name, value, length)) return StatusOk;
  if (::fsetxattr(fd, name, value, length, 0) == 0) return StatusOk;
  if (errno == EPERM && name == CapabilityName) return StatusOk;
  return LastError();
}

// CopyAttributesOf gives fd every extended attribute of model, the access list
// among them (system.posix_acl_access) and a capability (which any write or
// change of owner would take away again, so it comes last).
Status CopyAttributesOf(int fd, int model, bool group_given) {
  char names[NamesCapacity];
  const ssize_t listed = ListNames(model, names);
  if (listed < 0) return LastError();
  for (const char* name = names; name < names + listed; name += std::strlen(name) + 1) {
    if (name == CapabilityName) continue;
    if (Status status = CopyAttribute(fd, model, name, group_given); status != StatusOk)
      return status;
  }
  return CopyAttribute(fd, model, CapabilityName.data(), group_given);
}

// CopyFlags gives fd the flags of model that change no right (no dump, no
// access time, synchronous, compressed, secure deletion, undeletable), where
// the file system keeps them: one that refuses them loses nothing by it.
void CopyFlags(int fd, int model) {
#if defined(FS_IOC_GETFLAGS)
  constexpr int Kept =
      FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_COMPR_FL | FS_SECRM_FL | FS_UNRM_FL;
  int flags = 0, own = 0;
  if (::ioctl(model, FS_IOC_GETFLAGS, &flags) != 0 || (flags & Kept) == 0) return;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &own) != 0) return;
  own |= flags & Kept;
  (void)::ioctl(fd, FS_IOC_SETFLAGS, &own);
#else
  (void)fd;
  (void)model;
#endif
}

// GiveOwner gives fd the owner and group of like where the system allows (a
// user may give a file only a group of its own) and tells whether the group
// is like's.
bool GiveOwner(int fd, const struct stat& like) {
  if (::fchown(fd, like.st_uid, like.st_gid) == 0) return true;
  if (::fchown(fd, static_cast<uid_t>(-1), like.st_gid) == 0) return true;
  struct stat own;
  return ::fstat(fd, &own) == 0 && own.st_gid == like.st_gid;
}

}  // namespace

// In this order: the owner first, as a change of owner clears set-id bits and
// capabilities; the bits then, which an access list's mask sets again; the
// attributes last. A group that cannot be given takes the group's rights
// with it, in the bits and in the access list: the file never grants the
// runner's group what the old group had.
Status KeepAttributes(File, const char*, File file, File target) {
  const int fd = Descriptor(file), model = Descriptor(target);
  struct stat like;
  if (::fstat(model, &like) != 0) return LastError();
  const bool group_given = GiveOwner(fd, like);
  Status status = RemoveAttributesOf(fd, model);
  if (status != StatusOk) return status;
  mode_t mode = like.st_mode & 07777;
  if (!group_given) mode &= ~static_cast<mode_t>(S_ISGID | S_IRWXG);
  if (::fchmod(fd, mode) != 0) return LastError();
  status = CopyAttributesOf(fd, model, group_given);
  if (status == StatusOk) CopyFlags(fd, model);
  return status;
}

// ---- The lock of a name ---------------------------------------------------

namespace {

// LockMode is who may open a lock in a folder: those who may write the
// folder, and so replace the file; in a sticky folder its owner alone (the
// system may not let another write a file of it there).
mode_t LockMode(const struct stat& folder) {
  mode_t mode = 0600;
  if ((folder.st_mode & S_IWGRP) != 0) mode |= 0060;
  if ((folder.st_mode & S_IWOTH) != 0 && (folder.st_mode & S_ISVTX) == 0) mode |= 0006;
  return mode;
}

// OpenLock opens the lock file of lock_leaf in folder, making it when it is
// not there: exactly with LockMode's bits, in the folder's group where that
// is shared. -1 with errno when it cannot be opened.
int OpenLock(int folder, const char* lock_leaf, const struct stat& place) {
  constexpr int Flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const mode_t mode = LockMode(place);
  int fd = Retrying([&] { return ::openat(folder, lock_leaf, Flags | O_EXCL, mode); });
  if (fd >= 0) {
    if ((mode & 0060) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), place.st_gid);
    (void)::fchmod(fd, mode);
    return fd;
  }
  if (errno != EEXIST) return -1;
  return Retrying([&] { return ::openat(folder, lock_leaf, Flags, mode); });
}

// Trusted tells whether a lock file found in a sticky folder is one that a
// replacement of the file may wait for: its owner is the runner, root, the
// folder's owner or the file's, who may all replace it there.
bool Trusted(const struct stat& lock, const struct stat& place, const Facts* target) {
  if ((place.st_mode & S_ISVTX) == 0) return true;
  const bool by_owner = target != nullptr && lock.st_uid == target->owner;
  return lock.st_uid == ::geteuid() || lock.st_uid == 0 || lock.st_uid == place.st_uid || by_owner;
}

// The opens of a lock file given up on: a holder removes the file at its end,
// and a waiter that got the lock of a removed file makes anew.
constexpr int LockAttempts = 1000;

}  // namespace

// The lock file is empty and stays so: a file of another kind or with bytes in
// it at the lock's name is no lock, and is left alone (ErrorFileExists).
Status LockIn(File folder, const char* lock_leaf, const Facts* target, bool wait, File& lock) {
  const int in = Descriptor(folder);
  struct stat place;
  if (::fstat(in, &place) != 0) return LastError();
  for (int attempt = 0; attempt < LockAttempts; ++attempt) {
    const int fd = OpenLock(in, lock_leaf, place);
    // A link, a folder or a FIFO at the lock's name is no lock.
    const bool other = errno == ELOOP || errno == EISDIR || errno == ENXIO;
    if (fd < 0) return other ? ErrorStatus(EEXIST) : LastError();
    struct stat held, named;
    Status status = ::fstat(fd, &held) != 0 ? LastError() : StatusOk;
    if (status == StatusOk && (!S_ISREG(held.st_mode) || held.st_size != 0))
      status = ErrorStatus(EEXIST);
    if (status == StatusOk && !Trusted(held, place, target)) status = ErrorStatus(EACCES);
    const int how = LOCK_EX | (wait ? 0 : LOCK_NB);
    if (status == StatusOk && Retrying([&] { return ::flock(fd, how); }) != 0)
      status = errno == EWOULDBLOCK ? StatusLocked : LastError();
    if (status != StatusOk) {
      ::close(fd);
      return status;
    }
    // The holder before removed the file at its end: a lock on it locks nothing.
    if (::fstatat(in, lock_leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, held)) {
      lock = static_cast<File>(fd);
      return StatusOk;
    }
    ::close(fd);
  }
  return ErrorStatus(EAGAIN);
}

void RemoveLock(File folder, const char* lock_leaf, File lock) {
  struct stat held, named;
  if (::fstat(Descriptor(lock), &held) == 0 &&
      ::fstatat(Descriptor(folder), lock_leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(named, held))
    (void)::unlinkat(Descriptor(folder), lock_leaf, 0);
}

// Removed while it is held, so that a waiter that gets the lock of the
// removed file sees it gone and makes a new one.
void UnlockIn(File folder, const char* lock_leaf, File lock) {
  RemoveLock(folder, lock_leaf, lock);
  ::close(Descriptor(lock));
}

// ---- Looks, renames and removals ------------------------------------------

Status Stamp(File file, std::uint64_t& size, std::uint64_t& changed) {
  struct stat info;
  if (::fstat(Descriptor(file), &info) != 0) return LastError();
  size = static_cast<std::uint64_t>(info.st_size);
  changed = static_cast<std::uint64_t>(info.st_ctim.tv_sec) * 1000000000u +
            static_cast<std::uint64_t>(info.st_ctim.tv_nsec);
  return StatusOk;
}

namespace {

// LeadsNowhere tells in nowhere whether leaf of folder is nothing, or a link
// to nothing.
Status LeadsNowhere(int folder, const char* leaf, bool& nowhere) {
  struct stat named;
  nowhere = ::fstatat(folder, leaf, &named, 0) != 0;
  if (nowhere && errno != ENOENT) return LastError();
  return StatusOk;
}

}  // namespace

Status SameName(File folder, const char* leaf, const File* file, bool& same) {
  if (file == nullptr) return LeadsNowhere(Descriptor(folder), leaf, same);
  struct stat named, opened;
  if (::fstatat(Descriptor(folder), leaf, &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return LastError();
    same = false;
    return StatusOk;
  }
  if (::fstat(Descriptor(*file), &opened) != 0) return LastError();
  same = SameFile(named, opened);
  return StatusOk;
}

namespace {

// RenameToFree gives from the name to where to names nothing, in one step
// where the system has one; elsewhere a second link made and the first
// removed, which fails as well where to is taken (ErrorFileExists).
Status RenameToFree(int folder, const char* from, const char* to) {
#if defined(__linux__) && defined(SYS_renameat2)
  constexpr unsigned NoReplace = 1;  // RENAME_NOREPLACE
  if (::syscall(SYS_renameat2, folder, from, folder, to, NoReplace) == 0) return StatusOk;
  if (errno != EINVAL && errno != ENOSYS) return LastError();
#endif
  if (::linkat(folder, from, folder, to, 0) != 0) return LastError();
  (void)::unlinkat(folder, from, 0);
  return StatusOk;
}

// RenameOverNothing gives from the name to where to leads nowhere: nothing
// there, or a link to nothing, which is replaced itself; a file at to is not
// (StatusTargetMoved).
Status RenameOverNothing(int folder, const char* from, const char* to) {
  Status status = RenameToFree(folder, from, to);
  if (status != ErrorStatus(EEXIST)) return status;
  bool nowhere = false;
  status = LeadsNowhere(folder, to, nowhere);
  if (status != StatusOk) return status;
  if (!nowhere) return StatusTargetMoved;
  return ::renameat(folder, from, folder, to) == 0 ? StatusOk : LastError();
}

// StillTarget tells in status whether to in folder is still the file of
// target's facts, a link there not followed.
Status StillTarget(int folder, const char* to, const Facts& target) {
  struct stat named;
  if (::fstatat(folder, to, &named, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? StatusTargetMoved : LastError();
  const bool same = static_cast<std::uint64_t>(named.st_dev) == target.volume &&
                    static_cast<std::uint64_t>(named.st_ino) == target.index;
  return same ? StatusOk : StatusTargetMoved;
}

}  // namespace

// The folder's sync is a wish: the rename has happened whatever its answer,
// and some systems cannot sync a folder (nor one opened only to reach it).
Status RenameIn(File folder, const char* from, const char* to, bool replace, const Facts* target) {
  const int in = Descriptor(folder);
  Status status = target != nullptr ? StillTarget(in, to, *target) : StatusOk;
  if (status != StatusOk) return status;
  if (!replace) {
    status = RenameOverNothing(in, from, to);
  } else if (::renameat(in, from, in, to) != 0) {
    status = LastError();
  }
  if (status == StatusOk) (void)Retrying([&] { return ::fsync(in); });
  return status;
}

Status RemoveIn(File folder, const char* leaf) {
  return ::unlinkat(Descriptor(folder), leaf, 0) == 0 ? StatusOk : LastError();
}

}  // namespace blockfile::os::system
