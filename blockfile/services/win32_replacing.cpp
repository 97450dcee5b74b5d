// The file services' calls on Windows for a file replaced whole: the target
// opened by its name, the folder that holds it held open, and every later step
// made in that folder as the system names it now (GetFinalPathNameByHandleW),
// so that a folder renamed meanwhile still has its new file removed. This file
// contains only Win32 code.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "blockfile/services/path_parts.h"
#include "blockfile/services/win32_calls.h"

namespace blockfile::os::system {
namespace {

constexpr DWORD PathRoom = 32768;
// The attributes that a replaced file keeps; the others (compressed,
// encrypted, sparse ...) are the system's to give.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

template <std::size_t Room>
bool SetText(char (&to)[Room], std::string_view text) {
  if (text.size() >= Room) return false;
  std::memcpy(to, text.data(), text.size());
  to[text.size()] = '\0';
  return true;
}

// PathIn is leaf in the folder held by folder, as the system names that
// folder now, in the form that has no length limit.
class PathIn {
 public:
  PathIn(File folder, const char* leaf) {
    DWORD length = ::GetFinalPathNameByHandleW(HandleOf(folder), text_, PathRoom - 300,
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= PathRoom - 300) {
      error_ = length == 0 ? ::GetLastError() : DWORD{ERROR_FILENAME_EXCED_RANGE};
      return;
    }
    if (text_[length - 1] != L'\\') text_[length++] = L'\\';
    const int added = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, leaf, -1, text_ + length,
                                            static_cast<int>(PathRoom - length));
    if (added == 0) error_ = ERROR_NO_UNICODE_TRANSLATION;
  }
  bool Valid() const { return error_ == 0; }
  Status Error() const { return ErrorStatus(error_); }
  const wchar_t* Text() const { return text_; }

 private:
  wchar_t text_[PathRoom] = {};
  DWORD error_ = 0;
};

bool SameIdentity(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// NamesFile tells whether path names the file of facts now.
bool NamesFile(const wchar_t* path, const Facts& facts) {
  HANDLE named =
      ::CreateFileW(path, 0, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const Facts now = FactsOf(named);
  ::CloseHandle(named);
  return now.identified && now.volume == facts.volume && now.index == facts.index;
}

// OpenFolder holds the folder of name open, only to find it again, sharing
// it with every other use. A folder that is not there is a path not found,
// as a create in it would say.
HANDLE OpenFolder(std::string_view folder) {
  char name[1024];
  if (!SetText(name, folder)) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  WideName wide(name);
  if (!wide.Valid()) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = ::CreateFileW(wide.Text(), 0, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND)
    ::SetLastError(ERROR_PATH_NOT_FOUND);
  return handle;
}

// IsDeviceName tells whether name is in the device namespace (\\.\ before it, a
// pipe among them), which is never opened to be looked at: that would use up a
// pipe.
bool IsDeviceName(const char* name) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  return separator(name[0]) && separator(name[1]) && name[2] == '.' && separator(name[3]);
}

// OpenRegular opens the disk file name for writing: INVALID_HANDLE_VALUE with
// status StatusOk when there is none, StatusNotRegular for anything else.
HANDLE OpenRegular(const char* name, const WideName& wide, Status& status) {
  status = StatusOk;
  const DWORD attributes = ::GetFileAttributesW(wide.Text());
  const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : 0;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return INVALID_HANDLE_VALUE;
  // A device has no attributes to look at (NUL among them): the open tells.
  const bool folder = error == 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder || IsDeviceName(name)) {
    status = StatusNotRegular;
    return INVALID_HANDLE_VALUE;
  }
  // A read-only file may not be written, which the open would tell too, but
  // for a user whom the system lets past the attribute.
  if (error == 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    status = ErrorStatus(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = ::CreateFileW(wide.Text(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) status = ErrorStatus(error);  // gone since: made anew
  } else if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    status = StatusNotRegular;
  }
  return handle;
}

}  // namespace

// A symbolic link at the name is replaced itself, as the rename does.
Status OpenTarget(const char* name, bool& exists, File& target, Facts& target_facts, File& folder,
                  Facts& folder_facts, char (&leaf)[LeafRoom],
                  char (&folder_name)[FolderNameRoom]) {
  folder_name[0] = '\0';
  if (*name == '\0') return ErrorStatus(ERROR_PATH_NOT_FOUND);  // as CreateFileW gives it
  WideName wide(name);
  if (!wide.Valid()) return wide.Error();
  const PathParts split = SplitPath(name);
  if (split.leaf.empty()) return ErrorStatus(ERROR_PATH_NOT_FOUND);
  if (!SetText(leaf, split.leaf)) return ErrorStatus(ERROR_FILENAME_EXCED_RANGE);
  Status status = StatusOk;
  HANDLE file = OpenRegular(name, wide, status);
  if (status != StatusOk) return status;
  HANDLE place = OpenFolder(split.folder);
  if (place == INVALID_HANDLE_VALUE) {
    status = LastError();
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    if (!SetText(folder_name, split.folder)) folder_name[0] = '\0';
    return status;
  }
  (void)SetText(folder_name, split.folder);
  exists = file != INVALID_HANDLE_VALUE;
  if (exists) {
    target = FileOf(file);
    target_facts = FactsOf(file);
  }
  folder = FileOf(place);
  folder_facts = Facts{};
  return StatusOk;
}

Status CreateExclusiveIn(File folder, const char* leaf, const File* /*model*/, File& file,
                         Facts& facts) {
  PathIn path(folder, leaf);
  if (!path.Valid()) return path.Error();
  HANDLE handle = ::CreateFileW(path.Text(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? ErrorFileExists
                                                                       : ErrorStatus(error);
  }
  file = FileOf(handle);
  facts = FactsOf(handle);
  return StatusOk;
}

// The lock is on a byte far past any end of file, which no read or write of
// the file's content meets: locks on Windows bar others' reads and writes of
// the bytes they cover.
Status Lock(File file, bool wait) {
  OVERLAPPED beyond{};
  beyond.Offset = 0xFFFFFFFE;
  beyond.OffsetHigh = 0x7FFFFFFF;
  const DWORD how = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (::LockFileEx(HandleOf(file), how, 0, 1, 0, &beyond)) return StatusOk;
  const DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? StatusLocked
                                                                    : ErrorStatus(error);
}

Status Stamp(File file, std::uint64_t& size, std::uint64_t& changed) {
  LARGE_INTEGER bytes;
  FILE_BASIC_INFO basic;
  if (!::GetFileSizeEx(HandleOf(file), &bytes) ||
      !::GetFileInformationByHandleEx(HandleOf(file), FileBasicInfo, &basic, sizeof basic))
    return LastError();
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  const LONGLONG last = basic.ChangeTime.QuadPart > basic.LastWriteTime.QuadPart
                            ? basic.ChangeTime.QuadPart
                            : basic.LastWriteTime.QuadPart;
  changed = static_cast<std::uint64_t>(last);
  return StatusOk;
}

Status SameName(File folder, const char* leaf, File file, bool& same) {
  PathIn path(folder, leaf);
  if (!path.Valid()) return path.Error();
  HANDLE named = ::CreateFileW(path.Text(), 0, ShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return ErrorStatus(error);
    same = false;
    return StatusOk;
  }
  same = SameIdentity(named, HandleOf(file));
  ::CloseHandle(named);
  return StatusOk;
}

Status KeepAttributes(File folder, const char* from, File target) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(HandleOf(target), &information)) return LastError();
  const DWORD kept = information.dwFileAttributes & KeptAttributes;
  if (kept == 0) return StatusOk;
  PathIn path(folder, from);
  if (!path.Valid()) return path.Error();
  return ::SetFileAttributesW(path.Text(), kept) ? StatusOk : LastError();
}

// A file that another program holds open for a moment (a scanner, an indexer,
// a look at it) cannot be replaced until it lets go: tried again for about a
// second before the failure is given.
Status RenameIn(File folder, const char* from, const char* to, const Facts* target) {
  PathIn source(folder, from);
  if (!source.Valid()) return source.Error();
  PathIn destination(folder, to);
  if (!destination.Valid()) return destination.Error();
  for (int attempt = 0;; ++attempt) {
    if (target != nullptr && !NamesFile(destination.Text(), *target)) return StatusTargetMoved;
    if (::MoveFileExW(source.Text(), destination.Text(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return StatusOk;
    const DWORD error = ::GetLastError();
    const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!held || attempt == 20) return ErrorStatus(error);
    ::Sleep(50);
  }
}

// A new file that took a read-only attribute loses it first, or it could not
// be removed.
Status RemoveIn(File folder, const char* leaf) {
  PathIn path(folder, leaf);
  if (!path.Valid()) return path.Error();
  (void)::SetFileAttributesW(path.Text(), FILE_ATTRIBUTE_NORMAL);
  return ::DeleteFileW(path.Text()) ? StatusOk : LastError();
}

}  // namespace blockfile::os::system
