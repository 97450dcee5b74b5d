// The tool's OS needs on Windows: the standard streams on the standard handles,
// identities of volume and file index, the system's words for its errors, and
// the command line as UTF-8. This file contains only Win32 code.
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <charconv>
#include <cstdint>

#include "merge/system.h"

namespace wordweld {
namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool Usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

HANDLE StandardHandle(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case StandardStream::Output:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    default:
      return ::GetStdHandle(STD_ERROR_HANDLE);
  }
}

// Identity is the volume serial number and file index of a disk file.
struct Identity {
  bool known = false;
  DWORD volume = 0;
  std::uint64_t index = 0;
  bool operator==(const Identity& other) const {
    return known && other.known && volume == other.volume && index == other.index;
  }
};

Identity IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!Usable(handle) || ::GetFileType(handle) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(handle, &information))
    return {};
  return {true, information.dwVolumeSerialNumber,
          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

// IdentityOfName opens name only to look at it, neither reading nor writing, and
// sharing it with every other use. A name on a drive is made a full path in the
// form that has no length limit (the library uses that form for long names
// only; both reach the same file).
Identity IdentityOfName(const char* name) {
  constexpr DWORD Room = 1024;
  wchar_t wide[Room];
  wchar_t full[Room + 4] = L"\\\\?\\";
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, Room) == 0) return {};
  const DWORD length = ::GetFullPathNameW(wide, Room, full + 4, nullptr);
  const bool on_drive = length > 0 && length < Room && full[5] == L':';
  HANDLE handle = ::CreateFileW(on_drive ? full : wide, 0, ShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  Identity identity = IdentityOf(handle);
  ::CloseHandle(handle);
  return identity;
}

// AppendUtf8 writes the UTF-16 text as UTF-8 into [out, end) with its NUL, and
// returns the end of what it wrote, or nullptr when it does not fit. A lone
// surrogate, which a Windows name may hold, is written in the three-byte form
// that no UTF-8 decoder accepts, so that the name fails to open rather than
// open a different one.
char* AppendUtf8(const wchar_t* text, char* out, const char* end) {
  auto put = [&](std::uint32_t c, int trailing) {
    static constexpr unsigned char Lead[] = {0x00, 0xC0, 0xE0, 0xF0};
    if (end - out < trailing + 1) return false;
    *out++ = static_cast<char>(Lead[trailing] | (c >> (6 * trailing)));
    for (int i = trailing - 1; i >= 0; --i)
      *out++ = static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
    return true;
  };
  for (; *text != 0; ++text) {
    std::uint32_t c = static_cast<std::uint16_t>(*text);
    if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(*++text) - 0xDC00);
    }
    const int trailing = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    if (!put(c, trailing)) return nullptr;
  }
  if (out == end) return nullptr;
  *out++ = 0;
  return out;
}

}  // namespace

void HoldClosedStandardStreams() {}

int WriteStandard(StandardStream stream, const char* bytes, std::size_t size) {
  HANDLE handle = StandardHandle(stream);
  if (!Usable(handle)) return ERROR_INVALID_HANDLE;
  while (size > 0) {
    DWORD put = 0;
    const DWORD asked = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    if (!::WriteFile(handle, bytes, asked, &put, nullptr))
      return static_cast<int>(::GetLastError());
    if (put == 0) return ERROR_WRITE_FAULT;
    bytes += put;
    size -= put;
  }
  return 0;
}

int OutputProblem() {
  HANDLE output = StandardHandle(StandardStream::Output);
  if (!Usable(output)) return ERROR_INVALID_HANDLE;
  if (::GetFileType(output) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)
    return static_cast<int>(::GetLastError());
  return 0;
}

bool InputIsOpen() { return Usable(StandardHandle(StandardStream::Input)); }

bool OutputIsTerminal() {
  DWORD mode;
  return ::GetConsoleMode(StandardHandle(StandardStream::Output), &mode) != 0;
}

// Only a disk file has an identity to compare, so the name is looked at only
// when standard output is one, and never when it names a device (\\.\ before
// it, a pipe among them): opening a pipe's name to look at it would use up the
// pipe.
bool StreamReaches(StandardStream stream, const char* name) {
  const Identity opened = IdentityOf(StandardHandle(stream));
  const bool device = (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/') &&
                      name[2] == '.' && (name[3] == '\\' || name[3] == '/');
  return opened.known && !device && opened == IdentityOfName(name);
}

int MediumFullError() { return ERROR_DISK_FULL; }

int PastFourGiBError() { return ERROR_ARITHMETIC_OVERFLOW; }

std::string_view ErrorText(int error) {
  static char text[512];
  DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                       sizeof text, nullptr);
  // The system's texts end in a full stop and a line end, which the tool's
  // lines add themselves.
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.'))
    --length;
  if (length == 0) {  // a number the system has no words for
    constexpr std::string_view Lead = "system error ";
    Lead.copy(text, Lead.size());
    char* end = std::to_chars(text + Lead.size(), text + sizeof text, error).ptr;
    length = static_cast<DWORD>(end - text);
  }
  return {text, length};
}

bool NameTheSameFile(const char* first, const char* second) {
  return IdentityOfName(first) == IdentityOfName(second);
}

std::span<const char* const> CommandOperands(int argc, char** argv) {
  // The command line holds at most 32,767 UTF-16 units, each at most three
  // bytes of UTF-8, and at most one operand for every two units.
  static char storage[3 * 32768 + 16384];
  static const char* operands[16384];
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) {  // no memory for it: the operands as the C runtime took them
    if (argc <= 1) return {};
    return {argv + 1, static_cast<std::size_t>(argc - 1)};
  }
  char* next = storage;
  std::size_t taken = 0;
  for (int i = 1; i < count && taken < std::size(operands); ++i) {
    char* end = AppendUtf8(arguments[i], next, storage + sizeof storage);
    if (end == nullptr) break;
    operands[taken++] = next;
    next = end;
  }
  ::LocalFree(arguments);
  return {operands, taken};
}

void IgnoreWriteSignals() {}

}  // namespace wordweld
