// The file services that every blockfile operation reaches files through.
// This seam is resolved at link time: the library binds it to the file services
// of the system it is built for (os_file_service.h), and a test build may link
// another implementation of the same functions in their place.
#pragma once

#include <cerrno>
#include <cstddef>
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
// And those that it looks for in the services' answers: a file that is not
// there, a name that is taken already, and a file offset past what 32 bits
// tell. The rest are the services'
// own: a handle that is not open, no handle number left, a handle that cannot
// move, a position before the start of the file; and a full medium, which a
// write cut short means.
#if defined(_WIN32)
inline constexpr Status ErrorNameTooLong = 206;       // ERROR_FILENAME_EXCED_RANGE
inline constexpr Status ErrorInvalidArgument = 87;    // ERROR_INVALID_PARAMETER
inline constexpr Status ErrorNoSuchFile = 2;          // ERROR_FILE_NOT_FOUND
inline constexpr Status ErrorFileExists = 80;         // ERROR_FILE_EXISTS
inline constexpr Status ErrorPastFourGiB = 534;       // ERROR_ARITHMETIC_OVERFLOW
inline constexpr Status ErrorBadHandle = 6;           // ERROR_INVALID_HANDLE
inline constexpr Status ErrorTooManyOpenFiles = 4;    // ERROR_TOO_MANY_OPEN_FILES
inline constexpr Status ErrorNotSeekable = 132;       // ERROR_SEEK_ON_DEVICE
inline constexpr Status ErrorNegativePosition = 131;  // ERROR_NEGATIVE_SEEK
inline constexpr Status ErrorMediumFull = 112;        // ERROR_DISK_FULL
#else
inline constexpr Status ErrorNameTooLong = ENAMETOOLONG;
inline constexpr Status ErrorInvalidArgument = EINVAL;
inline constexpr Status ErrorNoSuchFile = ENOENT;
inline constexpr Status ErrorFileExists = EEXIST;
inline constexpr Status ErrorPastFourGiB = EOVERFLOW;
inline constexpr Status ErrorBadHandle = EBADF;
inline constexpr Status ErrorTooManyOpenFiles = EMFILE;
inline constexpr Status ErrorNotSeekable = ESPIPE;
inline constexpr Status ErrorNegativePosition = EINVAL;
inline constexpr Status ErrorMediumFull = ENOSPC;
#endif

// Handles are the services' own numbers for the system's files, the lowest
// free one first, from FirstHandle to LastHandle: above every error number a
// status holds (1 to 32,767) and below the library's own statuses as 16 bits
// (-16 to -1 are 65,520 to 65,535). So no handle has the number of a status,
// and the Handle that a failed open leaves in a block is never open. When all
// are taken an open or create fails with EMFILE (ERROR_TOO_MANY_OPEN_FILES).
// A handle never stands for a file it was not given for.
inline constexpr std::uint16_t FirstHandle = 0x8000;  // 32,768
inline constexpr std::uint16_t LastHandle = 0xFFEF;   // 65,519
//
// One rule on both systems for a handle the services did not give out (by an
// open, a create, FileCreateNew or FileStandard): it is not open. Every call
// on it fails with ErrorBadHandle (EBADF, ERROR_INVALID_HANDLE), and none
// reaches the system, so that a descriptor the process inherited (0, 1, 2, a
// pipe from its parent) is never read, moved or closed behind its owner's back.
// A standard stream is reached through FileStandard.

// FileOpen opens an existing file. The two low bits of access choose reading (0),
// writing (1) or both (2); 3 is refused with EINVAL (ERROR_INVALID_PARAMETER);
// the other bits have no effect. A folder is refused with EISDIR
// (ERROR_DIRECTORY_NOT_SUPPORTED). The file pointer starts at 0. On Windows the
// name is taken as UTF-8, and one that is not UTF-8 fails with
// ERROR_NO_UNICODE_TRANSLATION; the file is shared for reading, writing and
// deleting, so that other programs may go on using it.
[[nodiscard]] Status FileOpen(const char* name, std::uint8_t access, std::uint16_t& handle);

// FileCreate creates a normal file, or opens an existing one, and cuts it to
// length 0; a regular file is opened for reading and writing, a FIFO, pipe,
// socket or device for writing only (opening a FIFO waits for its reader).
// Creating never truncates a file open through these services: when the file is
// one that a handle has open, it is refused with StatusInUse, untouched. The
// identity compared is the device and inode on POSIX (character devices, such as
// /dev/null, are never refused) and the volume serial number and file index of
// a disk file on Windows (pipes and devices carry none there).
[[nodiscard]] Status FileCreate(const char* name, std::uint16_t& handle);

// FileRead reads up to count bytes. It returns fewer only at the end of the file,
// so a short count, 0 included, always means the file is exhausted; a pipe ends
// when its writer has gone. No byte at offset 4 GiB or later is read, on a file
// or a pipe (where the offset is the bytes passed through the handle): a read
// stops at that mark, and fails with ErrorPastFourGiB when a byte lies there.
[[nodiscard]] Status FileRead(std::uint16_t handle, void* destination, std::uint16_t count,
                              std::uint16_t& bytes_read);

// FileWrite writes count bytes. It returns fewer only when the medium took no
// more; the file pointer then stands after the bytes that were written.
[[nodiscard]] Status FileWrite(std::uint16_t handle, const void* source, std::uint16_t count,
                               std::uint16_t& bytes_written);

// FileSeek moves the file pointer by offset from the start (method 0), the
// current pointer (1) or the end (2), and reports the new position. A position
// below 0 is refused (EINVAL, ERROR_NEGATIVE_SEEK), one past 2^32 - 1 too
// (EOVERFLOW, ERROR_ARITHMETIC_OVERFLOW), and the pointer is not moved. A handle
// that cannot seek refuses moves (ESPIPE, ERROR_SEEK_ON_DEVICE), and method 1
// with offset 0 reports the bytes passed through it.
[[nodiscard]] Status FileSeek(std::uint16_t handle, std::uint8_t method, std::int64_t offset,
                              std::uint32_t& position);

// FileClose closes the handle. A handle of a standard stream (FileStandard) is
// forgotten and the stream itself left open, for the rest of the process.
[[nodiscard]] Status FileClose(std::uint16_t handle);

// FileStandard gives a handle for the process's standard input (stream 0),
// output (1) or error (2), which is then a handle like one that FileOpen gave,
// with its file pointer where the process found it (the bytes passed through it,
// from 0, when it cannot seek). A stream that is not open fails with EBADF
// (ERROR_INVALID_HANDLE); another number with EINVAL (ERROR_INVALID_PARAMETER).
[[nodiscard]] Status FileStandard(std::uint8_t stream, std::uint16_t& handle);

// FileSameFile tells, in same, whether two open handles have one file open: the
// same device and inode on POSIX, the same volume and file index on Windows.
[[nodiscard]] Status FileSameFile(std::uint16_t first, std::uint16_t second, bool& same);

// FileKind is what a name leads to.
enum class FileKind : std::uint8_t { Missing, Regular, Other };

// FileFollowLinks follows the symbolic links at name to the name of the file
// they lead to, which it stores with its NUL in target (room bytes); a name
// that is no link is stored as it is. kind tells what is there: nothing yet, a
// regular file, or something else (a folder, FIFO, device or socket). A target
// that does not fit in room fails with the number of a name too long (below);
// links that lead on for ever with ELOOP (ERROR_CANT_RESOLVE_FILENAME). On
// Windows names are taken as they are, links and all.
[[nodiscard]] Status FileFollowLinks(const char* name, char* target, std::size_t room,
                                     FileKind& kind);

// FileCreateNew creates the file name, which must not exist, and opens it for
// reading and writing. The six characters before the end of name, which must
// be XXXXXX, are first replaced by letters and digits drawn from the system's
// random source, so that no other user can predict the name, and drawn again
// while the name exists. The file is created exclusively: never through a link
// at name, never over an existing file. With model, the handle of an open
// regular file, it gets that file's permission bits, and its owner and group
// where the system allows (on Windows, as a plain create, what its folder
// gives); without, those of a plain create (0666 less the umask on POSIX).
[[nodiscard]] Status FileCreateNew(char* name, const std::uint16_t* model, std::uint16_t& handle);

// FileSync makes the data written through handle reach the disk (fsync,
// FlushFileBuffers).
[[nodiscard]] Status FileSync(std::uint16_t handle);

// FileReplace gives the file from the name to in one step, replacing the file
// that had that name; the name is made durable on the disk as far as the
// system allows. Neither file may be open on Windows.
[[nodiscard]] Status FileReplace(const char* from, const char* to);

// FileRemove removes the name of a file. On POSIX it makes one call of the
// system (unlink), which a signal handler may make.
[[nodiscard]] Status FileRemove(const char* name);

}  // namespace blockfile
