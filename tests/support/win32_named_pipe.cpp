// NamedPipe on Windows: the one instance of a named pipe of a name of the
// test's own, whose server end the test holds.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>

#include "tests/support/named_pipe.h"

namespace testing_support {
namespace {

HANDLE Server(long long end) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(end)); }

// A server end waits in ConnectNamedPipe for its client; the call returns at
// once (ERROR_PIPE_CONNECTED) when the client has come already.
void WaitForClient(HANDLE server) { ::ConnectNamedPipe(server, nullptr); }

}  // namespace

NamedPipe::NamedPipe(Named named) {
  static std::atomic<unsigned> serial = 0;
  name_ = "\\\\.\\pipe\\blockfile-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
          std::to_string(serial++);
  const DWORD direction = named == Named::ReadEnd ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
  HANDLE server = ::CreateNamedPipeA(name_.c_str(), direction | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536,
                                     65536, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipe failed");
  test_end_ = static_cast<long long>(reinterpret_cast<std::intptr_t>(server));
}

NamedPipe::~NamedPipe() { Finish(); }

void NamedPipe::AwaitOtherEnd() { WaitForClient(Server(test_end_)); }

bool NamedPipe::Put(std::string_view bytes) {
  WaitForClient(Server(test_end_));
  DWORD put = 0;
  return ::WriteFile(Server(test_end_), bytes.data(), static_cast<DWORD>(bytes.size()), &put,
                     nullptr) &&
         put == bytes.size();
}

std::string NamedPipe::Take(std::size_t count) {
  WaitForClient(Server(test_end_));
  std::string bytes(count, '\0');
  std::size_t got = 0;
  DWORD n = 0;
  while (got < count &&
         ::ReadFile(Server(test_end_), &bytes[got], static_cast<DWORD>(count - got), &n, nullptr) &&
         n > 0)
    got += n;
  bytes.resize(got);
  return bytes;
}

void NamedPipe::Finish() {
  // Closed without DisconnectNamedPipe, which would drop what the reader has
  // not read yet.
  if (test_end_ != -1) ::CloseHandle(Server(test_end_));
  test_end_ = -1;
}

}  // namespace testing_support
