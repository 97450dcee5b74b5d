// PrevByte, BackLines, SkipLines and ScanPast: moving the read position by bytes
// and lines without copying data out.
#include <cstring>

#include "blockfile/blockfile.h"
#include "blockfile/services/file_service.h"
#include "blockfile/src/data_area.h"

namespace blockfile {
namespace {

using detail::CarriageReturn;
using detail::LineFeed;

// ReloadBefore replaces the block's data with the data area's worth of the file
// that ends where the block began, and stands on its last byte. The block's
// position is untouched when the move fails, and consistent at the file pointer
// when the fill fails.
Status ReloadBefore(FileBlock* block, std::uint8_t& byte) {
  const std::uint16_t data_area = detail::DataAreaSize(block);
  const std::uint32_t old_start = block->BlockStart;
  const std::uint32_t new_start = old_start - data_area;
  std::uint32_t reached = 0;
  Status status = FileSeek(block->Handle, detail::MethodFromStart, new_start, reached);
  if (status != StatusOk) return status;
  detail::EmptyAt(block, new_start);
  status = FillBlock(block);
  if (status != StatusOk) return status;
  if (block->Filled < data_area) {
    // The file has shrunk: the byte before old_start was not read.
    ConsumeBytes(block, block->Filled);
    return StatusEnd;
  }
  block->Pos = static_cast<std::uint16_t>(HeaderSize + block->Filled - 1);
  block->Avail = 1;
  byte = BlockBytes(block)[block->Pos];
  return StatusOk;
}

// FindInAvailable looks for byte in the available data with one memory scan and
// moves just past it when found.
bool FindInAvailable(FileBlock* block, std::uint8_t byte) {
  const std::uint8_t* run = UnreadBytes(block).data();
  const auto* found = static_cast<const std::uint8_t*>(std::memchr(run, byte, block->Avail));
  if (found == nullptr) return false;
  ConsumeBytes(block, static_cast<std::size_t>(found - run + 1));
  return true;
}

// PassNext moves just past the next occurrence of byte, loading pieces of the
// file until it is found; the searched bytes are discarded with each fill.
Status PassNext(FileBlock* block, std::uint8_t byte) {
  while (!FindInAvailable(block, byte)) {
    Status status = FillBlock(block);
    if (status != StatusOk) return status;
  }
  return StatusOk;
}

Status BackPastCr(FileBlock* block) {
  std::uint8_t byte = 0;
  do {
    Status status = PrevByte(block, byte);
    if (status != StatusOk) return status;
  } while (byte != CarriageReturn);
  return StatusOk;
}

}  // namespace

Status PrevByte(FileBlock* block, std::uint8_t& byte) {
  if (block->Pos > HeaderSize) {
    UngetByte(block);
    byte = BlockBytes(block)[block->Pos];
    return StatusOk;
  }
  if (block->BlockStart < detail::DataAreaSize(block)) {
    Status status = RewindBlock(block);
    return status == StatusOk ? StatusBegin : status;
  }
  return ReloadBefore(block, byte);
}

Status BackLines(FileBlock* block, std::int32_t count) {
  // Counted as 32-bit words that wrap, so a negative count walks on to the start
  // of the file without overflow.
  for (auto left = static_cast<std::uint32_t>(count); left != 0; --left) {
    Status status = BackPastCr(block);
    if (status != StatusOk) return status;
  }
  std::uint8_t byte = 0;
  do {
    Status status = GetByte(block, byte);
    if (status != StatusOk) return status;
  } while (byte != CarriageReturn);
  Status status = GetByte(block, byte);
  if (status == StatusOk && byte != LineFeed) UngetByte(block);
  return status;
}

Status SkipLines(FileBlock* block, std::int32_t count, std::int32_t& remaining) {
  remaining = count;
  if (count < 0 || count == 1) return StatusOk;
  for (; remaining > 1; --remaining) {
    Status status = PassNext(block, CarriageReturn);
    if (status != StatusOk) return status;
  }
  std::uint8_t line_feed = 0;
  return GetByte(block, line_feed);
}

Status ScanPast(FileBlock* block, std::uint8_t byte) { return PassNext(block, byte); }

}  // namespace blockfile
