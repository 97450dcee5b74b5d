// The numbers of the system that every level of the file services shares,
// the system calls at the bottom included: the error numbers of the failures
// that the library names, and the capacities of the names it reports.
#pragma once

#if !defined(_WIN32)
#include <cerrno>
#endif
#include <cstddef>

#include "blockfile/file_block.h"

namespace blockfile {

// The error numbers of failures that the library finds itself, in the same
// numbering: a name too long for its string, or with no NUL within it; and an
// argument that an operation does not take, such as a block with no data area.
// And those that it looks for in the services' answers: a file that is not
// there, and a name that is taken already. The rest are the services' own: no
// handle number left, a handle that cannot move, a position before the start
// of the file. A full medium, a file offset past what 32 bits tell and a handle
// that is not open, which callers tell apart too, are public
// (blockfile/error_numbers.h).
#if defined(_WIN32)
inline constexpr Status ErrorNameTooLong = 206;       // ERROR_FILENAME_EXCED_RANGE
inline constexpr Status ErrorInvalidArgument = 87;    // ERROR_INVALID_PARAMETER
inline constexpr Status ErrorNoSuchFile = 2;          // ERROR_FILE_NOT_FOUND
inline constexpr Status ErrorFileExists = 80;         // ERROR_FILE_EXISTS
inline constexpr Status ErrorTooManyOpenFiles = 4;    // ERROR_TOO_MANY_OPEN_FILES
inline constexpr Status ErrorNotSeekable = 132;       // ERROR_SEEK_ON_DEVICE
inline constexpr Status ErrorNegativePosition = 131;  // ERROR_NEGATIVE_SEEK
#else
inline constexpr Status ErrorNameTooLong = ENAMETOOLONG;
inline constexpr Status ErrorInvalidArgument = EINVAL;
inline constexpr Status ErrorNoSuchFile = ENOENT;
inline constexpr Status ErrorFileExists = EEXIST;
inline constexpr Status ErrorTooManyOpenFiles = EMFILE;
inline constexpr Status ErrorNotSeekable = ESPIPE;
inline constexpr Status ErrorNegativePosition = EINVAL;
#endif

// FolderNameCapacity is the capacity for a folder's name as the services
// report it, with its NUL; a longer name is cut, at a UTF-8 boundary, and ends
// in "...".
inline constexpr std::size_t FolderNameCapacity = 1024;
// LeafCapacity is the capacity for one name within a folder, with its NUL.
inline constexpr std::size_t LeafCapacity = 256;

}  // namespace blockfile
