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

// Read reads up to count bytes, waiting on a non-blocking file: with whole,
// until count bytes have come or the file ends (a regular file); without,
// only until one read brings any, or none at the end (a pipe, a terminal).
// got is the bytes read, failure or not.
[[nodiscard]] Status Read(File file, unsigned char* bytes, std::uint16_t count, bool whole,
                          std::uint16_t& got);

// Write writes count bytes, fewer only when the medium took no more (a full
// disk); any other failure, after part of the bytes too, is returned, with put
// the bytes written before it.
[[nodiscard]] Status Write(File file, const unsigned char* bytes, std::uint16_t count,
                           std::uint16_t& put);

// Move moves the pointer by offset from the start (method 0), the pointer (1)
// or the end (2), and tells where it stands.
[[nodiscard]] Status Move(File file, std::uint8_t method, std::int64_t offset,
                          std::int64_t& reached);

[[nodiscard]] Status Close(File file);

// Random fills count bytes from the system's random source.
[[nodiscard]] Status Random(unsigned char* bytes, std::size_t count);

[[nodiscard]] Status Sync(File file);

// NameReaches tells whether name, its links followed, leads to file, that file
// being one a write to name would mix with: a regular file or a pipe (a disk
// file on Windows). name is looked at, not opened.
[[nodiscard]] Status NameReaches(File file, const char* name, bool& reaches);

// HoldStandardStreams opens the null device on each standard stream that is not
// open (on POSIX; Windows numbers no file as one), and sets bit n of closed for
// each stream n that was not.
[[nodiscard]] Status HoldStandardStreams(std::uint8_t& closed);

// ErrorText puts the system's words for error in the room bytes at text, and
// returns their length: 0 when it has none, or they do not fit.
std::size_t ErrorText(int error, char* text, std::size_t room);

// ---- Files replaced whole ----------------------------------------------

// OpenTarget finds what name leads to, as FileOpenTarget says: exists tells
// whether a regular file is there, then open for writing as target; folder is
// the folder that holds it (or that would), open, with leaf the name within
// it and folder_name its name for messages. Nothing is left open on failure.
[[nodiscard]] Status OpenTarget(const char* name, bool& exists, File& target, Facts& target_facts,
                                File& folder, Facts& folder_facts, char (&leaf)[LeafRoom],
                                char (&folder_name)[FolderNameRoom]);

// CreateExclusiveIn creates leaf in folder for reading and writing, never
// through a link at leaf and never over an existing file: a name that is
// taken fails with ErrorFileExists. model, when not null, is the file whose
// owner, group, permission bits, access control list and extended attributes
// it takes, as FileCreateNew says; the file is removed when one cannot be.
[[nodiscard]] Status CreateExclusiveIn(File folder, const char* leaf, const File* model, File& file,
                                       Facts& facts);

// Lock takes an advisory lock for writing on file, for as long as it is open;
// without wait, StatusLocked when another holds one.
[[nodiscard]] Status Lock(File file, bool wait);

// Stamp is the file's size and the time of its last change.
[[nodiscard]] Status Stamp(File file, std::uint64_t& size, std::uint64_t& changed);

// SameName tells whether leaf in folder is file, a link there not followed.
[[nodiscard]] Status SameName(File folder, const char* leaf, File file, bool& same);

// RenameIn gives from in folder the name to, replacing what is there, and
// makes the name durable as far as the system allows. With target, the facts
// of a file that was closed for the rename, the name must still be that file
// at each attempt, or the rename is not made (StatusTargetMoved): another
// process may replace it between a failed attempt and the next.
[[nodiscard]] Status RenameIn(File folder, const char* from, const char* to, const Facts* target);

// RemoveIn removes leaf of folder: on POSIX one call, which a signal handler
// may make.
[[nodiscard]] Status RemoveIn(File folder, const char* leaf);

// KeepAttributes gives the new file from in folder what of target's
// protection a rename over it does not carry: on Windows its attributes
// (read-only, hidden ...); nothing on POSIX, where the create took it all.
[[nodiscard]] Status KeepAttributes(File folder, const char* from, File target);

// RenameNeedsTargetClosed tells whether a file must be closed before a rename
// can replace it: on Windows, not on POSIX.
#if defined(_WIN32)
inline constexpr bool RenameNeedsTargetClosed = true;
#else
inline constexpr bool RenameNeedsTargetClosed = false;
#endif

// ---- Stop signals --------------------------------------------------------
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT on POSIX; Ctrl-C and Ctrl-Break on
// Windows.

// StopCleanup is what a stop does before it ends the process.
using StopCleanup = void (*)();

// CatchStops installs, once for the process, the handlers that run cleanup on
// a stop and then end the process as the stop would have; a stop that the
// process ignores, or that it handles itself, is left as it is.
void CatchStops(StopCleanup cleanup);

// BlockStops holds the stops off the calling thread until as many
// UnblockStops: none runs its cleanup in between, which comes once they are let
// through (on Windows a stop's handler waits for the last UnblockStops).
void BlockStops();
void UnblockStops();

// KeepStopsHeld, in place of the last UnblockStops, keeps the stops held for
// good: one that comes is kept, and HeldStop tells it, until ReleaseStops lets
// it act as it would have.
void KeepStopsHeld();
int HeldStop();
void ReleaseStops();

}  // namespace blockfile::os::system
