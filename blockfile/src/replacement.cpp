// The operations of a Replacement: a file replaced by a new one written beside
// it, from the open, through the lock and the guard, to the commit or discard.
// Every change of a record's state is made here, and every end goes through
// End, which releases what the record owns.
#include "blockfile/replacement.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "blockfile/blockfile.h"
#include "blockfile/services/file_service.h"
#include "blockfile/services/name_text.h"
#include "blockfile/src/file_name.h"

namespace blockfile {
namespace {

// What a record owns (Owned), a bit each.
constexpr std::uint8_t OwnsFolder = 1;
constexpr std::uint8_t OwnsTarget = 2;
constexpr std::uint8_t OwnsNewFile = 4;
constexpr std::uint8_t OwnsLock = 8;

constexpr std::size_t MaxTag = 31;
constexpr std::uint8_t WriteMode = ModeCreate | ModeWrite;

static_assert(ReplacementNameCapacity == LeafCapacity &&
              ReplacementFolderCapacity == FolderNameCapacity);
static_assert(MaxReplacements == NewFileCount);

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

// HiddenName makes in name "." own and the pieces after it, within the 255
// bytes of one name: own is cut, at a UTF-8 boundary, where the whole would
// not fit.
void HiddenName(std::string_view own, std::initializer_list<std::string_view> after,
                char (&name)[ReplacementNameCapacity]) {
  std::size_t added = 1;
  for (std::string_view piece : after) added += piece.size();
  const std::size_t kept = Utf8Prefix(own, ReplacementNameCapacity - 1 - added);
  name[0] = '.';
  std::size_t length = 1 + own.copy(name + 1, kept);
  for (std::string_view piece : after) length += piece.copy(name + length, piece.size());
  name[length] = '\0';
}

bool Owns(const Replacement& replacement, std::uint8_t what) {
  return (replacement.Owned & what) != 0;
}

// Active tells whether the record is active or direct, here where it was
// opened.
bool Active(const Replacement& replacement) {
  return replacement.Self == &replacement &&
         (replacement.State == ReplacementActive || replacement.State == ReplacementDirect);
}

// CloseBlockHandle closes the block's handle, writing nothing that is pending,
// and leaves the block deferring no handle number that a later open may be
// given.
Status CloseBlockHandle(FileBlock* block) {
  const Status status = FileClose(block->Handle);
  block->Handle = static_cast<std::uint16_t>(ErrorBadHandle);
  return status;
}

// Begin readies the record for an open: nothing owned, and ended at its first
// step until the open succeeds.
void Begin(Replacement& replacement, std::uint8_t options) {
  replacement.Self = &replacement;
  replacement.State = ReplacementEnded;
  replacement.Options = options;
  replacement.FailedStep = ReplaceStepTarget;
  replacement.Owned = 0;
  replacement.Guarded = false;
  replacement.LeftError = StatusOk;
  replacement.TargetName[0] = '\0';
  replacement.NewName[0] = '\0';
  replacement.LockName[0] = '\0';
  replacement.FolderName[0] = '\0';
}

// End ends the replacement at step with status, releasing what it owns: the
// block's handle when block is given (the new file, or a direct target),
// unwritten; the lock, after the name has what a commit gave it; the new
// file, removed (its name kept, with the removal's error, when it cannot be);
// the target and the folder.
Status End(Replacement& replacement, FileBlock* block, std::uint8_t step, Status status) {
  if (block != nullptr) (void)CloseBlockHandle(block);
  if (Owns(replacement, OwnsLock))
    FileUnlockIn(replacement.Folder, replacement.LockName, replacement.NewFile, replacement.Lock);
  if (Owns(replacement, OwnsNewFile)) {
    replacement.LeftError = FileRemoveNew(replacement.NewFile);
    if (replacement.LeftError == StatusOk) replacement.NewName[0] = '\0';
  }
  if (Owns(replacement, OwnsTarget)) (void)FileClose(replacement.Target);
  if (Owns(replacement, OwnsFolder)) (void)FileClose(replacement.Folder);
  replacement.Owned = 0;
  replacement.State = ReplacementEnded;
  replacement.FailedStep = step;
  return status;
}

// LookUp finds and opens what name leads to, again while the name changes as
// it is looked up.
Status LookUp(Replacement& replacement, const char* name, std::uint8_t& found,
              std::uint16_t& target) {
  const bool others = (replacement.Options & ReplaceWritingOthers) != 0;
  Status status = StatusTargetMoved;
  for (int lookup = 0; status == StatusTargetMoved && lookup < ReplacementLookups; ++lookup) {
    status = FileOpenTarget(name, others, found, replacement.Folder, target, replacement.TargetName,
                            replacement.FolderName);
  }
  // A folder named is the one where the new file would have been made.
  if (status != StatusOk && replacement.FolderName[0] != '\0')
    replacement.FailedStep = ReplaceStepNewFile;
  return status;
}

// OpenDirect readies the block on a target that is no regular file, written
// as it is.
Status OpenDirect(Replacement& replacement, std::uint16_t target, FileBlock* block,
                  std::uint16_t block_size) {
  const Status status = AttachBlock(target, WriteMode, block, block_size);
  if (status != StatusOk) {
    (void)FileClose(target);
    return End(replacement, nullptr, ReplaceStepTarget, status);
  }
  replacement.State = ReplacementDirect;
  replacement.FailedStep = ReplaceStepNone;
  return StatusOk;
}

// OpenNewFile makes the new file beside the target and readies the block on
// it.
Status OpenNewFile(Replacement& replacement, std::string_view tag, FileBlock* block,
                   std::uint16_t block_size) {
  const std::string_view own = replacement.TargetName;
  HiddenName(own, {".", tag, "-", NewFileRandomPart}, replacement.NewName);
  HiddenName(own, {".lock"}, replacement.LockName);
  std::uint16_t handle = 0;
  Status status = FileCreateNew(replacement.Folder, replacement.NewName,
                                Owns(replacement, OwnsTarget), handle, replacement.NewFile);
  if (status != StatusOk) {
    replacement.NewName[0] = '\0';  // not made: nothing to remove
    return End(replacement, nullptr, ReplaceStepNewFile, status);
  }
  replacement.Owned |= OwnsNewFile;
  status = AttachBlock(handle, WriteMode, block, block_size);
  if (status != StatusOk) {
    (void)FileClose(handle);
    return End(replacement, nullptr, ReplaceStepNewFile, status);
  }
  replacement.State = ReplacementActive;
  replacement.FailedStep = ReplaceStepNone;
  return StatusOk;
}

}  // namespace

Status OpenReplacement(const char* name, const char* tag, std::uint8_t options,
                       Replacement& replacement, FileBlock* block, std::uint16_t block_size) {
  if (Active(replacement)) return StatusActive;
  Begin(replacement, options);
  const std::size_t tag_length = tag == nullptr ? 0 : TagLength(tag);
  if (name == nullptr || block_size <= HeaderSize || tag_length == 0) return ErrorInvalidArgument;
  std::uint8_t found = FoundNothing;
  std::uint16_t target = 0;
  const Status status = LookUp(replacement, name, found, target);
  if (status != StatusOk) return status;
  if (found == FoundOther) return OpenDirect(replacement, target, block, block_size);
  replacement.Owned = OwnsFolder;
  if (found == FoundFile) {
    replacement.Owned |= OwnsTarget;
    replacement.Target = target;
  }
  return OpenNewFile(replacement, {tag, tag_length}, block, block_size);
}

Status OpenReplacement(ShortStringView name, const char* tag, std::uint8_t options,
                       Replacement& replacement, FileBlock* block, std::uint16_t block_size) {
  if (Active(replacement)) return StatusActive;
  const char* path = detail::NulTerminatedName(name);
  if (path == nullptr) {
    Begin(replacement, options);
    return ErrorNameTooLong;
  }
  return OpenReplacement(path, tag, options, replacement, block, block_size);
}

bool ReplacementTargetFound(const Replacement& replacement) {
  return Active(replacement) && Owns(replacement, OwnsTarget);
}

bool ReplacementWritesDirectly(const Replacement& replacement) {
  return Active(replacement) && replacement.State == ReplacementDirect;
}

Status ReplacementIsFile(const Replacement& replacement, std::uint16_t handle, bool& same) {
  if (!Active(replacement)) return StatusClosed;
  if (!Owns(replacement, OwnsTarget)) {
    same = false;
    return StatusOk;
  }
  return FileSameFile(replacement.Target, handle, same);
}

std::uint8_t ReplacementFailedStep(const Replacement& replacement) {
  return replacement.FailedStep;
}

const char* ReplacementFolder(const Replacement& replacement) { return replacement.FolderName; }

const char* ReplacementLeftBehind(const Replacement& replacement, Status& why) {
  if (replacement.State != ReplacementEnded || replacement.LeftError == StatusOk) return nullptr;
  why = replacement.LeftError;
  return replacement.NewName;
}

namespace {

// Retarget makes the file now at the name the one replaced, when the lock was
// had after another replacement put a newer file there (or removed it).
Status Retarget(Replacement& replacement) {
  const std::uint16_t target = Owns(replacement, OwnsTarget) ? replacement.Target : 0;
  bool same = false;
  Status status = FileSameName(replacement.Folder, replacement.TargetName, target, same);
  if (status != StatusOk || same) return status;
  if (target != 0) (void)FileClose(target);
  replacement.Owned &= static_cast<std::uint8_t>(~OwnsTarget);
  std::uint16_t now = 0;
  status = FileReopenIn(replacement.Folder, replacement.TargetName, now);
  if (status == StatusOk && now != 0) {
    replacement.Owned |= OwnsTarget;
    replacement.Target = now;
  }
  return status;
}

}  // namespace

// A failure leaves the replacement active, for the caller to discard with its
// block.
Status LockReplacementTarget(Replacement& replacement, bool wait) {
  if (!Active(replacement)) return StatusClosed;
  if (replacement.State == ReplacementDirect || Owns(replacement, OwnsLock)) return StatusOk;
  std::uint16_t target = Owns(replacement, OwnsTarget) ? replacement.Target : 0;
  std::uint16_t lock = 0;
  Status status =
      FileLockIn(replacement.Folder, replacement.LockName, target, wait, replacement.NewFile, lock);
  if (target == 0) replacement.Owned &= static_cast<std::uint8_t>(~OwnsTarget);  // closed to wait
  if (status != StatusOk) {
    if (status != StatusLocked) replacement.FailedStep = ReplaceStepLock;
    return status;
  }
  replacement.Owned |= OwnsLock;
  replacement.Lock = lock;
  status = Retarget(replacement);
  if (status != StatusOk) replacement.FailedStep = ReplaceStepLock;
  return status;
}

Status GuardReplacementTarget(Replacement& replacement) {
  if (!Active(replacement)) return StatusClosed;
  if (!Owns(replacement, OwnsTarget)) return StatusOk;
  Status status = FileStamp(replacement.Target, replacement.TargetSize, replacement.TargetChanged);
  replacement.Guarded = status == StatusOk;
  return status;
}

namespace {

// Unchanged tells in status whether a guarded target still has its stamp; a
// guarded target that is gone has changed.
Status Unchanged(const Replacement& replacement) {
  if (!replacement.Guarded) return StatusOk;
  if (!Owns(replacement, OwnsTarget)) return StatusTargetChanged;
  std::uint64_t size = 0, changed = 0;
  Status status = FileStamp(replacement.Target, size, changed);
  if (status != StatusOk) return status;
  const bool same = size == replacement.TargetSize && changed == replacement.TargetChanged;
  return same ? StatusOk : StatusTargetChanged;
}

// CommitDirect writes what is pending to a direct target and closes it.
Status CommitDirect(Replacement& replacement, FileBlock* block) {
  const Status status = CloseBlock(block);
  block->Handle = static_cast<std::uint16_t>(ErrorBadHandle);
  return End(replacement, nullptr, status == StatusOk ? ReplaceStepNone : ReplaceStepWrite, status);
}

}  // namespace

// The data and what the target keeps reach the disk before the name does, so
// that a crash after the rename never leaves the name on a file whose bytes
// or protection were lost; what the target keeps is given after the last
// write, which would clear set-id bits and capabilities.
Status CommitReplacement(Replacement& replacement, FileBlock* block) {
  if (!Active(replacement)) return StatusClosed;
  if (replacement.State == ReplacementDirect) return CommitDirect(replacement, block);
  Status status = FlushBlock(block);
  if (status != StatusOk) return End(replacement, block, ReplaceStepWrite, status);
  status = Unchanged(replacement);
  if (status != StatusOk) return End(replacement, block, ReplaceStepCheck, status);
  if (Owns(replacement, OwnsTarget)) {
    status = FileKeepAttributes(replacement.Folder, replacement.NewName, block->Handle,
                                replacement.Target);
    if (status != StatusOk) return End(replacement, block, ReplaceStepAttributes, status);
  }
  status = FileSync(block->Handle);
  if (status != StatusOk) return End(replacement, block, ReplaceStepWrite, status);
  status = CloseBlockHandle(block);
  if (status != StatusOk) return End(replacement, nullptr, ReplaceStepWrite, status);
  const std::uint16_t target = Owns(replacement, OwnsTarget) ? replacement.Target : 0;
  replacement.Owned &= static_cast<std::uint8_t>(~OwnsTarget);  // FileReplaceIn closes it
  status = FileReplaceIn(replacement.Folder, replacement.NewFile, replacement.TargetName, target,
                         (replacement.Options & ReplaceDeferringSignals) != 0);
  if (status != StatusOk) {
    const std::uint8_t step = status == StatusTargetMoved ? ReplaceStepCheck : ReplaceStepRename;
    return End(replacement, nullptr, step, status);
  }
  replacement.Owned &= static_cast<std::uint8_t>(~OwnsNewFile);  // it has the name now
  replacement.NewName[0] = '\0';
  return End(replacement, nullptr, ReplaceStepNone, StatusOk);
}

Status DiscardReplacement(Replacement& replacement, FileBlock* block) {
  if (!Active(replacement)) return StatusClosed;
  (void)End(replacement, block, ReplaceStepNone, StatusOk);
  return replacement.LeftError;
}

void RemoveReplacementFiles() { FileRemoveNewFiles(); }

int DeferredSignal() { return FileDeferredSignal(); }

void ReleaseDeferredSignals() { FileReleaseSignals(); }

void SetSignalNote(const char* note, std::size_t length) { FileSetSignalNote(note, length); }

}  // namespace blockfile
