// The file services: the seam through which every blockfile operation reaches
// the system, its files and what else it asks of it.
// This seam is resolved at link time: the library binds it to the file services
// of the system it is built for (os_file_service.h), and a test build may link
// another implementation of the same functions in their place. The services
// themselves, with their contracts, are listed once in file_services.def.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "blockfile/error_numbers.h"
#include "blockfile/file_block.h"
#include "blockfile/services/system_limits.h"

namespace blockfile {

// Every call returns StatusOk, one of the library's statuses that its contract
// names (StatusInUse, StatusNotRegular, StatusTargetMoved, StatusLocked,
// StatusClosed, StatusTooManyReplacements), or an error number of the system
// (an errno value on POSIX, a GetLastError value on Windows), which is never
// 0, -1, -2, 241 or another of the library's statuses; results go to the out
// arguments only on success, so an error number is never taken for a count or
// a position.

// Handles are the services' own numbers for the system's files, the lowest
// free one first, from FirstHandle to LastHandle: above every error number a
// status holds (1 to 32,767) and below the library's own statuses as 16 bits
// (-16 to -1 are 65,520 to 65,535). So no handle has the number of a status,
// and the Handle that a failed open leaves in a block is never open. When all
// are taken an open or create fails with EMFILE (ERROR_TOO_MANY_OPEN_FILES).
// A handle never stands for a file it was not given for.
inline constexpr std::uint16_t FirstHandle = 0x8000;  // 32,768
inline constexpr std::uint16_t LastHandle = 0xFFEF;   // 65,519
//
// One rule on both systems for a handle the services did not give out (by an
// open, a create, FileCreateNew or FileStandard): it is not open. Every call
// on it fails with ErrorBadHandle (EBADF, ERROR_INVALID_HANDLE), and none
// reaches the system, so that a descriptor the process inherited (0, 1, 2, a
// pipe from its parent) is never read, moved or closed behind its owner's back.
// A standard stream is reached through FileStandard.

// What a name leads to, as FileOpenTarget finds it.
inline constexpr std::uint8_t FoundNothing = 0;  // nothing yet, or a link to nothing
inline constexpr std::uint8_t FoundFile = 1;     // a regular file
inline constexpr std::uint8_t FoundOther = 2;    // a FIFO, a device, a socket

// NewFileCount is how many new files of replacements can be active at once.
inline constexpr std::size_t NewFileCount = 256;
// NewFileRandomPart is what the name given to FileCreateNew ends in, for the
// services to draw at random.
inline constexpr std::string_view NewFileRandomPart = "XXXXXX";

// NOLINTNEXTLINE(bugprone-macro-parentheses): a return type and a parameter list
#define BLOCKFILE_FILE_SERVICE(result, name, parameters, arguments) result File##name parameters;
#include "blockfile/services/file_services.def"
#undef BLOCKFILE_FILE_SERVICE

}  // namespace blockfile
