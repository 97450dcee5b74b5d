// The file services' calls on Windows: CreateFileW, ReadFile, WriteFile,
// SetFilePointerEx, SetEndOfFile, FlushFileBuffers, MoveFileExW, DeleteFileW
// and CloseHandle. This file contains only Win32 code. Names arrive as bytes
// and are taken as UTF-8, and files are opened with read, write and delete
// sharing, so that an output that is an input meets the layer's identity check
// rather than a sharing violation.
// rand_s, the system's random source through the C runtime, is declared only
// when the runtime's own switch is defined before the first include of stdlib.h.
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier)
#include <stdlib.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "blockfile/services/system_calls.h"

namespace blockfile::os::system {
namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ERROR_DIRECTORY_NOT_SUPPORTED, which older SDK headers lack: the layer's
// answer to a folder opened as a file.
constexpr DWORD ErrorFolder = 336;

Status ErrorStatus(DWORD error) {
  constexpr DWORD ShortWrite = StatusShortWrite;
  const bool representable = error > 0 && error <= INT16_MAX && error != ShortWrite;
  return static_cast<Status>(representable ? error : DWORD{ERROR_GEN_FAILURE});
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

// FactsOf is what the layer keeps of a system handle: a disk file can move and
// has an identity (volume serial number and file index); pipes and devices
// have neither.
Facts FactsOf(HANDLE handle) {
  Facts facts;
  facts.regular = facts.seekable = ::GetFileType(handle) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION information;
  if (facts.seekable && ::GetFileInformationByHandle(handle, &information)) {
    facts.identified = true;
    facts.volume = information.dwVolumeSerialNumber;
    facts.index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  }
  return facts;
}

// A File holds the system's HANDLE as an integer, which the records of the
// handles keep alike on every system; these two turn one into the other.
HANDLE HandleOf(File file) {
  return reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr): a HANDLE kept whole
}
File FileOf(HANDLE handle) { return reinterpret_cast<File>(handle); }

// Opened gives a handle that CreateFileW returned to the layer, or the error.
Status Opened(HANDLE handle, const WideName& name, File& file, Facts& facts) {
  if (handle == INVALID_HANDLE_VALUE) return OpenFailure(name);
  file = FileOf(handle);
  facts = FactsOf(handle);
  return StatusOk;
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

}  // namespace

Status Open(const char* name, std::uint8_t access, File& file, Facts& facts) {
  static constexpr DWORD desired[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  WideName wide(name);
  if (!wide.Valid()) return wide.Error();
  HANDLE handle = ::CreateFileW(wide.Text(), desired[access], ShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  return Opened(handle, wide, file, facts);
}

// Read and write for a file; a pipe or device that refuses reading is opened
// for writing only.
Status OpenForCreate(const char* name, File& file, Facts& facts) {
  WideName wide(name);
  if (!wide.Valid()) return wide.Error();
  HANDLE handle = ::CreateFileW(wide.Text(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    handle = ::CreateFileW(wide.Text(), GENERIC_WRITE, ShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return Opened(handle, wide, file, facts);
}

Status Cut(File file) {
  HANDLE handle = HandleOf(file);
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle))
    return LastError();
  return StatusOk;
}

Status Standard(std::uint8_t stream, File& file, Facts& facts, std::uint64_t& position) {
  static constexpr DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE handle = ::GetStdHandle(which[stream]);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ErrorBadHandle;
  file = FileOf(handle);
  facts = FactsOf(handle);
  // A handle that cannot seek counts the bytes passed through it from here.
  LARGE_INTEGER at{};
  if (!facts.seekable || !::SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT))
    at.QuadPart = 0;
  position = static_cast<std::uint64_t>(at.QuadPart);
  return StatusOk;
}

Status Read(File file, unsigned char* bytes, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  while (got < count) {
    DWORD n = 0;
    if (!::ReadFile(HandleOf(file), bytes + got, count - got, &n, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;  // the writer has gone: the end
      return LastError();
    }
    if (n == 0) break;
    got = static_cast<std::uint16_t>(got + n);
  }
  return StatusOk;
}

Status Write(File file, const unsigned char* bytes, std::uint16_t count, std::uint16_t& put) {
  put = 0;
  while (put < count) {
    DWORD n = 0;
    if (!::WriteFile(HandleOf(file), bytes + put, count - put, &n, nullptr)) {
      if (put == 0) return LastError();
      break;  // the medium took part of the bytes and no more
    }
    if (n == 0) break;
    put = static_cast<std::uint16_t>(put + n);
  }
  return StatusOk;
}

Status Move(File file, std::uint8_t method, std::int64_t offset, std::int64_t& reached) {
  static constexpr DWORD whence[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  LARGE_INTEGER distance, at;
  distance.QuadPart = offset;
  if (!::SetFilePointerEx(HandleOf(file), distance, &at, whence[method])) return LastError();
  reached = at.QuadPart;
  return StatusOk;
}

Status Close(File file) { return ::CloseHandle(HandleOf(file)) ? StatusOk : LastError(); }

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

Status CreateExclusive(const char* name, const File* /*model*/, File& file, Facts& facts) {
  WideName wide(name);
  if (!wide.Valid()) return wide.Error();
  HANDLE handle = ::CreateFileW(wide.Text(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS ? ErrorFileExists : ErrorStatus(error);
  }
  return Opened(handle, wide, file, facts);
}

Status Random(unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    unsigned int random = 0;
    if (::rand_s(&random) != 0) return ErrorStatus(ERROR_GEN_FAILURE);
    bytes[i] = static_cast<unsigned char>(random);
  }
  return StatusOk;
}

Status Sync(File file) { return ::FlushFileBuffers(HandleOf(file)) ? StatusOk : LastError(); }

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

std::size_t ErrorText(int error, char* text, std::size_t room) {
  DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                       static_cast<DWORD>(room), nullptr);
  // The system's texts end in a full stop and a line end.
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.'))
    --length;
  return std::size_t{length};
}

}  // namespace blockfile::os::system
