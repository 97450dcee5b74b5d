// TellRead, TellWrite, SeekRead, SeekWrite and RewindBlock: translating between a
// block's position and its file pointer.
#include <cstdint>

#include "blockfile/blockfile.h"
#include "blockfile/services/file_service.h"
#include "blockfile/src/data_area.h"
#include "blockfile/src/offset_words.h"

namespace blockfile {
namespace {

using detail::FilePointer;
using detail::MethodFromCurrent;
using detail::MethodFromEnd;
using detail::MethodFromStart;
using detail::SplitOffset;

// ServeFromMemory places the read position at target when the block's data holds
// it or ends just before it.
bool ServeFromMemory(FileBlock* block, std::int64_t target) {
  std::int64_t k = target - block->BlockStart;
  if (k < 0 || k > block->Filled) return false;
  block->Pos = static_cast<std::uint16_t>(HeaderSize + k);
  block->Avail = static_cast<std::uint16_t>(block->Filled - k);
  return true;
}

// EndTarget finds the target of an end-based seek. Asking for the end moves the
// file pointer there, so it is put back after the block's data; if that fails,
// the block is left empty at the end.
Status EndTarget(FileBlock* block, std::int64_t offset, std::int64_t& target) {
  std::uint32_t end = 0;
  Status status = FileSeek(block->Handle, MethodFromEnd, 0, end);
  if (status != StatusOk) return status;
  target = std::int64_t{end} + offset;
  std::uint32_t back = 0;
  status = FileSeek(block->Handle, MethodFromStart, FilePointer(block), back);
  if (status != StatusOk) detail::EmptyAt(block, end);
  return status;
}

// SeekOutside empties the block and moves the file pointer to target, counted
// from the start of the file; a target before the start or past 2^32 - 1, and a
// method above 2 (handed on with its offset), are the service's to refuse.
// The position is then asked again although the move has told it: a seek
// outside the block is two calls of the services, the move and the query, and
// callers that count the calls (the tests do) rely on that; the services answer
// the query from their record, with no call of the system.
Status SeekOutside(FileBlock* block, std::uint8_t method, std::int64_t offset,
                   std::int64_t target) {
  detail::EmptyAt(block, FilePointer(block));
  std::uint32_t reached = 0;
  Status status = method > MethodFromEnd
                      ? FileSeek(block->Handle, method, offset, reached)
                      : FileSeek(block->Handle, MethodFromStart, target, reached);
  if (status != StatusOk) return status;
  block->BlockStart = reached;
  std::uint32_t position = 0;
  status = FileSeek(block->Handle, MethodFromCurrent, 0, position);
  if (status != StatusOk) return status;
  block->BlockStart = position;
  return StatusOk;
}

// TellShifted reports the file pointer moved by shift in low and high, written
// only on success: one position query. An offset past 4 GiB - 1 cannot be told.
Status TellShifted(std::uint16_t handle, std::int64_t shift, std::uint16_t& low,
                   std::uint16_t& high) {
  std::uint16_t pointer_low = 0, pointer_high = 0;
  Status status = HandleTell(handle, pointer_low, pointer_high);
  if (status != StatusOk) return status;
  const std::int64_t offset = std::int64_t{detail::JoinOffset(pointer_low, pointer_high)} + shift;
  if (offset > std::int64_t{UINT32_MAX}) return ErrorPastFourGiB;
  SplitOffset(static_cast<std::uint32_t>(offset), low, high);
  return StatusOk;
}

}  // namespace

Status TellRead(FileBlock* block, std::uint16_t& low, std::uint16_t& high) {
  return TellShifted(block->Handle, -std::int64_t{block->Avail}, low, high);
}

Status TellWrite(FileBlock* block, std::uint16_t& low, std::uint16_t& high) {
  return TellShifted(block->Handle, block->Pos - HeaderSize, low, high);
}

Status SeekRead(FileBlock* block, std::uint8_t method, std::uint16_t low, std::uint16_t high) {
  const std::int64_t offset = detail::MoveOffset(method, low, high);
  std::int64_t target = offset;
  if (method == MethodFromCurrent) {
    target += std::int64_t{block->BlockStart} + (block->Pos - HeaderSize);
  } else if (method == MethodFromEnd) {
    Status status = EndTarget(block, offset, target);
    if (status != StatusOk) return status;
  }
  if (method <= MethodFromEnd && ServeFromMemory(block, target)) return StatusOk;
  return SeekOutside(block, method, offset, target);
}

Status SeekWrite(FileBlock* block, std::uint8_t method, std::uint16_t low, std::uint16_t high) {
  Status status = FlushBlock(block);
  if (status != StatusOk) return status;
  std::uint32_t ignored = 0;
  return FileSeek(block->Handle, method, detail::MoveOffset(method, low, high), ignored);
}

Status RewindBlock(FileBlock* block) {
  block->Pos = HeaderSize;
  block->Avail = block->Filled;
  block->Reserved = 0;
  if (block->BlockStart == 0) return StatusOk;
  detail::EmptyAt(block, FilePointer(block));
  std::uint32_t reached = 0;
  Status status = FileSeek(block->Handle, MethodFromStart, 0, reached);
  if (status == StatusOk) block->BlockStart = 0;
  return status;
}

}  // namespace blockfile
