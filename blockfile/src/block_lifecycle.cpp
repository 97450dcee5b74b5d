// OpenBlock, FillBlock, FlushBlock and CloseBlock: the operations on which all
// buffered reading and writing rests.
#include <cstring>

#include "blockfile/blockfile.h"
#include "blockfile/services/file_service.h"
#include "blockfile/src/data_area.h"
#include "blockfile/src/file_name.h"

namespace blockfile {
namespace {

Status OpenOrCreate(const char* name, std::uint8_t open_mode, FileBlock* block) {
  std::uint16_t handle = 0;
  Status status;
  if (name == nullptr) {
    status = ErrorNameTooLong;
  } else if (open_mode & ModeCreate) {
    status = FileCreate(name, handle);
  } else {
    status = FileOpen(name, block->Mode, handle);
  }
  block->Handle = status == StatusOk ? handle : static_cast<std::uint16_t>(status);
  return status;
}

// KeepUnwritten readies a block for the retry after a short write of its pending
// output, so that the retry stores each byte once: the file pointer is moved back
// over the written part, leaving the header as it was, or where it cannot be
// moved back (a pipe), the written part is dropped from the pending output.
void KeepUnwritten(FileBlock* block, std::uint16_t pending, std::uint16_t written) {
  if (written == 0) return;
  std::uint32_t ignored = 0;
  const std::int64_t back = -std::int64_t{written};
  if (FileSeek(block->Handle, detail::MethodFromCurrent, back, ignored) == StatusOk) return;
  std::uint8_t* data = BlockBytes(block) + HeaderSize;
  std::memmove(data, data + written, pending - written);
  block->Pos = static_cast<std::uint16_t>(block->Pos - written);
  block->Avail = static_cast<std::uint16_t>(block->Avail + written);
}

// Prepare sets the header of a block that is opened with open_mode: empty for
// reading, or ready for writing when the mode creates.
void Prepare(FileBlock* block, std::uint8_t open_mode, std::uint16_t block_size) {
  block->BlockSize = block_size;
  block->Pos = HeaderSize;
  block->Filled = 0;
  block->Avail = 0;
  block->EndSeen = 0;
  block->Reserved = 0;
  block->BlockStart = 0;
  block->Mode = open_mode & 3;
  if (open_mode & ModeCreate) block->Avail = detail::DataAreaSize(block);
}

}  // namespace

Status OpenBlock(ShortStringView name, std::uint8_t open_mode, FileBlock* block,
                 std::uint16_t block_size) {
  if (block_size <= HeaderSize) return ErrorInvalidArgument;
  Prepare(block, open_mode, block_size);
  return OpenOrCreate(detail::NulTerminatedName(name), open_mode, block);
}

Status OpenBlock(const char* name, std::uint8_t open_mode, FileBlock* block,
                 std::uint16_t block_size) {
  if (block_size <= HeaderSize || name == nullptr) return ErrorInvalidArgument;
  Prepare(block, open_mode, block_size);
  return OpenOrCreate(name, open_mode, block);
}

Status AttachBlock(std::uint16_t handle, std::uint8_t open_mode, FileBlock* block,
                   std::uint16_t block_size) {
  if (block_size <= HeaderSize) return ErrorInvalidArgument;
  Prepare(block, open_mode, block_size);
  block->Handle = handle;
  return StatusOk;
}

namespace {

// FilePosition is the file pointer of block's file. A pointer of 4 GiB
// cannot be told, but a file may end there: it is taken as the last offset
// that can, and the read then finds the end, or fails on a byte past the mark.
Status FilePosition(const FileBlock* block, std::uint32_t& position) {
  const Status status = FileSeek(block->Handle, detail::MethodFromCurrent, 0, position);
  if (status != ErrorPastFourGiB) return status;
  position = UINT32_MAX;
  return StatusOk;
}

// TakeFilled records in the header that the data area holds count bytes read
// from position - kept on, none of them read yet.
void TakeFilled(FileBlock* block, std::uint32_t position, std::uint16_t kept, std::uint16_t count) {
  block->BlockStart = position - kept;
  block->Pos = HeaderSize;
  block->Filled = count;
  block->Avail = count;
}

// FillAfter reads the next piece of the file into the data area after its
// first kept bytes, which hold the unread bytes of the last fill, and tells in
// the header that the block holds them all. A failed read leaves the header
// as it was when nothing is kept; when bytes are kept it leaves them the only
// ones available, at the start of the data area, still unread.
Status FillAfter(FileBlock* block, std::uint16_t kept) {
  if (block->EndSeen) return StatusEnd;
  std::uint32_t position = 0;
  Status status = FilePosition(block, position);
  if (status != StatusOk) return status;
  std::uint8_t* data = BlockBytes(block) + HeaderSize;
  if (kept > 0) {
    std::memmove(data, BlockBytes(block) + block->Pos, kept);
    TakeFilled(block, position, kept, kept);
  }
  const auto asked = static_cast<std::uint16_t>(detail::DataAreaSize(block) - kept);
  std::uint16_t got = 0;
  bool ended = false;
  status = FileRead(block->Handle, data + kept, asked, got, ended);
  // A failed fill leaves the header as it was: nothing more is read, and the
  // byte before Pos can still be stepped back over, so a reader can retry.
  if (status != StatusOk) return status;
  TakeFilled(block, position, kept, static_cast<std::uint16_t>(kept + got));
  // The end is the services' to tell: a short read on a regular file, none
  // on a pipe or a terminal, whose reads bring what has come.
  block->EndSeen = ended ? 1 : 0;
  return StatusOk;
}

}  // namespace

Status FillBlock(FileBlock* block) { return FillAfter(block, 0); }

// Unread bytes that fill the data area leave no room: nothing is asked of the
// file.
Status FillKeepingUnread(FileBlock* block) {
  if (block->EndSeen == 0 && block->Avail == detail::DataAreaSize(block)) return StatusOk;
  return FillAfter(block, block->Avail);
}

Status FlushBlock(FileBlock* block) {
  auto pending = static_cast<std::uint16_t>(block->Pos - HeaderSize);
  if (pending > 0) {
    std::uint16_t written = 0;
    Status status = FileWrite(block->Handle, BlockBytes(block) + HeaderSize, pending, written);
    if (status != StatusOk) return status;
    if (written < pending) {
      KeepUnwritten(block, pending, written);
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
  // The number closed may be given to the next open: the block keeps none.
  block->Handle = static_cast<std::uint16_t>(ErrorBadHandle);
  return flushed != StatusOk ? flushed : closed;
}

}  // namespace blockfile
