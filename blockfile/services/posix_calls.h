// What the POSIX files of the file services share: error numbers as statuses,
// calls retried when a signal cuts them short, and the facts of an open file.
// This file contains only POSIX code.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "blockfile/services/system_calls.h"

namespace blockfile::os::system {

// ErrorStatus is an error number as a status: EIO for one that a status
// cannot hold, or that is the number of a write cut short.
inline Status ErrorStatus(int error) {
  bool representable = error > 0 && error <= INT16_MAX && error != StatusShortWrite;
  return representable ? static_cast<Status>(error) : static_cast<Status>(EIO);
}

inline Status LastError() { return ErrorStatus(errno); }

inline int Descriptor(File file) { return static_cast<int>(file); }

// Retrying makes call until a signal no longer cuts it short.
template <class Call>
auto Retrying(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

inline int OpenRetrying(const char* name, int flags, mode_t permissions) {
  return Retrying([&] { return ::open(name, flags, permissions); });
}

// FactsOf is what the layer keeps of the file of info. A move is always tried:
// the system itself refuses one on a pipe or a terminal.
inline Facts FactsOf(const struct stat& info) {
  Facts facts;
  facts.identified = true;
  facts.device = S_ISCHR(info.st_mode);
  facts.regular = S_ISREG(info.st_mode);
  facts.seekable = true;
  facts.volume = static_cast<std::uint64_t>(info.st_dev);
  facts.index = static_cast<std::uint64_t>(info.st_ino);
  facts.owner = static_cast<std::uint64_t>(info.st_uid);
  return facts;
}

}  // namespace blockfile::os::system
