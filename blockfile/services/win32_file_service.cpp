// The file services' calls on Windows: CreateFileW, ReadFile, WriteFile,
// SetFilePointerEx, SetEndOfFile, FlushFileBuffers and CloseHandle, and the
// standard handles. This file contains only Win32
// code. Names arrive as bytes and are taken as UTF-8, and files are opened with read, write and
// delete sharing, so that an output that is an input meets the layer's identity check rather than a
// sharing violation. rand_s, the system's random source through the C runtime, is declared only
// when the runtime's own switch is defined before the first include of stdlib.h.
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier)
#include <stdlib.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "blockfile/services/win32_calls.h"

namespace blockfile::os::system {
namespace {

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

// Opened gives a handle that CreateFileW returned to the layer, or the error.
Status Opened(HANDLE handle, const WideName& name, File& file, Facts& facts) {
  if (handle == INVALID_HANDLE_VALUE) return OpenFailure(name);
  file = FileOf(handle);
  facts = FactsOf(handle);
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

Status Truncate(File file) {
  HANDLE handle = HandleOf(file);
  if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle))
    return LastError();
  return StatusOk;
}

Status Standard(std::uint8_t stream, File& file, Facts& facts, std::uint64_t& position) {
  static constexpr DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE handle = ::GetStdHandle(which[stream]);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ErrorBadHandle;
  // A handle value that the system no longer knows fails here, not at its
  // first write.
  if (::GetFileType(handle) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)
    return LastError();
  file = FileOf(handle);
  facts = FactsOf(handle);
  // A handle that cannot seek counts the bytes passed through it from here.
  LARGE_INTEGER at{};
  if (!facts.seekable || !::SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT))
    at.QuadPart = 0;
  position = static_cast<std::uint64_t>(at.QuadPart);
  return StatusOk;
}

// ReadFile on a pipe or a console returns what has come, once anything has.
Status Read(File file, unsigned char* bytes, std::uint16_t count, bool whole, std::uint16_t& got) {
  got = 0;
  while (got < count) {
    DWORD n = 0;
    if (!::ReadFile(HandleOf(file), bytes + got, count - got, &n, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;  // the writer has gone: the end
      return LastError();
    }
    if (n == 0) break;
    got = static_cast<std::uint16_t>(got + n);
    if (!whole) break;
  }
  return StatusOk;
}

Status Write(File file, const unsigned char* bytes, std::uint16_t count, std::uint16_t& put) {
  put = 0;
  while (put < count) {
    DWORD n = 0;
    if (!::WriteFile(HandleOf(file), bytes + put, count - put, &n, nullptr)) {
      // A full disk that took part of the bytes is a short count; any other
      // failure is told as what it is.
      const DWORD error = ::GetLastError();
      const bool full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
      if (put == 0 || !full) return ErrorStatus(error);
      break;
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

Status Random(unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    unsigned int random = 0;
    if (::rand_s(&random) != 0) return ErrorStatus(ERROR_GEN_FAILURE);
    bytes[i] = static_cast<unsigned char>(random);
  }
  return StatusOk;
}

Status Sync(File file) { return ::FlushFileBuffers(HandleOf(file)) ? StatusOk : LastError(); }

// Only a disk file has an identity to compare, so the name is looked at only
// when file is one, and never when it names a device (\\.\ before it, a pipe
// among them): opening a pipe's name to look at it would use up the pipe. The
// look opens the name neither to read nor to write, sharing it with every
// other use.
Status NameReaches(File file, const char* name, bool& reaches) {
  const Facts opened = FactsOf(HandleOf(file));
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  const bool device =
      separator(name[0]) && separator(name[1]) && name[2] == '.' && separator(name[3]);
  if (!opened.identified || device) {
    reaches = false;
    return StatusOk;
  }
  WideName wide(name);
  if (!wide.Valid()) return wide.Error();
  HANDLE handle = ::CreateFileW(wide.Text(), 0, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  const Facts named = FactsOf(handle);
  ::CloseHandle(handle);
  reaches = named.identified && named.volume == opened.volume && named.index == opened.index;
  return StatusOk;
}

Status ReserveStandardStreams(std::uint8_t& closed) {
  static constexpr DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  closed = 0;
  for (int stream = 0; stream < 3; ++stream) {
    HANDLE handle = ::GetStdHandle(which[stream]);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
      closed |= static_cast<std::uint8_t>(1 << stream);
  }
  return StatusOk;
}

std::size_t ErrorText(int error, char* text, std::size_t capacity) {
  DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                       static_cast<DWORD>(capacity), nullptr);
  // The system's texts end in a full stop and a line end.
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.'))
    --length;
  return std::size_t{length};
}

}  // namespace blockfile::os::system
