// The console of the command: standard output and standard error as the OS
// gives them to the process.
#pragma once

#include <cstddef>

#include "merge/console.h"

namespace wordweld {

// StandardConsole writes standard output. On a terminal (a console window) each
// Write goes out at once, so the progress count is seen as it changes;
// otherwise text is held in a buffer until it fills or Finish. A standard output
// that is not open fails the first Write with the system's error number, before
// any file is opened in its place; one that is non-blocking is waited on.
class StandardConsole final : public Console {
 public:
  StandardConsole();
  void Write(std::initializer_list<std::string_view> pieces) override;
  void Finish() override;
  void WriteError(std::string_view text) override;
  void Note(std::initializer_list<std::string_view> pieces) override;
  bool Reaches(StandardStream stream, const char* name) const override;
  bool InputIsOpen() const override;

 private:
  void Send();

  int broken_ = 0;
  bool immediate_ = false;
  std::size_t used_ = 0;
  char buffer_[8192];
};

}  // namespace wordweld
