// The tool's OS needs on Windows: the kind of standard output and the command
// line as UTF-8. This file contains only Win32 code.
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <cstdint>

#include "system.h"

namespace wordweld {
namespace {

// AppendUtf8 writes the UTF-16 text as UTF-8 into [out, end) with its NUL, and
// returns the end of what it wrote, or nullptr when it does not fit. A lone
// surrogate, which a Windows name may hold, is written in the three-byte form
// that no UTF-8 decoder accepts, so that the name fails to open rather than
// open a different one.
char* AppendUtf8(const wchar_t* text, char* out, const char* end) {
  auto put = [&](std::uint32_t c, int trailing) {
    static constexpr unsigned char Lead[] = {0x00, 0xC0, 0xE0, 0xF0};
    if (end - out < trailing + 1) return false;
    *out++ = static_cast<char>(Lead[trailing] | (c >> (6 * trailing)));
    for (int i = trailing - 1; i >= 0; --i)
      *out++ = static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
    return true;
  };
  for (; *text != 0; ++text) {
    std::uint32_t c = static_cast<std::uint16_t>(*text);
    if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(*++text) - 0xDC00);
    }
    const int trailing = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    if (!put(c, trailing)) return nullptr;
  }
  if (out == end) return nullptr;
  *out++ = 0;
  return out;
}

}  // namespace

bool OutputIsTerminal() {
  DWORD mode;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::span<const char* const> CommandOperands(int argc, char** argv) {
  // The command line holds at most 32,767 UTF-16 units, each at most three
  // bytes of UTF-8, and at most one operand for every two units.
  static char storage[3 * 32768 + 16384];
  static const char* operands[16384];
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) {  // no memory for it: the operands as the C runtime took them
    if (argc <= 1) return {};
    return {argv + 1, static_cast<std::size_t>(argc - 1)};
  }
  char* next = storage;
  std::size_t taken = 0;
  for (int i = 1; i < count && taken < std::size(operands); ++i) {
    char* end = AppendUtf8(arguments[i], next, storage + sizeof storage);
    if (end == nullptr) break;
    operands[taken++] = next;
    next = end;
  }
  ::LocalFree(arguments);
  return {operands, taken};
}

void IgnoreWriteSignals() {}

}  // namespace wordweld
