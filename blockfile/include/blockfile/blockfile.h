// The operations of the blockfile library: buffered file access through a
// caller-owned FileBlock. Every operation that can fail returns a Status;
// results other than the status come back through out arguments, written only
// on StatusOk unless the operation says otherwise. The window operations on
// the bytes already in the block (UngetByte, UnreadBytes, ConsumeBytes,
// FreeBytes, CommitBytes) and RecordFits cannot fail, and return their result
// or nothing.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "blockfile/compressed_words.h"
#include "blockfile/detail/byte_runs.h"
#include "blockfile/detail/slow_paths.h"
#include "blockfile/export.h"
#include "blockfile/file_block.h"
#include "blockfile/short_string.h"

namespace blockfile {

// ---- Blocks -------------------------------------------------------------

// OpenBlock prepares the block_size bytes at block for the file named by the
// characters of name up to its first NUL (the length byte is not consulted).
// Bit 2 of open_mode creates the file (or truncates it to length 0) and
// readies the block for writing; otherwise the existing file is opened for
// reading with the access mode in bits 0 and 1. Returns StatusOk, or a status that is also stored
// in Handle: the service's error number, or StatusInUse when the file to create
// is one that the library has open (for reading or writing, under any name;
// character devices excepted), which is then left untouched: creating a file
// never truncates a file open through the library. A created regular file is
// open for reading and writing; a FIFO, socket or device for writing only, so
// that a reader that goes away fails the next write (EPIPE), and opening a FIFO
// waits for its reader. A name with no NUL within its string gives the number of
// a name too long (ENAMETOOLONG; ERROR_FILENAME_EXCED_RANGE on Windows)
// without calling the service. A block_size of HeaderSize or less leaves no data
// area: the number of an invalid argument (EINVAL; ERROR_INVALID_PARAMETER on
// Windows) is returned and the block's memory is not touched.
//
// After a failure Handle holds a status, which is no handle: the block is not
// to be used until it is opened again. Handles are numbered from 32,768 to
// 65,519, apart from every status, so that a block used anyway reaches no
// file: its fills, flushes, seeks and close fail with the number of a bad
// handle (EBADF; ERROR_INVALID_HANDLE), and records written into it go no
// further than its data area. The Reader and Writer of file.h cannot be used
// after a failed open.
[[nodiscard]] BLOCKFILE_API Status OpenBlock(ShortStringView name, std::uint8_t open_mode,
                                             FileBlock* block, std::uint16_t block_size);
// OpenBlock with a NUL-terminated name of any length that the system takes,
// for names that the format's short strings cannot hold (more than 254
// bytes); a null name is the number of an invalid argument.
[[nodiscard]] BLOCKFILE_API Status OpenBlock(const char* name, std::uint8_t open_mode,
                                             FileBlock* block, std::uint16_t block_size);

// AttachBlock prepares the block_size bytes at block as OpenBlock does for
// open_mode, for a file that is already open on handle (from HandleOpen,
// HandleCreate, HandleStandard or the like), which the block then owns: its
// CloseBlock closes the handle. Nothing is opened, created or truncated;
// open_mode's bit 2 readies the block for writing. Returns StatusOk, or, for a block_size
// of HeaderSize or less, the number of an invalid argument with the block's
// memory untouched.
[[nodiscard]] BLOCKFILE_API Status AttachBlock(std::uint16_t handle, std::uint8_t open_mode,
                                               FileBlock* block, std::uint16_t block_size);

// FillBlock reads the next data-area-full of the file, discarding unread data.
// Returns StatusEnd without touching the file once a fill has seen the end; a
// fill that finds no more bytes returns StatusOk with Filled 0 and sets EndSeen.
// A regular file is read with one read a data area, and a fill that brings
// fewer bytes than the data area holds sets EndSeen: the format's rule. A pipe,
// a FIFO, a terminal or a socket gives what has come, once anything has, so
// that a line is read as soon as it has arrived: a fill there may bring fewer
// bytes with more to come, and only one that brings none (the writer gone,
// Ctrl-D at a terminal) sets EndSeen.
// On a service error the header is left as it was, so that a reader that
// stepped forward can step back, and a later fill tries again. No byte at file
// offset 4 GiB or later is read: a fill that meets one fails with the number of
// a value too large (EOVERFLOW; ERROR_ARITHMETIC_OVERFLOW on Windows), and a
// file of exactly 4 GiB ends there, its last empty fill at BlockStart 4 GiB - 1.
[[nodiscard]] BLOCKFILE_API Status FillBlock(FileBlock* block);

// FillKeepingUnread reads the next piece of the file as FillBlock does, but
// keeps the block's unread bytes: they move to the start of the data area, and
// the read fills the rest of it after them. A caller that scans the unread
// bytes (UnreadBytes) for the end of a line or a record, and does not find it
// there, so gets more of it without losing what it has; on a pipe or a
// terminal, each call brings what has come. Returns StatusEnd without touching
// the file once a fill has seen the end, and StatusOk with nothing more read
// when the unread bytes fill the data area. On a service error the unread
// bytes stay unread, at the start of the data area, the only bytes the block
// holds, and a later call tries again.
[[nodiscard]] BLOCKFILE_API Status FillKeepingUnread(FileBlock* block);

// FlushBlock writes the pending output (data bytes HeaderSize to Pos - 1) and
// empties the block. On the service's error number the header is unchanged. On
// StatusShortWrite, when the service took only part of the bytes, a later flush
// writes each byte that did not go out exactly once: the file pointer is moved
// back to where the flush began and the header is unchanged, or, when the pointer
// cannot be moved back (a pipe), the written part leaves the pending output and
// the rest moves to the front of the data area.
[[nodiscard]] BLOCKFILE_API Status FlushBlock(FileBlock* block);

// CloseBlock closes the file. A write-only block (Mode 1) with pending output is
// flushed first; when that flush fails the handle is closed anyway and the
// flush's status is returned. The closed block holds no handle: Handle is the
// number of a bad handle (EBADF; ERROR_INVALID_HANDLE), so that a second close,
// or any use before the block is opened again, fails with it and never reaches
// a file that a later open was given the old number for. A block of Mode 0 or 2 is never flushed
// here: output pending in it is dropped with StatusOk (see the open modes in file_block.h).
[[nodiscard]] BLOCKFILE_API Status CloseBlock(FileBlock* block);

// ---- Sequential reading -------------------------------------------------
//
// Text lines end at CR, with an optional LF after it; the line end is never
// stored. When a line runs into the end of the file and its last stored byte is
// Ctrl-Z (0x1A), that byte is dropped, and a line left empty by it does not exist.
// A maximum larger than the destination holds is cut to the destination's size;
// a maximum of 0 or below stores nothing, reads nothing and returns StatusOk,
// at the end of the file too: a loop that reads until another status never
// ends with such a maximum. The maximum is an int16_t: a destination's size
// above 32,767 passed as it turns negative (40,000 is -25,536) and reads
// nothing; the ReadLine that takes only the destination cannot be mistaken so.
// A line longer than the maximum comes in pieces of maximum bytes and a last
// shorter one; a line of exactly maximum bytes comes as them, then as an empty
// line, its end: a count below the maximum ends a line, one equal to it may
// not. Lines end only at CR: a file whose lines end in LF alone, as text
// files on Unix do, reads as one line, cut at each maximum; ReadLfString
// reads such lines, and the Reader of file.h reads both. On a pipe, a FIFO, a terminal or a socket,
// whose fills bring what has come (see FillBlock), ReadLine and ReadString give a line once the
// byte after its CR has come, or the end, since that byte decides whether an LF belongs to the line
// end; the Reader of file.h gives it once the CR has.

// GetByte stores the next byte in byte. Returns StatusEnd at the end of the file,
// or the service's error number; byte is written only on StatusOk.
[[nodiscard]] inline Status GetByte(FileBlock* block, std::uint8_t& byte) {
  if (block->Avail > 0) {
    byte = BlockBytes(block)[block->Pos++];
    --block->Avail;
    return StatusOk;
  }
  return detail::GetByteSlow(block, byte);
}

// UngetByte steps back over the byte the last successful GetByte returned. Valid
// only directly after such a GetByte; it never reloads data.
inline void UngetByte(FileBlock* block) {
  --block->Pos;
  ++block->Avail;
}

// ReadLine stores the next text line, or its first maximum bytes (the rest is
// left for the next call), in destination; count is the bytes stored, written
// whatever the status. Returns StatusOk for a line, StatusEnd when no line is
// left, or the service's error number. After an error the bytes counted are
// consumed; one that failed while looking for the LF after a CR leaves the CR
// unread, so a caller that reads on gets the line's end (an empty line) next.
[[nodiscard]] inline Status ReadLine(FileBlock* block, std::span<std::uint8_t> destination,
                                     std::uint16_t& count, std::int16_t maximum);

// ReadLine with no maximum stores as much of the next line as destination holds,
// up to 32,767 bytes, the largest maximum.
[[nodiscard]] inline Status ReadLine(FileBlock* block, std::span<std::uint8_t> destination,
                                     std::uint16_t& count) {
  const std::size_t maximum = std::min<std::size_t>(destination.size(), INT16_MAX);
  return ReadLine(block, destination, count, static_cast<std::int16_t>(maximum));
}

// ReadString is ReadLine into the characters of string, whose length byte is set
// to the bytes stored whatever the status.
[[nodiscard]] inline Status ReadString(FileBlock* block, ShortStringRef string,
                                       std::int16_t maximum);

// ReadLfString is ReadString under the line rule of Unix files: a line ends at
// an LF, and a CR right before that LF is dropped with it; any other CR is a
// character of the line, and no byte at the end of the file is dropped. As
// ReadString, it stores a line longer than maximum in pieces of maximum bytes
// and a last shorter one, a line of exactly maximum bytes as them and then an
// empty line, its end; the string's length is set whatever the status, which
// is StatusOk for a line, StatusEnd when no line is left, or the service's
// error number. Its maximum is cut as ReadLine's is: to the string's capacity,
// and 0 or below stores nothing and reads nothing. The CR that the maximum-th
// byte could be is looked past: a CR LF is never split between two reads.
[[nodiscard]] BLOCKFILE_API Status ReadLfString(FileBlock* block, ShortStringRef string,
                                                std::int16_t maximum);

// ReadBytes stores the next maximum bytes, no byte having a special meaning.
// count is the bytes stored, written whatever the status. Returns StatusEnd when
// the file ends first, or the service's error number.
[[nodiscard]] BLOCKFILE_API Status ReadBytes(FileBlock* block, std::span<std::uint8_t> destination,
                                             std::uint16_t& count, std::int16_t maximum);

// ---- Record writing -----------------------------------------------------

// WriteRecord appends length bytes from source, then CR LF when line_end is set.
// When the record (line end included) is not smaller than Avail the pending output
// is flushed first; if that flush fails its status is returned and nothing is
// added. A record larger than the data area is written through the block in
// pieces: if a flush fails in the middle, the pieces before it are in the file.
[[nodiscard]] inline Status WriteRecord(FileBlock* block, const std::uint8_t* source,
                                        std::uint16_t length, bool line_end);

// WriteLfRecord appends length bytes from source and an LF, as WriteRecord
// appends a record and its CR LF: when the record is not smaller than the free
// space the pending output is flushed first, and if that flush fails its
// status is returned and nothing is added. A record larger than the data area
// is written through the block in pieces, as WriteRecord writes one.
[[nodiscard]] BLOCKFILE_API Status WriteLfRecord(FileBlock* block, const std::uint8_t* source,
                                                 std::uint16_t length);

// ---- The block's bytes, lent --------------------------------------------
//
// A caller that scans or copies runs of bytes itself borrows the block's data
// through these, as the readers and writers here do, instead of reaching into
// the header: the invariants of file_block.h stay the library's to keep.

// UnreadBytes is the data that a reading block holds unread: Avail bytes from
// Pos. It stays valid until the next operation on the block. Nothing is
// consumed and nothing is read from the file: an empty span means the next read
// fills the block.
inline std::span<const std::uint8_t> UnreadBytes(const FileBlock* block) {
  return {BlockBytes(block) + block->Pos, block->Avail};
}

// ConsumeBytes takes the first n unread bytes as read; n may not exceed Avail.
inline void ConsumeBytes(FileBlock* block, std::size_t n) {
  assert(n <= block->Avail && "more bytes consumed than the block holds unread");
  block->Pos = static_cast<std::uint16_t>(block->Pos + n);
  block->Avail = static_cast<std::uint16_t>(block->Avail - n);
}

// FreeBytes is the free space of a writing block: Avail bytes from Pos. It
// stays valid until the next operation on the block; bytes put there become
// output only once CommitBytes commits them.
inline std::span<std::uint8_t> FreeBytes(FileBlock* block) {
  return {BlockBytes(block) + block->Pos, block->Avail};
}

// CommitBytes makes the first n free bytes pending output, as records written
// there would be; n may not exceed Avail.
inline void CommitBytes(FileBlock* block, std::size_t n) {
  assert(n <= block->Avail && "more bytes committed than the block has free");
  block->Pos = static_cast<std::uint16_t>(block->Pos + n);
  block->Avail = static_cast<std::uint16_t>(block->Avail - n);
}

// RecordFits tells whether a record of size bytes, its line end included, goes
// into free bytes of a writing block without a flush first: WriteRecord
// flushes when it does not, for a record exactly as large as the free space
// too, so that after a record at least one byte stays free unless that one
// record fills the whole data area.
inline constexpr bool RecordFits(std::size_t size, std::size_t free) { return size < free; }

// ---- Fast paths ---------------------------------------------------------
//
// ReadLine and WriteRecord serve the common case inline: a line whose CR and the
// byte after it lie in the available data, a record that fits in the free space.
// Everything else goes to the out-of-line paths of detail/slow_paths.h.

[[nodiscard]] inline Status ReadLine(FileBlock* block, std::span<std::uint8_t> destination,
                                     std::uint16_t& count, std::int16_t maximum) {
  // The header is read once and written once: stores into the destination may
  // alias it, and would otherwise force it to be read again.
  const std::uint16_t pos = block->Pos;
  const std::uint16_t avail = block->Avail;
  if (maximum > 0) {
    const std::uint8_t* run = BlockBytes(block) + pos;
    std::size_t scan =
        std::min<std::size_t>({avail, destination.size(), static_cast<std::size_t>(maximum)});
    std::size_t line_end = detail::FindByte(run, scan, 0x0D);
    if (line_end < scan && line_end + 1 < avail) {
      auto consumed = static_cast<std::uint16_t>(line_end + 1 + (run[line_end + 1] == 0x0A));
      detail::CopyBytes(destination.data(), run, line_end);
      count = static_cast<std::uint16_t>(line_end);
      block->Pos = static_cast<std::uint16_t>(pos + consumed);
      block->Avail = static_cast<std::uint16_t>(avail - consumed);
      return StatusOk;
    }
  }
  return detail::ReadLineSlow(block, destination, count, maximum);
}

[[nodiscard]] inline Status ReadString(FileBlock* block, ShortStringRef string,
                                       std::int16_t maximum) {
  std::uint16_t count = 0;
  Status status = ReadLine(block, string.Storage(), count, maximum);
  string.SetLength(static_cast<std::uint8_t>(count));
  return status;
}

[[nodiscard]] inline Status WriteRecord(FileBlock* block, const std::uint8_t* source,
                                        std::uint16_t length, bool line_end) {
  const std::uint32_t size = length + (line_end ? 2u : 0u);
  const std::uint16_t pos = block->Pos;
  const std::uint16_t avail = block->Avail;
  if (!RecordFits(size, avail)) return detail::WriteRecordSlow(block, source, length, line_end);
  block->Pos = static_cast<std::uint16_t>(pos + size);
  block->Avail = static_cast<std::uint16_t>(avail - size);
  std::uint8_t* free = BlockBytes(block) + pos;
  detail::CopyBytes(free, source, length);
  if (line_end) {
    free[length] = 0x0D;
    free[length + 1] = 0x0A;
  }
  return StatusOk;
}

}  // namespace blockfile

namespace blockfile {

// ---- Positioning --------------------------------------------------------
//
// File offsets cross this interface as two 16-bit words, the low word first.
// A reading block always keeps the file pointer at BlockStart + Filled, so the
// next byte to read is at BlockStart + Pos - HeaderSize; every operation below
// that leaves the block empty sets BlockStart to the file pointer, so this holds
// after failures too and a later seek lands where it asks.

// TellRead reports the file offset of the next byte to read: one position query,
// less Avail. low and high are written only on StatusOk.
[[nodiscard]] BLOCKFILE_API Status TellRead(FileBlock* block, std::uint16_t& low,
                                            std::uint16_t& high);

// TellWrite reports the file offset at which the next written byte will land:
// one position query, plus the pending output. An offset past 4 GiB - 1 gets
// the number of a value too large (EOVERFLOW; ERROR_ARITHMETIC_OVERFLOW), with
// low and high unwritten.
[[nodiscard]] BLOCKFILE_API Status TellWrite(FileBlock* block, std::uint16_t& low,
                                             std::uint16_t& high);

// SeekRead places the next read at the offset high * 65536 + low counted from the
// start of the file (method 0, unsigned: 0 to 4 GiB - 1), or at the signed offset
// counted from the next byte to read (1) or from the end of the file (2). A
// target inside the block's data or just after it is served from memory without
// a service call for methods 0 and 1 (method 2 first asks the service where the
// end is). Any other target empties the block and costs a move and a position
// query; nothing is read until the next read. A target before the start of the
// file or past 4 GiB - 1, and a method above 2, get the service's error number,
// with the block empty at the file pointer.
[[nodiscard]] BLOCKFILE_API Status SeekRead(FileBlock* block, std::uint8_t method,
                                            std::uint16_t low, std::uint16_t high);

// SeekWrite flushes the pending output, then moves the file pointer with the
// method and offset given (unsigned for method 0, signed for 1 and 2, as for
// SeekRead), so the following writes land there. A failed flush is returned with
// the output still pending and no move.
[[nodiscard]] BLOCKFILE_API Status SeekWrite(FileBlock* block, std::uint8_t method,
                                             std::uint16_t low, std::uint16_t high);

// RewindBlock takes a reading block back to the start of the file: from memory
// when its data begins at offset 0, otherwise by emptying it and moving the file
// pointer to 0. On a failed move the block is left empty at the file pointer.
[[nodiscard]] BLOCKFILE_API Status RewindBlock(FileBlock* block);

// ---- Line navigation ----------------------------------------------------

// PrevByte steps back one byte and returns it in byte; that byte becomes the next
// to read. Crossing the start of the block's data costs one move of the file
// pointer and one fill of the data area before it. Returns StatusBegin, standing
// at the first byte of the file, when fewer than a data area of bytes lie before
// the block (those bytes are not visited); StatusEnd when a reload brings fewer
// bytes than the data area holds, so that no byte just before the old position
// was read (the block then reads on from the file pointer); or the service's
// error number, with the block consistent at the file pointer.
[[nodiscard]] BLOCKFILE_API Status PrevByte(FileBlock* block, std::uint8_t& byte);

// BackLines moves back over count CRs before the read position, then forward
// past the last of them and its LF if there is one: count 1 goes to the start of
// the line being read, count 0 to the start of the next line. A negative count
// walks to the start of the file. Returns StatusBegin at the start of the file,
// StatusEnd when the file ends in the forward steps, or an error number.
[[nodiscard]] BLOCKFILE_API Status BackLines(FileBlock* block, std::int32_t count);

// SkipLines moves to the start of line count, the line being read counting as
// line 1: it passes count - 1 CRs, each found with one memory scan of the
// available data, then consumes the one byte after the last (taken to be the LF
// of a CR LF). A count below 0 or of 1 reads nothing; 0 consumes one byte.
// remaining, written whatever the status, is count less the CRs passed. Returns
// StatusEnd when the file ends first, or an error number.
[[nodiscard]] BLOCKFILE_API Status SkipLines(FileBlock* block, std::int32_t count,
                                             std::int32_t& remaining);

// ScanPast moves just past the next occurrence of byte, searching each fill of
// the data area with one memory scan. Returns StatusEnd when the file lacks
// it; the read position then stands where the search of the last fill began.
[[nodiscard]] BLOCKFILE_API Status ScanPast(FileBlock* block, std::uint8_t byte);

}  // namespace blockfile

namespace blockfile {

// ---- Direct handle operations -------------------------------------------
//
// One file-service call each, on a bare handle, without a block. Out arguments
// are written only on StatusOk; counts are passed on unchanged (a short read, or
// a read of 0 at the end of the file, is StatusOk). File positions and offsets
// cross as two 16-bit words, the low word first; offsets are signed.

// HandleOpen opens an existing file, handing the whole access byte to the
// service. A name with no NUL within its string gives the number of a name too
// long, as OpenBlock says.
[[nodiscard]] BLOCKFILE_API Status HandleOpen(ShortStringView name, std::uint8_t access,
                                              std::uint16_t& handle);
// HandleOpen with a NUL-terminated name of any length, as OpenBlock takes one.
[[nodiscard]] BLOCKFILE_API Status HandleOpen(const char* name, std::uint8_t access,
                                              std::uint16_t& handle);
// HandleCreate creates a normal file, or truncates an existing one to length
// 0; it never truncates a file open through the library (StatusInUse), as
// OpenBlock says.
[[nodiscard]] BLOCKFILE_API Status HandleCreate(ShortStringView name, std::uint16_t& handle);
// HandleRead reads up to count bytes into destination, which holds at least
// count; bytes_read is written on StatusOk. On a regular file it is fewer only
// at the end of the file; a pipe, a FIFO, a terminal or a socket gives what has
// come, once anything has, so that only 0 is the end there. A loop that reads
// until 0 reads any file whole.
[[nodiscard]] BLOCKFILE_API Status HandleRead(std::uint8_t* destination, std::uint16_t handle,
                                              std::uint16_t count, std::uint16_t& bytes_read);
// HandleWrite writes count bytes from source; bytes_written, written on StatusOk,
// is fewer when the medium took no more (never turned into StatusShortWrite).
[[nodiscard]] BLOCKFILE_API Status HandleWrite(const std::uint8_t* source, std::uint16_t handle,
                                               std::uint16_t count, std::uint16_t& bytes_written);
// HandleClose closes the handle; closing it again gets the service's error.
[[nodiscard]] BLOCKFILE_API Status HandleClose(std::uint16_t handle);
// HandleSeek moves the file pointer from the start (method 0), the current
// pointer (1) or the end (2); the position reached is not reported.
[[nodiscard]] BLOCKFILE_API Status HandleSeek(std::uint16_t handle, std::uint8_t method,
                                              std::uint16_t low, std::uint16_t high);
// HandleSeekEnd moves the file pointer to the end of the file.
[[nodiscard]] BLOCKFILE_API Status HandleSeekEnd(std::uint16_t handle);
// HandleTell reports the file pointer in low and high, written on StatusOk.
[[nodiscard]] BLOCKFILE_API Status HandleTell(std::uint16_t handle, std::uint16_t& low,
                                              std::uint16_t& high);
// HandleStandard gives, in handle, a handle for the process's standard input
// (stream 0), output (1) or error (2), with its file pointer where the process
// found it; closing that handle leaves the stream open for the rest of the
// process. A stream that is not open gets the service's error number.
[[nodiscard]] BLOCKFILE_API Status HandleStandard(std::uint8_t stream, std::uint16_t& handle);
// HandleSameFile tells, in same, whether two open handles have one file open
// (the same device and inode; volume and file index on Windows).
[[nodiscard]] BLOCKFILE_API Status HandleSameFile(std::uint16_t first, std::uint16_t second,
                                                  bool& same);
// HandleNameReaches tells, in reaches, whether name, the NUL-terminated name of
// a file (of any length the system takes, its links followed), leads to the
// file that handle has open, and that file is one that a write to name would
// mix with what goes through handle: a regular file or a pipe (a disk file on
// Windows, where only those have an identity). The name is looked at, never
// opened, so that no FIFO is waited on and no pipe used up; a device's name
// (\\.\ before it) is never looked at on Windows, and never reaches. Returns
// the system's error when nothing can be looked at under name.
[[nodiscard]] BLOCKFILE_API Status HandleNameReaches(std::uint16_t handle, const char* name,
                                                     bool& reaches);

// ---- The standard streams and the system's words --------------------------

// ReserveStandardStreams opens the null device on each of the process's standard
// streams (0, 1 and 2) that it was started without, so that no file opened
// later takes the stream's number and gets what is written to the stream; a
// stream so held is the null device to HandleStandard. Bit n of closed is set
// for each stream n that was not open. Called once, before any file is opened.
// Windows numbers no file as a stream: there nothing is opened, and closed
// tells the streams that have no handle. Returns StatusOk, or the system's
// error when the null device cannot be opened (closed is then written all the
// same).
[[nodiscard]] BLOCKFILE_API Status ReserveStandardStreams(std::uint8_t& closed);

// DescribeError writes the system's words for the error number error, without
// a full stop or line end, into text, cut to its size, and sets length to the
// bytes written; nothing is allocated, so that the words come also when memory
// has run out. StatusShortWrite, a write that the medium took only part of, gets
// the words of a full medium (ErrorMediumFull), and a number that the system
// has no words for gets "system error " and the number. A status that is no
// error number (StatusOk and the library's own statuses, all below 0) gets the
// number of an invalid argument, with length unwritten.
[[nodiscard]] BLOCKFILE_API Status DescribeError(Status error, std::span<char> text,
                                                 std::size_t& length);

}  // namespace blockfile
