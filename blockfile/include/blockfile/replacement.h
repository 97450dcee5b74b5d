// Replacing a file whole or not at all: the new content is written to a new
// file beside it, made durable, and only then given the file's name. One
// Replacement record stands for the new file from its creation to its commit
// or discard, and it alone has it removed when a stop signal comes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blockfile/export.h"
#include "blockfile/file_block.h"
#include "blockfile/short_string.h"

namespace blockfile {

// ReplacementFolderRoom is the room for the name of the folder that holds the
// target, with its NUL: a longer name, which only messages use, is cut and
// ends in "...".
inline constexpr std::size_t ReplacementFolderRoom = 1024;
// ReplacementNameRoom is the room for one name within a folder, with its NUL.
inline constexpr std::size_t ReplacementNameRoom = 256;

// The steps of a replacement, to tell which one failed.
inline constexpr std::uint8_t ReplaceStepNone = 0;     // none failed
inline constexpr std::uint8_t ReplaceStepTarget = 1;   // finding or opening the target
inline constexpr std::uint8_t ReplaceStepNewFile = 2;  // creating the new file beside it
inline constexpr std::uint8_t ReplaceStepLock = 3;     // locking the target
inline constexpr std::uint8_t ReplaceStepWrite = 4;    // writing or syncing the new file
inline constexpr std::uint8_t ReplaceStepCheck = 5;    // the target checked at the commit
inline constexpr std::uint8_t ReplaceStepRename = 6;   // giving the new file the name

// Options of OpenReplacement.
// ReplaceHoldingStops: from the moment the commit starts the rename, the stop
// signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT; Ctrl-C and Ctrl-Break) stay held
// until ReleaseStopSignals, so that a program can finish the run that the
// commit completed, and report it, before a stop ends it. Without it they are
// held only through the rename itself.
inline constexpr std::uint8_t ReplaceHoldingStops = 1;

// Replacement is the caller's record of one replacement. Like a block it holds
// all the state there is, and its fields are the operations' own: a caller
// asks the operations below and writes none of them.
//
// Its states:
//   unopened --OpenReplacement--> active (or, when the open fails, ended)
//   active --CommitReplacement, DiscardReplacement--> ended
//   ended: CommitReplacement and DiscardReplacement return StatusClosed and
//          touch no handle; OpenReplacement may open it anew.
// While active, the new file is removed if a stop signal ends the process.
struct Replacement {
  std::uint8_t State;
  std::uint8_t Options;
  std::uint8_t FailedStep;   // one of the ReplaceStep values
  bool TargetFound;          // an existing file is replaced
  bool Guarded;              // the commit checks the target unchanged
  std::uint16_t Folder;      // the folder that holds the target, open
  std::uint16_t Target;      // the target, open for writing, when found
  std::uint64_t TargetSize;  // the target's stamp when guarded
  std::uint64_t TargetChanged;
  char TargetName[ReplacementNameRoom];    // the target's name in the folder
  char NewName[ReplacementNameRoom];       // the new file's name in the folder
  char FolderName[ReplacementFolderRoom];  // the folder's name, for messages
};

// OpenReplacement readies block (block_size bytes) for writing the file that
// will replace the one that name leads to, as OpenBlock with ModeCreate and
// ModeWrite readies a block, on a new file in the folder of that file. The
// name is resolved once, the system following its links (so that its checks on
// links in sticky folders apply), and that folder is held open: every later
// step goes through it, never through the name again. A name that leads
// nowhere yet (nothing there, or a link to nothing) is replaced as it stands,
// a link there replaced rather than followed. The new file, named "." and the
// target's own name (its start, when the whole would pass 255 bytes), ".",
// the tag, "-" and six random characters, for example
// ".merged.txt.wordweld-Xa3f9Q", is created exclusively, under a name no other
// user can predict, never through a link, and takes the target's owner and
// group where the system allows, its permission bits, access control list
// and extended attributes (or what a plain create gives a new file); one that
// cannot be copied fails the open rather than make a file that grants more.
// tag is 1 to 31 letters, digits, '-' or '_', naming the program; any other is
// refused with the number of an invalid argument. options are ReplaceHoldingStops
// or 0. Returns StatusOk, the replacement active; or, with it ended and
// nothing left behind: StatusNotRegular when the target is something other
// than a regular file (a folder, FIFO, device or socket), which the caller may
// write directly; StatusInUse when the library has it open for writing (a
// Writer or another replacement of it); StatusTargetMoved when it has no name
// left (a deleted file reached through /dev/fd/N), or another file took its
// name while it was looked up (another replacement's commit: opening again
// finds that one); or the service's error
// number (a target the caller may not write is not replaced).
// ReplacementFailedStep then tells whether the target or the new file failed.
[[nodiscard]] BLOCKFILE_API Status OpenReplacement(ShortStringView name, const char* tag,
                                                   std::uint8_t options, Replacement& replacement,
                                                   FileBlock* block, std::uint16_t block_size);

// ReplacementTargetFound tells whether an existing file is replaced, and not a
// name that led nowhere.
[[nodiscard]] BLOCKFILE_API bool ReplacementTargetFound(const Replacement& replacement);

// ReplacementIsFile tells, in same, whether the file replaced is the file that
// handle has open (false when none was found).
[[nodiscard]] BLOCKFILE_API Status ReplacementIsFile(const Replacement& replacement,
                                                     std::uint16_t handle, bool& same);

// ReplacementFailedStep is the step that failed (ReplaceStepNone when none did).
[[nodiscard]] BLOCKFILE_API std::uint8_t ReplacementFailedStep(const Replacement& replacement);

// ReplacementFolder is the name of the folder that holds the target, as the
// system found it, for messages; empty before the folder was found.
[[nodiscard]] BLOCKFILE_API const char* ReplacementFolder(const Replacement& replacement);

// LockReplacementTarget takes an advisory lock on the file replaced, which it
// keeps until the replacement ends, so that programs that lock it too (another
// replacement of it among them) wait for this one to end. With wait false a
// lock held by another gives StatusLocked. Once the lock is had the target must
// still be the file at its name: when another program has replaced it
// meanwhile, StatusTargetMoved is returned and the caller starts again with
// the file now at the name. Without a target found it does nothing.
[[nodiscard]] BLOCKFILE_API Status LockReplacementTarget(Replacement& replacement, bool wait);

// GuardReplacementTarget makes the commit refuse, with StatusTargetChanged,
// when the size or the change time of the file replaced differ then from what
// they are now: for a new content made from the old, which a write by a
// program that takes no lock would outdate. Without a target found it does
// nothing.
[[nodiscard]] BLOCKFILE_API Status GuardReplacementTarget(Replacement& replacement);

// CommitReplacement writes the block's pending output, makes the new file's
// data durable (fsync), closes the block, checks that the name still leads to
// the file replaced (StatusTargetMoved) and, when guarded, that it is
// unchanged (StatusTargetChanged), and gives the new file the name in one
// step, made durable as far as the system allows. On any failure the new file
// is removed and the target keeps its content; the status of the step that
// failed is returned (ReplacementFailedStep tells which). Either way the
// replacement is ended and the block closed, its Handle the number of a bad
// handle, so that no later use of it reaches a file that a later open is
// given. On Windows every other handle on the target must be closed first: a
// file that is open cannot be replaced there.
[[nodiscard]] BLOCKFILE_API Status CommitReplacement(Replacement& replacement, FileBlock* block);

// DiscardReplacement closes the block, without writing what it holds, and the
// target, and removes the new file: the replacement is ended and the block
// closed as after a commit. Returns the status of the removal.
[[nodiscard]] BLOCKFILE_API Status DiscardReplacement(Replacement& replacement, FileBlock* block);

// RemoveReplacementFiles removes the new file of every replacement of the
// process that is still active, and nothing else: what a signal handler of the
// program's own can do before the process ends (the library's handlers, which
// it installs for the stop signals that are at their default actions when the
// first replacement opens, do it themselves). It makes only plain calls of the
// system, which a signal handler may make.
BLOCKFILE_API void RemoveReplacementFiles();

// StopSignalHeld is the stop signal that came while the stops were held after
// a commit of a replacement opened with ReplaceHoldingStops (on Windows the
// console event plus 1), or 0.
[[nodiscard]] BLOCKFILE_API int StopSignalHeld();

// ReleaseStopSignals ends that hold, from the thread that committed: a stop
// signal that came meanwhile then acts as it would have.
BLOCKFILE_API void ReleaseStopSignals();

}  // namespace blockfile
