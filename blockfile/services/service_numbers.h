// The numbers of the file services' contract, which the seam and the layer
// beneath it share: the range of the handles, what a name leads to, and how
// many new files there can be and what their names end in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace blockfile {

// Handles are the services' own numbers for the system's files, the lowest
// free one first, from FirstHandle to LastHandle: above every error number a
// status holds (1 to 32,767) and below the library's own statuses as 16 bits
// (-16 to -1 are 65,520 to 65,535). So no handle has the number of a status,
// and the Handle that a failed open leaves in a block is never open. When all
// are taken an open or create fails with EMFILE (ERROR_TOO_MANY_OPEN_FILES).
// A handle never stands for a file it was not given for.
inline constexpr std::uint16_t FirstHandle = 0x8000;  // 32,768
inline constexpr std::uint16_t LastHandle = 0xFFEF;   // 65,519

// What a name leads to, as FileOpenTarget finds it.
inline constexpr std::uint8_t FoundNothing = 0;  // nothing yet, or a link to nothing
inline constexpr std::uint8_t FoundFile = 1;     // a regular file
inline constexpr std::uint8_t FoundOther = 2;    // a FIFO, a device, a socket

// NewFileCount is how many new files of replacements can be active at once.
inline constexpr std::size_t NewFileCount = 256;
// NewFileRandomPart is what the name given to FileCreateNew ends in, for the
// services to draw at random.
inline constexpr std::string_view NewFileRandomPart = "XXXXXX";

}  // namespace blockfile
