// The file services on Windows: CreateFileW, ReadFile, WriteFile,
// SetFilePointerEx and CloseHandle. This file contains only Win32 code. Names
// arrive as bytes and are taken as UTF-8; a handle number stands for a system
// handle in a table of the layer's own, and files are opened with read, write
// and delete sharing, so that an output that is an input meets the identity
// check rather than a sharing violation.
// rand_s, the system's random source through the C runtime, is declared only
// when the runtime's own switch is defined before the first include of stdlib.h.
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier)
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "blockfile/services/os_file_service.h"

namespace blockfile::os {
namespace {

constexpr std::uint32_t MaxPosition = UINT32_MAX;
constexpr std::size_t HandleCount = std::size_t{UINT16_MAX} + 1;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The system's error numbers that the layer gives for failures of its own.
// ERROR_DIRECTORY_NOT_SUPPORTED, which older SDK headers lack.
constexpr DWORD ErrorFolder = 336;
constexpr DWORD ErrorNotSeekable = ERROR_SEEK_ON_DEVICE;

// The file behind each handle number: the system's handle, whether it can
// seek, and its identity (volume serial number and file index) when the system
// gives one, which disk files have.
struct OpenFile {
  HANDLE system = INVALID_HANDLE_VALUE;
  bool open = false;
  bool seekable = false;
  bool identified = false;
  bool standard = false;  // a standard handle of the process, which a close leaves open
  DWORD volume = 0;
  std::uint64_t index = 0;
};

// The table, guarded by table_mutex where an open, create or close changes it;
// a handle in use is one thread's, which reads its entry without the lock.
std::mutex table_mutex;
std::array<OpenFile, HandleCount> files;

// The file pointer of each open handle plus 1, or 0 for a handle number that is
// not open, as in the POSIX layer: every read, write and move goes through
// here, so the record answers the position query.
std::array<std::atomic<std::uint64_t>, HandleCount> positions{};
constexpr std::uint64_t NotOpen = 0;

Status ErrorStatus(DWORD error) {
  bool representable = error > 0 && error <= INT16_MAX && error != StatusShortWrite;
  return representable ? static_cast<Status>(error) : static_cast<Status>(ERROR_GEN_FAILURE);
}

Status LastError() { return ErrorStatus(::GetLastError()); }

// WideName is name, taken as UTF-8, in UTF-16 for the system; a name the system
// would take as too long for a path gets the prefix that lifts that limit.
// False, with the error set, when name is not UTF-8 or too long even so.
class WideName {
 public:
  explicit WideName(const char* name) {
    wchar_t converted[Room];
    int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, converted, Room);
    if (length == 0) {
      error_ = ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE
                                                             : ERROR_NO_UNICODE_TRANSLATION;
      return;
    }
    constexpr DWORD Prefix = 4;  // \\?\ before a full path
    DWORD full = ::GetFullPathNameW(converted, Room - Prefix, text_ + Prefix, nullptr);
    if (full == 0 || full >= Room - Prefix) {
      error_ = ERROR_FILENAME_EXCED_RANGE;
      return;
    }
    const bool system_form = text_[Prefix] == L'\\' && text_[Prefix + 1] == L'\\';
    if (full < MAX_PATH - 12 || system_form) {
      start_ = Prefix;  // short paths, devices and network paths stay as they are
    } else {
      text_[0] = L'\\';
      text_[1] = L'\\';
      text_[2] = L'?';
      text_[3] = L'\\';
    }
  }
  bool Valid() const { return error_ == 0; }
  Status Error() const { return ErrorStatus(error_); }
  const wchar_t* Text() const { return text_ + start_; }

 private:
  static constexpr int Room = 1024;
  wchar_t text_[Room] = {};
  DWORD start_ = 0;
  DWORD error_ = 0;
};

// OpenFailure is the error of a failed CreateFileW of name. The system refuses
// a folder with ERROR_ACCESS_DENIED, which is told apart only then: a look at a
// name that opens would connect to a pipe of that name and use it up.
Status OpenFailure(const WideName& name) {
  const DWORD error = ::GetLastError();
  if (error != ERROR_ACCESS_DENIED) return ErrorStatus(error);
  DWORD attributes = ::GetFileAttributesW(name.Text());
  const bool folder =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return ErrorStatus(folder ? ErrorFolder : error);
}

// Describe fills what the table keeps of a system handle but its number.
OpenFile Describe(HANDLE system) {
  OpenFile file;
  file.system = system;
  file.open = true;
  file.seekable = ::GetFileType(system) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION information;
  if (file.seekable && ::GetFileInformationByHandle(system, &information)) {
    file.identified = true;
    file.volume = information.dwVolumeSerialNumber;
    file.index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  }
  return file;
}

// IsOpen tells whether a handle has the file of file open. Caller holds
// table_mutex.
bool IsOpen(const OpenFile& file) {
  if (!file.identified) return false;
  for (const OpenFile& other : files) {
    if (other.open && other.identified && other.volume == file.volume && other.index == file.index)
      return true;
  }
  return false;
}

// Register gives file the lowest free handle number, with its file pointer at
// position. Caller holds table_mutex.
Status Register(const OpenFile& file, std::uint16_t& handle, std::uint64_t position = 0) {
  for (std::size_t number = 1; number < HandleCount; ++number) {
    if (files[number].open) continue;
    files[number] = file;
    positions[number].store(position + 1, std::memory_order_relaxed);
    handle = static_cast<std::uint16_t>(number);
    return StatusOk;
  }
  return ErrorStatus(ERROR_TOO_MANY_OPEN_FILES);
}

// Adopt registers a newly opened system handle, or closes it when the table is
// full.
Status Adopt(HANDLE system, std::uint16_t& handle) {
  std::lock_guard lock(table_mutex);
  Status status = Register(Describe(system), handle);
  if (status != StatusOk) ::CloseHandle(system);
  return status;
}

// Claim makes a handle of a file created anew or opened for the create unless
// a handle has that file open; a disk file is then cut to length 0, while no
// other open or create can intervene.
Status Claim(HANDLE system, std::uint16_t& handle) {
  std::lock_guard lock(table_mutex);
  OpenFile file = Describe(system);
  Status status = StatusOk;
  if (IsOpen(file)) {
    status = StatusInUse;
  } else if (file.seekable && (!::SetFilePointerEx(system, LARGE_INTEGER{}, nullptr, FILE_BEGIN) ||
                               !::SetEndOfFile(system))) {
    status = LastError();
  }
  if (status == StatusOk) status = Register(file, handle);
  if (status != StatusOk) ::CloseHandle(system);
  return status;
}

constexpr std::size_t RandomPart = 6;

// DrawRandomPart writes RandomPart letters and digits from the system's random
// source at to.
bool DrawRandomPart(char* to) {
  static constexpr char Alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t i = 0; i < RandomPart; ++i) {
    unsigned int random = 0;
    if (::rand_s(&random) != 0) return false;
    to[i] = Alphabet[random % (sizeof Alphabet - 1)];
  }
  return true;
}

// IsDeviceName tells whether name is in the device namespace (\\.\ before it, a
// pipe among them), which is never opened to be looked at: that would use up a
// pipe.
bool IsDeviceName(const char* name) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  return separator(name[0]) && separator(name[1]) && name[2] == '.' && separator(name[3]);
}

// KindOf tells what name is: nothing yet, a disk file, or something else.
Status KindOf(const char* name, const WideName& wide, FileKind& kind) {
  const DWORD attributes = ::GetFileAttributesW(wide.Text());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      kind = FileKind::Missing;
      return StatusOk;
    }
  }
  if ((attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) ||
      IsDeviceName(name)) {
    kind = FileKind::Other;
    return StatusOk;
  }
  // Opened only to be looked at, neither read nor written.
  HANDLE system = ::CreateFileW(wide.Text(), 0, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (system == INVALID_HANDLE_VALUE) return LastError();
  kind = ::GetFileType(system) == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Other;
  ::CloseHandle(system);
  return StatusOk;
}

const OpenFile* Find(std::uint16_t handle) {
  return positions[handle].load(std::memory_order_relaxed) == NotOpen ? nullptr : &files[handle];
}

void Advance(std::uint16_t handle, DWORD n) {
  auto& record = positions[handle];
  record.store(record.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

Status ReportPosition(std::uint16_t handle, std::uint32_t& position) {
  const std::uint64_t record = positions[handle].load(std::memory_order_relaxed);
  if (record == NotOpen) return ErrorStatus(ERROR_INVALID_HANDLE);
  if (record - 1 > MaxPosition) return ErrorPastFourGiB;
  position = static_cast<std::uint32_t>(record - 1);
  return StatusOk;
}

// ReadSome reads up to count bytes into bytes, fewer only at the end of the file.
Status ReadSome(std::uint16_t handle, HANDLE system, unsigned char* bytes, std::uint16_t count,
                std::uint16_t& total) {
  total = 0;
  while (total < count) {
    DWORD got = 0;
    if (!::ReadFile(system, bytes + total, count - total, &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;  // the writer has gone: the end
      return LastError();
    }
    if (got == 0) break;
    total = static_cast<std::uint16_t>(total + got);
    Advance(handle, got);
  }
  return StatusOk;
}

// Move moves the pointer, and puts it back when the result passes 2^32 - 1.
Status Move(std::uint16_t handle, HANDLE system, DWORD whence, std::int64_t offset,
            std::uint32_t& position) {
  LARGE_INTEGER distance, reached;
  distance.QuadPart = offset;
  if (!::SetFilePointerEx(system, distance, &reached, whence)) return LastError();
  if (reached.QuadPart < 0 || reached.QuadPart > std::int64_t{MaxPosition}) {
    LARGE_INTEGER back;
    back.QuadPart =
        static_cast<std::int64_t>(positions[handle].load(std::memory_order_relaxed) - 1);
    ::SetFilePointerEx(system, back, nullptr, FILE_BEGIN);
    return ErrorPastFourGiB;
  }
  positions[handle].store(static_cast<std::uint64_t>(reached.QuadPart) + 1,
                          std::memory_order_relaxed);
  position = static_cast<std::uint32_t>(reached.QuadPart);
  return StatusOk;
}

}  // namespace

Status Open(const char* name, std::uint8_t access, std::uint16_t& handle) {
  static constexpr DWORD desired[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  if ((access & 3) == 3) return ErrorStatus(ERROR_INVALID_PARAMETER);
  WideName wide(name);
  if (!wide.Valid()) return wide.Error();
  HANDLE system = ::CreateFileW(wide.Text(), desired[access & 3], ShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (system == INVALID_HANDLE_VALUE) return OpenFailure(wide);
  return Adopt(system, handle);
}

Status Create(const char* name, std::uint16_t& handle) {
  WideName wide(name);
  if (!wide.Valid()) return wide.Error();
  // Read and write for a file; a pipe or device that refuses reading is
  // opened for writing only.
  HANDLE system = ::CreateFileW(wide.Text(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (system == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    system = ::CreateFileW(wide.Text(), GENERIC_WRITE, ShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (system == INVALID_HANDLE_VALUE) return OpenFailure(wide);
  return Claim(system, handle);
}

Status Read(std::uint16_t handle, void* destination, std::uint16_t count,
            std::uint16_t& bytes_read) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) return ErrorStatus(ERROR_INVALID_HANDLE);
  // No byte at 4 GiB or later is read: a read is stopped at that mark, and a
  // byte found there fails it, so that a short count still means the end.
  constexpr std::uint64_t Mark = std::uint64_t{MaxPosition} + 1;
  const std::uint64_t position = positions[handle].load(std::memory_order_relaxed) - 1;
  if (position > Mark) return ErrorPastFourGiB;
  const std::uint64_t to_mark = Mark - position;
  const auto asked = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, to_mark));
  auto* bytes = static_cast<unsigned char*>(destination);
  std::uint16_t total = 0;
  Status status = ReadSome(handle, file->system, bytes, asked, total);
  if (status != StatusOk) return status;
  if (total == asked && asked < count) {
    unsigned char beyond = 0;
    std::uint16_t got = 0;
    status = ReadSome(handle, file->system, &beyond, 1, got);
    if (status != StatusOk) return status;
    if (got != 0) return ErrorPastFourGiB;
  }
  bytes_read = total;
  return StatusOk;
}

Status Write(std::uint16_t handle, const void* source, std::uint16_t count,
             std::uint16_t& bytes_written) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) return ErrorStatus(ERROR_INVALID_HANDLE);
  const auto* bytes = static_cast<const unsigned char*>(source);
  std::uint16_t total = 0;
  while (total < count) {
    DWORD put = 0;
    if (!::WriteFile(file->system, bytes + total, count - total, &put, nullptr)) {
      if (total == 0) return LastError();
      break;  // the medium took part of the bytes and no more
    }
    if (put == 0) break;
    total = static_cast<std::uint16_t>(total + put);
    Advance(handle, put);
  }
  bytes_written = total;
  return StatusOk;
}

Status Seek(std::uint16_t handle, std::uint8_t method, std::int64_t offset,
            std::uint32_t& position) {
  if (method > 2) return ErrorStatus(ERROR_INVALID_PARAMETER);
  const OpenFile* file = Find(handle);
  if (file == nullptr) return ErrorStatus(ERROR_INVALID_HANDLE);
  if (method == 1 && offset == 0) return ReportPosition(handle, position);
  if (!file->seekable) return ErrorStatus(ErrorNotSeekable);
  if (method == 0 && offset < 0) return ErrorStatus(ERROR_NEGATIVE_SEEK);
  if (method == 0 && offset > std::int64_t{MaxPosition}) return ErrorPastFourGiB;
  static constexpr DWORD whence[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  return Move(handle, file->system, whence[method], offset, position);
}

Status Close(std::uint16_t handle) {
  OpenFile closed;
  {
    // Forgotten before the system handle is released, so that an open in
    // another thread that is given the same number keeps its own record.
    std::lock_guard lock(table_mutex);
    if (!files[handle].open) return ErrorStatus(ERROR_INVALID_HANDLE);
    closed = files[handle];
    files[handle] = OpenFile{};
    positions[handle].store(NotOpen, std::memory_order_relaxed);
  }
  if (closed.standard) return StatusOk;
  return ::CloseHandle(closed.system) ? StatusOk : LastError();
}

Status Standard(std::uint8_t stream, std::uint16_t& handle) {
  static constexpr DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  if (stream > 2) return ErrorStatus(ERROR_INVALID_PARAMETER);
  HANDLE system = ::GetStdHandle(which[stream]);
  if (system == nullptr || system == INVALID_HANDLE_VALUE) return ErrorStatus(ERROR_INVALID_HANDLE);
  OpenFile file = Describe(system);
  file.standard = true;
  // A handle that cannot seek counts the bytes passed through it from here.
  LARGE_INTEGER position{};
  if (!file.seekable || !::SetFilePointerEx(system, LARGE_INTEGER{}, &position, FILE_CURRENT))
    position.QuadPart = 0;
  std::lock_guard lock(table_mutex);
  return Register(file, handle, static_cast<std::uint64_t>(position.QuadPart));
}

Status SameFile(std::uint16_t first, std::uint16_t second, bool& same) {
  std::lock_guard lock(table_mutex);
  const OpenFile& a = files[first];
  const OpenFile& b = files[second];
  if (!a.open || !b.open) return ErrorStatus(ERROR_INVALID_HANDLE);
  same = first == second ||
         (a.identified && b.identified && a.volume == b.volume && a.index == b.index);
  return StatusOk;
}

Status FollowLinks(const char* name, char* target, std::size_t room, FileKind& kind) {
  if (*name == '\0') return ErrorStatus(ERROR_PATH_NOT_FOUND);  // as CreateFileW gives it
  const std::size_t length = std::strlen(name);
  if (length >= room) return ErrorStatus(ERROR_FILENAME_EXCED_RANGE);
  WideName wide(name);
  if (!wide.Valid()) return wide.Error();
  Status status = KindOf(name, wide, kind);
  if (status != StatusOk) return status;
  std::memcpy(target, name, length + 1);
  return StatusOk;
}

Status CreateNew(char* name, const std::uint16_t* /*model*/, std::uint16_t& handle) {
  const std::size_t length = std::strlen(name);
  if (length < RandomPart || std::strcmp(name + length - RandomPart, "XXXXXX") != 0)
    return ErrorStatus(ERROR_INVALID_PARAMETER);
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!DrawRandomPart(name + length - RandomPart)) return ErrorStatus(ERROR_GEN_FAILURE);
    WideName wide(name);
    if (!wide.Valid()) return wide.Error();
    HANDLE system = ::CreateFileW(wide.Text(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (system != INVALID_HANDLE_VALUE) return Adopt(system, handle);
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return ErrorStatus(error);
  }
  return ErrorStatus(ERROR_FILE_EXISTS);
}

Status Sync(std::uint16_t handle) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) return ErrorStatus(ERROR_INVALID_HANDLE);
  return ::FlushFileBuffers(file->system) ? StatusOk : LastError();
}

Status Replace(const char* from, const char* to) {
  WideName wide_from(from);
  if (!wide_from.Valid()) return wide_from.Error();
  WideName wide_to(to);
  if (!wide_to.Valid()) return wide_to.Error();
  // A file that another program holds open for a moment (a scanner, an
  // indexer, a look at it) cannot be replaced until it lets go: tried again
  // for about a second before the failure is given.
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(wide_from.Text(), wide_to.Text(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return StatusOk;
    const DWORD error = ::GetLastError();
    const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!held || attempt == 20) return ErrorStatus(error);
    ::Sleep(50);
  }
}

Status Remove(const char* name) {
  WideName wide(name);
  if (!wide.Valid()) return wide.Error();
  return ::DeleteFileW(wide.Text()) ? StatusOk : LastError();
}

}  // namespace blockfile::os
