// The C++ interface of blockfile: a Reader and a Writer that own their file and
// close it when they go, whole lines as std::string_view (or joined into a
// std::string), records of any length, and errors as std::error_code. They
// stand on the block operations of blockfile.h and take no memory from the
// heap: the block is the caller's memory, or inside the object.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "blockfile/blockfile.h"
#include "blockfile/export.h"
#include "blockfile/short_string.h"

namespace blockfile {

// ---- Errors ---------------------------------------------------------------

// Category is the error category of blockfile's statuses, named "blockfile".
// Its messages name the library's own statuses (the end of the file, a line
// longer than the block's data area, a closed file, a write cut short as the
// full medium that it means ...) and give the system's words for its error
// numbers, so that a message is always a sentence. Its conditions are the
// standard library's: each error number of the system is the std::errc
// condition it stands for (errno values one to one; on Windows the
// GetLastError values that have one), and a write cut short is
// std::errc::no_space_on_device, so that error == std::errc::... holds. The
// library's other statuses are conditions of this category alone. Status 0 is
// no error.
[[nodiscard]] BLOCKFILE_API const std::error_category& Category() noexcept;

// make_error_code is status as a std::error_code of Category: false for
// StatusOk, true for every other status.
[[nodiscard]] inline std::error_code make_error_code(Status status) noexcept {
  return {status, Category()};
}

// StatusText is the message of a status of any operation of the library.
[[nodiscard]] inline std::string StatusText(Status status) { return Category().message(status); }

// ---- Lines ----------------------------------------------------------------

// LineEnd is the line end of a file, which every constructor asks for:
//   Lf: the line end of Unix files. A line ends at an LF, and a CR right
//       before it is dropped with it, so that DOS text reads alike; a CR
//       anywhere else is an ordinary character. Lines are written with LF.
//   Cr: the block format's own. A line ends at a CR, which takes an LF right
//       after it along; an LF alone is an ordinary character. A Ctrl-Z is
//       dropped where the file ends right after it, or right after the CR
//       that follows it, and nowhere else: "a\x1a" and "a\x1a\r" are the
//       line "a", but "a\x1a\r\n" is the line "a\x1a", an LF coming after
//       its CR. Lines are written with CR LF. A file whose lines end in LF
//       alone is one long line under it.
// Under both, every line end ends a line, the last one of the file too ("\r"
// is one empty line under Cr, as "\n" is under Lf), and the bytes after the
// last line end are a last line when there are any (or, under Cr, any but a
// final Ctrl-Z).
enum class LineEnd : std::uint8_t { Cr, Lf };

// Line is what a Reader read: its bytes, the line end left out, in the
// reader's block, valid until the next call on the reader (or its move).
struct Line {
  std::string_view text;
  // piece is set when more of the same line follows (ReadPiece alone).
  bool piece = false;
  // ended is set when the line ended with its line end: false for a piece, and
  // for a last line that the file ends without one.
  bool ended = false;
};

// ---- Blocks ---------------------------------------------------------------

// The block of a Reader or a Writer is placed at the first address of the
// memory given that is a multiple of BlockAlignment, which skips up to
// BlockAlignment - 1 bytes, and takes the rest, up to MaxBlockSize: memory
// need not be aligned. MinBlockSize is the least block, the header and a data
// area of 16 bytes; MinMemorySize bytes hold one wherever they start, and
// memory that leaves less than MinBlockSize is refused with the number of an
// invalid argument. MaxBlockSize is the largest block of the format, which
// reads fastest; memory beyond it is left unused.
inline constexpr std::size_t BlockAlignment = alignof(FileBlock);
inline constexpr std::size_t MinBlockSize = HeaderSize + 16;
inline constexpr std::size_t MinMemorySize = MinBlockSize + BlockAlignment - 1;
inline constexpr std::size_t MaxBlockSize = UINT16_MAX;

// A line comes whole, through every read, when it fits in the block's data
// area with what decides where it ends:
//   under Lf, its bytes and its line end (LF, or CR LF);
//   under Cr, its bytes and its CR (an LF after the CR may lie past the
//     area), save a line whose bytes end with a Ctrl-Z, which needs one byte
//     of room more: what comes after its CR, a byte or the end of the file,
//     decides whether the Ctrl-Z is dropped;
//   a last line that the file ends without a line end, under both, when it
//     is shorter than the data area: the end of the file is known only by a
//     read past the line.
// A line's bytes are those of the file, a CR before an LF (under Lf) and a
// Ctrl-Z that is dropped (under Cr) counted. ReadLine and Lines give any other
// line as an error, StatusLineTooLong; ReadPiece and Pieces give it in
// pieces, and ReadLine into a std::string joins them.

// ---- Standard streams -----------------------------------------------------

// StandardInput names the process's standard input for a Reader, and
// StandardOutput and StandardError its other standard streams for a Writer.
// Closing the object leaves the stream open for the rest of the process.
struct InputStream {
  std::uint8_t number;
};
struct OutputStream {
  std::uint8_t number;
};
inline constexpr InputStream StandardInput{0};
inline constexpr OutputStream StandardOutput{1};
inline constexpr OutputStream StandardError{2};

// ---- Positions ------------------------------------------------------------

// SeekFrom is what the offset of a Seek counts from: the start of the file,
// the current position (where the next byte is read, or the next byte
// written lands), or the end of the file.
enum class SeekFrom : std::uint8_t { Start, Current, End };

template <class File, std::size_t Size>
class InlineFile;

// ---- Names ----------------------------------------------------------------
//
// A name is a std::string_view of UTF-8 bytes (a string literal, a
// std::string), or anything else that std::filesystem::path takes (a path, a
// u8"..." literal, a std::u8string, a std::wstring, a directory_entry),
// converted to UTF-8 (a Windows path from its UTF-16, refused with
// ERROR_NO_UNICODE_TRANSLATION when it is not valid UTF-16). A name is one of
// any length that the system opens: NameCapacity bytes with the NUL hold the
// longest path that POSIX (PATH_MAX) or Windows (32,767 UTF-16 units) takes,
// and a longer one is refused as too long, as the system would refuse it. A
// name with a NUL in it is the number of an invalid argument, and the empty
// name is the number of a file that is not there, on every system.
#if defined(_WIN32)
inline constexpr std::size_t NameCapacity = 32767 * 3 + 1;
#else
inline constexpr std::size_t NameCapacity = 4096;
#endif

// PathName is a name that is no narrow string: what std::filesystem::path
// takes besides.
template <class Name>
concept PathName = !std::convertible_to<const Name&, std::string_view> &&
                   std::constructible_from<std::filesystem::path, const Name&>;

namespace detail {
// RefuseInlineMove stops a move from an InlineFile into a Reader or Writer at
// compile time: the block is inside the InlineFile, and would die with it.
template <class File>
constexpr void RefuseInlineMove() {
  static_assert(sizeof(File) == 0,
                "an InlineReader or InlineWriter cannot be moved into a Reader or Writer: its "
                "block is inside it and would die with it. Move it into an InlineReader or "
                "InlineWriter of the same size, or give the Reader or Writer memory that "
                "outlives it.");
}
// RefuseResizingMove stops a move between InlineFiles of two sizes: the
// block is copied as it stands, and a block of one size is no block of the
// other.
template <class File>
constexpr void RefuseResizingMove() {
  static_assert(sizeof(File) == 0,
                "an InlineReader or InlineWriter takes the file of one of the same size alone: "
                "its block is copied as it stands.");
}
}  // namespace detail

// BLOCKFILE_FILE_MOVES declares the moves of Reader and Writer (Class, over
// Base): a move takes the other's file, which is left with none; a move from
// an InlineReader or InlineWriter does not compile, as it would leave Class on
// the inline file's block, which dies with it; and the destructor closes the
// file, virtual so that an inline file deleted through a Class* is deleted
// whole (its Class part does not start the object). Each class must declare
// these itself: a constructor inherited from a base is never chosen for a
// move from a class derived from it, so a base's refusal would let the move
// through. Undefined at the end of this header.
// NOLINTBEGIN(bugprone-macro-parentheses): class names in declarations
#define BLOCKFILE_FILE_MOVES(Class, Base)                                      \
  Class(Class&& other) noexcept : Base(std::move(other), {}) {}                \
  Class& operator=(Class&& other) noexcept {                                   \
    MoveAssign(other);                                                         \
    return *this;                                                              \
  }                                                                            \
  template <class File, std::size_t Size>                                      \
  Class(InlineFile<File, Size>&& /*other*/) noexcept : Base({}, LineEnd::Lf) { \
    detail::RefuseInlineMove<File>();                                          \
  }                                                                            \
  template <class File, std::size_t Size>                                      \
  Class& operator=(InlineFile<File, Size>&& /*other*/) noexcept {              \
    detail::RefuseInlineMove<File>();                                          \
    return *this;                                                              \
  }                                                                            \
  virtual ~Class() { CloseIfOpen(); }
// NOLINTEND(bugprone-macro-parentheses)

// ---- The file -------------------------------------------------------------

// The file of a Reader or a Writer, in a block that the object does not own
// or, for InlineFile's, inside the object. A file is open from a successful
// open until Close, the destructor or a move from it. A file whose open failed
// answers every read, write, flush and close with the open's failure; a file
// that was closed answers them with StatusClosed, "the file is closed".
class BLOCKFILE_API FileBase {
 public:
  FileBase(const FileBase&) = delete;
  FileBase& operator=(const FileBase&) = delete;

  // error is the status that stopped the file, as an error code: the open
  // that failed, the first read or write that failed (every later call
  // returns it again without touching the file), the close that failed, or
  // StatusClosed once a closed file is used. No error while the file works,
  // at the end of a file read whole, and after a close that succeeded.
  [[nodiscard]] std::error_code error() const noexcept { return make_error_code(error_); }
  // is_open tells whether the file is open: opened, and not closed nor moved
  // from.
  [[nodiscard]] bool is_open() const noexcept { return state_ == State::Open; }
  // The object is true while the file is open and no error has stopped it.
  explicit operator bool() const noexcept { return Ready(); }
  [[nodiscard]] LineEnd line_end() const noexcept { return line_end_; }
  // block is the file's block, for the operations of blockfile.h; it is the
  // object's, which closes it. Null when the memory had no room for one, and
  // after a move from the object.
  [[nodiscard]] FileBlock* block() noexcept { return block_; }

 protected:
  // For Reader, Output and the classes on them: FileBase places the block in
  // memory and opens nothing (the file is not open, error StatusClosed, or the
  // number of an invalid argument when memory has no room for a block); the
  // class then opens it with OpenWith.
  FileBase(std::span<std::byte> memory, LineEnd line_end) noexcept;
  // A move: the file and its state pass to this object, whose memory inside
  // it, if any, is inside. A block in the other's memory that lies inside the
  // other is copied into inside; when this object has no room for it (a move
  // through a reference to Reader or Writer from an InlineFile), nothing
  // moves: the other keeps its file and this one answers with the number of
  // an invalid argument. The other is left closed, with nothing to close.
  FileBase(FileBase&& other, std::span<std::byte> inside) noexcept;
  // MoveAssign closes this object's file, then moves the other's in as the
  // move above does; a move into itself does nothing.
  void MoveAssign(FileBase& other) noexcept;
  ~FileBase() = default;

  // OpenWith opens the placed block with open(block, block_size), which
  // returns the status of an open that prepares the block as OpenBlock does
  // (AttachBlock, OpenReplacement ...): the file is then open, or stopped by
  // that status. Without a placed block it does nothing.
  template <class Open>
  void OpenWith(Open&& open) noexcept {
    if (block_ != nullptr) Opened(open(block_, size_));
  }
  void OpenNamed(std::string_view name, std::uint8_t open_mode) noexcept;
  void OpenPath(const std::filesystem::path& name, std::uint8_t open_mode) noexcept;
  // NameFor stores a name, or a path as UTF-8, with its NUL, in the
  // NameCapacity bytes at file_name, for the system: one that it cannot hold
  // is refused, never cut, as the Names section says. OpenWithName opens the
  // placed block with open(file_name, block, block_size) once the name is
  // stored, file_name a NUL-terminated name, or is stopped by the refusal.
  static Status NameFor(std::string_view name, char* file_name) noexcept;
  static Status NameFor(const std::filesystem::path& name, char* file_name) noexcept;
  template <class Name, class Open>
  void OpenWithName(const Name& name, Open&& open) noexcept {
    if (block_ == nullptr) return;
    char file_name[NameCapacity];
    if (const Status status = NameFor(name, file_name); status != StatusOk) {
      error_ = status;
      return;
    }
    OpenWith([&](FileBlock* block, std::uint16_t size) {
      return open(static_cast<const char*>(file_name), block, size);
    });
  }
  void OpenStandard(std::uint8_t stream, std::uint8_t open_mode) noexcept;
  // WithPath calls use with name as a std::filesystem::path, made only where
  // name is no path (nor a directory_entry, which holds one); where it cannot
  // be made (no memory, a name that is no text) it returns that error and
  // calls nothing. A string of wide characters converts to a path too, but
  // the conversion may throw, so it is made here, inside the try.
  template <PathName Name, class Use>
  static Status WithPath(const Name& name, Use&& use) noexcept {
    if constexpr (std::is_base_of_v<std::filesystem::path, Name> ||
                  std::is_base_of_v<std::filesystem::directory_entry, Name>) {
      use(static_cast<const std::filesystem::path&>(name));
      return StatusOk;
    } else {
      try {
        const std::filesystem::path path(name);
        use(path);
        return StatusOk;
      } catch (...) {
        return PathError();
      }
    }
  }
  // PathError is the status of the exception that stopped a path being made.
  static Status PathError() noexcept;
  template <PathName Name>
  void OpenPathName(const Name& name, std::uint8_t open_mode) noexcept {
    const Status status =
        WithPath(name, [&](const std::filesystem::path& path) { OpenPath(path, open_mode); });
    if (status != StatusOk) error_ = status;
  }
  // ReopenNamed, ReopenPathName and ReopenStandard open a file, as OpenNamed,
  // OpenPathName and OpenStandard do, in an object whose file is not open:
  // never opened, closed, or whose open failed (an InlineFile moved from
  // places its block again in its own memory). They return the open's error,
  // which error() then tells; an object whose file is open keeps it, and one
  // with no block opens nothing: the number of an invalid argument.
  std::error_code ReopenNamed(std::string_view name, std::uint8_t open_mode) noexcept;
  template <PathName Name>
  std::error_code ReopenPathName(const Name& name, std::uint8_t open_mode) noexcept {
    if (!ReadyToOpen()) return ReopenRefused();
    OpenPathName(name, open_mode);
    return error();
  }
  std::error_code ReopenStandard(std::uint8_t stream, std::uint8_t open_mode) noexcept;
  // ReopenRefused is the answer of a reopen that opens nothing.
  static std::error_code ReopenRefused() noexcept;

  // The positions, through the block operation given: TellWith gives the
  // offset that tell tells, or the error that stopped the file, or tell's
  // own, which stops nothing; SeekWith moves with seek to target, an offset
  // from the start, or returns the number of a position before the start or
  // past 4 GiB - 1.
  using TellOperation = Status (*)(FileBlock*, std::uint16_t&, std::uint16_t&);
  using SeekOperation = Status (*)(FileBlock*, std::uint8_t, std::uint16_t, std::uint16_t);
  std::error_code TellWith(TellOperation tell, std::uint64_t& position) noexcept;
  Status SeekWith(SeekOperation seek, std::int64_t target) noexcept;

  // Ready tells whether the file is open and no error has stopped it.
  bool Ready() const noexcept { return state_ == State::Open && error_ == StatusOk; }
  // Fail keeps status as the error that stops the file, unless one did
  // already, and returns false.
  bool Fail(Status status) noexcept;
  // Refuse answers a use of a file that is not Ready: false, with
  // StatusClosed as its error once it was closed.
  bool Refuse() noexcept;
  // Ended takes the block as closed by the class, with status the close's;
  // it returns the error that stopped the file.
  std::error_code Ended(Status status) noexcept;
  // CloseFile closes the block with CloseBlock, or refuses when it is not
  // open; it returns the error that stopped the file.
  std::error_code CloseFile() noexcept;
  void CloseIfOpen() noexcept;

  enum class State : std::uint8_t { Unopened, Open, Closed };
  // What the last read gave: a line with its line end, a last line without
  // one, or a piece of a line whose end is still to come.
  enum class LastRead : std::uint8_t { Ended, Unended, Piece };

  // The inline paths work on fast_ alone, which is block_ while the file is
  // ready and otherwise idle_, a header with no byte to read and none free:
  // on it every inline path finds no room and goes out of line, where the
  // state is asked. So a loop asks nothing of the object but fast_. A reader
  // that owes the next read a look for an LF keeps fast_ at idle_ too.
  FileBlock* fast_ = &idle_;
  FileBlock* block_ = nullptr;  // placed in the memory given
  FileBlock idle_ = {HeaderSize, 0, HeaderSize, 0, 0, 0, 0, 0, 0, 0};
  std::span<std::byte> inside_;  // the object's own memory, for InlineFile's
  Status error_ = StatusOk;
  std::uint16_t size_ = 0;  // the placed block's size
  State state_ = State::Unopened;
  LineEnd line_end_ = LineEnd::Lf;
  LastRead last_read_ = LastRead::Ended;
  // Under Cr, a line ended at a CR that was the last byte read: an LF that
  // comes next belongs to its line end.
  bool lf_to_skip_ = false;

  // Ahead is what a reader found of the line ends after its next line's
  // start, 64 bytes at a time, so that a loop over lines takes each from one
  // bit of a mask rather than from a scan of its bytes. Bit i of bits stands
  // for window[i], and is set for every line end (LF, or CR under Cr) of the
  // window that lies at or after next, the next line's first byte, and before
  // end, where the unread bytes end. It holds while the block holds what it
  // held when it was found: its Pos at next, its unread bytes ending at end,
  // its BlockStart at block_start, and so the same bytes of the file; any
  // other operation on the block, a fill, a seek or a read, leaves it to be
  // found again.
  struct Ahead {
    const std::uint8_t* window = nullptr;
    const std::uint8_t* next = nullptr;
    const std::uint8_t* end = nullptr;
    std::uint64_t bits = 0;
    std::uint32_t block_start = 0;
  };
  Ahead ahead_;

 private:
  void MoveFrom(FileBase& other) noexcept;
  void Opened(Status status) noexcept;
  [[nodiscard]] bool ReadyToOpen() noexcept;
};

// Reader reads a file line by line, or as a stream of compressed words,
// through a block in memory that it does not own: the memory must outlive it.
// The file is opened by the constructor that names it, or later by Open, and
// closed by Close or the destructor. Names are those of the Names section
// above: of any length and any kind that the system opens.
//
// What a read waits for depends on the file: a regular file is read a data
// area at a time, as the block format reads it; a pipe, a FIFO, a terminal or
// a socket gives what has come, so that a line is had as soon as its line end
// has come (under Cr, once its CR has; but a line whose bytes end with a
// Ctrl-Z waits for the byte after the CR, which decides whether the Ctrl-Z
// is dropped), and only the end of the input ends the file (the writer gone,
// Ctrl-D at a terminal).
//
// The reads stop at 4 GiB, as the format's offsets do: a byte at offset
// 4,294,967,296 or later fails the read with the number of a value too large
// (ErrorPastFourGiB, EOVERFLOW; ERROR_ARITHMETIC_OVERFLOW on Windows), on a
// file or a pipe (where the offset is the bytes passed through it), and a
// file of 4 GiB or less is read whole.
class BLOCKFILE_API Reader : public FileBase {
 public:
  // An empty Reader has no memory and no file, and is not open (error is
  // StatusClosed): it takes a file by a move, reader = Reader(name, memory,
  // line_end), and its Open fails with the number of an invalid argument.
  Reader() noexcept : FileBase({}, LineEnd::Lf) { error_ = StatusClosed; }
  // A Reader with memory and a line end and no file yet, not open (error is
  // StatusClosed, or the number of an invalid argument when memory holds no
  // block): Open opens one.
  Reader(std::span<std::byte> memory, LineEnd line_end) noexcept : FileBase(memory, line_end) {}
  Reader(std::string_view name, std::span<std::byte> memory, LineEnd line_end) noexcept;
  template <PathName Path>
  Reader(const Path& name, std::span<std::byte> memory, LineEnd line_end) noexcept
      : Reader(memory, line_end) {
    OpenPathName(name, ModeRead);
  }
  Reader(InputStream stream, std::span<std::byte> memory, LineEnd line_end) noexcept;
  BLOCKFILE_FILE_MOVES(Reader, FileBase)

  // Open opens a file in a Reader that has none open: never opened, closed,
  // or whose open failed; the line end is the one the Reader was made with,
  // and the file is read from its start (a standard stream from where it
  // stands). It returns the open's error, which error() then tells too: no
  // error when the file is open. A Reader with a file open keeps it and
  // returns the number of an invalid argument (Close it first); so does one
  // with no memory for a block.
  std::error_code Open(std::string_view name) noexcept { return ReopenNamed(name, ModeRead); }
  template <PathName Path>
  std::error_code Open(const Path& name) noexcept {
    return ReopenPathName(name, ModeRead);
  }
  std::error_code Open(InputStream stream) noexcept {
    return ReopenStandard(stream.number, ModeRead);
  }

  // ReadLine reads the next line, whole (see above for what comes whole).
  // Returns true with line set; false at the end of the file (with no error),
  // at a line too long for the data area (StatusLineTooLong, which stops the
  // file as any error does), when the reading failed, and on a file not open:
  // error tells which.
  [[nodiscard]] bool ReadLine(Line& line) noexcept;
  // ReadLine into a std::string reads the next line of any length: the pieces
  // that the block holds in turn are joined in line, which is the only memory
  // that grows (a failure to grow it is the number of memory exhausted, ENOMEM
  // or ERROR_NOT_ENOUGH_MEMORY). line_ended tells whether it had a line end.
  // Returns false as ReadLine does, never for a line too long; after a failure
  // line holds the bytes read before it.
  [[nodiscard]] bool ReadLine(std::string& line) noexcept;
  // ReadPiece reads the next line, or the next piece of a line that does not
  // fit: the piece is as much of it as the data area holds, all but the bytes
  // that the next bytes decide on, never empty. The last piece of a line is
  // not a piece, and is empty when the line's bytes ended with the one before.
  // Returns false as ReadLine does, never for a line too long.
  [[nodiscard]] bool ReadPiece(Line& piece) noexcept;
  // NextLine is ReadLine of the text alone, for Lines.
  [[nodiscard]] bool NextLine(std::string_view& line) noexcept { return Take(line, false); }
  // line_ended tells whether the line that the last read gave ended with its
  // line end (false for a piece, and for a last line without one); after a
  // Seek, true.
  [[nodiscard]] bool line_ended() const noexcept { return last_read_ == LastRead::Ended; }

  // Lines is the range of the lines to the end of the file, or to the error
  // that stops them, a line too long among them (error tells it afterwards):
  // for (std::string_view line : reader.Lines()) ... A line is read when it is
  // asked for (*it, or a comparison with the end that must know whether there
  // is one), once, and taken from the reader then: the next read of the
  // reader, through this range or another, a ReadLine or a later Lines(),
  // gives the line after it. So a loop that stops, a view such as
  // std::views::take(3), or std::ranges::find leaves every line it has not
  // asked for to what reads next. A line is valid until the next read. Lines
  // and Pieces are views, and borrowed ranges: their iterators hold the
  // reader, not the range, and stay valid while the reader is. Pieces is the
  // range of ReadPiece, of Line, in the same way.
  template <class Value, bool (Reader::*Next)(Value&) noexcept>
  class LazyRange;
  using LineRange = LazyRange<std::string_view, &Reader::NextLine>;
  using PieceRange = LazyRange<Line, &Reader::ReadPiece>;
  [[nodiscard]] LineRange Lines() & noexcept;
  [[nodiscard]] PieceRange Pieces() & noexcept;
  LineRange Lines() && = delete;  // the reader would die before the loop
  PieceRange Pieces() && = delete;

  // Words is the range of the words of a compressed word stream from where
  // the reader stands, each valid until the next: for (std::string_view word
  // : reader.Words()) ... A record outside the format stops them with
  // StatusBadRecord.
  class WordRange;
  [[nodiscard]] WordRange Words() & noexcept;
  WordRange Words() && = delete;

  // Tell gives, in position, the file offset of the next byte to read, as
  // TellRead tells it: after a line, the offset of the first byte after its
  // line end (under Cr, an LF that may still come after a CR that was the
  // last byte read is waited for and taken first, as the next read would);
  // on a pipe or a terminal, the bytes passed through it since the Reader
  // opened it (a standard stream: since the process found it, or from where
  // it stood when it can seek). It returns no error, or the error that
  // stopped the file (position unwritten), or the position query's error,
  // which stops nothing: past 4 GiB - 1, the number of a value too large.
  std::error_code Tell(std::uint64_t& position) noexcept;
  // Seek places the next read at offset from where SeekFrom says: from the
  // start, 0 to 4 GiB - 1; from the current position (the one Tell gives) or
  // from the end, an offset that takes it there (the end of a file of 4 GiB
  // or more is past 4 GiB - 1, and cannot be counted from: the number of a
  // value too large, as SeekRead gives). A target from the start or from
  // the current position that lies within the bytes the block holds, or just
  // after them, is reached from memory, without a read or a move of the
  // system, on a pipe or a terminal too; a target from the end first asks
  // the system where the end is; any other target is moved to with SeekRead.
  // A pipe or a terminal refuses those (ESPIPE; ERROR_SEEK_ON_DEVICE). The
  // next read takes the bytes from there as the start of a line. Returns no
  // error, or the error that stopped the file; a Seek that fails (a target
  // before the start of the file or past 4 GiB - 1, or a move the system
  // refuses) stops it, as a failed read does, since the block may have given
  // up the bytes it held.
  std::error_code Seek(std::int64_t offset, SeekFrom from = SeekFrom::Start) noexcept;

  // Close closes the file and returns the error of the close, or the error
  // that stopped the file before; StatusClosed when it was closed already.
  std::error_code Close() noexcept { return CloseFile(); }

 protected:
  // For InlineReader: a move whose block comes inside.
  Reader(Reader&& other, std::span<std::byte> inside) noexcept
      : FileBase(std::move(other), inside) {}

 private:
  // Take gives the next line, whole or, with pieces, as ReadPiece does.
  [[nodiscard]] bool Take(std::string_view& text, bool pieces) noexcept;
  // TakeLine gives the line from start to end as the one read and the block's
  // next line as starting at after; drop_cr leaves the last byte out.
  bool TakeLine(std::string_view& text, FileBlock* block, const std::uint8_t* start,
                const std::uint8_t* end, bool drop_cr, const std::uint8_t* after,
                const std::uint8_t* unread_end, std::uint64_t bits) noexcept;
  [[nodiscard]] bool TakeSlowly(std::string_view& text, bool pieces) noexcept;
  [[nodiscard]] bool JoinPieces(std::string& line, std::string_view piece) noexcept;
  [[nodiscard]] bool FindAhead() noexcept;
  [[nodiscard]] bool SkipOwedLf() noexcept;
  Status SeekTo(std::int64_t target) noexcept;
};

// Output is the writing half that Writer and Replacing share: records and
// lines into the block, Flush, and the state of the file. Code that only
// writes takes an Output&, which both are: void Dump(Output& out). Through it
// the file can be neither closed nor moved nor deleted, which is its owner's
// to end (Writer's Close, Replacing's Commit or Discard), so that a file that
// replaces another is never ended as a plain one.
class BLOCKFILE_API Output : public FileBase {
 public:
  // WriteLine writes text and the file's line end (CR LF, or LF); Write
  // writes bytes as they are. A record of any length goes in: one longer than
  // the data area passes through the block in pieces. Each returns false when
  // the file is not open or a flush failed, now or before (error tells which),
  // and then writes nothing.
  bool WriteLine(std::string_view text) noexcept;
  bool Write(std::string_view bytes) noexcept;
  bool Write(std::span<const std::byte> bytes) noexcept {
    return Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  }

  // Flush writes what is pending. It returns the error that stopped the file,
  // now or before: no error means that every byte written went out. On a
  // closed file it is StatusClosed.
  [[nodiscard]] std::error_code Flush() noexcept;

 protected:
  // For Writer and Replacing: the block placed in memory, not opened.
  Output(std::span<std::byte> memory, LineEnd line_end) noexcept : FileBase(memory, line_end) {}
  Output(Output&& other, std::span<std::byte> inside) noexcept
      : FileBase(std::move(other), inside) {}
  ~Output() = default;

 private:
  bool WriteThrough(std::string_view bytes, bool line_end) noexcept;
};

// Writer writes a file record by record through a block in memory that it does
// not own: the memory must outlive it. The constructor that names the file, or
// a later Open, creates it, or truncates an existing one to length 0 (never one that
// the library has open), and Close, which the caller is to call to learn
// whether all was written, writes what is pending and closes it. A Writer
// destroyed unclosed writes what is pending and closes too, but its error can
// only be lost there. Names are taken as Reader takes them.
//
// A Writer writes files of any size, as the block operations do: every byte
// written goes out, past 4 GiB too. Only its positions stop at 4 GiB - 1, the
// last offset the format tells: Tell fails beyond it, and a Seek cannot reach
// beyond it; and a Reader reads no byte at 4 GiB or later.
class BLOCKFILE_API Writer : public Output {
 public:
  // An empty Writer has no memory and no file, and is not open (error is
  // StatusClosed): it takes a file by a move, writer = Writer(name, memory,
  // line_end), and its Open fails with the number of an invalid argument.
  Writer() noexcept : Output({}, LineEnd::Lf) { error_ = StatusClosed; }
  // A Writer with memory and a line end and no file yet, not open (error is
  // StatusClosed, or the number of an invalid argument when memory holds no
  // block): Open creates one.
  Writer(std::span<std::byte> memory, LineEnd line_end) noexcept : Output(memory, line_end) {}
  Writer(std::string_view name, std::span<std::byte> memory, LineEnd line_end) noexcept;
  template <PathName Path>
  Writer(const Path& name, std::span<std::byte> memory, LineEnd line_end) noexcept
      : Writer(memory, line_end) {
    OpenPathName(name, ModeCreate | ModeWrite);
  }
  Writer(OutputStream stream, std::span<std::byte> memory, LineEnd line_end) noexcept;
  BLOCKFILE_FILE_MOVES(Writer, Output)

  // Open creates a file, as the constructor that names it does, in a Writer
  // that has none open: never opened, closed, or whose open failed; the line
  // end is the one the Writer was made with. It returns the open's error,
  // which error() then tells too: no error when the file is open. A Writer
  // with a file open keeps it and returns the number of an invalid argument
  // (Close it first, which tells whether all was written); so does one with
  // no memory for a block.
  std::error_code Open(std::string_view name) noexcept {
    return ReopenNamed(name, ModeCreate | ModeWrite);
  }
  template <PathName Path>
  std::error_code Open(const Path& name) noexcept {
    return ReopenPathName(name, ModeCreate | ModeWrite);
  }
  std::error_code Open(OutputStream stream) noexcept {
    return ReopenStandard(stream.number, ModeCreate | ModeWrite);
  }

  // Tell gives, in position, the file offset at which the next byte written
  // will land, what is pending counted, as TellWrite tells it; on a pipe or a
  // terminal, the bytes passed through it since the Writer opened it (a
  // standard stream: since the process found it, or from where it stood when
  // it can seek). It returns no error, or the error that stopped the file
  // (position unwritten), or the position query's error, which stops
  // nothing: past 4 GiB - 1, the number of a value too large, while the
  // writes go on.
  std::error_code Tell(std::uint64_t& position) noexcept { return TellWith(TellWrite, position); }
  // Seek writes what is pending, then places the next write at offset from
  // where SeekFrom says (from the start, 0 to 4 GiB - 1; from the current
  // position, the one Tell gives, or from the end, an offset that takes it
  // there, the end being below 4 GiB), as SeekWrite does: the writes that
  // follow overwrite what the file
  // holds there, and one past its end leaves a gap of zero bytes. A pipe or a
  // terminal refuses the move (ESPIPE; ERROR_SEEK_ON_DEVICE), after the
  // pending bytes went out. Returns no error, or the error that stopped the
  // file; a Seek that fails (the write of what was pending, a target before
  // the start of the file or past 4 GiB - 1, a move the system refuses) stops
  // it, as a failed write does, so that no write lands where it was not
  // meant to.
  std::error_code Seek(std::int64_t offset, SeekFrom from = SeekFrom::Start) noexcept;

  // Close writes what is pending and closes the file. It returns the error
  // that stopped the file, now or before: no error means that every byte
  // written went out. On a closed file it is StatusClosed.
  [[nodiscard]] std::error_code Close() noexcept { return CloseFile(); }

 protected:
  // For InlineWriter: a move whose block comes inside.
  Writer(Writer&& other, std::span<std::byte> inside) noexcept : Output(std::move(other), inside) {}
};

// ---- The ranges -----------------------------------------------------------

// LazyRange is Lines() and Pieces(): the range of what Next reads, each read
// when it is asked for, once (see Lines).
template <class Value, bool (Reader::*Next)(Value&) noexcept>
class Reader::LazyRange : public std::ranges::view_base {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = const Value*;
    using reference = const Value&;

    iterator() = default;
    const Value& operator*() const noexcept {
      Read();
      return value_;
    }
    const Value* operator->() const noexcept {
      Read();
      return &value_;
    }
    iterator& operator++() noexcept {
      Read();
      read_ = false;
      return *this;
    }
    void operator++(int) noexcept { ++*this; }
    bool operator==(std::default_sentinel_t) const noexcept {
      Read();
      return reader_ == nullptr;
    }

   private:
    friend class LazyRange;
    explicit iterator(Reader* reader) noexcept : reader_(reader), read_(reader == nullptr) {}
    // Read reads the value this iterator stands on, or finds the end, unless
    // it did already.
    void Read() const noexcept {
      if (read_) return;
      read_ = true;
      if (!(reader_->*Next)(value_)) reader_ = nullptr;
    }
    mutable Reader* reader_ = nullptr;  // null at the end
    mutable Value value_{};
    mutable bool read_ = true;  // value_ holds what this iterator stands on
  };

  LazyRange() = default;
  iterator begin() const noexcept { return iterator(reader_); }
  std::default_sentinel_t end() const noexcept { return {}; }

 private:
  friend class Reader;
  explicit LazyRange(Reader* reader) noexcept : reader_(reader) {}
  Reader* reader_ = nullptr;
};

class Reader::WordRange {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    iterator() = default;
    std::string_view operator*() const noexcept { return range_->word_.View(); }
    BLOCKFILE_API iterator& operator++() noexcept;
    void operator++(int) noexcept { ++*this; }
    bool operator==(std::default_sentinel_t) const noexcept { return range_ == nullptr; }

   private:
    friend class WordRange;
    explicit iterator(WordRange* range) noexcept : range_(range) { ++*this; }
    WordRange* range_ = nullptr;
  };

  iterator begin() noexcept { return iterator(this); }
  std::default_sentinel_t end() const noexcept { return {}; }

 private:
  friend class Reader;
  explicit WordRange(Reader* reader) noexcept : reader_(reader) {}
  Reader* reader_;
  ShortString<255> word_;  // the previous word, from which a record starts
};

inline Reader::LineRange Reader::Lines() & noexcept { return LineRange(this); }
inline Reader::PieceRange Reader::Pieces() & noexcept { return PieceRange(this); }
inline Reader::WordRange Reader::Words() & noexcept { return WordRange(this); }

// ---- The fast paths --------------------------------------------------------
//
// A line whose end is among the line ends found ahead (under Cr, with the
// byte after its CR read), and a record that fits in the free bytes, are
// served inline; everything else goes out of line.
//
// The line fast path is inlined into the caller's loop whatever the compiler
// makes of its size: GCC calls it otherwise, which costs a fifth more
// instructions a line and 7% more time (bench/NOTES.md).
#if defined(__GNUC__)
#define BLOCKFILE_ALWAYS_INLINE [[gnu::always_inline]]
#else
#define BLOCKFILE_ALWAYS_INLINE
#endif

// A line whose end was found ahead (see Ahead) is taken from its bit: the
// lines of a window come one after the other, none scanned on its own, and
// the block's Pos and Avail are written from where the line ends rather than
// read and stepped, so that no line waits for the one before to be stored.
BLOCKFILE_ALWAYS_INLINE inline bool Reader::Take(std::string_view& text, bool pieces) noexcept {
  FileBlock* const block = fast_;
  const std::uint8_t* const bytes = BlockBytes(block);
  const std::uint8_t* const next = ahead_.next;
  const std::uint8_t* const unread_end = bytes + HeaderSize + block->Filled;
  if (bytes + block->Pos == next && unread_end == ahead_.end &&
      block->BlockStart == ahead_.block_start) {
    const bool cr = line_end_ == LineEnd::Cr;
    std::uint64_t bits = ahead_.bits;
    if (bits == 0 && unread_end - ahead_.window >= 128) {  // the next window is all unread
      ahead_.window += 64;
      bits = detail::ByteMask64(ahead_.window, cr ? 0x0D : 0x0A);
    }
    if (bits != 0) {
      const std::uint8_t* const end = ahead_.window + static_cast<unsigned>(std::countr_zero(bits));
      if (!cr) {
        const bool drop_cr = end > next && end[-1] == 0x0D;
        return TakeLine(text, block, next, end, drop_cr, end + 1, unread_end, bits);
      }
      if (unread_end - end > 1)  // the byte after the CR is read
        return TakeLine(text, block, next, end, false, end + 1 + (end[1] == 0x0A), unread_end,
                        bits);
    }
  }
  // The line goes out of line in a copy, so that the caller's own, often a
  // range iterator's, can stay in its registers.
  std::string_view taken;
  const bool took = TakeSlowly(taken, pieces);
  text = taken;
  return took;
}

BLOCKFILE_ALWAYS_INLINE inline bool Reader::TakeLine(std::string_view& text, FileBlock* block,
                                                     const std::uint8_t* start,
                                                     const std::uint8_t* end, bool drop_cr,
                                                     const std::uint8_t* after,
                                                     const std::uint8_t* unread_end,
                                                     std::uint64_t bits) noexcept {
  text = {reinterpret_cast<const char*>(start), static_cast<std::size_t>(end - start) - drop_cr};
  last_read_ = LastRead::Ended;
  ahead_.bits = bits & (bits - 1);
  ahead_.next = after;
  block->Pos = static_cast<std::uint16_t>(after - BlockBytes(block));
  block->Avail = static_cast<std::uint16_t>(unread_end - after);
  return true;
}

inline bool Reader::ReadLine(Line& line) noexcept {
  if (!Take(line.text, false)) return false;
  line.piece = false;
  line.ended = last_read_ == LastRead::Ended;
  return true;
}

// A whole line that the string holds without growing is assigned, which
// cannot throw; the rest is joined out of line.
inline bool Reader::ReadLine(std::string& line) noexcept {
  std::string_view text;
  if (!Take(text, true)) {
    line.clear();
    return false;
  }
  if (last_read_ == LastRead::Piece || text.size() > line.capacity()) return JoinPieces(line, text);
  line.assign(text);
  return true;
}

inline bool Reader::ReadPiece(Line& piece) noexcept {
  if (!Take(piece.text, true)) return false;
  piece.piece = last_read_ == LastRead::Piece;
  piece.ended = last_read_ == LastRead::Ended;
  return true;
}

inline bool Output::WriteLine(std::string_view text) noexcept {
  FileBlock* const block = fast_;
  const std::span<std::uint8_t> free = FreeBytes(block);
  const bool cr = line_end_ == LineEnd::Cr;
  const std::size_t size = text.size() + (cr ? 2 : 1);
  if (!RecordFits(size, free.size())) return WriteThrough(text, true);
  detail::CopyBytes(free.data(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (cr) free[text.size()] = 0x0D;
  free[size - 1] = 0x0A;
  CommitBytes(block, size);
  return true;
}

inline bool Output::Write(std::string_view bytes) noexcept {
  FileBlock* const block = fast_;
  const std::span<std::uint8_t> free = FreeBytes(block);
  if (!RecordFits(bytes.size(), free.size())) return WriteThrough(bytes, false);
  detail::CopyBytes(free.data(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  CommitBytes(block, bytes.size());
  return true;
}

#undef BLOCKFILE_ALWAYS_INLINE

// ---- Blocks inside the object ---------------------------------------------

// InlineBlock is Size bytes of block memory kept inside an object.
template <std::size_t Size>
struct InlineBlock {
  static_assert(Size >= MinBlockSize && Size <= MaxBlockSize,
                "a block holds a header and 16 to 65,515 bytes of data");
  alignas(64) std::byte memory[Size];
};

// InlineFile is a Reader or a Writer whose block of Size bytes is inside it,
// opened as the File's constructors open theirs: InlineReader<4096>
// reader("words.txt", LineEnd::Lf). A move into an InlineFile of the same type
// copies the block into it; one into a Reader or Writer does not compile, as
// the block would stay in the object moved from. InlineReader and
// InlineWriter name them.
template <class File, std::size_t Size>
class InlineFile : private InlineBlock<Size>, public File {
 public:
  template <class Name>
  requires std::constructible_from<File, const Name&, std::span<std::byte>, LineEnd> InlineFile(
      const Name& name, LineEnd line_end)
  noexcept : File(name, this->memory, line_end) { this->inside_ = this->memory; }
  // An InlineFile with no file yet, not open: Open opens one.
  explicit InlineFile(LineEnd line_end) noexcept : File(this->memory, line_end) {
    this->inside_ = this->memory;
  }
  InlineFile(InlineFile&& other) noexcept : File(std::move(other), this->memory) {}
  InlineFile& operator=(InlineFile&& other) noexcept {
    this->MoveAssign(other);
    return *this;
  }
  // A block of another size cannot be copied in as it stands.
  template <std::size_t OtherSize>
  InlineFile(InlineFile<File, OtherSize>&& /*other*/) noexcept
      : File(std::span<std::byte>{}, LineEnd::Lf) {
    detail::RefuseResizingMove<File>();
  }
  template <std::size_t OtherSize>
  InlineFile& operator=(InlineFile<File, OtherSize>&& /*other*/) noexcept {
    detail::RefuseResizingMove<File>();
    return *this;
  }
};

template <std::size_t Size = 4096>
using InlineReader = InlineFile<Reader, Size>;
template <std::size_t Size = 4096>
using InlineWriter = InlineFile<Writer, Size>;

}  // namespace blockfile

#undef BLOCKFILE_FILE_MOVES

// Lines() and Pieces() hold their reader, and their iterators the reader, not
// the range: an iterator outlives the range it came from.
template <>
inline constexpr bool std::ranges::enable_borrowed_range<blockfile::Reader::LineRange> = true;
template <>
inline constexpr bool std::ranges::enable_borrowed_range<blockfile::Reader::PieceRange> = true;
