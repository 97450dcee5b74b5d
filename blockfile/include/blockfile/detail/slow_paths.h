// The out-of-line paths of the inline operations GetByte, ReadLine and
// WriteRecord: what those serve inline is a line whose CR and the byte after it
// lie in the available data, and a record that fits in the free space; every
// other case comes here. Callers use the inline operations.
#pragma once

#include <cstdint>
#include <span>

#include "blockfile/export.h"
#include "blockfile/file_block.h"

namespace blockfile::detail {

// GetByteSlow refills the block, then takes its first byte.
[[nodiscard]] BLOCKFILE_API Status GetByteSlow(FileBlock* block, std::uint8_t& byte);

// ReadLineSlow reads a line as ReadLine does, across fills and whatever its size.
[[nodiscard]] BLOCKFILE_API Status ReadLineSlow(FileBlock* block,
                                                std::span<std::uint8_t> destination,
                                                std::uint16_t& count, std::int16_t maximum);

// WriteRecordSlow writes a record as WriteRecord does, flushing first or writing
// through the block in pieces.
[[nodiscard]] BLOCKFILE_API Status WriteRecordSlow(FileBlock* block, const std::uint8_t* source,
                                                   std::uint16_t length, bool line_end);

}  // namespace blockfile::detail
