// Replacing a file whole or not at all: the new content is written to a new
// file beside it, made durable, and only then given the file's name. One
// Replacement record stands for the new file from its creation to its commit
// or discard, and it alone has it removed when a termination signal comes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blockfile/export.h"
#include "blockfile/file_block.h"
#include "blockfile/short_string.h"

namespace blockfile {

// ReplacementFolderCapacity is the capacity for the name of the folder that holds the
// target, with its NUL: a longer name, which only messages use, is cut and
// ends in "...".
inline constexpr std::size_t ReplacementFolderCapacity = 1024;
// ReplacementNameCapacity is the capacity for one name within a folder, with its NUL.
inline constexpr std::size_t ReplacementNameCapacity = 256;

// The steps of a replacement, to tell which one failed.
inline constexpr std::uint8_t ReplaceStepNone = 0;        // none failed
inline constexpr std::uint8_t ReplaceStepTarget = 1;      // finding or opening the target
inline constexpr std::uint8_t ReplaceStepNewFile = 2;     // creating the new file beside it
inline constexpr std::uint8_t ReplaceStepLock = 3;        // locking the name
inline constexpr std::uint8_t ReplaceStepWrite = 4;       // writing or syncing the new file
inline constexpr std::uint8_t ReplaceStepCheck = 5;       // the target checked at the commit
inline constexpr std::uint8_t ReplaceStepRename = 6;      // giving the new file the name
inline constexpr std::uint8_t ReplaceStepAttributes = 7;  // giving it what the target keeps

// Options of OpenReplacement.
// ReplaceDeferringSignals: from the moment the commit starts the rename, the
// signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT; Ctrl-C and Ctrl-Break) stay deferred
// until ReleaseDeferredSignals, so that a program can finish the run that the
// commit completed, and report it, before a signal ends it. Without it they are
// deferred only through the rename itself.
inline constexpr std::uint8_t ReplaceDeferringSignals = 1;
// ReplaceWritingOthers: a target that is no regular file (a FIFO, a device)
// is written as it is, opened through the same lookup, rather than refused
// with StatusNotRegular; the replacement is then direct.
inline constexpr std::uint8_t ReplaceWritingOthers = 2;

// The states of a Replacement (its State):
inline constexpr std::uint8_t ReplacementUnopened = 0;  // never opened: zeroed memory
inline constexpr std::uint8_t ReplacementActive = 1;    // a new file is written beside the target
inline constexpr std::uint8_t ReplacementDirect = 2;    // the target itself is written
inline constexpr std::uint8_t ReplacementEnded = 3;     // committed, discarded or failed
//
//   unopened, ended --OpenReplacement--> active, direct (ReplaceWritingOthers
//                                        and no regular file), or ended when
//                                        the open fails
//   active --LockReplacementTarget--> active, the lock owned and the file now
//                                     at the name the one replaced
//   active, direct --CommitReplacement, DiscardReplacement--> ended, and so
//                                     does any failure of a step in between
//   active, direct --OpenReplacement--> refused with StatusActive, nothing
//                                     touched
//   ended --any other operation--> StatusClosed, no handle touched
//
// What a record owns, and releases at its end, is said apart from its state
// (Owned): while active, the folder that holds the target, the new file (the
// services' ticket for it; its handle is the block's), the target when one
// was found, and the lock once taken; while direct, the target, as the
// block's handle; once ended, nothing. A record is active only where it was
// opened: a copy of it elsewhere (Self names the record opened) is no active
// record, and touches no handle that the original was given.

// Replacement is the caller's record of one replacement. Like a block it holds
// all the state there is, and its fields are the operations' own: a caller
// asks the operations below and writes none of them, but zeroes the record
// before its first open (Replacement record{}).
struct Replacement {
  const Replacement* Self;  // the record that was opened
  std::uint8_t State;       // one of the states above
  std::uint8_t Options;
  std::uint8_t FailedStep;   // one of the ReplaceStep values
  std::uint8_t Owned;        // what the record holds, a bit each
  bool Guarded;              // the commit checks the target unchanged
  Status LeftError;          // why the new file could not be removed, at the end
  std::uint16_t Folder;      // the folder that holds the target, open
  std::uint16_t Target;      // the target, open for writing, when found
  std::uint16_t Lock;        // the lock of the name, once taken
  std::uint64_t NewFile;     // the services' ticket of the new file
  std::uint64_t TargetSize;  // the target's stamp when guarded
  std::uint64_t TargetChanged;
  char TargetName[ReplacementNameCapacity];    // the target's name in the folder
  char NewName[ReplacementNameCapacity];       // the new file's name in the folder
  char LockName[ReplacementNameCapacity];      // the lock's name in the folder
  char FolderName[ReplacementFolderCapacity];  // the folder's name, for messages
};

// OpenReplacement readies block (block_size bytes) for writing the file that
// will replace the one that name leads to, as OpenBlock with ModeCreate and
// ModeWrite readies a block, on a new file in the folder of that file. name
// is a NUL-terminated name of any length that the system takes; the form of a
// short string is the block format's, of up to 254 bytes.
//
// The name is resolved once, the system following its links (so that its
// checks on links in sticky folders apply), and the file it leads to opened as
// a program that creates the name would open it (so that its checks on files
// in sticky folders apply too); that file's folder is kept open, and every
// later step goes through it, never through the name again. A name that
// changes while it is looked up (another replacement's commit, a link swapped)
// is looked up again, up to ReplacementLookups times. A name that leads
// nowhere yet (nothing there, or a link to nothing) is replaced as it stands,
// a link there replaced rather than followed. On Windows a symbolic link at
// the name is replaced itself by the new file, and the file it led to keeps
// its bytes.
//
// The new file, named "." and the target's own name (its start, when the
// whole would pass 255 bytes), ".", the tag, "-" and six random characters,
// for example ".merged.txt.wordweld-Xa3f9Q", is created exclusively, under a
// name no other user can predict, never through a link, and is its owner's
// alone until the commit gives it what the target keeps (or, with no target,
// what a plain create gives a new file). tag is 1 to 31 letters, digits, '-'
// or '_', naming the program; any other is refused with the number of an
// invalid argument. options are ReplaceDeferringSignals, ReplaceWritingOthers or
// both.
//
// Returns StatusOk, the replacement active (or direct); StatusActive, with
// nothing touched, for a record that is active or direct already; or, with
// the record ended and nothing left behind: StatusNotRegular when the target
// is something other than a regular file (a folder always; a FIFO, device or
// socket without ReplaceWritingOthers), which the caller may write directly;
// StatusInUse when the library has it open for writing (a Writer or another
// replacement of it); StatusTargetMoved when it has no name left (a deleted
// file reached through /dev/fd/N), or its name kept changing;
// StatusTooManyReplacements when MaxReplacements are active already; or the service's
// error number (a target the caller may not write is not replaced).
// ReplacementFailedStep then tells whether the target or the new file failed.
[[nodiscard]] BLOCKFILE_API Status OpenReplacement(const char* name, const char* tag,
                                                   std::uint8_t options, Replacement& replacement,
                                                   FileBlock* block, std::uint16_t block_size);
[[nodiscard]] BLOCKFILE_API Status OpenReplacement(ShortStringView name, const char* tag,
                                                   std::uint8_t options, Replacement& replacement,
                                                   FileBlock* block, std::uint16_t block_size);
inline constexpr int ReplacementLookups = 100;
// MaxReplacements is how many replacements may be active at once in a process.
inline constexpr std::size_t MaxReplacements = 256;

// ReplacementTargetFound tells whether an existing regular file is replaced,
// and not a name that led nowhere, nor a target written directly.
[[nodiscard]] BLOCKFILE_API bool ReplacementTargetFound(const Replacement& replacement);

// ReplacementWritesDirectly tells whether the replacement is direct: the
// target, no regular file, written as it is.
[[nodiscard]] BLOCKFILE_API bool ReplacementWritesDirectly(const Replacement& replacement);

// ReplacementIsFile tells, in same, whether the file replaced is the file that
// handle has open (false when none was found).
[[nodiscard]] BLOCKFILE_API Status ReplacementIsFile(const Replacement& replacement,
                                                     std::uint16_t handle, bool& same);

// ReplacementFailedStep is the step that failed (ReplaceStepNone when none did).
[[nodiscard]] BLOCKFILE_API std::uint8_t ReplacementFailedStep(const Replacement& replacement);

// ReplacementFolder is the name of the folder that holds the target, as the
// system found it, for messages; empty before the folder was found.
[[nodiscard]] BLOCKFILE_API const char* ReplacementFolder(const Replacement& replacement);

// ReplacementLeftBehind is the name, in that folder, of the new file that the
// end of the replacement could not remove (a folder that lets files be made
// but not removed), with why the removal's error; null when none was left.
[[nodiscard]] BLOCKFILE_API const char* ReplacementLeftBehind(const Replacement& replacement,
                                                              Status& why);

// LockReplacementTarget takes the lock that all replacements of the name take,
// whether a file stands there or not, so that replacements that lock it go
// one after the other; the replacement keeps it until its end. The lock is a
// file in the target's folder named "." and the target's name and ".lock"
// (".words.txt.lock"), which only those who may write the folder can open,
// and which is removed when the lock is released (on Windows with its last
// handle); a file of another kind, or with bytes in it, at that name is no
// lock and is left alone (the number of a file that exists). Once the lock is
// had, the file now at the name is the one replaced: another replacement that
// committed meanwhile has put a newer file there, which the caller reads after
// the lock, so that lock, read, write and commit lose no update. With wait
// false a lock held by another gives StatusLocked and changes nothing, so
// that a caller can say that it waits before it calls again with wait true,
// which waits, deferring no handle of the file (Windows cannot replace a file
// that a handle has open), until the holder ends; a termination signal still ends
// the process meanwhile. A replacement that holds the lock already has it.
// On any other failure the replacement stays active, for the caller to
// discard with its block.
[[nodiscard]] BLOCKFILE_API Status LockReplacementTarget(Replacement& replacement, bool wait);

// GuardReplacementTarget makes the commit refuse, with StatusTargetChanged,
// when the size or the change time of the file replaced differ then from what
// they are now: for a new content made from the old, which a write by a
// program that takes no lock would outdate. Guard after the lock, which may
// make a newer file the one replaced. Without a target found it does nothing.
[[nodiscard]] BLOCKFILE_API Status GuardReplacementTarget(Replacement& replacement);

// CommitReplacement writes the block's pending output; gives the new file,
// after that last write, the target's owner and group where the system allows,
// its permission bits, access control list, extended attributes and flags as
// they are now (on Windows its attributes), as FileKeepAttributes in the
// services says (a group that cannot be given takes the group's rights with
// it); makes the new file's data durable (fsync) and closes the block; checks
// that the name still leads to the file replaced, or still leads nowhere when
// nothing was there (StatusTargetMoved), and, when guarded, that it is
// unchanged (StatusTargetChanged); and gives the new file the name in one
// step, made durable as far as the system allows, before it releases the
// lock. On any failure the new file is removed and the target keeps its
// content; the status of the step that failed is returned
// (ReplacementFailedStep tells which). Either way the replacement is ended
// and the block closed, its Handle the number of a bad handle, so that no
// later use of it reaches a file that a later open is given. A direct
// replacement's commit is CloseBlock's: what is pending written, the target
// closed. On Windows every other handle on the target must be closed first: a
// file that is open cannot be replaced there.
[[nodiscard]] BLOCKFILE_API Status CommitReplacement(Replacement& replacement, FileBlock* block);

// DiscardReplacement closes the block, without writing what it holds, and the
// target, and removes the new file: the replacement is ended and the block
// closed as after a commit. Returns the status of the removal.
[[nodiscard]] BLOCKFILE_API Status DiscardReplacement(Replacement& replacement, FileBlock* block);

// RemoveReplacementFiles removes the new file of every replacement of the
// process that is still active, and nothing else: what a signal handler of the
// program's own can do before the process ends. The library's handlers, which
// it installs for the termination signals that are at their default actions when the
// first replacement opens, do it themselves (on Windows its console handler,
// which handlers installed after it run before). It makes only plain calls of
// the system, which a signal handler may make.
BLOCKFILE_API void RemoveReplacementFiles();

// DeferredSignal is the termination signal that came while the signals were deferred after
// a commit of a replacement opened with ReplaceDeferringSignals (on Windows the
// console event plus 1), or 0. A signal that the process ignores is none.
[[nodiscard]] BLOCKFILE_API int DeferredSignal();

// SetSignalNote has a termination signal that the library's handlers end the process
// on (one that comes while a replacement is active, not deferred) first write
// the length bytes at note to standard error, as the program's last word (an
// interrupt, and what it left as it was); null for none. The bytes are not
// copied: they stay valid until the note is set again. The write is the one
// call a signal handler may make.
BLOCKFILE_API void SetSignalNote(const char* note, std::size_t length);

// ReleaseDeferredSignals ends that deferral, from any thread: a termination signal that came
// meanwhile then acts as it would have, every new file still active removed
// and the process ended as the signal ends it.
BLOCKFILE_API void ReleaseDeferredSignals();

}  // namespace blockfile
