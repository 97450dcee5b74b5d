// The calls of one system on files, beneath the layer's records of its handles
// (os_file_service.cpp): posix_file_service.cpp makes them on POSIX and
// win32_file_service.cpp on Windows. Each returns StatusOk or the system's
// error number, and keeps no record of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blockfile/error_numbers.h"
#include "blockfile/file_block.h"
#include "blockfile/services/system_limits.h"

namespace blockfile::os::system {

// File is the system's own handle of an open file: a descriptor on POSIX, a
// HANDLE on Windows.
using File = std::uintptr_t;

// Facts are what the layer keeps of an open file besides its handle.
struct Facts {
  bool identified = false;   // volume and index tell the file
  bool device = false;       // a character device, which any number may write
  bool regular = false;      // a regular (disk) file, which a create truncates
  bool seekable = false;     // a move is tried at all; the system may still refuse it
  std::uint64_t volume = 0;  // device, or volume serial number
  std::uint64_t index = 0;   // inode, or file index
  std::uint64_t owner = 0;   // the owner's user id on POSIX
};

// Open opens the existing file name for reading (access 0), writing (1) or
// both (2), and refuses a folder with the folder's error.
[[nodiscard]] Status Open(const char* name, std::uint8_t access, File& file, Facts& facts);

// OpenForCreate opens name for a create without cutting it, making it when it
// does not exist: a regular file for reading and writing, anything else for
// writing only, so that a FIFO whose reader goes away fails the write.
[[nodiscard]] Status OpenForCreate(const char* name, File& file, Facts& facts);

// Truncate truncates an open regular file to length 0, its pointer at 0.
[[nodiscard]] Status Truncate(File file);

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

// ReserveStandardStreams opens the null device on each standard stream that is not
// open (on POSIX; Windows numbers no file as one), and sets bit n of closed for
// each stream n that was not.
[[nodiscard]] Status ReserveStandardStreams(std::uint8_t& closed);

// ErrorText puts the system's words for error in the capacity bytes at text, and
// returns their length: 0 when it has none, or they do not fit.
std::size_t ErrorText(int error, char* text, std::size_t capacity);

// ---- Files replaced whole ----------------------------------------------

// Found is what a name leads to: nothing yet, a regular file, or anything else
// (a FIFO, a device, a socket).
enum class Found : std::uint8_t { Nothing, Regular, Other };

// OpenTarget finds what name leads to, the system following its links, as
// FileOpenTarget says. A regular file is open for writing as target, with
// folder the folder that holds it, open, and leaf its name there; for nothing,
// folder and leaf are those of name as it stands; anything else is open for
// writing as target when others is set (folder then not open), and otherwise
// StatusNotRegular. A name that changes while it is looked up gives
// StatusTargetMoved. Nothing is left open on failure; folder_name names the
// folder for messages, and is empty after a failure but one to open it.
[[nodiscard]] Status OpenTarget(const char* name, bool others, Found& found, File& target,
                                Facts& target_facts, File& folder, Facts& folder_facts,
                                char (&leaf)[LeafCapacity],
                                char (&folder_name)[FolderNameCapacity]);

// ReopenIn opens leaf of folder again for writing, a link there not followed:
// a regular file as target (found Regular), or nothing (found Nothing);
// anything else gives StatusTargetMoved.
[[nodiscard]] Status ReopenIn(File folder, const char* leaf, Found& found, File& target,
                              Facts& facts);

// CreateExclusiveIn creates leaf in folder for reading and writing, never
// through a link at leaf and never over an existing file: a name that is
// taken fails with ErrorFileExists. With owner_only the file is the owner's
// alone (0600) until KeepAttributes gives it more; otherwise it gets what a
// plain create gives (0666 less the umask on POSIX).
[[nodiscard]] Status CreateExclusiveIn(File folder, const char* leaf, bool owner_only, File& file,
                                       Facts& facts);

// KeepAttributes gives file, the new file leaf of folder, what protects
// target as target is now, as FileKeepAttributes says.
[[nodiscard]] Status KeepAttributes(File folder, const char* leaf, File file, File target);

// LockIn takes the lock of lock_leaf in folder, as FileLockIn says; target,
// when not null, is the facts of the file replaced, whose owner may hold the
// lock too in a sticky folder. Without wait, StatusLocked when another holds
// it.
[[nodiscard]] Status LockIn(File folder, const char* lock_leaf, const Facts* target, bool wait,
                            File& lock);

// UnlockIn releases lock, the lock of lock_leaf in folder, and closes it.
void UnlockIn(File folder, const char* lock_leaf, File lock);

// RemoveLock removes the file of lock, the lock of lock_leaf in folder, where
// it is still that lock's, and leaves lock open: what a signal does before the
// process ends, with calls a signal handler may make (nothing on Windows,
// where the file goes with its last handle).
void RemoveLock(File folder, const char* lock_leaf, File lock);

// Stamp is the file's size and the time of its last change.
[[nodiscard]] Status Stamp(File file, std::uint64_t& size, std::uint64_t& changed);

// SameName tells whether leaf in folder is file, a link there not followed;
// with no file (null), whether leaf names nothing.
[[nodiscard]] Status SameName(File folder, const char* leaf, const File* file, bool& same);

// RenameIn gives from in folder the name to, and makes the name durable as far
// as the system allows. With replace, what is at to is replaced; without, to
// must name nothing, or nothing is renamed and StatusTargetMoved is returned.
// With target, the facts of the file replaced, which is closed by then (a
// file that is open cannot be replaced on Windows), the name must still be
// that file, looked at just before each attempt (StatusTargetMoved).
[[nodiscard]] Status RenameIn(File folder, const char* from, const char* to, bool replace,
                              const Facts* target);

// RemoveIn removes leaf of folder: on POSIX one call, which a signal handler
// may make.
[[nodiscard]] Status RemoveIn(File folder, const char* leaf);

// ---- Termination signals --------------------------------------------------------
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT on POSIX; Ctrl-C and Ctrl-Break on
// Windows, as the console event plus 1. What a signal does is the layer's
// (os_replacement.cpp), alike on both systems; these calls are what each
// system needs for it.

// SignalHandler is what a signal runs, on whichever thread the system runs it.
using SignalHandler = void (*)(int number);

// CatchSignals installs handler, once for the process, for each signal that is at
// its default action; a signal that the process ignores, or that it handles
// itself, is left as it is.
void CatchSignals(SignalHandler handler);

// BlockSignals keeps the signals off the calling thread until as many
// UnblockSignals, so that a handler never runs on a thread in the middle of a
// section that the handler waits for (on Windows, where the handler runs on a
// thread of its own, they do nothing).
void BlockSignals();
void UnblockSignals();

// WriteNote writes length bytes at note to standard error in one call, which a
// signal handler may make; what fails is let go.
void WriteNote(const char* note, std::size_t length);

// Pause waits a millisecond; a signal handler may call it.
void Pause();

// EndBySignal ends the process as signal number would have at its default
// action: on
// POSIX the signal's own action, on Windows the exit code of an interrupt.
[[noreturn]] void EndBySignal(int number);

}  // namespace blockfile::os::system
