// The termination signals on POSIX (SIGINT, SIGTERM, SIGHUP, SIGQUIT): the handlers
// that hand a signal to the layer, a thread's mask that keeps them off it, and
// the end of the process as the signal would have ended it. This file
// contains only POSIX code.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "blockfile/services/system_calls.h"

namespace blockfile::os::system {
namespace {

constexpr int TerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<SignalHandler> signal_handler{nullptr};
std::once_flag signals_caught;
// The thread's blocks, counted so that only the outermost one restores the
// mask it found.
thread_local int block_depth = 0;
thread_local sigset_t mask_before;

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : TerminationSignals) sigaddset(&set, signal);
  return set;
}

// OnSignal runs with every termination signal blocked, so that a second one, of any
// kind and however soon, waits for the first.
extern "C" void OnSignal(int signal) {
  const int saved = errno;
  if (SignalHandler handler = signal_handler.load()) handler(signal);
  errno = saved;
}

}  // namespace

void CatchSignals(SignalHandler handler) {
  signal_handler.store(handler);
  std::call_once(signals_caught, [] {
    for (int signal : TerminationSignals) {
      struct sigaction action {};
      if (::sigaction(signal, nullptr, &action) != 0) continue;
      if ((action.sa_flags & SA_SIGINFO) != 0 || action.sa_handler != SIG_DFL) continue;
      action = {};
      action.sa_handler = OnSignal;
      action.sa_mask = TerminationSet();
      action.sa_flags = SA_RESTART;
      ::sigaction(signal, &action, nullptr);
    }
  });
}

void BlockSignals() {
  if (block_depth++ > 0) return;
  const sigset_t signals = TerminationSet();
  ::pthread_sigmask(SIG_BLOCK, &signals, &mask_before);
}

void UnblockSignals() {
  if (--block_depth > 0) return;
  ::pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
}

void WriteNote(const char* note, std::size_t length) {
  (void)!::write(STDERR_FILENO, note, length);
}

void Pause() {
  const timespec millisecond{0, 1000000};
  ::nanosleep(&millisecond, nullptr);
}

// The default action put back and the signal raised again: delivered once it
// is let through here, it ends the process as it would have.
void EndBySignal(int number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(number, &action, nullptr);
  ::raise(number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  for (;;) Pause();  // not reached: the signal ends the process once let through
}

}  // namespace blockfile::os::system
