// The file services of the system the library is built for, with the contracts
// of file_service.h: os_file_service.cpp implements them, alike on every
// system, over the system's calls of system_calls.h (posix_file_service.cpp on
// POSIX, win32_file_service.cpp on Windows). These are the only functions of
// the library and the tool that call the OS for files, the standard streams
// included; what else the tool asks of the OS (whether standard output is a
// terminal, its command line, the signals of failed writes) is the tool's own,
// in merge/system.h. The bindings of the file-service seam forward to them.
//
// State. These services hold the library's only state outside the caller's
// blocks: one record for each handle number (FirstHandle to LastHandle), with
//   - the system's handle or descriptor that the number stands for, and
//     whether it is a standard stream of the process;
//   - the file pointer, as the reads, writes and moves through the handle have
//     left it, which answers the position query without a call of the OS (on a
//     handle that cannot seek, a pipe or a terminal, the bytes passed through it);
//   - the identity of the file the handle has open (device and inode, volume and
//     file index), with which Create refuses to truncate a file that a handle has
//     open, OpenTarget one that a handle has open for writing, and SameFile
//     compares handles.
// And one record for each new file of a replacement not yet renamed or
// removed (its folder and name, and the ticket that owns it), which a signal
// removes: a handler may walk them (os_replacement.cpp).
// Threads. Different handles may be used in different threads at once. Open,
// Create and Close change the records under one lock, never held across a call
// that can wait (the open of a FIFO waits for its other end): a handle number
// closed in one thread and given to an open in another keeps the new file's
// record, and a create's scan of the open files sees each open and close
// whole. Read, Write and Seek take no lock. One handle, like one block, is used
// by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blockfile/file_block.h"
#include "blockfile/services/service_numbers.h"
#include "blockfile/services/system_limits.h"

namespace blockfile::os {

// NOLINTNEXTLINE(bugprone-macro-parentheses): a return type and a parameter list
#define BLOCKFILE_FILE_SERVICE(result, name, parameters, arguments) result name parameters;
#include "blockfile/services/file_services.def"
#undef BLOCKFILE_FILE_SERVICE

}  // namespace blockfile::os
