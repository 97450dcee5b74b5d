// Ctrl-C and Ctrl-Break on Windows: a console handler that removes the new
// files of replacements before the system's handler ends the process, and the
// hold that makes it wait. This file contains only Win32 code.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "blockfile/services/system_calls.h"

namespace blockfile::os::system {
namespace {

// What the process ends with after Ctrl-C (STATUS_CONTROL_C_EXIT).
constexpr UINT ControlCExit = 0xC000013A;

std::atomic<StopCleanup> cleanup_on_stop{nullptr};
std::once_flag stops_caught;
// A thread's blocks hold the mutex, for which the handler, on a thread of its
// own, waits; while the stops are kept held the handler notes the event and
// lets the process go on.
std::mutex stop_mutex;
thread_local int block_depth = 0;
std::atomic<bool> holding{false};
std::atomic<int> held_event{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  std::lock_guard lock(stop_mutex);
  if (holding.load()) {
    held_event.store(static_cast<int>(event) + 1);
    return TRUE;
  }
  if (StopCleanup cleanup = cleanup_on_stop.load()) cleanup();
  return FALSE;  // the next handler, the system's, ends the process
}

}  // namespace

void CatchStops(StopCleanup cleanup) {
  cleanup_on_stop.store(cleanup);
  std::call_once(stops_caught, [] { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); });
}

void BlockStops() {
  if (block_depth++ == 0) stop_mutex.lock();
}

void UnblockStops() {
  if (--block_depth == 0) stop_mutex.unlock();
}

void KeepStopsHeld() {
  holding.store(true);
  UnblockStops();
}

int HeldStop() { return holding.load() ? held_event.load() : 0; }

void ReleaseStops() {
  if (!holding.exchange(false) || held_event.load() == 0) return;
  if (StopCleanup cleanup = cleanup_on_stop.load()) cleanup();
  ::ExitProcess(ControlCExit);
}

}  // namespace blockfile::os::system
