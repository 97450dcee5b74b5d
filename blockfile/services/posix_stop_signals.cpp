// The stop signals on POSIX (SIGINT, SIGTERM, SIGHUP, SIGQUIT): handlers that
// remove the new files of replacements before the process ends as the signal
// would have, and the hold that keeps them off a thread. This file contains
// only POSIX code.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "blockfile/services/system_calls.h"

namespace blockfile::os::system {
namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<StopCleanup> cleanup_on_stop{nullptr};
std::once_flag stops_caught;
// The hold that a replacement's commit kept, and the thread's own blocks,
// counted so that only the outermost one restores the mask it found.
std::atomic<bool> held{false};
thread_local int block_depth = 0;
thread_local sigset_t mask_before;

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : StopSignals) sigaddset(&set, signal);
  return set;
}

// OnStop runs with every stop signal blocked, so that a second one, of any
// kind and however soon, waits for the cleanup. The default action is put
// back only then, and the signal raised again, which is delivered as soon as
// the handler returns and ends the process as it would have.
extern "C" void OnStop(int signal) {
  const int saved = errno;
  if (StopCleanup cleanup = cleanup_on_stop.load()) cleanup();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
  errno = saved;
}

}  // namespace

// A stop that the process ignores stays ignored, and one that it handles
// itself stays its own (its handler may call RemoveReplacementFiles).
void CatchStops(StopCleanup cleanup) {
  cleanup_on_stop.store(cleanup);
  std::call_once(stops_caught, [] {
    for (int signal : StopSignals) {
      struct sigaction action {};
      if (::sigaction(signal, nullptr, &action) != 0) continue;
      if ((action.sa_flags & SA_SIGINFO) != 0 || action.sa_handler != SIG_DFL) continue;
      action = {};
      action.sa_handler = OnStop;
      action.sa_mask = StopSet();
      action.sa_flags = SA_RESTART;
      ::sigaction(signal, &action, nullptr);
    }
  });
}

void BlockStops() {
  if (block_depth++ > 0) return;
  const sigset_t stops = StopSet();
  ::pthread_sigmask(SIG_BLOCK, &stops, &mask_before);
}

void UnblockStops() {
  if (--block_depth > 0) return;
  ::pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
}

void KeepStopsHeld() { held.store(true); }

int HeldStop() {
  if (!held.load()) return 0;
  sigset_t pending;
  if (::sigpending(&pending) != 0) return 0;
  for (int signal : StopSignals) {
    if (sigismember(&pending, signal) == 1) return signal;
  }
  return 0;
}

void ReleaseStops() {
  if (held.exchange(false)) UnblockStops();
}

}  // namespace blockfile::os::system
