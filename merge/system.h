// What the tool asks of the OS beyond the library's files: the console on the
// standard streams, the system's words for its errors, whether two names reach
// one file, and the signals that would otherwise end it without a word.
#pragma once

#include <cstddef>
#include <string_view>

#include "merge/console.h"

namespace wordweld {

// StandardConsole writes standard output. On a terminal each Write goes out at
// once, so the progress count is seen as it changes; otherwise text is held in a
// buffer until it fills or Finish. A standard output that is not open fails the
// first Write with EBADF, before any file is opened in its place; one that is
// non-blocking is waited on.
class StandardConsole final : public Console {
 public:
  StandardConsole();
  void Write(std::initializer_list<std::string_view> pieces) override;
  void Finish() override;
  void WriteError(std::string_view text) override;
  void Note(std::initializer_list<std::string_view> pieces) override;
  bool WritesTo(const char* name) const override;

 private:
  void Send();

  int broken_ = 0;
  bool immediate_ = false;
  std::size_t used_ = 0;
  char buffer_[8192];
};

// ErrorText is the system's text for an error number.
std::string_view ErrorText(int error);

// NameTheSameFile tells whether two names reach one file.
bool NameTheSameFile(const char* first, const char* second);

// IgnoreWriteSignals turns a write to a pipe without a reader, and one past the
// file-size limit, into failed writes (EPIPE, EFBIG) that the tool reports,
// instead of signals that end it silently.
void IgnoreWriteSignals();

}  // namespace wordweld
