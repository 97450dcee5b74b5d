// system_error::Text: the reasons the tests expect for the system's error
// numbers.
#include "tests/support/system.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace testing_support::system_error {

#if defined(_WIN32)
// FormatMessageA returns the number of characters written, or 0 when it finds no text for error,
// and that count alone sets the length of words.
std::string Text(int error) {
  char text[512];
  DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text,
                       sizeof text, nullptr);
  std::string words(text, length);
  // Strips line ends, spaces and full stops from the back, so "Access is denied.\r\n" becomes
  // "Access is denied".
  while (!words.empty() && std::string("\r\n .").find(words.back()) != std::string::npos)
    words.pop_back();
  return words.empty() ? "system error " + std::to_string(error) : words;
}
#else
// Fixed words keep the expected text independent of the locale.
std::string Text(int error) {
  switch (error) {
    case ENOENT:
      return "No such file or directory";
    case EACCES:
      return "Permission denied";
    case EBADF:
      return "Bad file descriptor";
    case EISDIR:
      return "Is a directory";
    case ENAMETOOLONG:
      return "File name too long";
    case ENOSPC:
      return "No space left on device";
    case EPIPE:
      return "Broken pipe";
    case EFBIG:
      return "File too large";
    // A number without a case, such as EINVAL, still gives a text, which names the number when a
    // comparison fails.
    default:
      return "error " + std::to_string(error) + " has no text in the tests";
  }
}
#endif

}  // namespace testing_support::system_error
