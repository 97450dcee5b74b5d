// The tool's console: standard output for its messages, standard error for the
// report of a console that cannot be written.
#pragma once

#include <cstddef>
#include <string_view>

namespace wordweld {

// ConsoleFailure stops the run at once when the console cannot be written; error
// is the errno value of the failed write, which becomes the exit code.
struct ConsoleFailure {
  int error;
};

class Console {
 public:
  virtual ~Console() = default;
  // Write sends text to standard output, or throws ConsoleFailure.
  virtual void Write(std::string_view text) = 0;
  // Finish delivers any text still held back, or throws ConsoleFailure.
  virtual void Finish() = 0;
  // WriteError sends text to standard error; a failure there is not reported.
  virtual void WriteError(std::string_view text) = 0;
};

// StandardConsole writes file descriptor 1. On a terminal each write goes out at
// once, so the progress count is seen as it changes; otherwise text is held in a
// buffer until it fills or Finish. A descriptor 1 that is not open fails the first
// Write with EBADF, before any file is opened in its place.
class StandardConsole final : public Console {
 public:
  StandardConsole();
  void Write(std::string_view text) override;
  void Finish() override;
  void WriteError(std::string_view text) override;

 private:
  void Send(const char* bytes, std::size_t size);

  int broken_ = 0;
  bool immediate_ = false;
  std::size_t used_ = 0;
  char buffer_[8192];
};

}  // namespace wordweld
