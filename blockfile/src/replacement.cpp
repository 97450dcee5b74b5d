// The operations of a Replacement: a file replaced by a new one written beside
// it, from the open, through the lock and the guard, to the commit or discard.
#include "blockfile/replacement.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "blockfile/blockfile.h"
#include "blockfile/services/file_service.h"
#include "blockfile/src/file_name.h"

namespace blockfile {
namespace {

// A record never opened holds neither (zeroed memory holds 0).
constexpr std::uint8_t StateActive = 0xA5;
constexpr std::uint8_t StateEnded = 0x5A;

constexpr std::size_t MaxTag = 31;
constexpr std::string_view RandomPart = "XXXXXX";

static_assert(ReplacementNameRoom == LeafRoom && ReplacementFolderRoom == FolderNameRoom);

bool IsTagCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// TagLength is the length of a tag of 1 to 31 letters, digits, '-' and '_',
// or 0 for any other, which could put the new file in another folder or give
// it a name that no one would tie to the program.
std::size_t TagLength(const char* tag) {
  std::size_t length = 0;
  while (length <= MaxTag && tag[length] != '\0') {
    if (!IsTagCharacter(tag[length])) return 0;
    ++length;
  }
  return length > MaxTag ? 0 : length;
}

// NewFileName makes the new file's name for the target's own in new_name,
// with RandomPart at its end for the services to draw: "." own "." tag "-" and
// the random part, within the 255 bytes of one name.
void NewFileName(std::string_view own, std::string_view tag,
                 char (&new_name)[ReplacementNameRoom]) {
  const std::size_t added = 3 + tag.size() + RandomPart.size();
  std::size_t kept = std::min(own.size(), ReplacementNameRoom - 1 - added);
  // A name cut inside a UTF-8 character would not be UTF-8 any more.
  while (kept > 0 && kept < own.size() && (static_cast<unsigned char>(own[kept]) & 0xC0) == 0x80)
    --kept;
  std::size_t length = 0;
  for (std::string_view piece : {std::string_view("."), own.substr(0, kept), std::string_view("."),
                                 tag, std::string_view("-"), RandomPart}) {
    std::memcpy(new_name + length, piece.data(), piece.size());
    length += piece.size();
  }
  new_name[length] = '\0';
}

// CloseNewFile closes the block's handle of the new file, writing nothing
// that is pending, and leaves the block holding no handle number that a later
// open may be given.
Status CloseNewFile(FileBlock* block) {
  const Status status = FileClose(block->Handle);
  block->Handle = static_cast<std::uint16_t>(ErrorBadHandle);
  return status;
}

// Fail ends a replacement on a step that failed with status, releasing what
// it holds: the block's new file (removed), the target and the folder.
Status Fail(Replacement& replacement, FileBlock* block, std::uint8_t step, Status status) {
  if (block != nullptr) (void)CloseNewFile(block);
  if (replacement.NewName[0] != '\0') (void)FileRemoveIn(replacement.Folder, replacement.NewName);
  if (replacement.TargetFound) (void)FileClose(replacement.Target);
  (void)FileClose(replacement.Folder);
  replacement.State = StateEnded;
  replacement.FailedStep = step;
  return status;
}

bool Active(const Replacement& replacement) { return replacement.State == StateActive; }

// Begin readies the record for an open: nothing held, and ended at its first
// step until the open succeeds.
void Begin(Replacement& replacement, std::uint8_t options) {
  replacement.State = StateEnded;
  replacement.Options = options;
  replacement.FailedStep = ReplaceStepTarget;
  replacement.TargetFound = false;
  replacement.Guarded = false;
  replacement.TargetName[0] = '\0';
  replacement.NewName[0] = '\0';
  replacement.FolderName[0] = '\0';
}

}  // namespace

Status OpenReplacement(ShortStringView name, const char* tag, std::uint8_t options,
                       Replacement& replacement, FileBlock* block, std::uint16_t block_size) {
  Begin(replacement, options);
  const std::size_t tag_length = TagLength(tag);
  if (block_size <= HeaderSize || tag_length == 0) return ErrorInvalidArgument;
  const char* path = detail::NulTerminatedName(name);
  if (path == nullptr) return ErrorNameTooLong;
  std::uint16_t target = 0;
  Status status = FileOpenTarget(path, replacement.Folder, target, replacement.TargetName,
                                 replacement.FolderName);
  if (status != StatusOk) {
    // A folder named is the one where the new file would have been made.
    if (replacement.FolderName[0] != '\0') replacement.FailedStep = ReplaceStepNewFile;
    return status;
  }
  replacement.TargetFound = target != 0;
  replacement.Target = target;
  NewFileName(replacement.TargetName, {tag, tag_length}, replacement.NewName);
  std::uint16_t handle = 0;
  status = FileCreateNew(replacement.Folder, replacement.NewName, target, handle);
  if (status != StatusOk) {
    replacement.NewName[0] = '\0';  // not made: nothing to remove
    return Fail(replacement, nullptr, ReplaceStepNewFile, status);
  }
  replacement.State = StateActive;
  replacement.FailedStep = ReplaceStepNone;
  return AttachBlock(handle, ModeCreate | ModeWrite, block, block_size);
}

bool ReplacementTargetFound(const Replacement& replacement) {
  return Active(replacement) && replacement.TargetFound;
}

Status ReplacementIsFile(const Replacement& replacement, std::uint16_t handle, bool& same) {
  if (!Active(replacement)) return StatusClosed;
  if (!replacement.TargetFound) {
    same = false;
    return StatusOk;
  }
  return FileSameFile(replacement.Target, handle, same);
}

std::uint8_t ReplacementFailedStep(const Replacement& replacement) {
  return replacement.FailedStep;
}

const char* ReplacementFolder(const Replacement& replacement) { return replacement.FolderName; }

Status LockReplacementTarget(Replacement& replacement, bool wait) {
  if (!Active(replacement)) return StatusClosed;
  if (!replacement.TargetFound) return StatusOk;
  Status status = FileLock(replacement.Target, wait);
  if (status != StatusOk) return status;
  // Locked: the name must still lead to the file locked, or another run has
  // put a newer file there while this one waited.
  bool same = false;
  status = FileSameName(replacement.Folder, replacement.TargetName, replacement.Target, same);
  if (status != StatusOk) return status;
  return same ? StatusOk : StatusTargetMoved;
}

Status GuardReplacementTarget(Replacement& replacement) {
  if (!Active(replacement)) return StatusClosed;
  if (!replacement.TargetFound) return StatusOk;
  Status status = FileStamp(replacement.Target, replacement.TargetSize, replacement.TargetChanged);
  replacement.Guarded = status == StatusOk;
  return status;
}

namespace {

// Unchanged tells in status whether a guarded target still has its stamp.
Status Unchanged(const Replacement& replacement) {
  if (!replacement.Guarded) return StatusOk;
  std::uint64_t size = 0, changed = 0;
  Status status = FileStamp(replacement.Target, size, changed);
  if (status != StatusOk) return status;
  const bool same = size == replacement.TargetSize && changed == replacement.TargetChanged;
  return same ? StatusOk : StatusTargetChanged;
}

}  // namespace

Status CommitReplacement(Replacement& replacement, FileBlock* block) {
  if (!Active(replacement)) return StatusClosed;
  // The data reaches the disk before the name does, so that a crash after
  // the rename never leaves the name on a file whose bytes were lost.
  Status status = FlushBlock(block);
  if (status == StatusOk) status = FileSync(block->Handle);
  if (status != StatusOk) return Fail(replacement, block, ReplaceStepWrite, status);
  status = Unchanged(replacement);
  if (status != StatusOk) return Fail(replacement, block, ReplaceStepCheck, status);
  status = CloseNewFile(block);
  if (status != StatusOk) return Fail(replacement, nullptr, ReplaceStepWrite, status);
  const std::uint16_t target = replacement.TargetFound ? replacement.Target : 0;
  replacement.TargetFound = false;  // FileReplaceIn closes it
  status = FileReplaceIn(replacement.Folder, replacement.NewName, replacement.TargetName, target,
                         (replacement.Options & ReplaceHoldingStops) != 0);
  if (status != StatusOk) {
    const std::uint8_t step = status == StatusTargetMoved ? ReplaceStepCheck : ReplaceStepRename;
    return Fail(replacement, nullptr, step, status);
  }
  (void)FileClose(replacement.Folder);
  replacement.NewName[0] = '\0';
  replacement.State = StateEnded;
  return StatusOk;
}

Status DiscardReplacement(Replacement& replacement, FileBlock* block) {
  if (!Active(replacement)) return StatusClosed;
  (void)CloseNewFile(block);
  const Status removed = FileRemoveIn(replacement.Folder, replacement.NewName);
  replacement.NewName[0] = '\0';
  Fail(replacement, nullptr, ReplaceStepNone, StatusOk);
  return removed;
}

void RemoveReplacementFiles() { FileRemoveNewFiles(); }

int StopSignalHeld() { return FileHeldStop(); }

void ReleaseStopSignals() { FileReleaseStops(); }

}  // namespace blockfile
