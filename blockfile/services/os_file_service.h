// The file services of the system the library is built for, with the contracts
// of file_service.h: os_file_service.cpp implements them, alike on every
// system, over the system's calls of system_calls.h (posix_file_service.cpp on
// POSIX, win32_file_service.cpp on Windows). These are the only functions of
// the library and the tool that call the OS for files, the standard streams
// included: the tool asks the OS itself only whether its standard output is a
// terminal. The bindings of the file-service seam forward to them.
//
// State. These services hold the library's only state outside the caller's
// blocks: one record for each handle number (FirstHandle to LastHandle), with
//   - the system's handle or descriptor that the number stands for, and
//     whether it is a standard stream of the process;
//   - the file pointer, as the reads, writes and moves through the handle have
//     left it, which answers the position query without a call of the OS (on a
//     handle that cannot seek, a pipe or a terminal, the bytes passed through it);
//   - the identity of the file the handle has open (device and inode, volume and
//     file index), with which Create refuses to cut a file that a handle has
//     open, OpenTarget one that a handle has open for writing, and SameFile
//     compares handles.
// And one record for each new file of a replacement not yet renamed or
// removed (its folder and name, and the ticket that owns it), which a signal
// removes: a handler may walk them (os_replacement.cpp).
// Threads. Different handles may be used in different threads at once. Open,
// Create and Close change the records under one lock, never held across a call
// that can wait (the open of a FIFO waits for its other end): a handle number
// closed in one thread and given to an open in another keeps the new file's
// record, and a create's look over the open files sees each open and close
// whole. Read, Write and Seek take no lock. One handle, like one block, is used
// by one thread at a time.
#pragma once

#include "blockfile/file_block.h"
#include "blockfile/services/file_service.h"

namespace blockfile::os {

[[nodiscard]] Status Open(const char* name, std::uint8_t access, std::uint16_t& handle);
[[nodiscard]] Status Create(const char* name, std::uint16_t& handle);
[[nodiscard]] Status Read(std::uint16_t handle, void* destination, std::uint16_t count,
                          std::uint16_t& bytes_read, bool& ended);
[[nodiscard]] Status Write(std::uint16_t handle, const void* source, std::uint16_t count,
                           std::uint16_t& bytes_written);
[[nodiscard]] Status Seek(std::uint16_t handle, std::uint8_t method, std::int64_t offset,
                          std::uint32_t& position);
[[nodiscard]] Status Close(std::uint16_t handle);
[[nodiscard]] Status Standard(std::uint8_t stream, std::uint16_t& handle);
[[nodiscard]] Status SameFile(std::uint16_t first, std::uint16_t second, bool& same);
[[nodiscard]] Status NameReaches(std::uint16_t handle, const char* name, bool& reaches);
[[nodiscard]] Status Sync(std::uint16_t handle);
[[nodiscard]] Status OpenTarget(const char* name, bool others, std::uint8_t& found,
                                std::uint16_t& folder, std::uint16_t& target,
                                char (&leaf)[LeafCapacity],
                                char (&folder_name)[FolderNameCapacity]);
[[nodiscard]] Status ReopenIn(std::uint16_t folder, const char* leaf, std::uint16_t& target);
[[nodiscard]] Status CreateNew(std::uint16_t folder, char* leaf, bool owner_only,
                               std::uint16_t& handle, std::uint64_t& ticket);
[[nodiscard]] bool NewFileActive(std::uint64_t ticket);
[[nodiscard]] Status KeepAttributes(std::uint16_t folder, const char* leaf, std::uint16_t file,
                                    std::uint16_t target);
[[nodiscard]] Status LockIn(std::uint16_t folder, const char* lock_leaf, std::uint16_t& target,
                            bool wait, std::uint64_t ticket, std::uint16_t& lock);
void UnlockIn(std::uint16_t folder, const char* lock_leaf, std::uint64_t ticket,
              std::uint16_t lock);
[[nodiscard]] Status Stamp(std::uint16_t handle, std::uint64_t& size, std::uint64_t& changed);
[[nodiscard]] Status SameName(std::uint16_t folder, const char* leaf, std::uint16_t handle,
                              bool& same);
[[nodiscard]] Status ReplaceIn(std::uint16_t folder, std::uint64_t ticket, const char* to,
                               std::uint16_t target, bool defer);
[[nodiscard]] Status RemoveNew(std::uint64_t ticket);
void RemoveNewFiles();
[[nodiscard]] int DeferredSignal();
void ReleaseSignals();
void SetSignalNote(const char* note, std::size_t length);

// ReserveStandardStreams puts the null device on each standard stream that the
// process was started without, as blockfile's ReserveStandardStreams says.
[[nodiscard]] Status ReserveStandardStreams(std::uint8_t& closed);

// ErrorText puts the system's words for an error number, without a full stop
// or line end, in the capacity bytes at text, and returns their length: 0 when the
// system has none.
std::size_t ErrorText(int error, char* text, std::size_t capacity);

}  // namespace blockfile::os
