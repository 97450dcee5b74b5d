// SystemHandles: how many descriptors (handles on Windows) the process holds,
// for the tests that check that a refusal releases what it opened.
#include <cstddef>
#include <filesystem>
#include <iterator>

#include "tests/support/system.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace testing_support {

std::size_t SystemHandles() {
#if defined(_WIN32)
  DWORD count = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &count);
  return count;
#else
  auto entries = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
#endif
}

}  // namespace testing_support
