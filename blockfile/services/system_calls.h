// The calls of one system on files, beneath the layer's records of its handles
// (os_file_service.cpp): posix_file_service.cpp makes them on POSIX and
// win32_file_service.cpp on Windows. Each returns StatusOk or the system's
// error number, and keeps no record of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blockfile/file_block.h"
#include "blockfile/services/file_service.h"

namespace blockfile::os::system {

// File is the system's own handle of an open file: a descriptor on POSIX, a
// HANDLE on Windows.
using File = std::uintptr_t;

// Facts are what the layer keeps of an open file besides its handle.
struct Facts {
  bool identified = false;   // volume and index tell the file
  bool device = false;       // a character device, which any number may write
  bool regular = false;      // a regular (disk) file, which a create cuts
  bool seekable = false;     // a move is tried at all; the system may still refuse it
  std::uint64_t volume = 0;  // device, or volume serial number
  std::uint64_t index = 0;   // inode, or file index
};

// Open opens the existing file name for reading (access 0), writing (1) or
// both (2), and refuses a folder with the folder's error.
[[nodiscard]] Status Open(const char* name, std::uint8_t access, File& file, Facts& facts);

// OpenForCreate opens name for a create without cutting it, making it when it
// does not exist: a regular file for reading and writing, anything else for
// writing only, so that a FIFO whose reader goes away fails the write.
[[nodiscard]] Status OpenForCreate(const char* name, File& file, Facts& facts);

// Cut cuts an open regular file to length 0, its pointer at 0.
[[nodiscard]] Status Cut(File file);

// Standard gives the standard stream (0, 1 or 2), and where its pointer stands
// (0 for one that cannot seek).
[[nodiscard]] Status Standard(std::uint8_t stream, File& file, Facts& facts,
                              std::uint64_t& position);

// Read reads up to count bytes, fewer only at the end of the file (a pipe's
// end when its writer has gone), waiting on a non-blocking file. got is the
// bytes read, failure or not.
[[nodiscard]] Status Read(File file, unsigned char* bytes, std::uint16_t count, std::uint16_t& got);

// Write writes count bytes, fewer only when the medium took no more; put is
// the bytes written, failure or not.
[[nodiscard]] Status Write(File file, const unsigned char* bytes, std::uint16_t count,
                           std::uint16_t& put);

// Move moves the pointer by offset from the start (method 0), the pointer (1)
// or the end (2), and tells where it stands.
[[nodiscard]] Status Move(File file, std::uint8_t method, std::int64_t offset,
                          std::int64_t& reached);

[[nodiscard]] Status Close(File file);

// CreateExclusive creates name for reading and writing, never through a link
// at name and never over an existing file: a name that is taken fails with
// ErrorFileExists. model, when not null, is the file whose permission bits
// (and owner and group) it takes, as FileCreateNew says.
[[nodiscard]] Status CreateExclusive(const char* name, const File* model, File& file, Facts& facts);

// Random fills count bytes from the system's random source.
[[nodiscard]] Status Random(unsigned char* bytes, std::size_t count);

[[nodiscard]] Status Sync(File file);
[[nodiscard]] Status FollowLinks(const char* name, char* target, std::size_t room, FileKind& kind);
[[nodiscard]] Status Replace(const char* from, const char* to);
[[nodiscard]] Status Remove(const char* name);
std::size_t ErrorText(int error, char* text, std::size_t room);

}  // namespace blockfile::os::system
