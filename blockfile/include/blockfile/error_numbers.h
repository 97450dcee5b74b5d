// The system's error numbers that a caller of the library tells apart in its
// statuses: errno values on POSIX, GetLastError values on Windows.
#pragma once

#if !defined(_WIN32)
#include <cerrno>
#endif

#include "blockfile/file_block.h"

namespace blockfile {

// ErrorMediumFull is the number of a full medium; a write that the medium
// took part of is a short count instead (StatusShortWrite at a block).
// ErrorPastFourGiB is the number of a file offset past what 32 bits tell, where
// the library's reads, seeks and tells stop. ErrorBadHandle is the number of a
// handle that is not open, and of a standard stream that is not.
#if defined(_WIN32)
inline constexpr Status ErrorMediumFull = 112;   // ERROR_DISK_FULL
inline constexpr Status ErrorPastFourGiB = 534;  // ERROR_ARITHMETIC_OVERFLOW
inline constexpr Status ErrorBadHandle = 6;      // ERROR_INVALID_HANDLE
#else
inline constexpr Status ErrorMediumFull = ENOSPC;
inline constexpr Status ErrorPastFourGiB = EOVERFLOW;
inline constexpr Status ErrorBadHandle = EBADF;
#endif

}  // namespace blockfile
