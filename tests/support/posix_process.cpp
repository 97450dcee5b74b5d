// RunProcess on POSIX: fork and exec, with pipes for the standard streams.
#include "tests/support/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/temp_dir.h"

namespace testing_support {
namespace {

constexpr int kNobody = 65534;

// Drain reads fd to its end (for a terminal's other end, until no process
// has the terminal open), telling seen of each piece.
std::string Drain(int fd, const std::function<void(const std::string&)>& seen = {}) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n < 0) continue;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (seen) seen(bytes);
  }
  ::close(fd);
  return bytes;
}

// OpenTerminal opens a pseudo-terminal: ends[0] the side the test reads,
// ends[1] the side the child writes as its terminal.
void OpenTerminal(int ends[2]) {
  ends[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ends[0] < 0 || ::grantpt(ends[0]) != 0 || ::unlockpt(ends[0]) != 0)
    throw std::runtime_error("no pseudo-terminal");
  ends[1] = ::open(::ptsname(ends[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ends[1] < 0) throw std::runtime_error("no pseudo-terminal");
  // Bytes as they are: no LF turned into CR LF on the way.
  termios settings{};
  ::tcgetattr(ends[1], &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(ends[1], TCSANOW, &settings);
}

void MakePipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

bool DropPrivileges() { return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; }

void PlaceStandardOutput(const ProcessOptions& options, int out) {
  switch (options.output) {
    case StandardOutput::Closed:
      ::close(1);
      return;
    case StandardOutput::FullDevice:
      ::dup2(::open("/dev/full", O_WRONLY), 1);
      return;
    case StandardOutput::File:
      ::dup2(::open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      return;
    case StandardOutput::CapturedWithErrors:
      ::dup2(out, 1);
      ::dup2(out, 2);
      return;
    default:
      ::dup2(out, 1);
  }
}

// Command is a child's arguments and environment as execve takes them, made
// before the fork: a child of a process with other threads may call only
// what is safe in a signal handler until it execs, and an allocation there
// can wait forever on a lock that another thread held when it forked (the
// sanitizers' allocators have such locks).
struct Command {
  Command(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    for (const auto& [name, value] : options.environment) settings.push_back(name + "=" + value);
    // The test process's environment, but for the variables the options set.
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string_view entry = *variable;
      const std::string_view name = entry.substr(0, entry.find('='));
      const auto named = [&](const auto& setting) { return setting.first == name; };
      if (std::none_of(options.environment.begin(), options.environment.end(), named))
        environment.push_back(*variable);
    }
    for (std::string& setting : settings) environment.push_back(setting.data());
    environment.push_back(nullptr);
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
  }

  std::vector<std::string> settings;
  std::vector<char*> environment;
  std::vector<char*> argv;
};

[[noreturn]] void Exec(const Command& command, int in, int out, int err,
                       const ProcessOptions& options) {
  if (options.unprivileged && ::geteuid() == 0 && !DropPrivileges()) ::_exit(126);
  if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) ::_exit(126);
  if (options.file_size_limit >= 0) {
    rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                 static_cast<rlim_t>(options.file_size_limit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // A SIGQUIT that a test sends leaves no core file.
  rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::alarm(options.timeout_seconds);
  for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(stop, SIG_DFL);
  // Nor any signal blocked: the test process may hold the signals, as a merge
  // run in it holds them once it replaced its output.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int ignored : options.ignored_signals) ::signal(ignored, SIG_IGN);
  ::dup2(in, 0);
  if (options.input_closed) ::close(0);
  ::dup2(options.error_file.empty()
             ? err
             : ::open(options.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
         2);
  PlaceStandardOutput(options, out);
  ::execve(command.argv[0], command.argv.data(), command.environment.data());
  ::_exit(127);
}

// FeedInput writes the child's standard input. A child that ended without
// reading it makes the write fail with EPIPE, and its SIGPIPE, which would end
// the test, is taken here: the child's result tells the rest.
void FeedInput(int fd, const std::string& input) {
  if (input.empty()) return;
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  if (::write(fd, input.data(), input.size()) < 0 && errno == EPIPE) {
    const timespec now{0, 0};
    (void)::sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int in[2], out[2], err[2];
  MakePipe(in);
  if (options.output == StandardOutput::Terminal) {
    OpenTerminal(out);
  } else {
    MakePipe(out);
  }
  MakePipe(err);
  // With no reader from the start, the child's first write of its output fails.
  if (options.output == StandardOutput::PipeWithNoReader) ::close(out[0]);
  if (options.output == StandardOutput::SlowPipe) {
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    ::fcntl(out[1], F_SETFL, O_NONBLOCK);  // shared with the child's descriptor 1
  }
  const Command command(argv, options);
  pid_t child = ::fork();
  if (child == 0) Exec(command, in[0], out[1], err[1], options);
  std::thread watcher;
  if (options.started) watcher = std::thread(options.started, static_cast<int>(child));
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  FeedInput(in[1], options.input);
  ::close(in[1]);
  ProcessResult result{};
  if (options.output == StandardOutput::SlowPipe) ::usleep(300000);
  if (options.output != StandardOutput::PipeWithNoReader) result.out = Drain(out[0], options.seen);
  result.err = Drain(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (watcher.joinable()) watcher.join();
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (options.output == StandardOutput::File) result.out = ReadFile(options.output_file);
  if (!options.error_file.empty()) result.err = ReadFile(options.error_file);
  return result;
}

bool ReachableByNobody(const std::string& path) {
  if (::geteuid() != 0) return ::access(path.c_str(), X_OK) == 0;
  pid_t child = ::fork();
  if (child == 0) ::_exit(DropPrivileges() && ::access(path.c_str(), X_OK) == 0 ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_support
