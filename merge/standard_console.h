// The console of the command: standard output and standard error as the OS
// gives them to the process, reached through the library's handles.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "console.h"

namespace wordweld {

// StandardConsole writes standard output. On a terminal (a console window) each
// Write goes out at once, so the progress count is seen as it changes, and a
// running count is written a quarter of a second after the last one, no
// sooner, the first at once, so that each one shown is one a person can read
// and the terminal's writes cost the merge little (while an input pauses, the
// count shown may be one reached up to a quarter of a second before); otherwise
// every count is written, and text is held in a buffer until it fills or
// Finish. A standard output that is not open fails the first Write with the
// system's error number, before any file is opened in its place; one that is
// non-blocking is waited on.
// closed_at_start has bit n set for each standard stream n that the process
// was started without (ReserveStandardStreams), which count as closed although
// the null device holds their numbers.
class StandardConsole final : public Console {
 public:
  explicit StandardConsole(std::uint8_t closed_at_start);
  // The handles of the streams are given back; the streams stay open.
  ~StandardConsole() override;
  StandardConsole(const StandardConsole&) = delete;
  StandardConsole& operator=(const StandardConsole&) = delete;
  void Write(std::initializer_list<std::string_view> parts) override;
  void Finish() override;
  void Progress(std::string_view count) override;
  void WriteError(std::string_view text) override;
  void Note(std::initializer_list<std::string_view> parts) override;
  bool Reaches(StandardStream stream, const char* name) const override;
  bool InputIsOpen() const override;

 private:
  bool ClosedAtStart(StandardStream stream) const;
  void Send();

  std::uint8_t closed_at_start_;
  std::uint16_t output_ = 0;  // the library's handles of the open streams, or 0
  std::uint16_t error_ = 0;
  int broken_ = 0;
  bool immediate_ = false;
  // On a terminal, when the next running count is due.
  std::chrono::steady_clock::time_point next_progress_ =
      std::chrono::steady_clock::time_point::min();
  std::size_t used_ = 0;
  char buffer_[8192];
};

}  // namespace wordweld
