// RunProcess on CreateProcessW, with pipes for the standard streams, each read
// by a thread of its own so that neither fills while the other is drained.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace testing_support {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

// Quoted is one argument as the C runtime and CommandLineToArgvW read it back:
// in quotes, with each quote escaped and the backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring CommandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& argument : argv) {
    if (!line.empty()) line.push_back(L' ');
    line += Quoted(Wide(argument));
  }
  return line;
}

// Environment is the parent's environment with the settings added or replaced,
// as the block CreateProcessW takes.
std::wstring Environment(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::wstring block;
  wchar_t* current = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = current; *entry != 0; entry += wcslen(entry) + 1) {
    std::wstring text = entry;
    bool replaced = false;
    for (const auto& [name, value] : settings) {
      std::wstring prefix = Wide(name) + L"=";
      replaced = replaced || _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
    }
    if (!replaced) block += text + L'\0';
  }
  ::FreeEnvironmentStringsW(current);
  for (const auto& [name, value] : settings) block += Wide(name) + L"=" + Wide(value) + L'\0';
  block.push_back(L'\0');
  return block;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// MakePipe makes a pipe whose end for the child, and only that end, is inherited.
Pipe MakePipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  Pipe pipe;
  if (!::CreatePipe(&pipe.read, &pipe.write, &inherited, 0)) throw std::runtime_error("CreatePipe");
  ::SetHandleInformation(child_reads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

void Close(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = nullptr;
}

void Drain(HANDLE handle, std::string& bytes) {
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(handle, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
}

HANDLE OpenOutputFile(const std::string& name) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE file = ::CreateFileW(Wide(name).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + name);
  return file;
}

void RefuseUnsupported(const ProcessOptions& options) {
  if (options.output == StandardOutput::FullDevice || options.output == StandardOutput::SlowPipe ||
      options.output == StandardOutput::Terminal || options.seen || options.unprivileged ||
      options.file_size_limit >= 0 || options.input_closed || !options.ignored_signals.empty() ||
      options.started)
    throw std::logic_error("RunProcess: an option that only POSIX has");
}

// Start starts the child. Under Wine a start has failed, once in a run of the
// whole suite, before any of the child's code ran: it is tried a few times
// before the failure, with the system's error, is given.
bool Start(const std::vector<std::string>& argv, const ProcessOptions& options,
           STARTUPINFOW& startup, PROCESS_INFORMATION& child, DWORD& error) {
  std::wstring environment = Environment(options.environment);  // read, not written
  const std::wstring folder = Wide(options.folder);
  for (int attempt = 0;; ++attempt) {
    std::wstring command = CommandLine(argv);  // the call may write into it
    if (::CreateProcessW(Wide(argv[0]).c_str(), command.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT, environment.data(),
                         folder.empty() ? nullptr : folder.c_str(), &startup, &child))
      return true;
    error = ::GetLastError();
    if (attempt == 4) return false;
    ::Sleep(200);
  }
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  RefuseUnsupported(options);
  Pipe in = MakePipe(true), out = MakePipe(false), err = MakePipe(false);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  HANDLE error_file = options.error_file.empty() ? nullptr : OpenOutputFile(options.error_file);
  startup.hStdError = error_file != nullptr ? error_file : err.write;
  HANDLE file = nullptr;
  switch (options.output) {
    case StandardOutput::Closed:
      startup.hStdOutput = nullptr;
      break;
    case StandardOutput::File:
      file = OpenOutputFile(options.output_file);
      startup.hStdOutput = file;
      break;
    case StandardOutput::CapturedWithErrors:
      startup.hStdOutput = out.write;
      startup.hStdError = out.write;
      break;
    case StandardOutput::PipeWithNoReader:
      Close(out.read);  // the child's first write of its output then fails
      startup.hStdOutput = out.write;
      break;
    default:
      startup.hStdOutput = out.write;
  }
  DWORD start_error = 0;
  PROCESS_INFORMATION child{};
  const bool started = Start(argv, options, startup, child, start_error);
  Close(in.read);
  Close(out.write);
  Close(err.write);
  Close(file);
  Close(error_file);
  ProcessResult result{};
  if (!started) {
    Close(in.write);
    Close(out.read);
    Close(err.read);
    result.exit_code = 127;
    result.err = "the child could not be started: system error " + std::to_string(start_error);
    return result;
  }
  // A child that outlives its time is ended, with the code a POSIX child gets
  // from SIGALRM, so that the drains below end too.
  std::thread watchdog([&] {
    if (::WaitForSingleObject(child.hProcess, options.timeout_seconds * 1000) != WAIT_OBJECT_0)
      ::TerminateProcess(child.hProcess, 128 + 14);
  });
  std::thread feeder([&] {
    DWORD put = 0;
    if (!options.input.empty())
      ::WriteFile(in.write, options.input.data(), static_cast<DWORD>(options.input.size()), &put,
                  nullptr);
    Close(in.write);
  });
  std::thread errors([&] { Drain(err.read, result.err); });
  if (out.read != nullptr) Drain(out.read, result.out);
  errors.join();
  feeder.join();
  Close(out.read);
  Close(err.read);
  watchdog.join();
  DWORD code = 0;
  ::GetExitCodeProcess(child.hProcess, &code);
  result.exit_code = static_cast<int>(code);
  Close(child.hProcess);
  Close(child.hThread);
  if (options.output == StandardOutput::File) result.out = ReadFile(options.output_file);
  if (!options.error_file.empty()) result.err = ReadFile(options.error_file);
  return result;
}

}  // namespace testing_support
