// A file service for tests: counts every call and fails or shortens the planned
// ones; everything else goes to the system's services (os::). The plan is
// fresh for every test.
#include "tests/support/fault_file_service.h"

#include <gtest/gtest.h>

#include <map>

#include "blockfile/services/file_service.h"
#include "blockfile/services/os_file_service.h"

namespace faults {
namespace {

struct Plan {
  int fail_nth = 0;
  int count = 0;
  int error = 0;
};

int calls[CallKinds];
Plan plans[CallKinds];
int short_write_nth = 0;
std::uint16_t short_write_keep = 0;
bool injected = false;
std::string injected_name;
std::uint8_t last_open_access = 0;
std::map<std::uint16_t, std::string> handle_names;
std::map<std::uint64_t, std::string> ticket_names;

void Inject(const std::string& name) {
  injected = true;
  injected_name = name;
}

// Count records a call of kind on the file of that name and returns the error
// planned for it, or 0.
int Count(Call kind, const std::string& name) {
  auto index = static_cast<int>(kind);
  ++calls[index];
  const Plan& plan = plans[index];
  if (calls[index] < plan.fail_nth || calls[index] >= plan.fail_nth + plan.count) return 0;
  Inject(name);
  return plans[index].error;
}

int Count(Call kind, std::uint16_t handle) { return Count(kind, handle_names[handle]); }

// Named remembers the name that an open or create gave handle.
blockfile::Status Named(blockfile::Status status, const char* name, const std::uint16_t& handle) {
  if (status == blockfile::StatusOk) handle_names[handle] = name;
  return status;
}

}  // namespace

void Restart() {
  for (int& count : calls) count = 0;
  injected = false;
  injected_name.clear();
}

void Reset() {
  Restart();
  for (Plan& plan : plans) plan = {};
  short_write_nth = 0;
}

void FailNth(Call kind, int nth, int error) { FailCalls(kind, nth, 1, error); }

void FailCalls(Call kind, int nth, int count, int error) {
  plans[static_cast<int>(kind)] = {nth, count, error};
}

void ShortenNthWrite(int nth, std::uint16_t keep) {
  short_write_nth = nth;
  short_write_keep = keep;
}

int Calls(Call kind) { return calls[static_cast<int>(kind)]; }

bool Injected() { return injected; }

std::string InjectedName() { return injected_name; }

std::uint8_t LastOpenAccess() { return last_open_access; }

namespace {

// Each test starts and ends with no fault planned and no call counted: a test
// that stops half way (an ASSERT returns at once) leaves nothing to the next,
// also when all of a program's tests run in one process, as under Wine.
class FreshPlanForEachTest final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { Reset(); }
  void OnTestEnd(const ::testing::TestInfo&) override { Reset(); }
};

const bool fresh_plan_for_each_test = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshPlanForEachTest);
  return true;
}();

}  // namespace

}  // namespace faults

namespace blockfile {

using faults::Call;

Status FileOpen(const char* name, std::uint8_t access, std::uint16_t& handle) {
  faults::last_open_access = access;
  if (int error = faults::Count(Call::Open, name)) return static_cast<Status>(error);
  Status status = os::Open(name, access, handle);
  return faults::Named(status, name, handle);
}

Status FileCreate(const char* name, std::uint16_t& handle) {
  if (int error = faults::Count(Call::Create, name)) return static_cast<Status>(error);
  Status status = os::Create(name, handle);
  return faults::Named(status, name, handle);
}

Status FileRead(std::uint16_t handle, void* destination, std::uint16_t count,
                std::uint16_t& bytes_read, bool& ended) {
  if (int error = faults::Count(Call::Read, handle)) return static_cast<Status>(error);
  return os::Read(handle, destination, count, bytes_read, ended);
}

Status FileWrite(std::uint16_t handle, const void* source, std::uint16_t count,
                 std::uint16_t& bytes_written) {
  if (int error = faults::Count(Call::Write, handle)) return static_cast<Status>(error);
  if (faults::Calls(Call::Write) == faults::short_write_nth && count > faults::short_write_keep) {
    faults::Inject(faults::handle_names[handle]);
    count = faults::short_write_keep;
  }
  return os::Write(handle, source, count, bytes_written);
}

Status FileSeek(std::uint16_t handle, std::uint8_t method, std::int64_t offset,
                std::uint32_t& position) {
  if (int error = faults::Count(Call::Seek, handle)) return static_cast<Status>(error);
  return os::Seek(handle, method, offset, position);
}

Status FileStandard(std::uint8_t stream, std::uint16_t& handle) {
  if (int error = faults::Count(Call::Open, "standard stream")) return static_cast<Status>(error);
  Status status = os::Standard(stream, handle);
  return faults::Named(status, "standard stream", handle);
}

Status FileSameFile(std::uint16_t first, std::uint16_t second, bool& same) {
  if (int error = faults::Count(Call::Stat, first)) return static_cast<Status>(error);
  return os::SameFile(first, second, same);
}

Status FileNameReaches(std::uint16_t handle, const char* name, bool& reaches) {
  if (int error = faults::Count(Call::Stat, handle)) return static_cast<Status>(error);
  return os::NameReaches(handle, name, reaches);
}

Status FileSync(std::uint16_t handle) {
  if (int error = faults::Count(Call::Sync, handle)) return static_cast<Status>(error);
  return os::Sync(handle);
}

// InFolder is the name of leaf in the folder of handle folder, as the tests
// name the files they make.
static std::string InFolder(std::uint16_t folder, const char* leaf) {
#if defined(_WIN32)
  return faults::handle_names[folder] + "\\" + leaf;
#else
  return faults::handle_names[folder] + "/" + leaf;
#endif
}

Status FileOpenTarget(const char* name, bool others, std::uint8_t& found, std::uint16_t& folder,
                      std::uint16_t& target, char (&leaf)[LeafCapacity],
                      char (&folder_name)[FolderNameCapacity]) {
  if (int error = faults::Count(Call::Open, name)) return static_cast<Status>(error);
  Status status = os::OpenTarget(name, others, found, folder, target, leaf, folder_name);
  if (status == StatusOk) {
    if (found != FoundOther) faults::handle_names[folder] = folder_name;
    if (target != 0) faults::handle_names[target] = name;
  }
  return status;
}

Status FileReopenIn(std::uint16_t folder, const char* leaf, std::uint16_t& target) {
  const std::string name = InFolder(folder, leaf);
  if (int error = faults::Count(Call::Open, name)) return static_cast<Status>(error);
  Status status = os::ReopenIn(folder, leaf, target);
  if (status == StatusOk && target != 0) faults::handle_names[target] = name;
  return status;
}

Status FileCreateNew(std::uint16_t folder, char* leaf, bool owner_only, std::uint16_t& handle,
                     std::uint64_t& ticket) {
  const std::string name = InFolder(folder, leaf);
  if (int error = faults::Count(Call::Create, name)) return static_cast<Status>(error);
  Status status = os::CreateNew(folder, leaf, owner_only, handle, ticket);
  if (status == StatusOk) {
    faults::handle_names[handle] = InFolder(folder, leaf);
    faults::ticket_names[ticket] = InFolder(folder, leaf);
  }
  return status;
}

bool FileNewFileActive(std::uint64_t ticket) { return os::NewFileActive(ticket); }

Status FileKeepAttributes(std::uint16_t folder, const char* leaf, std::uint16_t file,
                          std::uint16_t target) {
  if (int error = faults::Count(Call::Keep, file)) return static_cast<Status>(error);
  return os::KeepAttributes(folder, leaf, file, target);
}

// A failed lock that had to wait has closed the target, as the real one does.
Status FileLockIn(std::uint16_t folder, const char* lock_leaf, std::uint16_t& target, bool wait,
                  std::uint64_t ticket, std::uint16_t& lock) {
  if (int error = faults::Count(Call::Lock, InFolder(folder, lock_leaf))) {
    return static_cast<Status>(error);
  }
  return os::LockIn(folder, lock_leaf, target, wait, ticket, lock);
}

void FileUnlockIn(std::uint16_t folder, const char* lock_leaf, std::uint64_t ticket,
                  std::uint16_t lock) {
  os::UnlockIn(folder, lock_leaf, ticket, lock);
}

Status FileStamp(std::uint16_t handle, std::uint64_t& size, std::uint64_t& changed) {
  if (int error = faults::Count(Call::Stat, handle)) return static_cast<Status>(error);
  return os::Stamp(handle, size, changed);
}

Status FileSameName(std::uint16_t folder, const char* leaf, std::uint16_t handle, bool& same) {
  if (int error = faults::Count(Call::Stat, InFolder(folder, leaf)))
    return static_cast<Status>(error);
  return os::SameName(folder, leaf, handle, same);
}

// A failed rename closes the target as the real one does.
Status FileReplaceIn(std::uint16_t folder, std::uint64_t ticket, const char* to,
                     std::uint16_t target, bool defer) {
  if (int error = faults::Count(Call::Replace, InFolder(folder, to))) {
    if (target != 0) (void)os::Close(target);
    return static_cast<Status>(error);
  }
  return os::ReplaceIn(folder, ticket, to, target, defer);
}

// A failed removal ends the ticket as the real one does; the file itself is
// removed, so that no test leaves one behind.
Status FileRemoveNew(std::uint64_t ticket) {
  if (int error = faults::Count(Call::Remove, faults::ticket_names[ticket])) {
    (void)os::RemoveNew(ticket);
    return static_cast<Status>(error);
  }
  return os::RemoveNew(ticket);
}

void FileRemoveNewFiles() { os::RemoveNewFiles(); }
int FileDeferredSignal() { return os::DeferredSignal(); }
void FileReleaseSignals() { os::ReleaseSignals(); }
void FileSetSignalNote(const char* note, std::size_t length) { os::SetSignalNote(note, length); }
Status FileReserveStandardStreams(std::uint8_t& closed) {
  return os::ReserveStandardStreams(closed);
}
std::size_t FileErrorText(int error, char* text, std::size_t capacity) {
  return os::ErrorText(error, text, capacity);
}

Status FileClose(std::uint16_t handle) {
  if (int error = faults::Count(Call::Close, handle)) {
    (void)os::Close(handle);  // a failed close still releases the handle, as on Linux
    return static_cast<Status>(error);
  }
  return os::Close(handle);
}

}  // namespace blockfile
