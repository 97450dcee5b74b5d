// The file services as every system gives them: one record for each handle
// number (the system's file, what is known of it, where its pointer stands),
// the check that a create never truncates an open file, the 4 GiB mark and the
// rules for handles the layer did not give out. The system's own calls are in
// system_calls.h; files replaced whole are os_replacement.cpp's.
#include "blockfile/services/os_file_service.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include "blockfile/services/handle_records.h"
#include "blockfile/services/system_calls.h"

namespace blockfile::os {
namespace {

using system::Facts;
using system::File;

constexpr std::uint64_t MaxPosition = UINT32_MAX;
constexpr std::uint64_t Mark = MaxPosition + 1;  // the first offset no read reaches
constexpr std::size_t HandleCount = std::size_t{UINT16_MAX} + 1;

// The records, guarded by records_mutex where an open, create or close changes
// them; a handle in use is one thread's, which reads its record without the
// lock. Numbers from records_end on are not open.
std::mutex records_mutex;
std::array<Record, HandleCount> records;
std::size_t records_end = 0;

// The file pointer of each open handle plus 1, or 0 for a handle number that is
// not open: the layer's reads, writes and moves are the only calls that move
// it, so the record is the system's own, and it answers the position query
// without a call of the system; on a handle that cannot seek (a pipe, a
// terminal) it is the bytes passed through the handle. Only the thread that
// uses a handle touches its record.
std::array<std::atomic<std::uint64_t>, HandleCount> positions{};
constexpr std::uint64_t NotOpen = 0;

const Record* Find(std::uint16_t handle) { return FindRecord(handle); }

std::uint64_t PositionOf(std::uint16_t handle) {
  return positions[handle].load(std::memory_order_relaxed) - 1;
}

void SetPosition(std::uint16_t handle, std::uint64_t position) {
  positions[handle].store(position + 1, std::memory_order_relaxed);
}

// SameIdentity tells whether two files are known to be one: both have an
// identity, and it is the same.
bool SameIdentity(const Facts& a, const Facts& b) {
  return a.identified && b.identified && a.volume == b.volume && a.index == b.index;
}

}  // namespace

std::mutex& RecordsMutex() { return records_mutex; }

const Record* FindRecord(std::uint16_t handle) {
  return positions[handle].load(std::memory_order_relaxed) == NotOpen ? nullptr : &records[handle];
}

bool IsOpen(const Facts& facts, bool writing) {
  for (std::size_t number = FirstHandle; number < records_end; ++number) {
    const Record& record = records[number];
    if (record.open && (record.writable || !writing) && SameIdentity(record.facts, facts))
      return true;
  }
  return false;
}

namespace {

// FreeNumber is the lowest handle number that is not open, or 0 when all are.
// Caller holds records_mutex.
std::uint16_t FreeNumber() {
  for (std::size_t number = FirstHandle; number <= LastHandle; ++number) {
    if (!records[number].open) return static_cast<std::uint16_t>(number);
  }
  return 0;
}

}  // namespace

Status Register(File file, const Facts& facts, std::uint64_t position, bool standard,
                std::uint16_t& handle, bool writable) {
  const std::uint16_t number = FreeNumber();
  if (number == 0) {
    if (!standard) (void)system::Close(file);
    return ErrorTooManyOpenFiles;
  }
  records[number] = {file, facts, true, standard, writable};
  records_end = std::max(records_end, std::size_t{number} + 1);
  SetPosition(number, position);
  handle = number;
  return StatusOk;
}

// Forgotten before the system's file is released, so that an open in another
// thread that is given the same number keeps its own record.
Status Unregister(std::uint16_t handle, Record& closed) {
  std::lock_guard lock(records_mutex);
  if (!records[handle].open) return ErrorBadHandle;
  closed = records[handle];
  records[handle] = Record{};
  positions[handle].store(NotOpen, std::memory_order_relaxed);
  return StatusOk;
}

Status Open(const char* name, std::uint8_t access, std::uint16_t& handle) {
  if ((access & 3) == 3) return ErrorInvalidArgument;
  File file = 0;
  Facts facts;
  Status status = system::Open(name, access & 3, file, facts);
  if (status != StatusOk) return status;
  std::lock_guard lock(records_mutex);
  return Register(file, facts, 0, false, handle, (access & 3) != 0);
}

// A create claims the file while no other open or create can intervene: a file
// that a handle has open is refused untouched (a character device excepted),
// and only then is a regular file truncated.
Status Create(const char* name, std::uint16_t& handle) {
  File file = 0;
  Facts facts;
  Status status = system::OpenForCreate(name, file, facts);
  if (status != StatusOk) return status;
  std::lock_guard lock(records_mutex);
  if (!facts.device && IsOpen(facts)) {
    status = StatusInUse;
  } else if (facts.regular) {
    status = system::Truncate(file);
  }
  if (status != StatusOk) {
    (void)system::Close(file);
    return status;
  }
  return Register(file, facts, 0, false, handle, true);
}

// A regular file is read whole, anything else as its bytes come (see
// FileRead).
Status Read(std::uint16_t handle, void* destination, std::uint16_t count, std::uint16_t& bytes_read,
            bool& ended) {
  const Record* record = Find(handle);
  if (record == nullptr) return ErrorBadHandle;
  // No byte at 4 GiB or later is read: a read is stopped at that mark, and a
  // byte found there fails it, so that reaching the mark is the end.
  const std::uint64_t position = PositionOf(handle);
  if (position > Mark) return ErrorPastFourGiB;
  const bool whole = record->facts.regular;
  const auto asked = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, Mark - position));
  std::uint16_t got = 0;
  Status status = StatusOk;
  if (asked > 0) {
    status =
        system::Read(record->file, static_cast<unsigned char*>(destination), asked, whole, got);
    SetPosition(handle, position + got);
    if (status != StatusOk) return status;
  }
  bool at_end = whole ? got < asked : got == 0;
  if (got == asked && asked < count) {
    unsigned char beyond = 0;
    std::uint16_t more = 0;
    status = system::Read(record->file, &beyond, 1, whole, more);
    SetPosition(handle, position + got + more);
    if (status != StatusOk) return status;
    if (more != 0) return ErrorPastFourGiB;
    at_end = true;
  }
  bytes_read = got;
  ended = count > 0 && at_end;
  return StatusOk;
}

Status Write(std::uint16_t handle, const void* source, std::uint16_t count,
             std::uint16_t& bytes_written) {
  const Record* record = Find(handle);
  if (record == nullptr) return ErrorBadHandle;
  std::uint16_t put = 0;
  const std::uint64_t before = PositionOf(handle);
  Status status =
      system::Write(record->file, static_cast<const unsigned char*>(source), count, put);
  // A write that fails after part of its bytes is taken back where the
  // pointer can move, so that the failure means that none of them counts.
  std::int64_t back = 0;
  const bool taken_back =
      status != StatusOk && put > 0 && record->facts.seekable &&
      system::Move(record->file, 0, static_cast<std::int64_t>(before), back) == StatusOk;
  SetPosition(handle, taken_back ? before : before + put);
  if (status != StatusOk) return status;
  bytes_written = put;
  return StatusOk;
}

// A move that would pass 4 GiB - 1 is put back to where the record says the
// pointer stood.
Status Seek(std::uint16_t handle, std::uint8_t method, std::int64_t offset,
            std::uint32_t& position) {
  if (method > 2) return ErrorInvalidArgument;
  const Record* record = Find(handle);
  if (record == nullptr) return ErrorBadHandle;
  const std::uint64_t before = PositionOf(handle);
  if (method == 1 && offset == 0) {
    if (before > MaxPosition) return ErrorPastFourGiB;
    position = static_cast<std::uint32_t>(before);
    return StatusOk;
  }
  if (!record->facts.seekable) return ErrorNotSeekable;
  if (method == 0 && offset < 0) return ErrorNegativePosition;
  if (method == 0 && offset > std::int64_t{MaxPosition}) return ErrorPastFourGiB;
  std::int64_t reached = 0;
  Status status = system::Move(record->file, method, offset, reached);
  if (status != StatusOk) return status;
  if (reached < 0 || reached > std::int64_t{MaxPosition}) {
    std::int64_t back = 0;
    (void)system::Move(record->file, 0, static_cast<std::int64_t>(before), back);
    return ErrorPastFourGiB;
  }
  SetPosition(handle, static_cast<std::uint64_t>(reached));
  position = static_cast<std::uint32_t>(reached);
  return StatusOk;
}

Status Close(std::uint16_t handle) {
  Record closed;
  if (Status status = Unregister(handle, closed); status != StatusOk) return status;
  ForgetNewFilesIn(closed.file);
  return closed.standard ? StatusOk : system::Close(closed.file);
}

Status Standard(std::uint8_t stream, std::uint16_t& handle) {
  if (stream > 2) return ErrorInvalidArgument;
  File file = 0;
  Facts facts;
  std::uint64_t position = 0;
  Status status = system::Standard(stream, file, facts, position);
  if (status != StatusOk) return status;
  std::lock_guard lock(records_mutex);
  return Register(file, facts, position, true, handle, stream != 0);
}

Status SameFile(std::uint16_t first, std::uint16_t second, bool& same) {
  std::lock_guard lock(records_mutex);
  const Record& a = records[first];
  const Record& b = records[second];
  if (!a.open || !b.open) return ErrorBadHandle;
  same = first == second || SameIdentity(a.facts, b.facts);
  return StatusOk;
}

Status NameReaches(std::uint16_t handle, const char* name, bool& reaches) {
  const Record* record = Find(handle);
  return record == nullptr ? ErrorBadHandle : system::NameReaches(record->file, name, reaches);
}

Status Sync(std::uint16_t handle) {
  const Record* record = Find(handle);
  return record == nullptr ? ErrorBadHandle : system::Sync(record->file);
}

Status ReserveStandardStreams(std::uint8_t& closed) {
  return system::ReserveStandardStreams(closed);
}

std::size_t ErrorText(int error, char* text, std::size_t capacity) {
  return system::ErrorText(error, text, capacity);
}

}  // namespace blockfile::os
