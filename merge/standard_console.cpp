// The console's buffering, the same on every system; the streams themselves
// are the system's (system.h).
#include "merge/standard_console.h"

#include <algorithm>
#include <cstring>

#include "merge/system.h"

namespace wordweld {

StandardConsole::StandardConsole()
    : broken_(OutputProblem()), immediate_(broken_ == 0 && OutputIsTerminal()) {}

void StandardConsole::Write(std::initializer_list<std::string_view> pieces) {
  if (broken_ != 0) throw ConsoleFailure{broken_};
  for (std::string_view piece : pieces) {
    while (!piece.empty()) {
      if (used_ == sizeof buffer_) Send();
      std::size_t n = std::min(piece.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, piece.data(), n);
      used_ += n;
      piece.remove_prefix(n);
    }
  }
  if (immediate_) Send();
}

void StandardConsole::Finish() {
  if (broken_ != 0) throw ConsoleFailure{broken_};
  Send();
}

void StandardConsole::WriteError(std::string_view text) {
  WriteStandard(StandardStream::Error, text.data(), text.size());
}

void StandardConsole::Note(std::initializer_list<std::string_view> pieces) {
  if (broken_ == 0) Send();
  // The line goes out in one write when it fits, so that notes of processes
  // that share standard error do not interleave.
  char line[1024];
  std::size_t used = 0;
  auto add = [&](std::string_view text) {
    while (!text.empty()) {
      if (used == sizeof line) {
        WriteError({line, used});
        used = 0;
      }
      std::size_t n = std::min(text.size(), sizeof line - used);
      std::memcpy(line + used, text.data(), n);
      used += n;
      text.remove_prefix(n);
    }
  };
  add("wordweld: ");
  for (std::string_view piece : pieces) add(piece);
  add("\n");
  WriteError({line, used});
}

bool StandardConsole::Reaches(StandardStream stream, const char* name) const {
  return StreamReaches(stream, name);
}

bool StandardConsole::InputIsOpen() const { return wordweld::InputIsOpen(); }

void StandardConsole::Send() {
  std::size_t held = used_;
  used_ = 0;
  if (held == 0) return;
  int error = WriteStandard(StandardStream::Output, buffer_, held);
  if (error != 0) {
    broken_ = error;
    throw ConsoleFailure{error};
  }
}

}  // namespace wordweld
