// The file services as every system gives them: one record for each handle
// number (the system's file, what is known of it, where its pointer stands),
// the check that a create never cuts an open file, the 4 GiB mark, the rules
// for handles the layer did not give out, and the drawing of a new file's
// name. The system's own calls are in
// system_calls.h.
#include "blockfile/services/os_file_service.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include "blockfile/services/system_calls.h"

namespace blockfile::os {
namespace {

using system::Facts;
using system::File;

constexpr std::uint64_t MaxPosition = UINT32_MAX;
constexpr std::uint64_t Mark = MaxPosition + 1;  // the first offset no read reaches
constexpr std::size_t HandleCount = std::size_t{UINT16_MAX} + 1;

// Record is what the layer keeps of a handle number that it gave out; a
// standard stream is one of the process's, which a close leaves open.
struct Record {
  File file = 0;
  Facts facts;
  bool open = false;
  bool standard = false;
  bool writable = false;  // opened for writing, which a replacement of the file would undo
};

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

// Find is the record of an open handle, or null.
const Record* Find(std::uint16_t handle) {
  return positions[handle].load(std::memory_order_relaxed) == NotOpen ? nullptr : &records[handle];
}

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

// IsOpen tells whether a handle has the file of facts open, for writing when
// writing is set. Caller holds records_mutex.
bool IsOpen(const Facts& facts, bool writing = false) {
  for (std::size_t number = FirstHandle; number < records_end; ++number) {
    const Record& record = records[number];
    if (record.open && (record.writable || !writing) && SameIdentity(record.facts, facts))
      return true;
  }
  return false;
}

// FreeNumber is the lowest handle number that is not open, or 0 when all are.
// Caller holds records_mutex.
std::uint16_t FreeNumber() {
  for (std::size_t number = FirstHandle; number <= LastHandle; ++number) {
    if (!records[number].open) return static_cast<std::uint16_t>(number);
  }
  return 0;
}

// Register gives file a handle number, with its pointer at position, or closes
// it (a standard stream excepted) when it can have none. Caller holds
// records_mutex.
Status Register(File file, const Facts& facts, std::uint64_t position, bool standard,
                std::uint16_t& handle, bool writable = false) {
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

constexpr std::string_view RandomPart = "XXXXXX";
constexpr int NameDraws = 100;

// DrawRandomPart writes letters and digits from the system's random source over
// the RandomPart at to.
Status DrawRandomPart(char* to) {
  static constexpr char Alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[RandomPart.size()];
  const Status status = system::Random(random, sizeof random);
  if (status != StatusOk) return status;
  for (std::size_t i = 0; i < RandomPart.size(); ++i)
    to[i] = Alphabet[random[i] % (sizeof Alphabet - 1)];
  return StatusOk;
}

// The new files that a stop removes. A record goes from Free to Filling (its
// fields being written) to Active, and back to Free when the file is renamed
// or removed; a stop's handler takes an Active one to Removing, removes the
// file and frees it. Each change is one atomic step, so that a handler that
// interrupts any of them, in this thread or another, never removes a file
// twice nor one that was renamed.
enum NewFileState : int { Free, Filling, Active, Removing };

struct NewFileRecord {
  std::atomic<int> state{Free};
  File folder = 0;
  char leaf[LeafRoom] = {};
};

constexpr std::size_t NewFileCount = 64;
std::array<NewFileRecord, NewFileCount> new_files;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may use the records");

bool Take(NewFileRecord& record, int from, int to) {
  return record.state.compare_exchange_strong(from, to);
}

// RemoveAllNewFiles is the stop's cleanup: every active new file removed.
void RemoveAllNewFiles() {
  for (NewFileRecord& record : new_files) {
    if (!Take(record, Active, Removing)) continue;
    (void)system::RemoveIn(record.folder, record.leaf);
    record.state.store(Free);
  }
}

// Forget frees the record of leaf in folder, which a stop no longer removes;
// a null leaf forgets every one of folder.
void Forget(File folder, const char* leaf) {
  for (NewFileRecord& record : new_files) {
    if (record.state.load() != Active || record.folder != folder) continue;
    if (leaf == nullptr || std::strcmp(record.leaf, leaf) == 0) Take(record, Active, Free);
  }
}

// Remember keeps leaf of folder for a stop to remove; false when there is no
// room left.
bool Remember(File folder, const char* leaf) {
  for (NewFileRecord& record : new_files) {
    if (!Take(record, Free, Filling)) continue;
    record.folder = folder;
    std::memcpy(record.leaf, leaf, std::strlen(leaf) + 1);
    record.state.store(Active);
    return true;
  }
  return false;
}

// StopsBlocked holds the stops off this thread for its lifetime.
struct StopsBlocked {
  StopsBlocked() { system::BlockStops(); }
  ~StopsBlocked() {
    if (!kept) system::UnblockStops();
  }
  StopsBlocked(const StopsBlocked&) = delete;
  StopsBlocked& operator=(const StopsBlocked&) = delete;
  void Keep() {
    system::KeepStopsHeld();
    kept = true;
  }
  bool kept = false;
};

}  // namespace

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
// and only then is a regular file cut.
Status Create(const char* name, std::uint16_t& handle) {
  File file = 0;
  Facts facts;
  Status status = system::OpenForCreate(name, file, facts);
  if (status != StatusOk) return status;
  std::lock_guard lock(records_mutex);
  if (!facts.device && IsOpen(facts)) {
    status = StatusInUse;
  } else if (facts.regular) {
    status = system::Cut(file);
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
  {
    // Forgotten before the system's file is released, so that an open in
    // another thread that is given the same number keeps its own record.
    std::lock_guard lock(records_mutex);
    if (!records[handle].open) return ErrorBadHandle;
    closed = records[handle];
    records[handle] = Record{};
    positions[handle].store(NotOpen, std::memory_order_relaxed);
  }
  // A folder's descriptor may be given to the next open: no stop may remove
  // a name in whatever folder that is.
  Forget(closed.file, nullptr);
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

// ---- Files replaced whole ----------------------------------------------

Status OpenTarget(const char* name, std::uint16_t& folder, std::uint16_t& target,
                  char (&leaf)[LeafRoom], char (&folder_name)[FolderNameRoom]) {
  bool exists = false;
  File target_file = 0, folder_file = 0;
  Facts target_facts, folder_facts;
  Status status = system::OpenTarget(name, exists, target_file, target_facts, folder_file,
                                     folder_facts, leaf, folder_name);
  if (status != StatusOk) return status;
  std::lock_guard lock(records_mutex);
  if (exists && IsOpen(target_facts, true)) {
    status = StatusInUse;  // replaced, the file would lose what its writer writes
  } else {
    status = Register(folder_file, folder_facts, 0, false, folder);
    folder_file = 0;  // registered, or closed by Register
  }
  if (status == StatusOk && exists) {
    status = Register(target_file, target_facts, 0, false, target, true);
    if (status != StatusOk) (void)Close(folder);
  } else if (exists) {
    (void)system::Close(target_file);
  }
  if (status == StatusOk && !exists) target = 0;
  if (status != StatusOk && folder_file != 0) (void)system::Close(folder_file);
  return status;
}

// The random part is drawn again while the name it makes is taken. The stops
// are held from before the create until the file is remembered, so that none
// can leave it behind.
namespace {

// CreateDrawn creates leaf exclusively in folder, drawing its random part
// anew while the name drawn is taken, at most NameDraws times.
Status CreateDrawn(File folder, char* leaf, const File* model, File& file, Facts& facts) {
  const std::size_t length = std::strlen(leaf);
  Status status = ErrorFileExists;
  for (int draw = 0; status == ErrorFileExists && draw < NameDraws; ++draw) {
    status = DrawRandomPart(leaf + length - RandomPart.size());
    if (status == StatusOk) status = system::CreateExclusiveIn(folder, leaf, model, file, facts);
  }
  return status;
}

}  // namespace

// The new file is made and remembered for the stop handler with the stops
// blocked, so that a stop never finds it made and not remembered.
Status CreateNew(std::uint16_t folder, char* leaf, std::uint16_t model, std::uint16_t& handle) {
  const Record* in = Find(folder);
  const Record* like = model == 0 ? nullptr : Find(model);
  if (in == nullptr || (model != 0 && like == nullptr)) return ErrorBadHandle;
  if (!std::string_view(leaf).ends_with(RandomPart)) return ErrorInvalidArgument;
  system::CatchStops(RemoveAllNewFiles);
  StopsBlocked blocked;
  File file = 0;
  Facts facts;
  Status status = CreateDrawn(in->file, leaf, like == nullptr ? nullptr : &like->file, file, facts);
  if (status != StatusOk) return status;
  if (!Remember(in->file, leaf)) {
    status = ErrorTooManyOpenFiles;
  } else {
    std::lock_guard lock(records_mutex);
    status = Register(file, facts, 0, false, handle, true);
    file = 0;  // registered, or closed by Register
  }
  if (status != StatusOk) {
    if (file != 0) (void)system::Close(file);
    (void)system::RemoveIn(in->file, leaf);
    Forget(in->file, leaf);
  }
  return status;
}

Status Lock(std::uint16_t handle, bool wait) {
  const Record* record = Find(handle);
  return record == nullptr ? ErrorBadHandle : system::Lock(record->file, wait);
}

Status Stamp(std::uint16_t handle, std::uint64_t& size, std::uint64_t& changed) {
  const Record* record = Find(handle);
  return record == nullptr ? ErrorBadHandle : system::Stamp(record->file, size, changed);
}

Status SameName(std::uint16_t folder, const char* leaf, std::uint16_t handle, bool& same) {
  const Record* in = Find(folder);
  const Record* file = Find(handle);
  if (in == nullptr || file == nullptr) return ErrorBadHandle;
  return system::SameName(in->file, leaf, file->file, same);
}

namespace {

// CheckTarget makes sure that to in folder is still the target, and gives the
// new file from what of the target's protection a rename does not carry; on a
// failure it closes the target.
Status CheckTarget(std::uint16_t folder, const char* from, const char* to, std::uint16_t target) {
  bool same = false;
  Status status = SameName(folder, to, target, same);
  if (status == StatusOk && !same) status = StatusTargetMoved;
  if (status == StatusOk)
    status = system::KeepAttributes(Find(folder)->file, from, records[target].file);
  if (status != StatusOk) (void)Close(target);
  return status;
}

}  // namespace

Status ReplaceIn(std::uint16_t folder, const char* from, const char* to, std::uint16_t target,
                 bool hold) {
  const Record* in = Find(folder);
  Status status = in == nullptr ? ErrorBadHandle : StatusOk;
  if (target != 0 && in == nullptr) (void)Close(target);
  if (target != 0 && status == StatusOk) status = CheckTarget(folder, from, to, target);
  if (status != StatusOk) return status;
  StopsBlocked blocked;
  // A target closed for the rename, whose lock goes with it, is checked
  // again at each attempt: a run that took the lock meanwhile may replace it.
  Facts closed;
  const Facts* expected = nullptr;
  if (system::RenameNeedsTargetClosed && target != 0) {
    closed = records[target].facts;
    if (closed.identified) expected = &closed;
    (void)Close(target);
    target = 0;
  }
  status = system::RenameIn(in->file, from, to, expected);
  if (status == StatusOk) Forget(in->file, from);
  if (target != 0) (void)Close(target);  // its lock lasted until the name had the new file
  if (status == StatusOk && hold) blocked.Keep();
  return status;
}

Status RemoveIn(std::uint16_t folder, const char* leaf) {
  const Record* in = Find(folder);
  if (in == nullptr) return ErrorBadHandle;
  StopsBlocked blocked;
  const Status status = system::RemoveIn(in->file, leaf);
  Forget(in->file, leaf);
  return status;
}

void RemoveNewFiles() { RemoveAllNewFiles(); }

int HeldStop() { return system::HeldStop(); }

void ReleaseStops() { system::ReleaseStops(); }

Status HoldStandardStreams(std::uint8_t& closed) { return system::HoldStandardStreams(closed); }

std::size_t ErrorText(int error, char* text, std::size_t room) {
  return system::ErrorText(error, text, room);
}

}  // namespace blockfile::os
