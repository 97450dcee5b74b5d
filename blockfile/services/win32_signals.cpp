// Ctrl-C and Ctrl-Break on Windows: a console handler that hands a signal to
// the layer, on the thread of its own that the system runs it on, and the end
// of the process with the exit code of an interrupt. This file contains only
// Win32 code.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "blockfile/services/system_calls.h"

namespace blockfile::os::system {
namespace {

// What the process ends with after Ctrl-C (STATUS_CONTROL_C_EXIT).
constexpr UINT ControlCExit = 0xC000013A;

std::atomic<SignalHandler> signal_handler{nullptr};
std::once_flag signals_caught;

// A signal that the layer lets the process survive is taken (TRUE); otherwise
// the handler has ended the process already.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (SignalHandler handler = signal_handler.load()) handler(static_cast<int>(event) + 1);
  return TRUE;
}

}  // namespace

void CatchSignals(SignalHandler handler) {
  signal_handler.store(handler);
  std::call_once(signals_caught, [] { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); });
}

void BlockSignals() {}

void UnblockSignals() {}

void WriteNote(const char* note, std::size_t length) {
  DWORD written = 0;
  (void)::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), note, static_cast<DWORD>(length), &written,
                    nullptr);
}

void Pause() { ::Sleep(1); }

// Ended here rather than by the system's handler, which under Wine ends the
// process with 0, as if nothing had stopped it.
void EndBySignal(int) { ::ExitProcess(ControlCExit); }

}  // namespace blockfile::os::system
