// The file services' calls on POSIX for a file replaced whole: the target
// found as the system follows its name, its folder held open, and every later
// step made relative to that folder (openat, fstatat, renameat, unlinkat), so
// that no change of names in between can turn it elsewhere. This file contains
// only POSIX code.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "blockfile/services/path_parts.h"
#include "blockfile/services/posix_calls.h"

namespace blockfile::os::system {
namespace {

constexpr int MaxLinks = 40;

// Place is where a file lies: its folder, open, and its name there, with the
// folder's name for messages.
struct Place {
  int folder = -1;
  char (&leaf)[LeafRoom];
  char (&folder_name)[FolderNameRoom];
};

// SetText puts text in to (room bytes with the NUL), cut at a UTF-8
// boundary and ended by "..." when it does not fit.
template <std::size_t Room>
void SetText(char (&to)[Room], std::string_view text) {
  constexpr std::string_view More = "...";
  std::size_t kept = text.size();
  if (kept >= Room) {
    kept = Room - 1 - More.size();
    while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;
  }
  std::memcpy(to, text.data(), kept);
  if (kept < text.size()) {
    More.copy(to + kept, More.size());
    kept += More.size();
  }
  to[kept] = '\0';
}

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
  if (split.leaf.size() >= LeafRoom) return ErrorStatus(ENAMETOOLONG);
  NameFolder(place, path, first);
  const int folder = OpenFolder(place.folder < 0 ? AT_FDCWD : place.folder, split.folder);
  if (folder < 0) return LastError();
  if (place.folder >= 0) ::close(place.folder);
  place.folder = folder;
  SetText(place.leaf, split.leaf);
  return StatusOk;
}

// NameFolder gives the folder a name for messages: the path's folder part, or
// for a link's text that is relative, that part counted from the folder of
// the link.
void NameFolder(Place& place, std::string_view path, bool first) {
  const std::string_view folder = SplitPath(path).folder;
  if (first || path.starts_with('/')) return SetText(place.folder_name, folder);
  if (folder == ".") return;
  char joined[FolderNameRoom * 2];
  const std::string_view before(place.folder_name);
  std::size_t length = 0;
  if (before != ".") {
    before.copy(joined, before.size());
    length = before.size();
    joined[length++] = '/';
  }
  length += folder.copy(joined + length, sizeof joined - length);
  SetText(place.folder_name, {joined, length});
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    if (::fstatat(place.folder, place.leaf, &here, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? StatusTargetMoved : LastError();
    if (SameFile(here, opened)) return StatusOk;
    if (!S_ISLNK(here.st_mode) || hops == MaxLinks) return StatusTargetMoved;
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(place.folder, place.leaf, text, sizeof text);
    if (length < 0) return LastError();
    if (static_cast<std::size_t>(length) == sizeof text) return ErrorStatus(ENAMETOOLONG);
    status = Enter(place, {text, static_cast<std::size_t>(length)}, false);
  }
  return status;
}

// OpenRegular opens the regular file that name leads to for writing, the
// system following the links; -1 with errno ENOENT when there is none, and
// StatusNotRegular in status for anything else, which is looked at before it
// is opened: opening a FIFO or a device could act on it.
int OpenRegular(const char* name, struct stat& info, Status& status) {
  status = StatusOk;
  if (::stat(name, &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    status = StatusNotRegular;
    return -1;
  }
  const int fd = OpenRetrying(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0) {
    status = LastError();
  } else if (!S_ISREG(info.st_mode)) {
    status = StatusNotRegular;  // it changed since the look
  } else if (info.st_nlink == 0) {
    status = StatusTargetMoved;  // a file removed, reached through /dev/fd
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

constexpr std::size_t AttributeRoom = 8192;

// RemoveAttributesOf takes from fd every extended attribute that model lacks,
// such as an access list that the folder's default list gave the new file.
Status RemoveAttributesOf(int fd, int model) {
  char names[AttributeRoom];
  const ssize_t listed = ::flistxattr(fd, names, sizeof names);
  if (listed < 0) return errno == ENOTSUP ? StatusOk : LastError();
  for (const char* name = names; name < names + listed; name += std::strlen(name) + 1) {
    if (::fgetxattr(model, name, nullptr, 0) >= 0 || errno != ENODATA) continue;
    if (::fremovexattr(fd, name) != 0 && errno != ENODATA) return LastError();
  }
  return StatusOk;
}

// CopyAttributesOf gives fd every extended attribute of model, the access list
// among them (system.posix_acl_access), unless fd has it already, as an
// inherited security label.
Status CopyAttributesOf(int fd, int model) {
  char names[AttributeRoom / 2];
  const ssize_t listed = ::flistxattr(model, names, sizeof names);
  if (listed < 0) return errno == ENOTSUP ? StatusOk : LastError();
  for (const char* name = names; name < names + listed; name += std::strlen(name) + 1) {
    char value[AttributeRoom], present[AttributeRoom];
    const ssize_t size = ::fgetxattr(model, name, value, sizeof value);
    if (size < 0 && errno == ENODATA) continue;  // gone since the list
    if (size < 0) return LastError();
    const ssize_t has = ::fgetxattr(fd, name, present, sizeof present);
    if (has == size && std::memcmp(present, value, static_cast<std::size_t>(size)) == 0) continue;
    if (::fsetxattr(fd, name, value, static_cast<std::size_t>(size), 0) != 0) return LastError();
  }
  return StatusOk;
}

// TakeAttributes gives fd what protects model: its owner and group where the
// system allows (a user may give a file only a group of its own), its
// permission bits, which a change of owner may have cleared, and its extended
// attributes, the access list among them, which sets the group bits again as
// its mask. An attribute that cannot be set fails it.
Status TakeAttributes(int fd, int model, const struct stat& like) {
  if (::fchown(fd, like.st_uid, like.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0) {
    // the file stays the user's own, in the user's group
  }
  Status status = RemoveAttributesOf(fd, model);
  if (status != StatusOk) return status;
  if (::fchmod(fd, like.st_mode & 07777) != 0) return LastError();
  return CopyAttributesOf(fd, model);
}

}  // namespace

Status OpenTarget(const char* name, bool& exists, File& target, Facts& target_facts, File& folder,
                  Facts& folder_facts, char (&leaf)[LeafRoom],
                  char (&folder_name)[FolderNameRoom]) {
  if (*name == '\0') return ErrorStatus(ENOENT);  // as open gives it
  struct stat info;
  Status status = StatusOk;
  const int fd = OpenRegular(name, info, status);
  folder_name[0] = '\0';
  if (status != StatusOk) return status;
  if (fd < 0 && errno != ENOENT) return LastError();  // gone since the look: made anew
  Place place{-1, leaf, folder_name};
  status = Find(name, fd, info, place);
  struct stat folder_info;
  if (status == StatusOk && ::fstat(place.folder, &folder_info) != 0) status = LastError();
  if (status != StatusOk) {
    // Only a failure to open the folder of the name itself leaves it named.
    if (place.folder >= 0 || status == StatusTargetMoved) folder_name[0] = '\0';
    if (fd >= 0) ::close(fd);
    if (place.folder >= 0) ::close(place.folder);
    return status;
  }
  exists = fd >= 0;
  if (exists) {
    target = static_cast<File>(fd);
    target_facts = FactsOf(info);
  }
  folder = static_cast<File>(place.folder);
  folder_facts = FactsOf(folder_info);
  folder_facts.seekable = false;
  return StatusOk;
}

Status CreateExclusiveIn(File folder, const char* leaf, const File* model, File& file,
                         Facts& facts) {
  struct stat like;
  if (model != nullptr && ::fstat(Descriptor(*model), &like) != 0) return LastError();
  // With a model the file is the owner's alone until it has the model's bits.
  const mode_t permissions = model != nullptr ? 0600 : 0666;
  const int fd = Retrying([&] {
    return ::openat(Descriptor(folder), leaf,
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, permissions);
  });
  if (fd < 0) return LastError();
  Status status = model != nullptr ? TakeAttributes(fd, Descriptor(*model), like) : StatusOk;
  struct stat info;
  if (status == StatusOk && ::fstat(fd, &info) != 0) status = LastError();
  if (status != StatusOk) {
    ::close(fd);
    ::unlinkat(Descriptor(folder), leaf, 0);
    return status;
  }
  file = static_cast<File>(fd);
  facts = FactsOf(info);
  return StatusOk;
}

Status Lock(File file, bool wait) {
  const int how = LOCK_EX | (wait ? 0 : LOCK_NB);
  if (Retrying([&] { return ::flock(Descriptor(file), how); }) == 0) return StatusOk;
  return errno == EWOULDBLOCK ? StatusLocked : LastError();
}

Status Stamp(File file, std::uint64_t& size, std::uint64_t& changed) {
  struct stat info;
  if (::fstat(Descriptor(file), &info) != 0) return LastError();
  size = static_cast<std::uint64_t>(info.st_size);
  changed = static_cast<std::uint64_t>(info.st_ctim.tv_sec) * 1000000000u +
            static_cast<std::uint64_t>(info.st_ctim.tv_nsec);
  return StatusOk;
}

Status SameName(File folder, const char* leaf, File file, bool& same) {
  struct stat named, opened;
  if (::fstatat(Descriptor(folder), leaf, &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return LastError();
    same = false;
    return StatusOk;
  }
  if (::fstat(Descriptor(file), &opened) != 0) return LastError();
  same = SameFile(named, opened);
  return StatusOk;
}

Status KeepAttributes(File, const char*, File) { return StatusOk; }

// The folder's sync is a wish: the rename has happened whatever its answer,
// and some systems cannot sync a folder (nor one opened only to reach it).
// The target stays open through the one attempt, checked just before it.
Status RenameIn(File folder, const char* from, const char* to, const Facts*) {
  if (::renameat(Descriptor(folder), from, Descriptor(folder), to) != 0) return LastError();
  (void)Retrying([&] { return ::fsync(Descriptor(folder)); });
  return StatusOk;
}

Status RemoveIn(File folder, const char* leaf) {
  return ::unlinkat(Descriptor(folder), leaf, 0) == 0 ? StatusOk : LastError();
}

}  // namespace blockfile::os::system
