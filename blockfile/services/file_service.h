// The file services that every blockfile operation reaches files through.
// This seam is resolved at link time: the library binds it to the file services
// of the system it is built for (os_file_service.h), and a test build may link
// another implementation of the same functions in their place.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "blockfile/error_numbers.h"
#include "blockfile/file_block.h"

namespace blockfile {

// Every call returns StatusOk, one of the library's statuses that its contract
// names (StatusInUse, StatusNotRegular, StatusTargetMoved, StatusLocked,
// StatusClosed, StatusTooManyReplacements), or an error number of the system
// (an errno value on POSIX, a GetLastError value on Windows), which is never
// 0, -1, -2, 241 or another of the library's statuses; results go to the out
// arguments only on success, so an error number is never taken for a count or
// a position.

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

// FileRead reads up to count bytes into destination, and ended tells whether
// the file has no more after them. Which reads end a file depends on what it
// is:
//   a regular file (a disk file on Windows) is read until count bytes have
//     come or the file ends, so that fewer bytes than asked, 0 included, are
//     its end, as the block format has it: one read a data area;
//   anything else (a pipe, a FIFO, a terminal, a socket, a device) gives what
//     one read of the system brings as soon as it brings any, so that a line
//     is had once it has come: fewer bytes than asked are no end there, and
//     only a read that brings none is (the writer gone, Ctrl-D at a terminal;
//     on Windows a pipe whose writer has gone).
// A count of 0 reads nothing and ends nothing. No byte at offset 4 GiB or
// later is read, on a file or a pipe (where the offset is the bytes passed
// through the handle): a read stops at that mark, and fails with
// ErrorPastFourGiB when a byte lies there; reaching it with none there is the
// end.
[[nodiscard]] Status FileRead(std::uint16_t handle, void* destination, std::uint16_t count,
                              std::uint16_t& bytes_read, bool& ended);

// FileWrite writes count bytes. It returns fewer only when the medium took no
// more; the file pointer then stands after the bytes that were written. Any
// other failure after part of the bytes (the file-size limit, EFBIG; a pipe's
// reader gone) returns its own error, the file pointer moved back to where the
// write began where it can be, so that a later write of the same bytes stores
// each once.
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

// FileNameReaches tells, in reaches, whether the NUL-terminated name, its
// links followed, leads to the file that handle has open, that file being a
// regular file or a pipe (on Windows a disk file), as HandleNameReaches says:
// the name is looked at without being opened. The system's error when nothing
// can be looked at under name.
[[nodiscard]] Status FileNameReaches(std::uint16_t handle, const char* name, bool& reaches);

// FileSync makes the data written through handle reach the disk (fsync,
// FlushFileBuffers).
[[nodiscard]] Status FileSync(std::uint16_t handle);

// ---- Files replaced whole ----------------------------------------------
//
// A file is replaced by a new one that is written in the same folder and then
// given its name. The name is resolved once, by the system itself, and the
// folder of the file it led to is kept open: every later step (the new file,
// the check that the name still leads to the file, the rename, a removal) goes
// through that folder, never through the path again, so that nobody can turn
// a step elsewhere by changing names in between.

// FolderNameCapacity is the capacity for a folder's name as these services report it,
// with its NUL; a longer name is cut, at a UTF-8 boundary, and ends in "...".
inline constexpr std::size_t FolderNameCapacity = 1024;
// LeafCapacity is the capacity for one name within a folder, with its NUL.
inline constexpr std::size_t LeafCapacity = 256;

// What a name leads to, as FileOpenTarget finds it.
inline constexpr std::uint8_t FoundNothing = 0;  // nothing yet, or a link to nothing
inline constexpr std::uint8_t FoundFile = 1;     // a regular file
inline constexpr std::uint8_t FoundOther = 2;    // a FIFO, a device, a socket

// FileOpenTarget finds what name leads to, the system following its links
// (with the checks it makes on them, such as the protection of links in sticky
// folders), and opens it as a program that creates the name would meet it
// (with the protection of files and FIFOs in sticky folders). For a regular
// file (FoundFile), target is a handle open for writing on it (a file the
// caller may not write is refused with the system's error), folder a handle
// of the folder that holds it and leaf its name there, the name of the file
// itself, not of a link to it. For a name that leads nowhere yet
// (FoundNothing), target is 0, and folder and leaf are the folder and the
// last name of name as it stands: the new file takes that name as it is, a
// link there replaced, never followed. Anything else is StatusNotRegular with
// nothing held, a folder always; with others it is FoundOther instead, target
// open for writing on it as it is (a FIFO's open waits for its reader) and
// folder 0. folder_name is the folder's name, for messages. Returns
// StatusInUse for a file that a handle of these services has open for
// writing (for FoundOther, open at all, a character device excepted);
// StatusTargetMoved for a file that has no name left in a folder (a deleted
// file reached through /dev/fd/N) or a name that changed while it was looked
// up; or the system's error. After a failure folder_name is empty, but when
// the folder that would hold the new file was the one that failed to open: it
// then names that folder.
[[nodiscard]] Status FileOpenTarget(const char* name, bool others, std::uint8_t& found,
                                    std::uint16_t& folder, std::uint16_t& target,
                                    char (&leaf)[LeafCapacity],
                                    char (&folder_name)[FolderNameCapacity]);

// FileReopenIn opens what leaf of folder is now, a link there not followed,
// as FileOpenTarget opens a regular file: target is a handle open for writing
// on it, or 0 when nothing is there. Anything else at leaf is
// StatusTargetMoved; a file open for writing through these services,
// StatusInUse.
[[nodiscard]] Status FileReopenIn(std::uint16_t folder, const char* leaf, std::uint16_t& target);

// FileCreateNew creates leaf in folder, a file that must not exist, and opens
// it for reading and writing. The six characters before the end of leaf, which
// must be XXXXXX, are first replaced by letters and digits drawn from the
// system's random source, so that no other user can predict the name, and
// drawn again while the name exists. The file is created exclusively: never
// through a link at its name, never over an existing file; with owner_only it
// is its owner's alone until FileKeepAttributes, otherwise it gets what a
// plain create gives (0666 less the umask on POSIX). ticket is the services'
// record of the new file, which FileReplaceIn and FileRemoveNew take and end.
// Until then, the new file is removed by a termination signal (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT; Ctrl-C and Ctrl-Break on Windows): the first create
// installs the services' handlers for those the process has at their default
// actions, which remove every such file and then end the process as the
// signal would have. NewFileCount new files can be active at once; one more
// is refused with StatusTooManyReplacements.
[[nodiscard]] Status FileCreateNew(std::uint16_t folder, char* leaf, bool owner_only,
                                   std::uint16_t& handle, std::uint64_t& ticket);
inline constexpr std::size_t NewFileCount = 256;

// FileNewFileActive tells whether ticket is a new file that is neither
// renamed nor removed: false for a ticket that another has ended, so that a
// copy of a record never acts on what the services gave the original.
[[nodiscard]] bool FileNewFileActive(std::uint64_t ticket);

// FileKeepAttributes gives the new file leaf of folder, open as file, what
// protects target as target is now: on POSIX its owner and group where the
// system allows (a user may give a file only a group of its own), its
// permission bits, its extended attributes (the access control list among
// them) and its flags that change no right; on Windows its attributes
// (read-only, hidden ...). A group that cannot be given takes the group's
// rights with it (its bits, and its entry of an access control list), and a
// capability that the user may not set is left out, so that the new file never
// grants more than the old; an attribute that cannot be given otherwise fails
// it. Given after the last write, as a write clears set-id bits and
// capabilities.
[[nodiscard]] Status FileKeepAttributes(std::uint16_t folder, const char* leaf, std::uint16_t file,
                                        std::uint16_t target);

// FileLockIn takes, for writing, the lock of lock_leaf in folder, which all
// who replace the file that the name of lock_leaf stands for take, whether a
// file is there or not; lock is its handle, released by FileUnlockIn. target
// is the file replaced, or 0; ticket the new file that replaces it, with
// which a signal removes the lock's file too. With wait false a lock held by another gives
// StatusLocked at once; with wait true the call waits (a termination signal still
// ends the process), and closes target first and sets it to 0: a waiter holds
// no handle of the file, which Windows cannot replace while one is open. The
// lock is a
// file at lock_leaf that only those who may write the folder can open (in a
// sticky folder, one of another user but the file's or the folder's owner is
// refused with the system's error of an access denied); it is empty, and
// removed at its release (on Windows with its last handle).
[[nodiscard]] Status FileLockIn(std::uint16_t folder, const char* lock_leaf, std::uint16_t& target,
                                bool wait, std::uint64_t ticket, std::uint16_t& lock);

// FileUnlockIn releases the lock of lock_leaf in folder that FileLockIn gave
// as lock for ticket, and closes lock.
void FileUnlockIn(std::uint16_t folder, const char* lock_leaf, std::uint64_t ticket,
                  std::uint16_t lock);

// FileStamp tells what a change of a file's content changes: its size and the
// time of its last change (in the system's units).
[[nodiscard]] Status FileStamp(std::uint16_t handle, std::uint64_t& size, std::uint64_t& changed);

// FileSameName tells, in same, whether leaf in folder is the file that handle
// has open, a link there not followed: false when leaf is not there or is
// another file. With handle 0, whether leaf names nothing.
[[nodiscard]] Status FileSameName(std::uint16_t folder, const char* leaf, std::uint16_t handle,
                                  bool& same);

// FileReplaceIn gives the new file of ticket, in folder, the name to, in one
// step, and makes the name durable on the disk as far as the system allows.
// With target, a handle of the file that to named when it was opened, the
// name must still lead to that file, not following a link; with target 0,
// the name must still lead nowhere: otherwise nothing is renamed and
// StatusTargetMoved is returned. The call closes target before the rename (a
// file that is open cannot be replaced on Windows). From just before the
// rename on, the termination signals are deferred: a signal then neither removes from nor
// ends anything, and when defer is true they stay deferred after a rename that
// succeeded, until FileReleaseSignals, so that the caller can finish what the
// rename completed. The new file itself must be closed first. A ticket that
// is not active is StatusClosed.
[[nodiscard]] Status FileReplaceIn(std::uint16_t folder, std::uint64_t ticket, const char* to,
                                   std::uint16_t target, bool defer);

// FileRemoveNew removes the new file of ticket, which a signal then no longer
// removes, and ends the ticket whether the removal succeeded or not (its
// error is returned). A ticket that is not active is StatusClosed.
[[nodiscard]] Status FileRemoveNew(std::uint64_t ticket);

// FileRemoveNewFiles removes every new file that FileCreateNew made and that
// is not yet renamed or removed. It makes only plain calls of the system
// (unlinkat), so that a signal handler of the program's own may call it.
void FileRemoveNewFiles();

// FileDeferredSignal is the termination signal (SIGINT, ...; on Windows the console event
// plus 1) that came while the signals were deferred after a FileReplaceIn with
// defer, or 0; a signal that the process ignores is none.
[[nodiscard]] int FileDeferredSignal();

// FileSetSignalNote has a signal that ends the process write the length bytes at
// note to standard error first (null for none); the bytes are the caller's,
// valid until the note is set again.
void FileSetSignalNote(const char* note, std::size_t length);

// FileReleaseSignals ends the deferral of the termination signals that FileReplaceIn left,
// from any thread: a signal that came meanwhile then acts as it would have
// (every new file removed, the process ended as the signal ends it).
void FileReleaseSignals();

}  // namespace blockfile
