// A console for in-process runs of the tool: keeps what it is given, and can be
// told to fail a chosen write.
#pragma once

#include <string>
#include <string_view>

#include "merge/console.h"

namespace testing_support {

class CapturingConsole final : public wordweld::Console {
 public:
  // FailWrite makes the nth Write (counting from 1) fail with error.
  void FailWrite(int nth, int error) {
    fail_nth_ = nth;
    fail_error_ = error;
  }
  void Write(std::initializer_list<std::string_view> pieces) override {
    if (++writes_ == fail_nth_) throw wordweld::ConsoleFailure{fail_error_};
    for (std::string_view piece : pieces) out += piece;
  }
  void Finish() override {}
  void WriteError(std::string_view text) override { err += text; }
  void Note(std::initializer_list<std::string_view> pieces) override {
    err += "wordweld: ";
    for (std::string_view piece : pieces) err += piece;
    err += "\n";
  }
  bool Reaches(wordweld::StandardStream, const char*) const override { return false; }
  bool InputIsOpen() const override { return false; }

  std::string out;
  std::string err;

 private:
  int writes_ = 0;
  int fail_nth_ = 0;
  int fail_error_ = 0;
};

}  // namespace testing_support
