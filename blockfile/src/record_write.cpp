// The slow path of WriteRecord: the flush when a record does not fit, and records
// larger than the data area; and WriteLfRecord, which is WriteRecord with an LF
// for its line end.
#include <algorithm>
#include <cstring>
#include <span>

#include "blockfile/blockfile.h"
#include "blockfile/src/data_area.h"

namespace blockfile {
namespace {

constexpr std::uint8_t CrLf[2] = {detail::CarriageReturn, detail::LineFeed};
constexpr std::uint8_t Lf[1] = {detail::LineFeed};

using LineEndBytes = std::span<const std::uint8_t>;

void Append(FileBlock* block, const std::uint8_t* bytes, std::uint16_t length) {
  std::memcpy(FreeBytes(block).data(), bytes, length);
  CommitBytes(block, length);
}

void AppendRecord(FileBlock* block, const std::uint8_t* source, std::uint16_t length,
                  LineEndBytes line_end) {
  Append(block, source, length);
  if (!line_end.empty())
    Append(block, line_end.data(), static_cast<std::uint16_t>(line_end.size()));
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

// WriteEnded writes a record and its line end (none, CR LF or LF) as
// WriteRecord says.
Status WriteEnded(FileBlock* block, const std::uint8_t* source, std::uint16_t length,
                  LineEndBytes line_end) {
  const std::uint32_t size = length + static_cast<std::uint32_t>(line_end.size());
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
  if (status == StatusOk && !line_end.empty())
    status = PutThrough(block, line_end.data(), static_cast<std::uint32_t>(line_end.size()));
  return status;
}

}  // namespace

namespace detail {

Status WriteRecordSlow(FileBlock* block, const std::uint8_t* source, std::uint16_t length,
                       bool line_end) {
  return WriteEnded(block, source, length, line_end ? LineEndBytes(CrLf) : LineEndBytes());
}

}  // namespace detail

Status WriteLfRecord(FileBlock* block, const std::uint8_t* source, std::uint16_t length) {
  return WriteEnded(block, source, length, Lf);
}

}  // namespace blockfile
