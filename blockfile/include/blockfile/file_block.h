// The FileBlock header and the status values shared by every blockfile operation.
// A FileBlock is caller-owned memory: a 20-byte header followed by the data area
// that buffers the file. Besides the blocks, only the file-service layer keeps
// state: its records of the handles it gave out.
#pragma once

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "blockfile needs C++20 or later: compile with -std=c++20 (or /std:c++20)"
#endif

#include <bit>
#include <cstddef>
#include <cstdint>

namespace blockfile {

// Status is the result of every operation: StatusOk, one of the library's own
// values below, or the file service's error number (an errno value on POSIX, a
// GetLastError value on Windows, which never equals any of them).
using Status = std::int16_t;

inline constexpr Status StatusOk = 0;
inline constexpr Status StatusEnd = -1;    // end of file
inline constexpr Status StatusBegin = -2;  // start of file reached going backward
// StatusShortWrite is 241 because the block format gives it that number, which
// files and programs of the format know, although it is the one positive
// status and lies among the system's error numbers: both file-service layers
// give EIO (ERROR_GEN_FAILURE) for a system error of that number, so that 241
// always means a write cut short, the medium full.
inline constexpr Status StatusShortWrite = 241;  // the service wrote fewer bytes than asked
inline constexpr Status StatusBadRecord = -3;    // a compressed word record outside the format
inline constexpr Status StatusInUse = -4;        // the file to create is open through the library
inline constexpr Status StatusNotRegular = -5;   // the file to replace is not a regular file
inline constexpr Status StatusLineTooLong = -6;  // a line longer than the block's data area
inline constexpr Status StatusClosed = -7;       // the file, or the replacement, is closed
// The file to replace is no longer the file at its name in its folder (another
// took the name, or it has none left, as a deleted file reached through
// /dev/fd has not): nothing was replaced.
inline constexpr Status StatusTargetMoved = -8;
// The file to replace changed (its size or change time) while its replacement
// was written, which the caller asked to guard against: nothing was replaced.
inline constexpr Status StatusTargetChanged = -9;
// The file is locked by another program, and the caller asked not to wait.
inline constexpr Status StatusLocked = -10;
// The replacement is active already: it is committed or discarded before it
// is opened again.
inline constexpr Status StatusActive = -11;
// More replacements are active at once than the library keeps (256).
inline constexpr Status StatusTooManyReplacements = -12;

inline constexpr std::uint16_t HeaderSize = 20;

// Open-mode bits of OpenBlock: the two low bits are the access mode, bit 2 asks
// for the file to be created (or truncated to length 0). What each open mode does
// with writes, which a caller must know because every status stays StatusOk:
//   ModeCreate | ModeWrite   creates the file for writing; the one mode whose
//                            pending output CloseBlock writes.
//   ModeCreate, ModeCreate | ModeReadWrite
//                            create the file and take writes the same, but
//                            CloseBlock drops what is pending: FlushBlock
//                            writes it.
//   ModeWrite                opens an existing file, uncut; writes land over
//                            its bytes from the start, and CloseBlock writes
//                            what is pending.
//   ModeRead, ModeReadWrite  open an existing file to read; with ModeReadWrite,
//                            writes are taken and, unflushed, dropped by
//                            CloseBlock.
inline constexpr std::uint8_t ModeRead = 0;
inline constexpr std::uint8_t ModeWrite = 1;
inline constexpr std::uint8_t ModeReadWrite = 2;
inline constexpr std::uint8_t ModeCreate = 4;

// FileBlock is the header at the start of a caller's block of BlockSize bytes;
// the data area is bytes HeaderSize to BlockSize - 1 of the same memory.
//
// Invariants, in the header's own fields:
//   reading: HeaderSize <= Pos <= HeaderSize + Filled,
//            Avail == HeaderSize + Filled - Pos, and the next byte to read is the
//            file byte at BlockStart + Pos - HeaderSize;
//   writing: HeaderSize <= Pos <= BlockSize, Avail == BlockSize - Pos, and data
//            bytes HeaderSize to Pos - 1 are output not yet written, bound for the
//            file at its current file pointer.
struct FileBlock {
  std::uint16_t BlockSize;   // whole block, header included
  std::uint16_t Handle;      // file service handle; the error number after a failed open
  std::uint16_t Pos;         // index from the block start of the next byte to read or write
  std::uint16_t Filled;      // data bytes the last fill read
  std::uint16_t Avail;       // bytes left to read, or free bytes to write
  std::uint16_t EndSeen;     // 1 once a fill read less than the data area holds
  std::uint8_t Mode;         // access mode: the open mode's two low bits
  std::uint8_t Spare;        // not used
  std::uint16_t Reserved;    // set to 0 by OpenBlock and RewindBlock, never read
  std::uint32_t BlockStart;  // file offset of the first data byte
};

static_assert(std::endian::native == std::endian::little, "the FileBlock header is little-endian");
static_assert(sizeof(FileBlock) == HeaderSize);
static_assert(offsetof(FileBlock, BlockSize) == 0);
static_assert(offsetof(FileBlock, Handle) == 2);
static_assert(offsetof(FileBlock, Pos) == 4);
static_assert(offsetof(FileBlock, Filled) == 6);
static_assert(offsetof(FileBlock, Avail) == 8);
static_assert(offsetof(FileBlock, EndSeen) == 10);
static_assert(offsetof(FileBlock, Mode) == 12);
static_assert(offsetof(FileBlock, Spare) == 13);
static_assert(offsetof(FileBlock, Reserved) == 14);
static_assert(offsetof(FileBlock, BlockStart) == 16);

// BlockBytes gives the block as bytes, so that index Pos is the next data byte.
inline std::uint8_t* BlockBytes(FileBlock* block) { return reinterpret_cast<std::uint8_t*>(block); }
inline const std::uint8_t* BlockBytes(const FileBlock* block) {
  return reinterpret_cast<const std::uint8_t*>(block);
}

}  // namespace blockfile
