// The C++ interface of blockfile: a Reader and a Writer that own their file and
// close it when they go, lines as std::string_view, records of any length, and
// errors as std::error_code. They stand on the block operations of
// blockfile.h, and like them take no memory from the heap: the block is the
// caller's memory, or inside the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "blockfile/blockfile.h"
#include "blockfile/export.h"
#include "blockfile/short_string.h"

namespace blockfile {

// ---- Errors ---------------------------------------------------------------

// Category is the error category of blockfile's statuses, named "blockfile":
// its messages name the library's own statuses (the end of the file, a write
// cut short as the full medium that it means, a file in use ...) and give the
// system's words for its error numbers, so that a message is always a
// sentence. Status 0 is no error.
[[nodiscard]] BLOCKFILE_API const std::error_category& Category() noexcept;

// make_error_code is status as a std::error_code of Category: false for
// StatusOk, true for every other status.
[[nodiscard]] inline std::error_code make_error_code(Status status) noexcept {
  return {status, Category()};
}

// StatusText is the message of a status of any operation of the library.
[[nodiscard]] inline std::string StatusText(Status status) { return Category().message(status); }

// ---- Lines ----------------------------------------------------------------

// LineEnd is the line end of a file, chosen when it is opened:
//   Cr: the block format's own. A line ends at a CR, which takes an LF right
//       after it along; an LF alone is an ordinary character, and a Ctrl-Z
//       that ends the last line of the file is dropped. Lines are written with
//       CR LF.
//   Lf: the line end of Unix files. A line ends at an LF, and a CR right
//       before it is dropped with it; a CR anywhere else is an ordinary
//       character. Lines are written with LF.
enum class LineEnd : std::uint8_t { Cr, Lf };

// Line is a line that a Reader read: its bytes, the line end left out, in the
// reader's block, valid until the next call on the reader (or its move). A
// line that fits in the block's data area with its line end comes whole; a
// longer one may come in pieces: each but the last has piece set, and the
// last, maybe empty, is not a piece.
struct Line {
  std::string_view text;
  bool piece = false;

  operator std::string_view() const { return text; }  // NOLINT: implicit by design
};

// MinBlockSize is the least memory a Reader or Writer takes: the header and a
// data area of 16 bytes. Less is refused with the number of an invalid
// argument.
inline constexpr std::size_t MinBlockSize = HeaderSize + 16;
// MaxBlockSize is the most a block can be; more memory is left unused.
inline constexpr std::size_t MaxBlockSize = UINT16_MAX;

// The file of a Reader or a Writer: its block in memory that the object does
// not own, or in InlineBlock's.
class BLOCKFILE_API FileBase {
 public:
  FileBase(const FileBase&) = delete;
  FileBase& operator=(const FileBase&) = delete;

  // error is the status that stopped the file, as an error code: the open
  // that failed, or the first read or write that failed (every later call
  // returns it again without touching the file); no error while it works and
  // at the end of a file read whole.
  [[nodiscard]] std::error_code error() const noexcept { return make_error_code(error_); }
  // is_open tells whether the file is open: opened, and not closed nor moved
  // from.
  [[nodiscard]] bool is_open() const noexcept { return open_; }
  explicit operator bool() const noexcept { return open_ && error_ == StatusOk; }
  [[nodiscard]] LineEnd line_end() const noexcept { return line_end_; }
  // block is the file's block, for the operations of blockfile.h; it is the
  // object's, which closes it.
  [[nodiscard]] FileBlock* block() noexcept { return block_; }

 protected:
  FileBase(std::string_view name, std::span<std::byte> memory, std::uint8_t open_mode,
           LineEnd line_end) noexcept;
  // A move: the file and its state pass to this object, whose block is the
  // other's block copied into memory, or the other's own block when memory is
  // empty; the other is left closed, with no handle to close.
  FileBase(FileBase&& other, std::span<std::byte> memory) noexcept;
  void MoveFrom(FileBase& other, std::span<std::byte> memory) noexcept;
  // MoveAssign closes this object's file, then moves the other's in as the
  // move above does; a move into itself does nothing.
  void MoveAssign(FileBase& other, std::span<std::byte> memory) noexcept;
  ~FileBase() = default;

  // Ready tells whether the file is open and no error has stopped it.
  bool Ready() const noexcept { return open_ && error_ == StatusOk; }
  // Fail keeps status as the error that stops the file, unless one did
  // already, and returns false.
  bool Fail(Status status) noexcept;
  // CloseFile closes the block, unless closed, and keeps the error of the
  // close; it returns the error that stopped the file.
  std::error_code CloseFile() noexcept;

  // The inline paths work on fast_ alone, which is block_ while the file is
  // ready and otherwise idle_, a header with no byte to read and none free:
  // on it every inline path finds no room and goes out of line, where Ready
  // is asked. So a loop asks nothing of the object's state but fast_.
  FileBlock* fast_ = &idle_;
  FileBlock* block_ = nullptr;  // in the memory given; null when it had no room
  FileBlock idle_ = {HeaderSize, 0, HeaderSize, 0, 0, 0, 0, 0, 0, 0};
  Status error_ = StatusOk;
  bool open_ = false;
  LineEnd line_end_ = LineEnd::Cr;
  bool in_line_ = false;  // a reader gave a piece of a line whose end is still to come
};

// Reader reads a file line by line, or as a stream of compressed words,
// through a block in memory that it does not own: the memory must outlive it.
// The file is opened by the constructor and closed by Close or the
// destructor. A name that the format cannot hold (longer than 254 bytes, or
// with a NUL in it) is refused with the number of a name too long, never cut.
class BLOCKFILE_API Reader : public FileBase {
 public:
  Reader(std::string_view name, std::span<std::byte> memory,
         LineEnd line_end = LineEnd::Cr) noexcept;
  Reader(Reader&& other) noexcept : FileBase(std::move(other), {}) {}
  Reader& operator=(Reader&& other) noexcept;
  ~Reader() { (void)CloseFile(); }

  // ReadLine reads the next line. Returns true with line set; false at the
  // end of the file, when the reading failed, and on a closed reader (error
  // tells which: no error at the end).
  [[nodiscard]] bool ReadLine(Line& line) noexcept;

  // Lines is the range of the lines to the end of the file, or to the error
  // that stops them (error tells it afterwards): for (std::string_view line :
  // reader.Lines()) ... A line is valid until the next one.
  class LineRange;
  [[nodiscard]] LineRange Lines() noexcept;

  // Words is the range of the words of a compressed word stream from where
  // the reader stands, each valid until the next: for (std::string_view word
  // : reader.Words()) ... A record outside the format stops them with
  // StatusBadRecord.
  class WordRange;
  [[nodiscard]] WordRange Words() noexcept;

  // Close closes the file and returns the error of the close, or the error
  // that stopped the file before.
  std::error_code Close() noexcept;

 protected:
  Reader(Reader&& other, std::span<std::byte> memory) noexcept
      : FileBase(std::move(other), memory) {}

 private:
  [[nodiscard]] bool ReadPiece(Line& line) noexcept;
};

// Writer writes a file record by record through a block in memory that it does
// not own: the memory must outlive it. The constructor creates the file, or
// cuts an existing one to length 0 (never one that the library has open), and
// Close, which the caller is to call to learn whether all was written, writes
// what is pending and closes it. A Writer destroyed unclosed writes what is
// pending and closes too, but its error can only be lost there.
class BLOCKFILE_API Writer : public FileBase {
 public:
  Writer(std::string_view name, std::span<std::byte> memory,
         LineEnd line_end = LineEnd::Cr) noexcept;
  Writer(Writer&& other) noexcept : FileBase(std::move(other), {}) {}
  Writer& operator=(Writer&& other) noexcept;
  ~Writer() { (void)CloseFile(); }

  // WriteLine writes text and the file's line end (CR LF, or LF); Write
  // writes bytes as they are. A record of any length goes in: one longer than
  // the data area passes through the block in pieces. Each returns false when
  // the file is closed or a flush failed, now or before (error tells which),
  // and then writes nothing.
  bool WriteLine(std::string_view text) noexcept;
  bool Write(std::string_view bytes) noexcept;
  bool Write(std::span<const std::byte> bytes) noexcept {
    return Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  }

  // Flush writes what is pending; Close writes it and closes the file. Each
  // returns the error that stopped the file, now or before: no error means
  // that every byte written went out.
  [[nodiscard]] std::error_code Flush() noexcept;
  [[nodiscard]] std::error_code Close() noexcept;

 protected:
  Writer(Writer&& other, std::span<std::byte> memory) noexcept
      : FileBase(std::move(other), memory) {}

 private:
  bool WriteThrough(std::string_view bytes, bool line_end) noexcept;
};

// ---- The ranges -----------------------------------------------------------

class Reader::LineRange {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Line;
    using difference_type = std::ptrdiff_t;
    using pointer = const Line*;
    using reference = const Line&;

    iterator() = default;
    const Line& operator*() const noexcept { return line_; }
    const Line* operator->() const noexcept { return &line_; }
    iterator& operator++() noexcept {
      if (!reader_->ReadLine(line_)) reader_ = nullptr;
      return *this;
    }
    void operator++(int) noexcept { ++*this; }
    bool operator==(std::default_sentinel_t) const noexcept { return reader_ == nullptr; }

   private:
    friend class LineRange;
    explicit iterator(Reader* reader) noexcept : reader_(reader) { ++*this; }
    Reader* reader_ = nullptr;
    Line line_;
  };

  iterator begin() noexcept { return iterator(reader_); }
  std::default_sentinel_t end() const noexcept { return {}; }

 private:
  friend class Reader;
  explicit LineRange(Reader* reader) noexcept : reader_(reader) {}
  Reader* reader_;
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

inline Reader::LineRange Reader::Lines() noexcept { return LineRange(this); }
inline Reader::WordRange Reader::Words() noexcept { return WordRange(this); }

// ---- The fast paths --------------------------------------------------------
//
// A line that lies whole in the block's unread bytes, and a record that fits
// in its free bytes, are served inline; everything else goes out of line.

inline bool Reader::ReadLine(Line& line) noexcept {
  FileBlock* const block = fast_;
  const std::span<const std::uint8_t> unread = UnreadBytes(block);
  const auto* chars = reinterpret_cast<const char*>(unread.data());
  if (line_end_ == LineEnd::Cr) {
    const std::size_t at = detail::FindByte(unread.data(), unread.size(), 0x0D);
    if (at + 1 < unread.size()) {
      line = {{chars, at}, false};
      in_line_ = false;
      ConsumeBytes(block, at + 1 + (unread[at + 1] == 0x0A ? 1 : 0));
      return true;
    }
  } else {
    const std::size_t at = detail::FindByte(unread.data(), unread.size(), 0x0A);
    if (at < unread.size()) {
      line = {{chars, at > 0 && chars[at - 1] == '\r' ? at - 1 : at}, false};
      in_line_ = false;
      ConsumeBytes(block, at + 1);
      return true;
    }
  }
  return ReadPiece(line);
}

inline bool Writer::WriteLine(std::string_view text) noexcept {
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

inline bool Writer::Write(std::string_view bytes) noexcept {
  FileBlock* const block = fast_;
  const std::span<std::uint8_t> free = FreeBytes(block);
  if (!RecordFits(bytes.size(), free.size())) return WriteThrough(bytes, false);
  detail::CopyBytes(free.data(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  CommitBytes(block, bytes.size());
  return true;
}

// ---- Blocks inside the object ---------------------------------------------

// InlineBlock is Size bytes of block memory kept inside an object.
template <std::size_t Size>
struct InlineBlock {
  static_assert(Size >= MinBlockSize && Size <= MaxBlockSize,
                "a block holds a header and 16 to 65,515 bytes of data");
  alignas(64) std::byte memory[Size];
};

// InlineFile is a Reader or a Writer whose block of Size bytes is inside it;
// a move copies the block into the new object. InlineReader and InlineWriter
// name them.
template <class File, std::size_t Size>
class InlineFile : private InlineBlock<Size>, public File {
 public:
  explicit InlineFile(std::string_view name, LineEnd line_end = LineEnd::Cr) noexcept
      : File(name, this->memory, line_end) {}
  InlineFile(InlineFile&& other) noexcept : File(std::move(other), this->memory) {}
  InlineFile& operator=(InlineFile&& other) noexcept {
    this->MoveAssign(other, this->memory);
    return *this;
  }
};

template <std::size_t Size = 4096>
using InlineReader = InlineFile<Reader, Size>;
template <std::size_t Size = 4096>
using InlineWriter = InlineFile<Writer, Size>;

}  // namespace blockfile
