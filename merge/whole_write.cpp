// WriteWhole: a text of any length through the library's handle writes.
#include "whole_write.h"

#include <algorithm>
#include <cstddef>

#include "blockfile/blockfile.h"
#include "blockfile/error_numbers.h"

namespace wordweld {

blockfile::Status WriteWhole(std::uint16_t handle, std::string_view text) {
  while (!text.empty()) {
    // The count is 16 bits wide, so a longer text is capped before the cast, which would otherwise
    // wrap: 100,000 bytes go as 65,535 and then 34,465.
    const auto asked = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), UINT16_MAX));
    std::uint16_t written = 0;
    const blockfile::Status status = blockfile::HandleWrite(
        reinterpret_cast<const std::uint8_t*>(text.data()), handle, asked, written);
    if (status != blockfile::StatusOk) return status;
    // Going on only after a full count, never zero here, keeps the loop from repeating without
    // progress.
    if (written < asked) return blockfile::ErrorMediumFull;
    text.remove_prefix(written);
  }
  return blockfile::StatusOk;
}

}  // namespace wordweld
