// The file services for files replaced whole, as every system gives them:
// the target and its folder registered as handles, the new files that a signal
// removes, each owned by a ticket, and what a signal does, from the system's
// handler to the end of the process. The system's own calls are in
// system_calls.h.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include "blockfile/services/handle_records.h"
#include "blockfile/services/os_file_service.h"
#include "blockfile/services/system_calls.h"

namespace blockfile::os {
namespace {

using system::Facts;
using system::File;

constexpr int NameDraws = 100;

// DrawRandomPart writes letters and digits from the system's random source over
// the NewFileRandomPart at to.
Status DrawRandomPart(char* to) {
  static constexpr char Alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[NewFileRandomPart.size()];
  const Status status = system::Random(random, sizeof random);
  if (status != StatusOk) return status;
  for (std::size_t i = 0; i < NewFileRandomPart.size(); ++i)
    to[i] = Alphabet[random[i] % (sizeof Alphabet - 1)];
  return StatusOk;
}

// ---- The new files ----------------------------------------------------------
//
// One record for each new file not yet renamed or removed. Its word holds a
// serial number, drawn anew for each file, and the record's state: Free, then
// Filling while its fields are written, Active, and Free again when the file
// is removed; renamed, it is Renamed while its replacement still holds the
// lock of the name, and Free when that is released. A signal takes an Active
// one to Removing, removes the file (and the lock's file, when it holds the
// lock) and frees it, and a Renamed one the same way for the lock's file
// alone. Each change of the word is one atomic step, so that a handler that
// interrupts any of them, in this thread or another, never removes a file
// twice nor one that was renamed. A ticket is the serial and the record's
// index: only the holder of the ticket of the file now in the record can end
// it, so a copy of a caller's record, or one kept after its end, acts on
// nothing.

enum NewFileState : std::uint64_t { Free, Filling, Active, Removing, Renamed };
constexpr int StateBits = 3;
constexpr std::uint64_t StateMask = (std::uint64_t{1} << StateBits) - 1;
constexpr int IndexBits = 8;
static_assert(NewFileCount == std::size_t{1} << IndexBits);

struct NewFileRecord {
  std::atomic<std::uint64_t> word{Free};
  File folder = 0;
  char leaf[LeafCapacity] = {};
  // The lock of the name that the new file's replacement holds, if any,
  // whose file a signal removes too.
  std::atomic<bool> locked{false};
  File lock = 0;
  char lock_leaf[LeafCapacity] = {};
};

std::array<NewFileRecord, NewFileCount> new_files;
std::atomic<std::uint64_t> next_serial{1};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "a signal handler may use the records");

constexpr std::uint64_t Word(std::uint64_t serial, NewFileState state) {
  return serial << StateBits | state;
}

// Take moves the record of serial from one state to another; false when it is
// not in that state or holds another file. A free record holds no serial.
bool Take(NewFileRecord& record, std::uint64_t serial, NewFileState from, NewFileState to) {
  std::uint64_t expected = Word(serial, from);
  return record.word.compare_exchange_strong(expected, to == Free ? Free : Word(serial, to));
}

// Owned is the record that ticket owns in state (its file active, by
// default), or null.
NewFileRecord* Owned(std::uint64_t ticket, NewFileState state = Active) {
  NewFileRecord& record = new_files[ticket & (NewFileCount - 1)];
  const std::uint64_t serial = ticket >> IndexBits;
  return record.word.load() == Word(serial, state) ? &record : nullptr;
}

// RemoveAllNewFiles is a signal's cleanup: every active new file removed, and
// the lock's file of every replacement that holds one.
void RemoveAllNewFiles() {
  for (NewFileRecord& record : new_files) {
    const std::uint64_t word = record.word.load();
    const auto state = static_cast<NewFileState>(word & StateMask);
    if (state != Active && state != Renamed) continue;
    if (!Take(record, word >> StateBits, state, Removing)) continue;
    if (state == Active) (void)system::RemoveIn(record.folder, record.leaf);
    if (record.locked.load()) system::RemoveLock(record.folder, record.lock_leaf, record.lock);
    record.word.store(Free);
  }
}

// ---- Signals ---------------------------------------------------------------
//
// An uninterrupted section (a new file made and recorded, renamed or removed
// and forgotten) is never cut by a signal: the signal waits until no section
// runs, and a section that would begin while a signal is ending the process
// waits for that end. From a rename with defer on, a signal only notes
// itself, until ReleaseSignals.

std::atomic<int> sections{0};
std::atomic<bool> ending{false};
std::atomic<bool> deferring{false};
std::atomic<int> deferred_signal{0};
// The program's note for a signal that ends it, in the program's memory, and a
// count that is odd while the two are being set, so that a signal never writes
// one note with the length of another.
std::atomic<const char*> signal_note{nullptr};
std::atomic<std::size_t> signal_note_length{0};
std::atomic<unsigned> signal_note_sets{0};

// Uninterrupted keeps the signals off while it lives: off this thread
// altogether, and on other threads they wait for its end.
class Uninterrupted {
 public:
  Uninterrupted() {
    system::BlockSignals();
    for (;;) {
      sections.fetch_add(1);
      if (!ending.load()) break;
      sections.fetch_sub(1);
      while (ending.load()) system::Pause();
    }
  }
  ~Uninterrupted() {
    sections.fetch_sub(1);
    system::UnblockSignals();
  }
  Uninterrupted(const Uninterrupted&) = delete;
  Uninterrupted& operator=(const Uninterrupted&) = delete;
};

// WriteSignalNote writes the program's note, if it has one and it is not being
// set.
void WriteSignalNote() {
  const unsigned before = signal_note_sets.load();
  const char* note = signal_note.load();
  const std::size_t length = signal_note_length.load();
  if (note != nullptr && before % 2 == 0 && signal_note_sets.load() == before)
    system::WriteNote(note, length);
}

// OnSignal is what a signal does, on whichever thread the system runs it; it makes
// only calls that a signal handler may make. A signal that the deferral took, or a
// rename with defer finished while it waited, is noted and the process goes
// on.
void OnSignal(int number) {
  if (deferring.load()) {
    deferred_signal.store(number);
    return;
  }
  ending.store(true);
  while (sections.load() > 0) system::Pause();
  if (deferring.load()) {
    deferred_signal.store(number);
    ending.store(false);
    return;
  }
  RemoveAllNewFiles();
  WriteSignalNote();
  system::EndBySignal(number);
}

// CreateDrawn creates leaf exclusively in folder, drawing its random part
// anew while the name drawn is taken, at most NameDraws times.
Status CreateDrawn(File folder, char* leaf, bool owner_only, File& file, Facts& facts) {
  const std::size_t length = std::strlen(leaf);
  Status status = ErrorFileExists;
  for (int draw = 0; status == ErrorFileExists && draw < NameDraws; ++draw) {
    status = DrawRandomPart(leaf + length - NewFileRandomPart.size());
    if (status == StatusOk)
      status = system::CreateExclusiveIn(folder, leaf, owner_only, file, facts);
  }
  return status;
}

// Claim takes a free record for a new file, Filling, and gives its ticket.
NewFileRecord* Claim(std::uint64_t& ticket) {
  const std::uint64_t serial = next_serial.fetch_add(1);
  for (std::size_t index = 0; index < NewFileCount; ++index) {
    std::uint64_t free = Free;
    if (!new_files[index].word.compare_exchange_strong(free, Word(serial, Filling))) continue;
    ticket = serial << IndexBits | index;
    return &new_files[index];
  }
  return nullptr;
}

// RegisterTarget gives the files that OpenTarget found their handles, or
// closes them: a file that a handle of the layer has open for writing is in
// use (for anything but a regular file, open at all, a character device
// excepted), as replacing it would lose what that handle writes. A target
// that gets no number gives the folder's back, after the records' lock, which
// Unregister takes itself.
Status RegisterTarget(system::Found found, File target, const Facts& target_facts, File folder,
                      const Facts& folder_facts, std::uint16_t& folder_handle,
                      std::uint16_t& target_handle) {
  std::unique_lock lock(RecordsMutex());
  const bool other = found == system::Found::Other;
  const bool in_use = found == system::Found::Regular ? IsOpen(target_facts, true)
                      : other && !target_facts.device ? IsOpen(target_facts)
                                                      : false;
  Status status = in_use ? StatusInUse : StatusOk;
  folder_handle = 0;
  if (status == StatusOk && !other) {
    status = Register(folder, folder_facts, 0, false, folder_handle);
  } else if (!other) {
    (void)system::Close(folder);
  }
  target_handle = 0;
  if (status == StatusOk && found != system::Found::Nothing) {
    status = Register(target, target_facts, 0, false, target_handle, true);
  } else if (found != system::Found::Nothing) {
    (void)system::Close(target);
  }
  lock.unlock();
  Record closed;
  if (status != StatusOk && folder_handle != 0 && Unregister(folder_handle, closed) == StatusOk)
    (void)system::Close(closed.file);
  return status;
}

}  // namespace

void ForgetNewFilesIn(File folder) {
  for (NewFileRecord& record : new_files) {
    const std::uint64_t word = record.word.load();
    const auto state = static_cast<NewFileState>(word & StateMask);
    if ((state != Active && state != Renamed) || record.folder != folder) continue;
    (void)Take(record, word >> StateBits, state, Free);
  }
}

Status OpenTarget(const char* name, bool others, std::uint8_t& found, std::uint16_t& folder,
                  std::uint16_t& target, char (&leaf)[LeafCapacity],
                  char (&folder_name)[FolderNameCapacity]) {
  system::Found kind = system::Found::Nothing;
  File target_file = 0, folder_file = 0;
  Facts target_facts, folder_facts;
  Status status = system::OpenTarget(name, others, kind, target_file, target_facts, folder_file,
                                     folder_facts, leaf, folder_name);
  if (status != StatusOk) return status;
  status =
      RegisterTarget(kind, target_file, target_facts, folder_file, folder_facts, folder, target);
  if (status != StatusOk) return status;
  found = kind == system::Found::Regular ? FoundFile
          : kind == system::Found::Other ? FoundOther
                                         : FoundNothing;
  return StatusOk;
}

Status ReopenIn(std::uint16_t folder, const char* leaf, std::uint16_t& target) {
  const Record* in = FindRecord(folder);
  if (in == nullptr) return ErrorBadHandle;
  system::Found found = system::Found::Nothing;
  File file = 0;
  Facts facts;
  Status status = system::ReopenIn(in->file, leaf, found, file, facts);
  if (status != StatusOk) return status;
  target = 0;
  if (found == system::Found::Nothing) return StatusOk;
  std::lock_guard lock(RecordsMutex());
  if (IsOpen(facts, true)) {
    (void)system::Close(file);
    return StatusInUse;
  }
  return Register(file, facts, 0, false, target, true);
}

namespace {

// MakeRecorded makes the new file leaf in folder and records it for the signal
// handler in one uninterrupted section, so that a signal never finds it made
// and not recorded.
Status MakeRecorded(File folder, char* leaf, bool owner_only, std::uint64_t ticket, File& file,
                    Facts& facts) {
  NewFileRecord& record = new_files[ticket & (NewFileCount - 1)];
  Uninterrupted section;
  const Status status = CreateDrawn(folder, leaf, owner_only, file, facts);
  if (status != StatusOk) {
    record.word.store(Free);
    return status;
  }
  record.folder = folder;
  std::memcpy(record.leaf, leaf, std::strlen(leaf) + 1);
  record.locked.store(false);
  record.word.store(Word(ticket >> IndexBits, Active));
  return StatusOk;
}

}  // namespace

Status CreateNew(std::uint16_t folder, char* leaf, bool owner_only, std::uint16_t& handle,
                 std::uint64_t& ticket) {
  const Record* in = FindRecord(folder);
  if (in == nullptr) return ErrorBadHandle;
  if (!std::string_view(leaf).ends_with(NewFileRandomPart)) return ErrorInvalidArgument;
  system::CatchSignals(OnSignal);
  std::uint64_t claimed = 0;
  if (Claim(claimed) == nullptr) return StatusTooManyReplacements;
  File file = 0;
  Facts facts;
  Status status = MakeRecorded(in->file, leaf, owner_only, claimed, file, facts);
  if (status != StatusOk) return status;
  {
    std::lock_guard lock(RecordsMutex());
    status = Register(file, facts, 0, false, handle, true);  // closes file when it cannot
  }
  if (status != StatusOk) {
    (void)RemoveNew(claimed);
    return status;
  }
  ticket = claimed;
  return StatusOk;
}

bool NewFileActive(std::uint64_t ticket) { return Owned(ticket) != nullptr; }

Status KeepAttributes(std::uint16_t folder, const char* leaf, std::uint16_t file,
                      std::uint16_t target) {
  const Record* in = FindRecord(folder);
  const Record* made = FindRecord(file);
  const Record* like = FindRecord(target);
  if (in == nullptr || made == nullptr || like == nullptr) return ErrorBadHandle;
  return system::KeepAttributes(in->file, leaf, made->file, like->file);
}

namespace {

// RecordLock keeps the lock that the replacement of ticket holds with its new
// file, for a signal to remove the lock's file too. Called in an uninterrupted
// section.
void RecordLock(std::uint64_t ticket, File lock, const char* lock_leaf) {
  NewFileRecord* record = Owned(ticket);
  if (record == nullptr) return;
  record->lock = lock;
  std::memcpy(record->lock_leaf, lock_leaf, std::strlen(lock_leaf) + 1);
  record->locked.store(true);
}

// RegisterLock gives the lock held in folder a handle; when the table is full
// the lock is given up again, its record and its file with it.
Status RegisterLock(File folder, const char* lock_leaf, std::uint64_t ticket, File held,
                    std::uint16_t& lock) {
  Status status = StatusOk;
  {
    std::lock_guard guard(RecordsMutex());
    status = Register(held, Facts{}, 0, false, lock);
  }
  if (status != StatusOk) {
    Uninterrupted section;
    if (NewFileRecord* record = Owned(ticket)) record->locked.store(false);
    system::UnlockIn(folder, lock_leaf, held);
  }
  return status;
}

}  // namespace

// A lock held by another is first tried for without waiting, in the same
// uninterrupted section as its record, so that no signal leaves the lock's
// file that this one made; only a wait, which a signal must be able to end,
// lies outside such a section. A waiter closes the target first.
Status LockIn(std::uint16_t folder, const char* lock_leaf, std::uint16_t& target, bool wait,
              std::uint64_t ticket, std::uint16_t& lock) {
  const Record* in = FindRecord(folder);
  const Record* file = target == 0 ? nullptr : FindRecord(target);
  if (in == nullptr || (target != 0 && file == nullptr)) return ErrorBadHandle;
  const Facts facts = file == nullptr ? Facts{} : file->facts;
  const Facts* replaced = file == nullptr ? nullptr : &facts;
  File held = 0;
  Status status = StatusOk;
  {
    Uninterrupted section;
    status = system::LockIn(in->file, lock_leaf, replaced, false, held);
    if (status == StatusOk) RecordLock(ticket, held, lock_leaf);
  }
  if (status == StatusLocked && wait) {
    if (target != 0) (void)Close(target);
    target = 0;
    status = system::LockIn(in->file, lock_leaf, replaced, true, held);
    if (status == StatusOk) {
      Uninterrupted section;
      RecordLock(ticket, held, lock_leaf);
    }
  }
  if (status != StatusOk) return status;
  return RegisterLock(in->file, lock_leaf, ticket, held, lock);
}

// The record forgets the lock, or goes, in the same uninterrupted section as
// the lock's file.
void UnlockIn(std::uint16_t folder, const char* lock_leaf, std::uint64_t ticket,
              std::uint16_t lock) {
  const Record* in = FindRecord(folder);
  Record held;
  if (Unregister(lock, held) != StatusOk) return;
  Uninterrupted section;
  if (NewFileRecord* record = Owned(ticket)) record->locked.store(false);
  if (NewFileRecord* renamed = Owned(ticket, Renamed))
    (void)Take(*renamed, ticket >> IndexBits, Renamed, Free);
  if (in == nullptr) {
    (void)system::Close(held.file);
    return;
  }
  system::UnlockIn(in->file, lock_leaf, held.file);
}

Status Stamp(std::uint16_t handle, std::uint64_t& size, std::uint64_t& changed) {
  const Record* record = FindRecord(handle);
  return record == nullptr ? ErrorBadHandle : system::Stamp(record->file, size, changed);
}

Status SameName(std::uint16_t folder, const char* leaf, std::uint16_t handle, bool& same) {
  const Record* in = FindRecord(folder);
  const Record* file = handle == 0 ? nullptr : FindRecord(handle);
  if (in == nullptr || (handle != 0 && file == nullptr)) return ErrorBadHandle;
  return system::SameName(in->file, leaf, file == nullptr ? nullptr : &file->file, same);
}

// The target is closed first, on every system, and looked for again at the
// name just before the rename: a file that is open cannot be replaced on
// Windows, and the lock that runs take turns by is not the target's.
Status ReplaceIn(std::uint16_t folder, std::uint64_t ticket, const char* to, std::uint16_t target,
                 bool defer) {
  const Record* in = FindRecord(folder);
  Facts expected;
  const Record* file = target == 0 ? nullptr : FindRecord(target);
  if (file != nullptr) expected = file->facts;
  if (target != 0) (void)Close(target);
  NewFileRecord* record = Owned(ticket);
  if (record == nullptr) return StatusClosed;
  if (in == nullptr || in->file != record->folder || (target != 0 && file == nullptr))
    return ErrorBadHandle;
  const std::uint64_t serial = ticket >> IndexBits;
  Uninterrupted section;
  const Status status = system::RenameIn(in->file, record->leaf, to, target != 0,
                                         expected.identified ? &expected : nullptr);
  if (status == StatusOk) {
    // The lock, if held, is released after the rename: the record stays for it.
    (void)Take(*record, serial, Active, record->locked.load() ? Renamed : Free);
    if (defer) deferring.store(true);
  }
  return status;
}

Status RemoveNew(std::uint64_t ticket) {
  NewFileRecord* record = Owned(ticket);
  const std::uint64_t serial = ticket >> IndexBits;
  Uninterrupted section;  // a signal never finds the file taken and not removed
  if (record == nullptr || !Take(*record, serial, Active, Removing)) return StatusClosed;
  const Status status = system::RemoveIn(record->folder, record->leaf);
  record->word.store(Free);
  return status;
}

void RemoveNewFiles() { RemoveAllNewFiles(); }

int DeferredSignal() { return deferring.load() ? deferred_signal.load() : 0; }

void ReleaseSignals() {
  if (!deferring.exchange(false)) return;
  const int number = deferred_signal.exchange(0);
  if (number == 0) return;
  RemoveAllNewFiles();
  system::EndBySignal(number);
}

void SetSignalNote(const char* note, std::size_t length) {
  signal_note_sets.fetch_add(1);
  signal_note.store(note);
  signal_note_length.store(length);
  signal_note_sets.fetch_add(1);
}

}  // namespace blockfile::os
