// What the Windows files of the file services share: error numbers as
// statuses, names taken as UTF-8, and the facts of an open handle. This file
// contains only Win32 code.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "blockfile/services/system_calls.h"

namespace blockfile::os::system {

inline constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ERROR_DIRECTORY_NOT_SUPPORTED, which older SDK headers lack: the layer's
// answer to a folder opened as a file.
inline constexpr DWORD ErrorFolder = 336;

inline Status ErrorStatus(DWORD error) {
  constexpr DWORD ShortWrite = StatusShortWrite;
  const bool representable = error > 0 && error <= INT16_MAX && error != ShortWrite;
  return static_cast<Status>(representable ? error : DWORD{ERROR_GEN_FAILURE});
}

inline Status LastError() { return ErrorStatus(::GetLastError()); }

// WideName is name, taken as UTF-8, in UTF-16 for the system; a name the system
// would take as too long for a path gets the prefix that lifts that limit, up
// to the longest path the system takes (32,767 units, 64 KB on the stack).
// False, with the error set, when name is not UTF-8 or too long even so.
class WideName {
 public:
  explicit WideName(const char* name) : WideName(std::string_view(name)) {}
  explicit WideName(std::string_view name) {
    if (name.empty()) {
      error_ = ERROR_FILE_NOT_FOUND;  // the empty name names no file
      return;
    }
    wchar_t converted[Capacity];
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                              static_cast<int>(name.size()), converted, Capacity - 1);
    if (length == 0) {
      error_ = ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE
                                                             : ERROR_NO_UNICODE_TRANSLATION;
      return;
    }
    converted[length] = L'\0';
    MakeFull(converted);
  }
  bool Valid() const { return error_ == 0; }
  Status Error() const { return ErrorStatus(error_); }
  const wchar_t* Text() const { return text_ + start_; }

 private:
  static constexpr int Capacity = 32768;

  // MakeFull makes the full path of converted, with the prefix that lifts the
  // limit of a path's length where the path needs it.
  void MakeFull(const wchar_t* converted) {
    constexpr DWORD Prefix = 4;  // \\?\ before a full path
    DWORD full = ::GetFullPathNameW(converted, Capacity - Prefix, text_ + Prefix, nullptr);
    if (full == 0 || full >= Capacity - Prefix) {
      error_ = ERROR_FILENAME_EXCED_RANGE;
      return;
    }
    const bool system_form = text_[Prefix] == L'\\' && text_[Prefix + 1] == L'\\';
    if (full < MAX_PATH - 12 || system_form) {
      start_ = Prefix;  // short paths, devices and network paths stay as they are
      return;
    }
    text_[0] = L'\\';
    text_[1] = L'\\';
    text_[2] = L'?';
    text_[3] = L'\\';
  }

  wchar_t text_[Capacity] = {};
  DWORD start_ = 0;
  DWORD error_ = 0;
};

// FactsOf is what the layer keeps of a system handle: a disk file can move and
// has an identity (volume serial number and file index); pipes and devices
// have neither.
inline Facts FactsOf(HANDLE handle) {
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
inline HANDLE HandleOf(File file) {
  return reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr): a HANDLE kept whole
}
inline File FileOf(HANDLE handle) { return reinterpret_cast<File>(handle); }

}  // namespace blockfile::os::system
