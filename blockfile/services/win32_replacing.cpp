// The file services' calls on Windows for a file replaced whole: the target
// opened by its name, the folder that holds it kept open, and every later step
// made in that folder as the system names it now (GetFinalPathNameByHandleW),
// so that a folder renamed meanwhile still has its new file removed. This file
// contains only Win32 code.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "blockfile/services/name_text.h"
#include "blockfile/services/path_parts.h"
#include "blockfile/services/win32_calls.h"

namespace blockfile::os::system {
namespace {

constexpr DWORD PathCapacity = 32768;
// The attributes that a replaced file keeps; the others (compressed,
// encrypted, sparse ...) are the system's to give.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// ObjectName puts in text (capacity characters) the name that the system keeps
// for handle's file as an object, and returns its length, or 0. Under Wine,
// whose GetFinalPathNameByHandleW gives up on paths longer than MAX_PATH
// (ERROR_MORE_DATA), it is the whole path as \??\C:\..., which is the form
// \\?\C:\... of Win32.
DWORD ObjectName(HANDLE handle, wchar_t* text, DWORD capacity) {
  struct Name {
    USHORT length;  // in bytes
    USHORT capacity;
    wchar_t* characters;
  };
  using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  auto query = ntdll == nullptr ? nullptr
                                : reinterpret_cast<Query>(reinterpret_cast<void*>(
                                      ::GetProcAddress(ntdll, "NtQueryObject")));
  alignas(Name) unsigned char answer[sizeof(Name) + 65536];
  ULONG size = 0;
  constexpr int ObjectNameInformation = 1;
  if (query == nullptr || query(handle, ObjectNameInformation, answer, sizeof answer, &size) < 0)
    return 0;
  const auto* name = reinterpret_cast<const Name*>(answer);
  const DWORD length = name->length / sizeof(wchar_t);
  const std::wstring_view dos(LR"(\??\)");
  if (length >= capacity || length < dos.size() ||
      std::wstring_view(name->characters, dos.size()) != dos)
    return 0;
  std::copy(name->characters, name->characters + length, text);
  text[1] = L'\\';  // the prefix \??\ made the Win32 one
  return length;
}

// PathIn is leaf in the folder held by folder, as the system names that
// folder now, in the form that has no length limit.
class PathIn {
 public:
  PathIn(File folder, const char* leaf) {
    DWORD length = ::GetFinalPathNameByHandleW(HandleOf(folder), text_, PathCapacity - 300,
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 && ::GetLastError() == ERROR_MORE_DATA)
      length = ObjectName(HandleOf(folder), text_, PathCapacity - 300);
    if (length == 0 || length >= PathCapacity - 300) {
      error_ = length == 0 ? ::GetLastError() : DWORD{ERROR_FILENAME_EXCED_RANGE};
      return;
    }
    if (text_[length - 1] != L'\\') text_[length++] = L'\\';
    const int added = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, leaf, -1, text_ + length,
                                            static_cast<int>(PathCapacity - length));
    if (added == 0) error_ = ERROR_NO_UNICODE_TRANSLATION;
  }
  bool Valid() const { return error_ == 0; }
  Status Error() const { return ErrorStatus(error_); }
  const wchar_t* Text() const { return text_; }

 private:
  wchar_t text_[PathCapacity] = {};
  DWORD error_ = 0;
};

bool SameIdentity(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// NameLeadsTo opens what path names now to tell: 0 when it is the file of
// facts, ERROR_FILE_NOT_FOUND when it is another file or none, or the error
// of an open that could not be made (a file open elsewhere without sharing,
// for a moment).
DWORD NameLeadsTo(const wchar_t* path, const Facts& facts) {
  HANDLE named =
      ::CreateFileW(path, 0, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_PATH_NOT_FOUND ? DWORD{ERROR_FILE_NOT_FOUND} : error;
  }
  const Facts now = FactsOf(named);
  ::CloseHandle(named);
  const bool same = now.identified && now.volume == facts.volume && now.index == facts.index;
  return same ? 0 : ERROR_FILE_NOT_FOUND;
}

// InUseElsewhere tells whether an error is that of a file another program
// has open for a moment (a scanner, an indexer), worth another try.
bool InUseElsewhere(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// OpenFolder opens the folder of name, only to find it again, sharing
// it with every other use. A folder that is not there is a path not found,
// as a create in it would say.
HANDLE OpenFolder(std::string_view folder) {
  WideName wide(folder);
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

// CheckAttributes tells from name's attributes, before any open, whether OpenAsSeen
// opens it: StatusOk with found Nothing when nothing is there, StatusOk with
// found Regular when an open is to tell more, or the status that refuses it.
Status CheckAttributes(const char* name, const WideName& wide, bool others, Found& found) {
  const DWORD attributes = ::GetFileAttributesW(wide.Text());
  const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : 0;
  found = Found::Nothing;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return StatusOk;
  found = Found::Regular;
  // A device has no attributes to look at (NUL among them): the open tells.
  const bool folder = error == 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A name in the device namespace is opened only to be written: a look
  // would use up a pipe.
  if (folder || (IsDeviceName(name) && !others)) return StatusNotRegular;
  // A read-only file may not be written, which the open would tell too, but
  // for a user whom the system lets past the attribute.
  if (error == 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return ErrorStatus(ERROR_ACCESS_DENIED);
  return StatusOk;
}

// OpenAsSeen opens what name leads to for writing: INVALID_HANDLE_VALUE
// with status StatusOk when there is nothing, a disk file as Regular, and
// anything else (a device, a pipe) as Other when others is set, or
// StatusNotRegular. A folder is never opened.
HANDLE OpenAsSeen(const char* name, const WideName& wide, bool others, Found& found,
                  Status& status) {
  status = CheckAttributes(name, wide, others, found);
  if (status != StatusOk || found == Found::Nothing) {
    found = Found::Nothing;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = ::CreateFileW(wide.Text(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD failed = ::GetLastError();
    // A file gone since the look has moved.
    status = failed == ERROR_FILE_NOT_FOUND ? StatusTargetMoved : ErrorStatus(failed);
    return INVALID_HANDLE_VALUE;
  }
  found = ::GetFileType(handle) == FILE_TYPE_DISK ? Found::Regular : Found::Other;
  if (found == Found::Other && !others) {
    ::CloseHandle(handle);
    status = StatusNotRegular;
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// HandOver gives file, when one is open, to the caller as target.
Status HandOver(HANDLE file, File& target, Facts& facts) {
  if (file == INVALID_HANDLE_VALUE) return StatusOk;
  target = FileOf(file);
  facts = FactsOf(file);
  return StatusOk;
}

}  // namespace

// A symbolic link at the name is replaced itself, as the rename does: the
// name is not followed to the file a link leads to.
Status OpenTarget(const char* name, bool others, Found& found, File& target, Facts& target_facts,
                  File& folder, Facts& folder_facts, char (&leaf)[LeafCapacity],
                  char (&folder_name)[FolderNameCapacity]) {
  folder_name[0] = '\0';
  WideName wide(name);
  if (!wide.Valid()) return wide.Error();
  Status status = StatusOk;
  HANDLE file = OpenAsSeen(name, wide, others, found, status);
  if (status != StatusOk) return status;
  if (found == Found::Other) return HandOver(file, target, target_facts);
  const PathParts split = SplitPath(name);
  if (split.leaf.empty() || split.leaf.size() >= LeafCapacity)
    status = ErrorStatus(split.leaf.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILENAME_EXCED_RANGE);
  HANDLE place = INVALID_HANDLE_VALUE;
  if (status == StatusOk) {
    SetShownName(leaf, split.leaf);
    SetShownName(folder_name, split.folder);  // named too when it fails to open
    place = OpenFolder(split.folder);
    if (place == INVALID_HANDLE_VALUE) status = LastError();
  }
  if (status != StatusOk) {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    return status;
  }
  folder = FileOf(place);
  folder_facts = Facts{};
  return HandOver(file, target, target_facts);
}

Status ReopenIn(File folder, const char* leaf, Found& found, File& target, Facts& facts) {
  PathIn path(folder, leaf);
  if (!path.Valid()) return path.Error();
  HANDLE handle = ::CreateFileW(path.Text(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return ErrorStatus(error);
    found = Found::Nothing;
    return StatusOk;
  }
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return StatusTargetMoved;
  }
  found = Found::Regular;
  target = FileOf(handle);
  facts = FactsOf(handle);
  return StatusOk;
}

Status CreateExclusiveIn(File folder, const char* leaf, bool /*owner_only*/, File& file,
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

// The attributes are set by name, the file still open for writing: read-only
// is a mark on the file, which an open handle keeps writing past.
Status KeepAttributes(File folder, const char* leaf, File, File target) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(HandleOf(target), &information)) return LastError();
  const DWORD kept = information.dwFileAttributes & KeptAttributes;
  if (kept == 0) return StatusOk;
  PathIn path(folder, leaf);
  if (!path.Valid()) return path.Error();
  return ::SetFileAttributesW(path.Text(), kept) ? StatusOk : LastError();
}

namespace {

// OpenLock opens the lock file at path: made anew, it goes with its last
// handle (delete on close), so that none stays behind; one that is there
// already is another's lock, opened as it is, or, with bytes in it or a
// folder, no lock at all (ERROR_FILE_EXISTS, and it is left alone). An open
// that comes while the last holder's close deletes the file is refused for a
// moment, and tried again.
HANDLE OpenLock(const wchar_t* path, DWORD& error) {
  constexpr DWORD Access = GENERIC_READ | GENERIC_WRITE | DELETE;
  for (int attempt = 0; attempt <= 500; ++attempt) {
    HANDLE handle = ::CreateFileW(path, Access, ShareAll, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      handle = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size;
        if (::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileSizeEx(handle, &size) &&
            size.QuadPart == 0)
          return handle;
        ::CloseHandle(handle);
        error = ERROR_FILE_EXISTS;
        return INVALID_HANDLE_VALUE;
      }
      error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) continue;  // its last holder let it go meanwhile
    }
    if (error != ERROR_ACCESS_DENIED) break;
    ::Sleep(10);
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

Status LockIn(File folder, const char* lock_leaf, const Facts*, bool wait, File& lock) {
  PathIn path(folder, lock_leaf);
  if (!path.Valid()) return path.Error();
  DWORD error = 0;
  HANDLE handle = OpenLock(path.Text(), error);
  if (handle == INVALID_HANDLE_VALUE) return ErrorStatus(error);
  OVERLAPPED first{};
  const DWORD how = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!::LockFileEx(handle, how, 0, 1, 0, &first)) {
    error = ::GetLastError();
    ::CloseHandle(handle);
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? StatusLocked
                                                                      : ErrorStatus(error);
  }
  lock = FileOf(handle);
  return StatusOk;
}

void UnlockIn(File, const char*, File lock) { ::CloseHandle(HandleOf(lock)); }

void RemoveLock(File, const char*, File) {}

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

Status SameName(File folder, const char* leaf, const File* file, bool& same) {
  PathIn path(folder, leaf);
  if (!path.Valid()) return path.Error();
  HANDLE named = ::CreateFileW(path.Text(), 0, ShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return ErrorStatus(error);
    same = file == nullptr;
    return StatusOk;
  }
  same = file != nullptr && SameIdentity(named, HandleOf(*file));
  ::CloseHandle(named);
  return StatusOk;
}

namespace {

// LeadsNowhere tells whether path is nothing, or a link to nothing.
bool LeadsNowhere(const wchar_t* path) {
  HANDLE named =
      ::CreateFileW(path, 0, ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named != INVALID_HANDLE_VALUE) ::CloseHandle(named);
  const DWORD error = named == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Move gives source the name destination, and returns 0 or the error. Without
// replace, a link to nothing at destination is replaced itself, and a file
// there is ERROR_FILE_EXISTS.
DWORD Move(const wchar_t* source, const wchar_t* destination, bool replace) {
  const DWORD how = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (::MoveFileExW(source, destination, how)) return 0;
  const DWORD error = ::GetLastError();
  const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  if (replace || !taken) return error;
  if (!LeadsNowhere(destination)) return ERROR_FILE_EXISTS;
  return Move(source, destination, true);
}

}  // namespace

// A file that another program holds open for a moment (a scanner, an indexer,
// a look at it) cannot be replaced until it lets go: tried again for about a
// second before the failure is given.
Status RenameIn(File folder, const char* from, const char* to, bool replace, const Facts* target) {
  PathIn source(folder, from);
  if (!source.Valid()) return source.Error();
  PathIn destination(folder, to);
  if (!destination.Valid()) return destination.Error();
  for (int attempt = 0;; ++attempt) {
    DWORD error = target == nullptr ? 0 : NameLeadsTo(destination.Text(), *target);
    if (error == ERROR_FILE_NOT_FOUND) return StatusTargetMoved;
    if (error == 0) error = Move(source.Text(), destination.Text(), replace);
    if (error == 0) return StatusOk;
    if (error == ERROR_FILE_EXISTS) return StatusTargetMoved;
    if (!InUseElsewhere(error) || attempt == 20) return ErrorStatus(error);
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
