// What the tests expect of the system they run on: its error numbers for the
// failures the tests provoke, named by what went wrong (errno values on POSIX,
// GetLastError values on Windows), their texts, and its name for the null
// device. The numbers that callers of the library tell apart are the library's
// own (blockfile/error_numbers.h).
#pragma once

#include <cstddef>
#include <string>

#include "blockfile/error_numbers.h"

#if !defined(_WIN32)
#include <cerrno>
#endif

namespace testing_support::system_error {

#if defined(_WIN32)
inline constexpr int NoSuchFile = 2;          // ERROR_FILE_NOT_FOUND
inline constexpr int NoSuchFolder = 3;        // ERROR_PATH_NOT_FOUND
inline constexpr int AccessDenied = 5;        // ERROR_ACCESS_DENIED
inline constexpr int NotOpenForThat = 5;      // ERROR_ACCESS_DENIED: a read on a handle for writing
inline constexpr int InvalidArgument = 87;    // ERROR_INVALID_PARAMETER
inline constexpr int NegativePosition = 131;  // ERROR_NEGATIVE_SEEK
inline constexpr int NotSeekable = 132;       // ERROR_SEEK_ON_DEVICE
inline constexpr int NameTooLong = 206;       // ERROR_FILENAME_EXCED_RANGE
inline constexpr int NoReader = 232;          // ERROR_NO_DATA: the pipe's reader has gone
inline constexpr int IsFolder = 336;          // ERROR_DIRECTORY_NOT_SUPPORTED
inline constexpr int TooManyOpenFiles = 4;    // ERROR_TOO_MANY_OPEN_FILES
inline constexpr int FileExists = 80;         // ERROR_FILE_EXISTS
inline constexpr int NotUtf8 = 1113;          // ERROR_NO_UNICODE_TRANSLATION
#else
inline constexpr int NoSuchFile = ENOENT;
inline constexpr int NoSuchFolder = ENOENT;
inline constexpr int AccessDenied = EACCES;
inline constexpr int NotOpenForThat = EBADF;
inline constexpr int InvalidArgument = EINVAL;
inline constexpr int NegativePosition = EINVAL;
inline constexpr int NotSeekable = ESPIPE;
inline constexpr int NameTooLong = ENAMETOOLONG;
inline constexpr int NoReader = EPIPE;
inline constexpr int IsFolder = EISDIR;
inline constexpr int TooManyOpenFiles = EMFILE;
inline constexpr int FileExists = EEXIST;
inline constexpr int FileTooLarge = EFBIG;
#endif
inline constexpr int PastFourGiB = blockfile::ErrorPastFourGiB;
inline constexpr int MediumFull = blockfile::ErrorMediumFull;
inline constexpr int BadHandle = blockfile::ErrorBadHandle;

// Text is the reason the tool gives for error: on POSIX the C library's words,
// written out in the tests; on Windows the system's own, which depend on its
// version and language, as FormatMessage gives them without the full stop.
std::string Text(int error);

}  // namespace testing_support::system_error

namespace testing_support {
#if defined(_WIN32)
inline constexpr const char* kNullDevice = "NUL";
#else
inline constexpr const char* kNullDevice = "/dev/null";
#endif

// SystemHandles counts the descriptors or handles the process has open.
std::size_t SystemHandles();
}  // namespace testing_support
