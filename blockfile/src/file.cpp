// The out-of-line half of the C++ interface: opening and closing, moves, the
// reads that go past the unread bytes, the records that do not fit, and the
// error category.
#include "blockfile/file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "blockfile/services/file_service.h"
#include "blockfile/services/os_file_service.h"
#include "blockfile/src/data_area.h"

namespace blockfile {
namespace {

constexpr std::uint8_t CtrlZ = 0x1A;
constexpr std::uint8_t ReadMode = ModeRead;
constexpr std::uint8_t WriteMode = ModeCreate | ModeWrite;

// BlockIn places a block at the first address of memory that suits a
// FileBlock, as large as memory and the format allow; null when it leaves less
// than MinBlockSize.
FileBlock* BlockIn(std::span<std::byte> memory, std::uint16_t& size) {
  void* start = memory.data();
  std::size_t room = memory.size();
  if (std::align(alignof(FileBlock), sizeof(FileBlock), start, room) == nullptr ||
      room < MinBlockSize)
    return nullptr;
  size = static_cast<std::uint16_t>(std::min(room, MaxBlockSize));
  return static_cast<FileBlock*>(start);
}

// The category's words for the library's own statuses; the system's error
// numbers get the system's words.
class StatusCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "blockfile"; }
  std::string message(int status) const override {
    switch (status) {
      case StatusOk:
        return "no error";
      case StatusEnd:
        return "end of file";
      case StatusBegin:
        return "start of file, reached going back";
      case StatusBadRecord:
        return "a record outside the compressed word format";
      case StatusInUse:
        return "the file is in use: it is open through the library, and is not cut";
      case StatusNotRegular:
        return "not a regular file";
      case StatusShortWrite:  // a write that the medium took only part of: the medium is full
        return SystemText(ErrorMediumFull);
      default:
        return SystemText(status);
    }
  }

 private:
  static std::string SystemText(int error) {
    char text[256];
    const std::size_t length = os::ErrorText(error, text, sizeof text);
    if (length > 0) return {text, length};
    return "system error " + std::to_string(error);
  }
};

}  // namespace

const std::error_category& Category() noexcept {
  static const StatusCategory category;
  return category;
}

// ---- FileBase -------------------------------------------------------------

FileBase::FileBase(std::string_view name, std::span<std::byte> memory, std::uint8_t open_mode,
                   LineEnd line_end) noexcept
    : line_end_(line_end) {
  std::uint16_t size = 0;
  block_ = BlockIn(memory, size);
  ShortString<255> file_name;
  if (block_ == nullptr) {
    error_ = ErrorInvalidArgument;
  } else if (name.find('\0') != std::string_view::npos || !file_name.AssignName(name)) {
    error_ = ErrorNameTooLong;  // a name the format cannot hold is never cut
  } else {
    error_ = OpenBlock(file_name, open_mode, block_, size);
    open_ = error_ == StatusOk;
  }
  if (open_) fast_ = block_;
}

FileBase::FileBase(FileBase&& other, std::span<std::byte> memory) noexcept {
  MoveFrom(other, memory);
}

void FileBase::MoveFrom(FileBase& other, std::span<std::byte> memory) noexcept {
  block_ = other.block_;
  if (!memory.empty() && other.block_ != nullptr) {
    std::uint16_t size = 0;
    block_ = BlockIn(memory, size);  // as large as the other's: the same type of object
    std::memcpy(block_, other.block_, other.block_->BlockSize);
  }
  error_ = other.error_;
  open_ = other.open_;
  line_end_ = other.line_end_;
  in_line_ = other.in_line_;
  fast_ = Ready() ? block_ : &idle_;
  other.open_ = false;  // it closes nothing now
  other.error_ = StatusOk;
  other.fast_ = &other.idle_;
}

void FileBase::MoveAssign(FileBase& other, std::span<std::byte> memory) noexcept {
  if (this == &other) return;
  (void)CloseFile();
  MoveFrom(other, memory);
}

bool FileBase::Fail(Status status) noexcept {
  if (error_ == StatusOk) error_ = status;
  fast_ = &idle_;
  return false;
}

std::error_code FileBase::CloseFile() noexcept {
  if (open_) {
    open_ = false;
    fast_ = &idle_;
    const Status status = CloseBlock(block_);
    if (status != StatusOk) Fail(status);
  }
  return error();
}

// ---- Reader ---------------------------------------------------------------

Reader::Reader(std::string_view name, std::span<std::byte> memory, LineEnd line_end) noexcept
    : FileBase(name, memory, ReadMode, line_end) {}

Reader& Reader::operator=(Reader&& other) noexcept {
  MoveAssign(other, {});
  return *this;
}

std::error_code Reader::Close() noexcept { return CloseFile(); }

namespace {

bool EndsWith(std::string_view text, std::uint8_t byte) {
  return !text.empty() && static_cast<std::uint8_t>(text.back()) == byte;
}

// WithoutFinalCtrlZ is a last line of a file under the format's rule: a Ctrl-Z
// that ends it is dropped.
std::string_view WithoutFinalCtrlZ(std::string_view text) {
  return EndsWith(text, CtrlZ) ? text.substr(0, text.size() - 1) : text;
}

// PieceLength is how much of a full data area a piece of a line takes: all,
// but the bytes at its end that the next bytes of the file decide on stay
// unread. Under the LF rule that is a CR, which an LF would make part of the
// line end; under the format's rule a CR, which is the line end when a byte
// follows, and a Ctrl-Z before it or alone, which is dropped when the file
// ends there.
std::size_t PieceLength(std::string_view area, bool cr) {
  std::size_t length = area.size();
  if (EndsWith(area.substr(0, length), detail::CarriageReturn)) --length;
  if (cr && EndsWith(area.substr(0, length), CtrlZ)) --length;
  return length;
}

}  // namespace

// ReadPiece serves what the inline ReadLine does not: a line end that lies past
// the unread bytes, after a fill that keeps them; the last line of the file;
// a line longer than the data area, in pieces; and a closed or failed reader.
bool Reader::ReadPiece(Line& line) noexcept {
  if (!Ready()) return false;
  const bool cr = line_end_ == LineEnd::Cr;
  const std::uint8_t end = cr ? detail::CarriageReturn : detail::LineFeed;
  for (;;) {
    const std::span<const std::uint8_t> unread = UnreadBytes(block_);
    const std::string_view text(reinterpret_cast<const char*>(unread.data()), unread.size());
    const std::size_t at = text.find(static_cast<char>(end));
    const bool full = unread.size() == detail::DataAreaSize(block_);
    const bool at_end = block_->EndSeen != 0;
    if (at != std::string_view::npos && (at + 1 < text.size() || !cr)) {
      // Whole in the unread bytes after a fill.
      const std::size_t line_length = !cr && at > 0 && text[at - 1] == '\r' ? at - 1 : at;
      line = {text.substr(0, line_length), false};
      in_line_ = false;
      ConsumeBytes(block_, at + 1 + (cr && text[at + 1] == '\n' ? 1 : 0));
      return true;
    }
    if (at_end) {
      // The last line of the file, without its end or with a CR that ends it;
      // after a piece, its end, even when empty.
      const std::size_t length = at == std::string_view::npos ? text.size() : at;
      const std::string_view last = cr ? WithoutFinalCtrlZ(text.substr(0, length)) : text;
      ConsumeBytes(block_, text.size());
      if (last.empty() && !in_line_) return false;
      line = {last, false};
      in_line_ = false;
      return true;
    }
    if (full) {
      // A piece of a line that does not fit in the data area.
      const std::size_t taken = PieceLength(text, cr);
      line = {text.substr(0, taken), true};
      in_line_ = true;
      ConsumeBytes(block_, taken);
      return true;
    }
    const Status status = detail::FillKeepingUnread(block_);
    if (status != StatusOk) return Fail(status);
  }
}

Reader::WordRange::iterator& Reader::WordRange::iterator::operator++() noexcept {
  Reader* reader = range_->reader_;
  if (!reader->Ready()) {
    range_ = nullptr;
    return *this;
  }
  const Status status = DecodeWord(reader->block_, range_->word_);
  if (status != StatusOk) {
    if (status != StatusEnd) reader->Fail(status);
    range_ = nullptr;
  }
  return *this;
}

// ---- Writer ---------------------------------------------------------------

Writer::Writer(std::string_view name, std::span<std::byte> memory, LineEnd line_end) noexcept
    : FileBase(name, memory, WriteMode, line_end) {}

Writer& Writer::operator=(Writer&& other) noexcept {
  MoveAssign(other, {});
  return *this;
}

// WriteThrough writes a record that the inline paths do not: one longer than a
// record of the format, in records of the format's size, and a line ended by
// LF that does not fit in the free bytes.
bool Writer::WriteThrough(std::string_view bytes, bool line_end) noexcept {
  if (!Ready()) return false;
  while (!bytes.empty()) {
    const std::size_t take = std::min<std::size_t>(bytes.size(), UINT16_MAX);
    const Status status = WriteRecord(block_, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      static_cast<std::uint16_t>(take), false);
    if (status != StatusOk) return Fail(status);
    bytes.remove_prefix(take);
  }
  if (!line_end) return true;
  static constexpr std::uint8_t CrLf[] = {0x0D, 0x0A};
  const bool lf = line_end_ == LineEnd::Lf;
  const Status status = WriteRecord(block_, lf ? CrLf + 1 : CrLf, lf ? 1 : 2, false);
  return status == StatusOk || Fail(status);
}

std::error_code Writer::Flush() noexcept {
  if (Ready()) {
    const Status status = FlushBlock(block_);
    if (status != StatusOk) Fail(status);
  }
  return error();
}

std::error_code Writer::Close() noexcept { return CloseFile(); }

}  // namespace blockfile
