// The slow path of WriteRecord: the flush when a record does not fit, and records
// larger than the data area.
#include <algorithm>
#include <cstring>

#include "blockfile/blockfile.h"
#include "blockfile/src/data_area.h"

namespace blockfile {
namespace {

constexpr std::uint8_t LineEnd[2] = {0x0D, 0x0A};

void Append(FileBlock* block, const std::uint8_t* bytes, std::uint16_t length) {
  std::memcpy(FreeBytes(block).data(), bytes, length);
  CommitBytes(block, length);
}

void AppendRecord(FileBlock* block, const std::uint8_t* source, std::uint16_t length,
                  bool line_end) {
  Append(block, source, length);
  if (line_end) Append(block, LineEnd, 2);
}

// PutThrough appends bytes that may exceed the data area, flushing each full block.
Status PutThrough(FileBlock* block, const std::uint8_t* bytes, std::uint32_t length) {
  while (length > 0) {
    if (block->Avail == 0) {
      Status status = FlushBlock(block);
      if (status != StatusOk) return status;
    }
    auto take = static_cast<std::uint16_t>(std::min<std::uint32_t>(length, block->Avail));
    Append(block, bytes, take);
    bytes += take;
    length -= take;
  }
  return StatusOk;
}

}  // namespace

namespace detail {

Status WriteRecordSlow(FileBlock* block, const std::uint8_t* source, std::uint16_t length,
                       bool line_end) {
  const std::uint32_t size = length + (line_end ? 2u : 0u);
  if (RecordFits(size, block->Avail)) {
    AppendRecord(block, source, length, line_end);
    return StatusOk;
  }
  Status status = FlushBlock(block);
  if (status != StatusOk) return status;
  if (size <= block->Avail) {  // one record that fills the whole data area
    AppendRecord(block, source, length, line_end);
    return StatusOk;
  }
  status = PutThrough(block, source, length);
  if (status == StatusOk && line_end) status = PutThrough(block, LineEnd, 2);
  return status;
}

}  // namespace detail

}  // namespace blockfile
