// Writing a text whole through a handle of the library.
#pragma once

#include <cstdint>
#include <string_view>

#include "blockfile/file_block.h"

namespace wordweld {

// WriteWhole writes every byte of text through handle, in as many handle
// writes as it takes, and returns StatusOk or the error number of the write
// that failed: a write that the medium took only part of is a full medium
// (ErrorMediumFull). Each write is the library's, which retries a call that a
// signal cut short, continues a partial one and waits while a non-blocking
// stream is full.
[[nodiscard]] blockfile::Status WriteWhole(std::uint16_t handle, std::string_view text);

}  // namespace wordweld
