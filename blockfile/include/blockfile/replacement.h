// Replacing a file whole or not at all: the new content is written to a new
// file beside it, made durable, and only then given the file's name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blockfile/export.h"
#include "blockfile/file_block.h"
#include "blockfile/short_string.h"

namespace blockfile {

// TemporaryRoom is room for the new file's name: a folder of up to 253 bytes,
// a name of up to 255 bytes within it, and the closing NUL.
inline constexpr std::size_t TemporaryRoom = 512;

// Replacement is the caller's record of a file being written beside the file it
// is to replace, from OpenReplacement until CommitReplacement or
// DiscardReplacement. Like a block, it holds all the state there is.
struct Replacement {
  // The file replaced: the name given, its symbolic links followed, so that a
  // link is kept and the file it leads to is replaced.
  ShortString<255> Target;
  // The new file, in the target's folder, ended by a NUL: "." and the target's
  // own name (its start, when the whole would pass 255 bytes), ".", the tag and
  // six random characters, for example ".merged.txt.wordweld-Xa3f9Q"; empty
  // when none was tried.
  char Temporary[TemporaryRoom];
  // The target, open for writing while TargetOpen, when it exists: the file
  // whose permission bits the new file took, which the caller may compare with
  // its other handles (HandleSameFile).
  std::uint16_t Replaced;
  bool TargetOpen;
};

// OpenReplacement readies block (block_size bytes) for writing the file that
// will replace the one that name leads to, as OpenBlock with ModeCreate and
// ModeWrite readies a block, on a new file of the target's folder. The new file
// is created exclusively, under a name no other user can predict, never through
// a link, and gets the target's permission bits (its owner and group where the
// system allows), or for a target that does not exist yet those of a plain
// create. Returns StatusOk; StatusNotRegular, with nothing created, when the
// target is something other than a regular file (a folder, FIFO, device or
// socket), which the caller may write directly; or the service's error number:
// of opening the target for writing (a target the caller may not write is not
// replaced), or of creating the new file, when Temporary holds its name (it is
// otherwise empty). Target holds the target's name whenever it was found.
// tag, of at most 32 characters with its NUL, names the program in the new
// file's name. The target stays open (TargetOpen) until
// CloseReplacementTarget, CommitReplacement or DiscardReplacement.
[[nodiscard]] BLOCKFILE_API Status OpenReplacement(ShortStringView name, const char* tag,
                                                   Replacement& replacement, FileBlock* block,
                                                   std::uint16_t block_size);

// CloseReplacementTarget closes the target's handle once the caller has no more
// use for it: on Windows a file that is held open cannot be replaced, so it is
// best closed at once.
BLOCKFILE_API void CloseReplacementTarget(Replacement& replacement);

// CommitReplacement writes the block's pending output, makes the new file's
// data durable (fsync), closes the block and the target, and gives the new file
// the target's name. On any failure the new file is removed and the target
// keeps its content; the status of the step that failed is returned. On
// Windows every handle on the target must be closed first: a file that is open
// cannot be replaced there, and one that stays open fails the commit.
[[nodiscard]] BLOCKFILE_API Status CommitReplacement(Replacement& replacement, FileBlock* block);

// DiscardReplacement closes the block, without writing what it holds, and the
// target, and removes the new file. Returns the status of the removal.
[[nodiscard]] BLOCKFILE_API Status DiscardReplacement(Replacement& replacement, FileBlock* block);

// RemoveReplacementFile removes the new file alone, handles and all left as
// they are: what a program that is ending at once, on a signal, can still do.
// On POSIX it is one call of the system, which a signal handler may make; on
// Windows the name goes once the file's last handle is closed, as the
// program's end closes it.
[[nodiscard]] BLOCKFILE_API Status RemoveReplacementFile(const Replacement& replacement);

}  // namespace blockfile
