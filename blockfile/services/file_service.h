// The file services that every blockfile operation reaches files through.
// This seam is resolved at link time: the library binds it to the file services
// of the system it is built for (os_file_service.h), and a test build may link
// another implementation of the same functions in their place.
#pragma once

#include <cerrno>
#include <cstdint>

#include "blockfile/file_block.h"

namespace blockfile {

// Every call returns StatusOk, StatusInUse (FileCreate only) or an error number
// of the system (an errno value on POSIX, a GetLastError value on Windows), which
// is never 0, -1, -2, 241 or another of the library's statuses; results go to
// the out arguments only on success, so an error number is never taken for a
// count or a position.

// The error numbers of failures that the library finds itself, in the same
// numbering: a name too long for its string, or with no NUL within it; and an
// argument that an operation does not take, such as a block with no data area.
#if defined(_WIN32)
inline constexpr Status ErrorNameTooLong = 206;     // ERROR_FILENAME_EXCED_RANGE
inline constexpr Status ErrorInvalidArgument = 87;  // ERROR_INVALID_PARAMETER
#else
inline constexpr Status ErrorNameTooLong = ENAMETOOLONG;
inline constexpr Status ErrorInvalidArgument = EINVAL;
#endif

// Handles are numbers from 1 to 65,535: on POSIX the descriptor itself, and an
// open or create that would get a larger one fails with EMFILE; on Windows a
// number of the services' own for the system's handle, ERROR_TOO_MANY_OPEN_FILES
// when all are taken. A handle never stands for a file it was not given for.

// FileOpen opens an existing file. The two low bits of access choose reading (0),
// writing (1) or both (2); 3 is refused with EINVAL (ERROR_INVALID_PARAMETER);
// the other bits have no effect. A folder is refused with EISDIR
// (ERROR_DIRECTORY_NOT_SUPPORTED). The file pointer starts at 0. On Windows the
// name is taken as UTF-8, and one that is not UTF-8 fails with
// ERROR_NO_UNICODE_TRANSLATION; the file is shared for reading, writing and
// deleting, so that other programs may go on using it.
Status FileOpen(const char* name, std::uint8_t access, std::uint16_t& handle);

// FileCreate creates a normal file, or opens an existing one, and cuts it to
// length 0; a regular file is opened for reading and writing, a FIFO, pipe,
// socket or device for writing only (opening a FIFO waits for its reader).
// Creating never truncates a file open through these services: when the file is
// one that a handle has open, it is refused with StatusInUse, untouched. The
// identity compared is the device and inode on POSIX (character devices, such as
// /dev/null, are never refused) and the volume serial number and file index of
// a disk file on Windows (pipes and devices carry none there).
Status FileCreate(const char* name, std::uint16_t& handle);

// FileRead reads up to count bytes. It returns fewer only at the end of the file,
// so a short count, 0 included, always means the file is exhausted; a pipe ends
// when its writer has gone.
Status FileRead(std::uint16_t handle, void* destination, std::uint16_t count,
                std::uint16_t& bytes_read);

// FileWrite writes count bytes. It returns fewer only when the medium took no
// more; the file pointer then stands after the bytes that were written.
Status FileWrite(std::uint16_t handle, const void* source, std::uint16_t count,
                 std::uint16_t& bytes_written);

// FileSeek moves the file pointer by offset from the start (method 0), the
// current pointer (1) or the end (2), and reports the new position. A position
// below 0 is refused (EINVAL, ERROR_NEGATIVE_SEEK), one past 2^32 - 1 too
// (EOVERFLOW, ERROR_ARITHMETIC_OVERFLOW), and the pointer is not moved. A handle
// that cannot seek refuses moves (ESPIPE, ERROR_SEEK_ON_DEVICE), and method 1
// with offset 0 reports the bytes passed through it.
Status FileSeek(std::uint16_t handle, std::uint8_t method, std::int64_t offset,
                std::uint32_t& position);

// FileClose closes the handle.
Status FileClose(std::uint16_t handle);

}  // namespace blockfile
