// Forward reading: the refill of GetByte, the slow path of ReadLine, and ReadBytes.
// The line and byte readers take whole runs of the data area with one memory scan
// and one copy, and go to the file only when the data area is used up.
#include <algorithm>
#include <cstring>

#include "blockfile/blockfile.h"
#include "blockfile/src/data_area.h"

namespace blockfile {
namespace {

using detail::CarriageReturn;
using detail::LineFeed;

// StorableBytes is the maximum, cut to what the destination holds.
std::uint16_t StorableBytes(std::span<std::uint8_t> destination, std::int16_t maximum) {
  if (maximum <= 0) return 0;
  auto limit = std::min<std::size_t>(static_cast<std::size_t>(maximum), destination.size());
  return static_cast<std::uint16_t>(limit);
}

// LineAtFailure settles a line whose reading met status: at the end of the file a
// final Ctrl-Z is dropped, and a line left with no bytes does not exist.
Status LineAtFailure(std::span<std::uint8_t> destination, std::uint16_t& count, Status status) {
  if (status != StatusEnd || count == 0) return status;
  count = static_cast<std::uint16_t>(detail::LastLineLength(destination.data(), count));
  return count == 0 ? StatusEnd : StatusOk;
}

// ConsumeLineFeed takes the LF that may follow a CR that ended a line. When the
// fill that looks for it fails, the CR is given back, so that reading on finds
// the whole line end.
Status ConsumeLineFeed(FileBlock* block) {
  std::uint8_t next = 0;
  Status status = GetByte(block, next);
  if (status == StatusOk && next != LineFeed) UngetByte(block);
  if (status != StatusOk && status != StatusEnd) UngetByte(block);
  return status;
}

}  // namespace

namespace detail {

Status Refill(FileBlock* block) {
  if (block->EndSeen) return StatusEnd;
  Status status = FillBlock(block);
  if (status != StatusOk) return status;
  return block->Filled == 0 ? StatusEnd : StatusOk;
}

Status GetByteSlow(FileBlock* block, std::uint8_t& byte) {
  Status status = detail::Refill(block);
  if (status != StatusOk) return status;
  return GetByte(block, byte);
}

Status ReadLineSlow(FileBlock* block, std::span<std::uint8_t> destination, std::uint16_t& count,
                    std::int16_t maximum) {
  count = 0;
  const std::uint16_t limit = StorableBytes(destination, maximum);
  while (count < limit) {
    if (block->Avail == 0) {
      Status status = detail::Refill(block);
      if (status != StatusOk) return LineAtFailure(destination, count, status);
    }
    const std::uint8_t* run = UnreadBytes(block).data();
    auto scan = std::min<std::uint16_t>(block->Avail, static_cast<std::uint16_t>(limit - count));
    const auto* line_end = static_cast<const std::uint8_t*>(std::memchr(run, CarriageReturn, scan));
    auto take = static_cast<std::uint16_t>(line_end ? line_end - run : scan);
    std::memcpy(destination.data() + count, run, take);
    count = static_cast<std::uint16_t>(count + take);
    ConsumeBytes(block, take);
    if (line_end != nullptr) {
      ConsumeBytes(block, 1);
      Status status = ConsumeLineFeed(block);
      return status == StatusOk ? StatusOk : LineAtFailure(destination, count, status);
    }
  }
  return StatusOk;
}

}  // namespace detail

Status ReadBytes(FileBlock* block, std::span<std::uint8_t> destination, std::uint16_t& count,
                 std::int16_t maximum) {
  count = 0;
  const std::uint16_t limit = StorableBytes(destination, maximum);
  while (count < limit) {
    if (block->Avail == 0) {
      Status status = detail::Refill(block);
      if (status != StatusOk) return status;
    }
    auto take = std::min<std::uint16_t>(block->Avail, static_cast<std::uint16_t>(limit - count));
    std::memcpy(destination.data() + count, UnreadBytes(block).data(), take);
    count = static_cast<std::uint16_t>(count + take);
    ConsumeBytes(block, take);
  }
  return StatusOk;
}

// A CR is looked past by one byte, which a CR LF takes along and anything
// else gives back.
Status ReadLfString(FileBlock* block, ShortStringRef string, std::int16_t maximum) {
  const std::uint16_t limit = StorableBytes(string.Storage(), maximum);
  std::uint8_t* const chars = string.Chars();
  std::uint16_t count = 0;
  Status status = StatusOk;
  while (count < limit) {
    std::uint8_t byte = 0;
    status = GetByte(block, byte);
    if (status != StatusOk || byte == LineFeed) break;
    if (byte == CarriageReturn) {
      std::uint8_t next = 0;
      status = GetByte(block, next);
      if (status == StatusOk && next == LineFeed) break;
      if (status == StatusOk) UngetByte(block);
      if (status != StatusOk && status != StatusEnd) break;
      status = StatusOk;
    }
    chars[count++] = byte;
  }
  string.SetLength(static_cast<std::uint8_t>(count));  // limit <= the capacity, a byte
  if (status == StatusEnd && count > 0) return StatusOk;
  return status;
}

}  // namespace blockfile
