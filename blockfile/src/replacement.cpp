// OpenReplacement, CommitReplacement, DiscardReplacement and
// RemoveReplacementFile: a file replaced by a new one written beside it.
#include "blockfile/replacement.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "blockfile/blockfile.h"
#include "blockfile/services/file_service.h"
#include "blockfile/src/file_name.h"

namespace blockfile {
namespace {

constexpr std::size_t MaxTag = 32;
constexpr std::size_t MaxComponent = 255;  // bytes of one name in a folder
constexpr std::string_view RandomPart = "XXXXXX";

char* NameOf(ShortString<255>& name) { return reinterpret_cast<char*>(name.Chars); }

bool IsSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

// FolderLength is the length of the folder part of path, its last separator
// included; 0 for a name in the current folder.
std::size_t FolderLength(std::string_view path) {
  std::size_t length = path.size();
  while (length > 0 && !IsSeparator(path[length - 1])) --length;
  return length;
}

// TemporaryName makes the new file's name beside target in temporary, with
// RandomPart at its end for the services to draw.
void TemporaryName(std::string_view target, std::string_view tag,
                   char (&temporary)[TemporaryRoom]) {
  const std::size_t folder = FolderLength(target);
  const std::string_view own = target.substr(folder);
  // "." own "." tag "-" and the random part, within the limit of one name.
  const std::size_t added = 3 + tag.size() + RandomPart.size();
  static_assert(TemporaryRoom >= ShortString<255>::Capacity + MaxComponent + 1);
  std::size_t kept = std::min(own.size(), MaxComponent - added);
  // A name cut inside a UTF-8 character would not be UTF-8 any more.
  while (kept > 0 && kept < own.size() && (static_cast<unsigned char>(own[kept]) & 0xC0) == 0x80)
    --kept;
  std::size_t length = 0;
  for (std::string_view piece :
       {target.substr(0, folder), std::string_view("."), own.substr(0, kept), std::string_view("."),
        tag, std::string_view("-"), RandomPart}) {
    std::memcpy(temporary + length, piece.data(), piece.size());
    length += piece.size();
  }
  temporary[length] = '\0';
}

// Abandon closes what OpenReplacement or CommitReplacement still holds open,
// removes the new file and returns the status of the removal.
Status Abandon(Replacement& replacement, std::uint16_t handle) {
  (void)FileClose(handle);
  CloseReplacementTarget(replacement);
  return FileRemove(replacement.Temporary);
}

// FindTarget follows the links at path to the target and opens it for writing
// when it exists, so that one the caller may not write is not replaced, and so
// that the new file can take its permission bits. A target that went between
// the look and the open is made anew.
Status FindTarget(const char* path, Replacement& replacement) {
  FileKind kind = FileKind::Missing;
  Status status =
      FileFollowLinks(path, NameOf(replacement.Target), ShortString<255>::Capacity, kind);
  if (status != StatusOk) return status;
  replacement.Target.Length = static_cast<std::uint8_t>(std::strlen(NameOf(replacement.Target)));
  if (kind == FileKind::Other) return StatusNotRegular;
  if (kind == FileKind::Missing) return StatusOk;
  status = FileOpen(NameOf(replacement.Target), ModeWrite, replacement.Replaced);
  replacement.TargetOpen = status == StatusOk;
  return status == ErrorNoSuchFile ? StatusOk : status;
}

}  // namespace

Status OpenReplacement(ShortStringView name, const char* tag, Replacement& replacement,
                       FileBlock* block, std::uint16_t block_size) {
  if (block_size <= HeaderSize) return ErrorInvalidArgument;
  replacement.Target.Length = 0;
  replacement.Temporary[0] = '\0';
  replacement.TargetOpen = false;
  const char* path = detail::NulTerminatedName(name);
  if (path == nullptr) return ErrorNameTooLong;
  std::size_t tag_length = 0;
  while (tag_length < MaxTag && tag[tag_length] != '\0') ++tag_length;
  if (tag_length == MaxTag) return ErrorInvalidArgument;
  Status status = FindTarget(path, replacement);
  if (status != StatusOk) return status;
  TemporaryName(replacement.Target.View(), {tag, tag_length}, replacement.Temporary);
  std::uint16_t handle = 0;
  status = FileCreateNew(replacement.Temporary,
                         replacement.TargetOpen ? &replacement.Replaced : nullptr, handle);
  if (status != StatusOk) {
    CloseReplacementTarget(replacement);
    return status;
  }
  return AttachBlock(handle, ModeCreate | ModeWrite, block, block_size);
}

void CloseReplacementTarget(Replacement& replacement) {
  if (replacement.TargetOpen) (void)FileClose(replacement.Replaced);
  replacement.TargetOpen = false;
}

Status CommitReplacement(Replacement& replacement, FileBlock* block) {
  Status status = FlushBlock(block);
  if (status == StatusOk) status = FileSync(block->Handle);
  if (status != StatusOk) {
    Abandon(replacement, block->Handle);
    return status;
  }
  status = FileClose(block->Handle);
  CloseReplacementTarget(replacement);
  if (status == StatusOk) status = FileReplace(replacement.Temporary, NameOf(replacement.Target));
  if (status != StatusOk) (void)FileRemove(replacement.Temporary);
  return status;
}

Status DiscardReplacement(Replacement& replacement, FileBlock* block) {
  return Abandon(replacement, block->Handle);
}

Status RemoveReplacementFile(const Replacement& replacement) {
  return FileRemove(replacement.Temporary);
}

}  // namespace blockfile
