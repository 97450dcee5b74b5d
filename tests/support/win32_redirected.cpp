// Redirected on Windows: the file's handle set as the process's standard
// handle, and the one it had set back after.
#include <windows.h>

#include <cstdint>

#include "tests/support/redirected.h"

namespace testing_support {
namespace {

constexpr DWORD kWhich[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

long long Kept(HANDLE handle) {
  return static_cast<long long>(reinterpret_cast<std::intptr_t>(handle));
}
HANDLE Handle(long long kept) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(kept)); }

}  // namespace

Redirected::Redirected(int stream, const std::string& path) : stream_(stream) {
  saved_ = Kept(::GetStdHandle(kWhich[stream]));
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  file_ = Kept(file);
  ::SetStdHandle(kWhich[stream], file);
}

Redirected::~Redirected() {
  ::SetStdHandle(kWhich[stream_], Handle(saved_));
  ::CloseHandle(Handle(file_));
}

}  // namespace testing_support
