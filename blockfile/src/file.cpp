// The out-of-line half of the C++ interface: opening and closing, moves, the
// line rules for the reads that the inline paths do not serve, the records
// that do not fit, and the error category with its conditions.
#include "blockfile/file.h"

#include <cassert>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

#include "blockfile/services/file_service.h"
#include "blockfile/src/data_area.h"
#include "blockfile/src/offset_words.h"

namespace blockfile {
namespace {

constexpr std::uint8_t WriteMode = ModeCreate | ModeWrite;

#if defined(_WIN32)
constexpr Status ErrorNoMemory = 8;       // ERROR_NOT_ENOUGH_MEMORY
constexpr Status ErrorNotUnicode = 1113;  // ERROR_NO_UNICODE_TRANSLATION
#else
constexpr Status ErrorNoMemory = ENOMEM;
#endif

// BlockIn places a block at the first address of memory that suits a
// FileBlock, as large as memory and the format allow, and stores its size;
// null when that leaves less than MinBlockSize.
FileBlock* BlockIn(std::span<std::byte> memory, std::uint16_t& size) {
  void* start = memory.data();
  std::size_t capacity = memory.size();
  if (std::align(alignof(FileBlock), sizeof(FileBlock), start, capacity) == nullptr ||
      capacity < MinBlockSize)
    return nullptr;
  size = static_cast<std::uint16_t>(std::min(capacity, MaxBlockSize));
  return static_cast<FileBlock*>(start);
}

// LiesIn tells whether block lies in memory.
bool LiesIn(std::span<std::byte> memory, const FileBlock* block) {
  const auto* at = reinterpret_cast<const std::byte*>(block);
  return block != nullptr && std::less_equal<>()(memory.data(), at) &&
         std::less<>()(at, memory.data() + memory.size());
}

// ---- Conditions -------------------------------------------------------------

#if defined(_WIN32)
struct SystemCondition {
  int error;
  std::errc condition;
};

// The GetLastError values that stand for a condition of the standard library.
constexpr SystemCondition SystemConditions[] = {
    {1, std::errc::function_not_supported},            // ERROR_INVALID_FUNCTION
    {2, std::errc::no_such_file_or_directory},         // ERROR_FILE_NOT_FOUND
    {3, std::errc::no_such_file_or_directory},         // ERROR_PATH_NOT_FOUND
    {4, std::errc::too_many_files_open},               // ERROR_TOO_MANY_OPEN_FILES
    {5, std::errc::permission_denied},                 // ERROR_ACCESS_DENIED
    {6, std::errc::bad_file_descriptor},               // ERROR_INVALID_HANDLE
    {8, std::errc::not_enough_memory},                 // ERROR_NOT_ENOUGH_MEMORY
    {12, std::errc::permission_denied},                // ERROR_INVALID_ACCESS
    {14, std::errc::not_enough_memory},                // ERROR_OUTOFMEMORY
    {15, std::errc::no_such_device},                   // ERROR_INVALID_DRIVE
    {16, std::errc::permission_denied},                // ERROR_CURRENT_DIRECTORY
    {17, std::errc::cross_device_link},                // ERROR_NOT_SAME_DEVICE
    {19, std::errc::read_only_file_system},            // ERROR_WRITE_PROTECT
    {20, std::errc::no_such_device},                   // ERROR_BAD_UNIT
    {21, std::errc::resource_unavailable_try_again},   // ERROR_NOT_READY
    {25, std::errc::io_error},                         // ERROR_SEEK
    {29, std::errc::io_error},                         // ERROR_WRITE_FAULT
    {30, std::errc::io_error},                         // ERROR_READ_FAULT
    {31, std::errc::io_error},                         // ERROR_GEN_FAILURE
    {32, std::errc::permission_denied},                // ERROR_SHARING_VIOLATION
    {33, std::errc::no_lock_available},                // ERROR_LOCK_VIOLATION
    {39, std::errc::no_space_on_device},               // ERROR_HANDLE_DISK_FULL
    {50, std::errc::not_supported},                    // ERROR_NOT_SUPPORTED
    {53, std::errc::no_such_file_or_directory},        // ERROR_BAD_NETPATH
    {55, std::errc::no_such_device},                   // ERROR_DEV_NOT_EXIST
    {67, std::errc::no_such_file_or_directory},        // ERROR_BAD_NET_NAME
    {80, std::errc::file_exists},                      // ERROR_FILE_EXISTS
    {82, std::errc::permission_denied},                // ERROR_CANNOT_MAKE
    {87, std::errc::invalid_argument},                 // ERROR_INVALID_PARAMETER
    {108, std::errc::device_or_resource_busy},         // ERROR_DRIVE_LOCKED
    {109, std::errc::broken_pipe},                     // ERROR_BROKEN_PIPE
    {112, std::errc::no_space_on_device},              // ERROR_DISK_FULL
    {123, std::errc::no_such_file_or_directory},       // ERROR_INVALID_NAME
    {131, std::errc::invalid_argument},                // ERROR_NEGATIVE_SEEK
    {132, std::errc::invalid_seek},                    // ERROR_SEEK_ON_DEVICE
    {145, std::errc::directory_not_empty},             // ERROR_DIR_NOT_EMPTY
    {158, std::errc::no_lock_available},               // ERROR_NOT_LOCKED
    {161, std::errc::no_such_file_or_directory},       // ERROR_BAD_PATHNAME
    {167, std::errc::no_lock_available},               // ERROR_LOCK_FAILED
    {170, std::errc::device_or_resource_busy},         // ERROR_BUSY
    {183, std::errc::file_exists},                     // ERROR_ALREADY_EXISTS
    {206, std::errc::filename_too_long},               // ERROR_FILENAME_EXCED_RANGE
    {223, std::errc::file_too_large},                  // ERROR_FILE_TOO_LARGE
    {232, std::errc::broken_pipe},                     // ERROR_NO_DATA: the pipe is closing
    {267, std::errc::not_a_directory},                 // ERROR_DIRECTORY
    {336, std::errc::is_a_directory},                  // ERROR_DIRECTORY_NOT_SUPPORTED
    {534, std::errc::value_too_large},                 // ERROR_ARITHMETIC_OVERFLOW
    {995, std::errc::operation_canceled},              // ERROR_OPERATION_ABORTED
    {998, std::errc::bad_address},                     // ERROR_NOACCESS
    {1113, std::errc::illegal_byte_sequence},          // ERROR_NO_UNICODE_TRANSLATION
    {1314, std::errc::operation_not_permitted},        // ERROR_PRIVILEGE_NOT_HELD
    {1460, std::errc::timed_out},                      // ERROR_TIMEOUT
    {1921, std::errc::too_many_symbolic_link_levels},  // ERROR_CANT_RESOLVE_FILENAME
};

// ConditionOf is the standard condition of a GetLastError value, or a
// condition of category when it has none.
std::error_condition ConditionOf(int error, const std::error_category& category) {
  for (const SystemCondition& known : SystemConditions) {
    if (known.error == error) return known.condition;
  }
  return {error, category};
}
#else
// ConditionOf is the standard condition of an errno value, which is its own.
std::error_condition ConditionOf(int error, const std::error_category& /*category*/) {
  return {error, std::generic_category()};
}
#endif

struct StatusWords {
  Status status;
  const char* words;
};

// The library's own statuses, in words.
constexpr StatusWords LibraryStatuses[] = {
    {StatusOk, "no error"},
    {StatusEnd, "end of file"},
    {StatusBegin, "start of file, reached going back"},
    {StatusBadRecord, "a record outside the compressed word format"},
    {StatusInUse, "the file is in use: it is open through the library, and is not cut"},
    {StatusNotRegular, "not a regular file"},
    {StatusLineTooLong, "line longer than the block's data area"},
    {StatusClosed, "the file is closed"},
    {StatusTargetMoved, "the file to replace is no longer at its name; nothing was replaced"},
    {StatusTargetChanged,
     "the file to replace changed while its replacement was written; nothing was replaced"},
    {StatusLocked, "the file is locked by another program"},
    {StatusActive, "the replacement is active already: commit or discard it first"},
    {StatusTooManyReplacements, "too many replacements at once: the library keeps 256"},
};

// The category's words for the library's own statuses; the system's error
// numbers get the system's words.
class StatusCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "blockfile"; }
  // A write that the medium took only part of (StatusShortWrite) means the
  // medium is full, and gets the system's words for that.
  std::string message(int status) const override {
    for (const StatusWords& known : LibraryStatuses) {
      if (known.status == status) return known.words;
    }
    return SystemText(status);
  }
  std::error_condition default_error_condition(int status) const noexcept override {
    if (status == StatusShortWrite) return std::errc::no_space_on_device;
    if (status > 0) return ConditionOf(status, *this);
    return {status, *this};
  }

 private:
  static std::string SystemText(int error) {
    char text[512];
    std::size_t length = 0;
    const auto status = static_cast<Status>(error);
    if (status != error || DescribeError(status, text, length) != StatusOk)
      return "system error " + std::to_string(error);
    return {text, length};
  }
};

// ---- Names --------------------------------------------------------------------

// NameOf stores a name with its NUL in the NameCapacity bytes at name, for
// the system: a NUL in it is no name, the empty name names no file, and a
// name longer than any the system takes is too long, never cut.
Status NameOf(std::string_view text, char* name) {
  if (text.find('\0') != std::string_view::npos) return ErrorInvalidArgument;
  if (text.empty()) return ErrorNoSuchFile;
  if (text.size() >= NameCapacity) return ErrorNameTooLong;
  text.copy(name, text.size());
  name[text.size()] = '\0';
  return StatusOk;
}

#if defined(_WIN32)
// Utf8Of puts code, a Unicode scalar value, as UTF-8 in bytes and returns the
// number of its bytes.
std::size_t Utf8Of(char32_t code, char* bytes) {
  auto at = [](char32_t bits) { return static_cast<char>(bits); };
  if (code < 0x80) {
    bytes[0] = at(code);
    return 1;
  }
  if (code < 0x800) {
    bytes[0] = at(0xC0 | code >> 6);
    bytes[1] = at(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    bytes[0] = at(0xE0 | code >> 12);
    bytes[1] = at(0x80 | (code >> 6 & 0x3F));
    bytes[2] = at(0x80 | (code & 0x3F));
    return 3;
  }
  bytes[0] = at(0xF0 | code >> 18);
  bytes[1] = at(0x80 | (code >> 12 & 0x3F));
  bytes[2] = at(0x80 | (code >> 6 & 0x3F));
  bytes[3] = at(0x80 | (code & 0x3F));
  return 4;
}

// NameOf stores the UTF-16 name of a Windows path as UTF-8, which the file
// services take: a surrogate out of its pair is no name.
Status NameOf(std::wstring_view wide, char* name) {
  if (wide.find(L'\0') != std::wstring_view::npos) return ErrorInvalidArgument;
  if (wide.empty()) return ErrorNoSuchFile;
  std::size_t length = 0;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (length + 4 >= NameCapacity) return ErrorNameTooLong;
    char32_t code = static_cast<char16_t>(wide[i]);
    if (code >= 0xD800 && code < 0xE000) {
      const bool paired = code < 0xDC00 && i + 1 < wide.size() &&
                          static_cast<char16_t>(wide[i + 1]) >= 0xDC00 &&
                          static_cast<char16_t>(wide[i + 1]) < 0xE000;
      if (!paired) return ErrorNotUnicode;
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
    }
    length += Utf8Of(code, name + length);
  }
  name[length] = '\0';
  return StatusOk;
}
#endif

}  // namespace

const std::error_category& Category() noexcept {
  static const StatusCategory category;
  return category;
}

// ---- FileBase -------------------------------------------------------------

FileBase::FileBase(std::span<std::byte> memory, LineEnd line_end) noexcept : line_end_(line_end) {
  block_ = BlockIn(memory, size_);
  error_ = block_ == nullptr ? ErrorInvalidArgument : StatusClosed;
}

void FileBase::Opened(Status status) noexcept {
  error_ = status;
  if (status != StatusOk) return;
  state_ = State::Open;
  fast_ = block_;
}

// A file that is not open reads nothing inline (fast_ is idle_) and owes no
// LF, and the line ends found ahead are checked against the block before
// they are used: what is left to ready is the state, the error and where a
// line stands.
bool FileBase::ReadyToOpen() noexcept {
  if (state_ == State::Open) return false;
  if (block_ == nullptr) block_ = BlockIn(inside_, size_);
  state_ = State::Unopened;
  error_ = block_ == nullptr ? ErrorInvalidArgument : StatusClosed;
  last_read_ = LastRead::Ended;
  return true;
}

std::error_code FileBase::ReopenRefused() noexcept { return make_error_code(ErrorInvalidArgument); }

std::error_code FileBase::ReopenNamed(std::string_view name, std::uint8_t open_mode) noexcept {
  if (!ReadyToOpen()) return ReopenRefused();
  OpenNamed(name, open_mode);
  return error();
}

std::error_code FileBase::ReopenStandard(std::uint8_t stream, std::uint8_t open_mode) noexcept {
  if (!ReadyToOpen()) return ReopenRefused();
  OpenStandard(stream, open_mode);
  return error();
}

std::error_code FileBase::TellWith(TellOperation tell, std::uint64_t& position) noexcept {
  if (!Ready()) {
    Refuse();
    return error();
  }
  std::uint16_t low = 0, high = 0;
  if (const Status status = tell(block_, low, high); status != StatusOk)
    return make_error_code(status);
  position = detail::JoinOffset(low, high);
  return {};
}

Status FileBase::SeekWith(SeekOperation seek, std::int64_t target) noexcept {
  if (target < 0) return ErrorNegativePosition;
  if (target > std::int64_t{UINT32_MAX}) return ErrorPastFourGiB;
  std::uint16_t low = 0, high = 0;
  detail::SplitOffset(static_cast<std::uint32_t>(target), low, high);
  return seek(block_, detail::MethodFromStart, low, high);
}

Status FileBase::NameFor(std::string_view name, char* file_name) noexcept {
  return NameOf(name, file_name);
}

// A path that cannot be made is for want of memory, or of a name that is
// text at all.
Status FileBase::PathError() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return ErrorNoMemory;
  } catch (...) {
#if defined(_WIN32)
    return ErrorNotUnicode;
#else
    return ErrorInvalidArgument;
#endif
  }
}

Status FileBase::NameFor(const std::filesystem::path& name, char* file_name) noexcept {
#if defined(_WIN32)
  return NameOf(std::wstring_view(name.native()), file_name);
#else
  return NameOf(std::string_view(name.native()), file_name);
#endif
}

void FileBase::OpenNamed(std::string_view name, std::uint8_t open_mode) noexcept {
  OpenWithName(name, [&](const char* file_name, FileBlock* block, std::uint16_t size) {
    return OpenBlock(file_name, open_mode, block, size);
  });
}

void FileBase::OpenPath(const std::filesystem::path& name, std::uint8_t open_mode) noexcept {
  OpenWithName(name, [&](const char* file_name, FileBlock* block, std::uint16_t size) {
    return OpenBlock(file_name, open_mode, block, size);
  });
}

// The stream's handle goes with the block, whose close forgets it and leaves
// the stream open.
void FileBase::OpenStandard(std::uint8_t stream, std::uint8_t open_mode) noexcept {
  OpenWith([&](FileBlock* block, std::uint16_t size) {
    std::uint16_t handle = 0;
    Status status = HandleStandard(stream, handle);
    if (status != StatusOk) return status;
    status = AttachBlock(handle, open_mode, block, size);
    if (status != StatusOk) (void)HandleClose(handle);
    return status;
  });
}

FileBase::FileBase(FileBase&& other, std::span<std::byte> inside) noexcept : inside_(inside) {
  MoveFrom(other);
}

void FileBase::MoveFrom(FileBase& other) noexcept {
  FileBlock* block = other.block_;
  if (LiesIn(other.inside_, other.block_)) {
    // The other's block dies with it: it is copied here, or nothing moves.
    std::uint16_t capacity = 0;
    block = BlockIn(inside_, capacity);
    if (block == nullptr || capacity < other.size_) {
      block_ = nullptr;
      state_ = State::Unopened;
      error_ = ErrorInvalidArgument;
      return;
    }
    std::memcpy(block, other.block_, other.size_);
  }
  block_ = block;
  size_ = other.size_;
  error_ = other.error_;
  state_ = other.state_;
  line_end_ = other.line_end_;
  last_read_ = other.last_read_;
  lf_to_skip_ = other.lf_to_skip_;
  fast_ = Ready() && !lf_to_skip_ ? block_ : &idle_;
  ahead_ = {};  // found again in the block as it now lies
  other.block_ = nullptr;
  other.state_ = State::Closed;  // it closes nothing now
  other.error_ = StatusOk;
  other.lf_to_skip_ = false;
  other.fast_ = &other.idle_;
}

void FileBase::MoveAssign(FileBase& other) noexcept {
  if (this == &other) return;
  CloseIfOpen();
  MoveFrom(other);
}

bool FileBase::Fail(Status status) noexcept {
  if (error_ == StatusOk) error_ = status;
  fast_ = &idle_;
  return false;
}

bool FileBase::Refuse() noexcept {
  if (state_ == State::Closed) error_ = StatusClosed;
  return false;
}

std::error_code FileBase::Ended(Status status) noexcept {
  state_ = State::Closed;
  fast_ = &idle_;
  lf_to_skip_ = false;
  if (status != StatusOk) Fail(status);
  return error();
}

std::error_code FileBase::CloseFile() noexcept {
  if (state_ == State::Open) return Ended(CloseBlock(block_));
  Refuse();
  return error();
}

void FileBase::CloseIfOpen() noexcept {
  if (state_ == State::Open) (void)Ended(CloseBlock(block_));
}

// ---- Reader ---------------------------------------------------------------

Reader::Reader(std::string_view name, std::span<std::byte> memory, LineEnd line_end) noexcept
    : Reader(memory, line_end) {
  OpenNamed(name, ModeRead);
}

Reader::Reader(InputStream stream, std::span<std::byte> memory, LineEnd line_end) noexcept
    : Reader(memory, line_end) {
  OpenStandard(stream.number, ModeRead);
}

namespace {

bool EndsWith(std::string_view text, std::uint8_t byte) {
  return !text.empty() && static_cast<std::uint8_t>(text.back()) == byte;
}

// WithoutFinalCtrlZ is a line that runs into the end of the file under the
// format's rule.
std::string_view WithoutFinalCtrlZ(std::string_view text) {
  return text.substr(
      0, detail::LastLineLength(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// PieceLength is how much of a full data area a piece of a line takes: all,
// but the bytes at its end that the next bytes of the file decide on stay
// unread. Under the LF rule that is a CR, which an LF would make part of the
// line end; under the format's rule a CR after a Ctrl-Z, and a Ctrl-Z alone,
// which is dropped when the file ends after it.
std::size_t PieceLength(std::string_view area, bool cr) {
  std::size_t length = area.size();
  if (EndsWith(area.substr(0, length), detail::CarriageReturn)) --length;
  if (cr && EndsWith(area.substr(0, length), detail::CtrlZ)) --length;
  return length;
}

// Split is what the unread bytes of a reading block make of its next line.
struct Split {
  enum class Kind : std::uint8_t { ReadOn, Line, Piece, End };
  Kind kind = Kind::ReadOn;  // ReadOn: the bytes decide nothing until more are read
  std::size_t length = 0;    // the bytes of the line or piece
  std::size_t consumed = 0;  // the bytes taken with them
  bool ended = false;        // the line ended with its line end
  bool lf_to_skip = false;   // an LF that comes next belongs to that line end
};

// The rules of the two line ends, on bytes that start a line (in_line: a piece
// of it came before); at_end tells that the file ends after them, full that
// they fill the data area.
Split SplitAtCr(std::string_view bytes, bool at_end, bool full, bool in_line) {
  using Kind = Split::Kind;
  const std::size_t at = bytes.find('\r');
  if (at != std::string_view::npos) {
    if (at + 1 < bytes.size()) return {Kind::Line, at, at + 1 + (bytes[at + 1] == '\n'), true};
    const std::string_view text = bytes.substr(0, at);
    // A CR that ends the file: the line ran into the end of the file.
    if (at_end) return {Kind::Line, WithoutFinalCtrlZ(text).size(), bytes.size(), true};
    // A CR that is the last byte read ends its line now, its LF, if any, to
    // come with the next read, so that a pipe or a terminal hands the line
    // over before more arrives; but a Ctrl-Z before it is dropped only if the
    // file ends after the CR, which the next byte tells.
    if (!EndsWith(text, detail::CtrlZ)) return {Kind::Line, at, at + 1, true, true};
  } else if (at_end) {
    const std::size_t length = WithoutFinalCtrlZ(bytes).size();
    if (length == 0 && !in_line) return {Kind::End, 0, bytes.size()};
    return {Kind::Line, length, bytes.size(), false};
  }
  if (full) {
    const std::size_t length = PieceLength(bytes, true);
    return {Kind::Piece, length, length};
  }
  return {};
}

Split SplitAtLf(std::string_view bytes, bool at_end, bool full, bool in_line) {
  using Kind = Split::Kind;
  const std::size_t at = bytes.find('\n');
  if (at != std::string_view::npos)
    return {Kind::Line, at > 0 && bytes[at - 1] == '\r' ? at - 1 : at, at + 1, true};
  if (at_end) {
    if (bytes.empty() && !in_line) return {Kind::End};
    return {Kind::Line, bytes.size(), bytes.size(), false};
  }
  if (full) {
    const std::size_t length = PieceLength(bytes, false);
    return {Kind::Piece, length, length};
  }
  return {};
}

// Unread is the unread bytes of a reader's block and where its next line
// ends in them, under the reader's rule.
struct Unread {
  std::string_view bytes;
  Split split;
};

Unread SplitUnread(const FileBlock* block, LineEnd line_end, bool in_line) {
  const std::span<const std::uint8_t> unread = UnreadBytes(block);
  const std::string_view bytes(reinterpret_cast<const char*>(unread.data()), unread.size());
  const bool at_end = block->EndSeen != 0;
  const bool full = unread.size() == detail::DataAreaSize(block);
  return {bytes, line_end == LineEnd::Cr ? SplitAtCr(bytes, at_end, full, in_line)
                                         : SplitAtLf(bytes, at_end, full, in_line)};
}

}  // namespace

// TakeSlowly serves what the inline Take does not: a line end that lies past
// the unread bytes, after a fill that keeps them; the last line of the file;
// a line longer than the data area, in pieces or as an error; an LF owed a
// look; and a closed or failed reader.
bool Reader::TakeSlowly(std::string_view& text, bool pieces) noexcept {
  if (!Ready()) return Refuse();
  if (lf_to_skip_ && !SkipOwedLf()) return false;
  if (FindAhead()) {
    assert(fast_ == block_ && "a ready reader that owes no LF reads inline: Take comes back");
    return Take(text, pieces);
  }
  Unread unread = SplitUnread(block_, line_end_, last_read_ == LastRead::Piece);
  while (unread.split.kind == Split::Kind::ReadOn) {
    if (const Status status = FillKeepingUnread(block_); status != StatusOk) return Fail(status);
    unread = SplitUnread(block_, line_end_, last_read_ == LastRead::Piece);
  }
  const Split& split = unread.split;
  if (split.kind == Split::Kind::End) {
    ConsumeBytes(block_, split.consumed);
    return false;
  }
  if (split.kind == Split::Kind::Piece && !pieces) return Fail(StatusLineTooLong);
  last_read_ = split.kind == Split::Kind::Piece ? LastRead::Piece
               : split.ended                    ? LastRead::Ended
                                                : LastRead::Unended;
  text = unread.bytes.substr(0, split.length);
  ConsumeBytes(block_, split.consumed);
  if (split.lf_to_skip) {
    lf_to_skip_ = true;
    fast_ = &idle_;  // so that the next read comes here first
  }
  return true;
}

// FindAhead finds the line ends ahead anew where the block no longer stands
// where they were found, then looks on, a window at a time, for one in the
// unread bytes. It tells whether Take can take the next line from them: a line
// end lies ahead, and under Cr the byte after the CR is read too.
bool Reader::FindAhead() noexcept {
  const std::uint8_t* const next = BlockBytes(block_) + block_->Pos;
  const std::uint8_t* const unread_end = next + block_->Avail;
  const std::uint8_t byte = line_end_ == LineEnd::Cr ? detail::CarriageReturn : detail::LineFeed;
  auto window_bits = [&](const std::uint8_t* window) {
    return detail::ByteMask(window, std::min<std::size_t>(64, unread_end - window), byte);
  };
  if (ahead_.next != next || ahead_.end != unread_end || ahead_.block_start != block_->BlockStart)
    ahead_ = {next, next, unread_end, window_bits(next), block_->BlockStart};
  while (ahead_.bits == 0 && unread_end - ahead_.window > 64) {
    ahead_.window += 64;
    ahead_.bits = window_bits(ahead_.window);
  }
  if (ahead_.bits == 0) return false;
  const std::uint8_t* const end = ahead_.window + std::countr_zero(ahead_.bits);
  return line_end_ == LineEnd::Lf || unread_end - end > 1;
}

// SkipOwedLf takes the LF that may follow the CR which ended the last line as
// the last byte read: the first byte of the next fill.
bool Reader::SkipOwedLf() noexcept {
  lf_to_skip_ = false;
  fast_ = block_;
  if (UnreadBytes(block_).empty() && block_->EndSeen == 0) {
    if (const Status status = FillKeepingUnread(block_); status != StatusOk) return Fail(status);
  }
  const std::span<const std::uint8_t> unread = UnreadBytes(block_);
  if (!unread.empty() && unread[0] == detail::LineFeed) ConsumeBytes(block_, 1);
  return true;
}

// JoinPieces ends what ReadLine into a std::string began with its first
// piece: the string grows, and the pieces after it are joined.
bool Reader::JoinPieces(std::string& line, std::string_view piece) noexcept {
  line.clear();
  for (;;) {
    try {
      line.append(piece);
    } catch (const std::exception&) {  // the string could not grow
      return Fail(ErrorNoMemory);
    }
    if (last_read_ != LastRead::Piece) return true;
    if (!Take(piece, true)) return false;
  }
}

// An LF owed to the last line's end is taken first: the next line starts
// after it.
std::error_code Reader::Tell(std::uint64_t& position) noexcept {
  if (Ready() && lf_to_skip_ && !SkipOwedLf()) return error();
  return TellWith(TellRead, position);
}

namespace {

// NextByteOffset is the file offset of a reading block's next byte.
std::int64_t NextByteOffset(const FileBlock* block) {
  return std::int64_t{block->BlockStart} + (block->Pos - HeaderSize);
}

}  // namespace

// SeekTo places the next read at target, from the start of the file, and
// leaves the reader to read a line from there.
Status Reader::SeekTo(std::int64_t target) noexcept {
  const Status status = SeekWith(SeekRead, target);
  if (status != StatusOk) return status;
  last_read_ = LastRead::Ended;
  lf_to_skip_ = false;
  fast_ = block_;
  return StatusOk;
}

// From the end, SeekRead goes to the end, and the target is counted from
// there: SeekRead's own offsets from the end are signed 32 bits.
std::error_code Reader::Seek(std::int64_t offset, SeekFrom from) noexcept {
  if (!Ready()) {
    Refuse();
    return error();
  }
  std::int64_t base = 0;
  Status status = StatusOk;
  if (from == SeekFrom::Current) {
    std::uint64_t position = 0;
    const std::error_code told = Tell(position);
    if (told && !Ready()) return error();
    status = static_cast<Status>(told.value());
    base = static_cast<std::int64_t>(position);
  } else if (from == SeekFrom::End) {
    status = SeekRead(block_, detail::MethodFromEnd, 0, 0);
    base = NextByteOffset(block_);
  }
  if (status == StatusOk) status = SeekTo(base + offset);
  if (status != StatusOk) Fail(status);
  return error();
}

Reader::WordRange::iterator& Reader::WordRange::iterator::operator++() noexcept {
  Reader* reader = range_->reader_;
  if (!reader->Ready() || (reader->lf_to_skip_ && !reader->SkipOwedLf())) {
    reader->Refuse();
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
    : Writer(memory, line_end) {
  OpenNamed(name, WriteMode);
}

Writer::Writer(OutputStream stream, std::span<std::byte> memory, LineEnd line_end) noexcept
    : Writer(memory, line_end) {
  OpenStandard(stream.number, WriteMode);
}

// As the Reader's Seek: from the end, SeekWrite goes to the end, and the
// target is counted from there.
std::error_code Writer::Seek(std::int64_t offset, SeekFrom from) noexcept {
  if (!Ready()) {
    Refuse();
    return error();
  }
  Status status = StatusOk;
  if (from == SeekFrom::End) status = SeekWrite(block_, detail::MethodFromEnd, 0, 0);
  std::uint64_t base = 0;
  if (status == StatusOk && from != SeekFrom::Start)
    status = static_cast<Status>(Tell(base).value());
  if (status == StatusOk) status = SeekWith(SeekWrite, static_cast<std::int64_t>(base) + offset);
  if (status != StatusOk) Fail(status);
  return error();
}

// WriteThrough writes a record that the inline paths do not: one longer than a
// record of the format, in records of the format's size, and a line ended by
// LF that does not fit in the free bytes.
bool Output::WriteThrough(std::string_view bytes, bool line_end) noexcept {
  if (!Ready()) return Refuse();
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

std::error_code Output::Flush() noexcept {
  if (!Ready()) {
    Refuse();
  } else if (const Status status = FlushBlock(block_); status != StatusOk) {
    Fail(status);
  }
  return error();
}

}  // namespace blockfile
