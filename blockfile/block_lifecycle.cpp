// OpenBlock, FillBlock, FlushBlock and CloseBlock: the operations on which all
// buffered reading and writing rests.
#include <cerrno>

#include "blockfile/blockfile.h"
#include "blockfile/data_area.h"
#include "blockfile/file_name.h"
#include "blockfile/file_service.h"

namespace blockfile {
namespace {

Status OpenOrCreate(const char* name, std::uint8_t open_mode, FileBlock* block) {
  std::uint16_t handle = 0;
  Status status;
  if (name == nullptr) {
    status = ENAMETOOLONG;
  } else if (open_mode & ModeCreate) {
    status = FileCreate(name, handle);
  } else {
    status = FileOpen(name, block->Mode, handle);
  }
  block->Handle = status == StatusOk ? handle : static_cast<std::uint16_t>(status);
  return status;
}

}  // namespace

Status OpenBlock(ShortStringView name, std::uint8_t open_mode, FileBlock* block,
                 std::uint16_t block_size) {
  if (block_size <= HeaderSize) return EINVAL;
  block->BlockSize = block_size;
  block->Pos = HeaderSize;
  block->Filled = 0;
  block->Avail = 0;
  block->EndSeen = 0;
  block->Reserved = 0;
  block->BlockStart = 0;
  block->Mode = open_mode & 3;
  if (open_mode & ModeCreate) block->Avail = detail::DataAreaSize(block);
  return OpenOrCreate(detail::NulTerminatedName(name), open_mode, block);
}

Status FillBlock(FileBlock* block) {
  if (block->EndSeen) return StatusEnd;
  std::uint32_t position = 0;
  Status status = FileSeek(block->Handle, detail::MethodFromCurrent, 0, position);
  if (status != StatusOk) return status;
  std::uint16_t capacity = detail::DataAreaSize(block);
  std::uint16_t got = 0;
  status = FileRead(block->Handle, BlockBytes(block) + HeaderSize, capacity, got);
  // A failed fill leaves the header as it was: nothing is left to read, and the
  // byte before Pos can still be stepped back over, so a reader can retry.
  if (status != StatusOk) return status;
  block->BlockStart = position;
  block->Pos = HeaderSize;
  block->Filled = got;
  block->Avail = got;
  block->EndSeen = got < capacity ? 1 : 0;
  return StatusOk;
}

Status FlushBlock(FileBlock* block) {
  auto pending = static_cast<std::uint16_t>(block->Pos - HeaderSize);
  if (pending > 0) {
    std::uint16_t written = 0;
    Status status = FileWrite(block->Handle, BlockBytes(block) + HeaderSize, pending, written);
    if (status != StatusOk) return status;
    if (written < pending) {
      // Step back over the part that went out, so that the retry that the
      // unchanged header invites stores each byte once.
      std::uint32_t ignored = 0;
      if (written > 0) FileSeek(block->Handle, detail::MethodFromCurrent, -written, ignored);
      return StatusShortWrite;
    }
  }
  block->Pos = HeaderSize;
  block->Avail = detail::DataAreaSize(block);
  return StatusOk;
}

Status CloseBlock(FileBlock* block) {
  Status flushed = StatusOk;
  if (block->Mode == ModeWrite && block->Pos != HeaderSize) flushed = FlushBlock(block);
  Status closed = FileClose(block->Handle);
  return flushed != StatusOk ? flushed : closed;
}

}  // namespace blockfile
