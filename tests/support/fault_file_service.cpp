// A file service for tests: counts every call and fails or shortens the planned
// ones; everything else goes to the POSIX services.
#include "tests/support/fault_file_service.h"

#include "blockfile/file_service.h"
#include "blockfile/posix_file_service.h"

namespace faults {
namespace {

struct Plan {
  int fail_nth = 0;
  int error = 0;
};

int calls[CallKinds];
Plan plans[CallKinds];
int short_write_nth = 0;
std::uint16_t short_write_keep = 0;
bool injected = false;
std::uint8_t last_open_access = 0;

// Count records a call of kind and returns the error planned for it, or 0.
int Count(Call kind) {
  auto index = static_cast<int>(kind);
  ++calls[index];
  if (calls[index] != plans[index].fail_nth) return 0;
  injected = true;
  return plans[index].error;
}

}  // namespace

void Reset() {
  for (int i = 0; i < CallKinds; ++i) {
    calls[i] = 0;
    plans[i] = {};
  }
  short_write_nth = 0;
  injected = false;
}

void FailNth(Call kind, int nth, int error) { plans[static_cast<int>(kind)] = {nth, error}; }

void ShortenNthWrite(int nth, std::uint16_t keep) {
  short_write_nth = nth;
  short_write_keep = keep;
}

int Calls(Call kind) { return calls[static_cast<int>(kind)]; }

bool Injected() { return injected; }

std::uint8_t LastOpenAccess() { return last_open_access; }

}  // namespace faults

namespace blockfile {

using faults::Call;

Status FileOpen(const char* name, std::uint8_t access, std::uint16_t& handle) {
  faults::last_open_access = access;
  if (int error = faults::Count(Call::Open)) return static_cast<Status>(error);
  return posix::Open(name, access, handle);
}

Status FileCreate(const char* name, std::uint16_t& handle) {
  if (int error = faults::Count(Call::Create)) return static_cast<Status>(error);
  return posix::Create(name, handle);
}

Status FileRead(std::uint16_t handle, void* destination, std::uint16_t count,
                std::uint16_t& bytes_read) {
  if (int error = faults::Count(Call::Read)) return static_cast<Status>(error);
  return posix::Read(handle, destination, count, bytes_read);
}

Status FileWrite(std::uint16_t handle, const void* source, std::uint16_t count,
                 std::uint16_t& bytes_written) {
  if (int error = faults::Count(Call::Write)) return static_cast<Status>(error);
  if (faults::Calls(Call::Write) == faults::short_write_nth && count > faults::short_write_keep) {
    faults::injected = true;
    count = faults::short_write_keep;
  }
  return posix::Write(handle, source, count, bytes_written);
}

Status FileSeek(std::uint16_t handle, std::uint8_t method, std::int32_t offset,
                std::uint32_t& position) {
  if (int error = faults::Count(Call::Seek)) return static_cast<Status>(error);
  return posix::Seek(handle, method, offset, position);
}

Status FileClose(std::uint16_t handle) {
  if (int error = faults::Count(Call::Close)) {
    posix::Close(handle);  // a failed close still releases the handle, as on Linux
    return static_cast<Status>(error);
  }
  return posix::Close(handle);
}

Status FileIdentifyName(const char* name, FileIdentity& identity) {
  return posix::IdentifyName(name, identity);
}

Status FileIdentifyHandle(std::uint16_t handle, FileIdentity& identity) {
  return posix::IdentifyHandle(handle, identity);
}

}  // namespace blockfile
