// A program that the replacement tests run as a process of its own: what only
// a whole process shows (several that take turns at one name, a termination signal
// that ends it, a handler of its own).
//
//   replacement_child replace NAME TEXT   replaces NAME by the line TEXT
//   replacement_child count NAME ROUNDS   lock, read, add one, commit, ROUNDS times
//   replacement_child own-handler NAME    a SIGTERM handler of its own removes the
//                                         new files and exits with 7; waits for it
//   replacement_child hold NAME [ignore]  commits deferring the signals, raises SIGINT
//                                         (with ignore: SIGHUP, ignored), prints
//                                         DeferredSignal and releases the deferral
//   replacement_child release NAME        opens a replacement, releases the signals
//                                         that no commit held, raises SIGINT
//   replacement_child interrupt NAME      opens a replacement and has Ctrl-C sent
//                                         to itself (Windows)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "blockfile/file.h"
#include "blockfile/replacing.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

using blockfile::LineEnd;

int Fail(const char* what, const std::error_code& error) {
  std::fprintf(stderr, "%s: %s\n", what, error.message().c_str());
  return 1;
}

// Replace replaces name by one line of text.
int Replace(const char* name, const char* text) {
  std::byte memory[512];
  blockfile::Replacing out(name, memory, LineEnd::Lf, "child");
  if (!out.WriteLine(text)) return Fail("write", out.error());
  if (std::error_code error = out.Commit()) return Fail("commit", error);
  return 0;
}

// Count adds one to the number in name, ROUNDS times, as programs that take
// turns at a file do: the lock, then the file read, then the commit.
int Count(const char* name, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    std::byte memory[512];
    blockfile::Replacing out(name, memory, LineEnd::Lf, "count");
    if (std::error_code error = out.Lock()) return Fail("lock", error);
    long value = 0;
    {
      blockfile::InlineReader<256> in(name, LineEnd::Lf);
      std::string line;
      if (in && in.ReadLine(line)) value = std::stol(line);
      if (in.error() && in.error() != std::errc::no_such_file_or_directory)
        return Fail("read", in.error());
    }
    if (!out.WriteLine(std::to_string(value + 1))) return Fail("write", out.error());
    if (std::error_code error = out.Commit()) return Fail("commit", error);
  }
  return 0;
}

#if !defined(_WIN32)
extern "C" void OnTerm(int) {
  blockfile::RemoveReplacementFiles();
  _exit(7);
}

// OwnHandler waits with a replacement open, under a SIGTERM handler of the
// program's own installed before the first replacement, which the library then
// leaves alone.
int OwnHandler(const char* name) {
  struct sigaction action {};
  action.sa_handler = OnTerm;
  ::sigaction(SIGTERM, &action, nullptr);
  std::byte memory[512];
  blockfile::Replacing out(name, memory, LineEnd::Lf, "child");
  if (!out) return Fail("open", out.error());
  std::puts("ready");
  std::fflush(stdout);
  for (;;) ::pause();
}

// Hold commits deferring the signals and raises a signal, which waits for the
// release, and then ends the process as it would have; an ignored one is
// none.
int Hold(const char* name, bool ignore) {
  if (ignore) ::signal(SIGHUP, SIG_IGN);
  std::byte memory[512];
  blockfile::Replacing out(name, memory, LineEnd::Lf, "child", blockfile::ReplaceDeferringSignals);
  out.WriteLine("committed");
  if (std::error_code error = out.Commit()) return Fail("commit", error);
  ::raise(ignore ? SIGHUP : SIGINT);
  std::printf("held %d\n", blockfile::DeferredSignal());
  std::fflush(stdout);
  blockfile::ReleaseDeferredSignals();
  std::puts("released");
  return 0;
}

// Release opens a replacement and ends a deferral of the signals that no commit
// made, which changes nothing: the SIGINT raised then ends the process, its
// new file removed.
int Release(const char* name) {
  std::byte memory[512];
  blockfile::Replacing out(name, memory, LineEnd::Lf, "child");
  if (!out.WriteLine("not committed")) return Fail("write", out.error());
  blockfile::ReleaseDeferredSignals();
  ::raise(SIGINT);
  std::puts("not stopped");
  return 0;
}
#else
// Interrupt opens a replacement and sends Ctrl-C to its console's processes,
// itself among them: the library's handler removes the new file and ends the
// process with the code of an interrupt.
int Interrupt(const char* name) {
  std::byte memory[512];
  blockfile::Replacing out(name, memory, LineEnd::Lf, "child");
  if (!out) return Fail("open", out.error());
  // A console of its own, which a process started without one (as under a
  // test runner) needs for the event.
  (void)::FreeConsole();
  (void)::AllocConsole();
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    std::fprintf(stderr, "no console event: %lu\n", ::GetLastError());
    return 2;
  }
  ::Sleep(10000);
  return 3;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 2 ? argv[1] : "";
  if (mode == "replace" && argc == 4) return Replace(argv[2], argv[3]);
  if (mode == "count" && argc == 4) return Count(argv[2], std::atoi(argv[3]));
#if !defined(_WIN32)
  if (mode == "own-handler") return OwnHandler(argv[2]);
  if (mode == "hold") return Hold(argv[2], argc > 3 && std::strcmp(argv[3], "ignore") == 0);
  if (mode == "release") return Release(argv[2]);
#else
  if (mode == "interrupt") return Interrupt(argv[2]);
#endif
  std::fputs(
      "usage: replacement_child replace NAME TEXT | count NAME ROUNDS | own-handler NAME | "
      "hold NAME [ignore] | release NAME | interrupt NAME\n",
      stderr);
  return 2;
}
