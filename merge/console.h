// The tool's console: standard output for its messages; standard error for what
// it adds for people (reasons and warnings) and for the report of a console that
// cannot be written.
#pragma once

#include <initializer_list>
#include <string_view>

namespace wordweld {

enum class StandardStream { Input, Output, Error };

// ConsoleFailure stops the run at once when the console cannot be written; error
// is the error number of the failed write, which becomes the exit code.
struct ConsoleFailure {
  int error;
};

class Console {
 public:
  virtual ~Console() = default;
  // Write sends the parts to standard output, one after another, or throws
  // ConsoleFailure. A terminal is given them at once and in one write when they
  // fit the console's buffer, so that it never shows half a line.
  virtual void Write(std::initializer_list<std::string_view> parts) = 0;
  // Finish delivers any text still held back, or throws ConsoleFailure.
  virtual void Finish() = 0;
  // Progress writes a running count, as Write does, or, where the console says
  // so, leaves out one that comes too soon after the last it wrote: the next
  // count, or the count line in the end, which overwrites it on a terminal,
  // shows what it would have.
  virtual void Progress(std::string_view count) { Write({count}); }
  // WriteError sends text to standard error; a failure there is not reported.
  virtual void WriteError(std::string_view text) = 0;
  // Note writes "wordweld: " and the parts as one LF-ended line on standard
  // error, once standard output has been given what it holds, so that with both
  // on one file the lines keep their order. Throws ConsoleFailure when standard
  // output cannot take what it holds; a failure on standard error is not
  // reported.
  virtual void Note(std::initializer_list<std::string_view> parts) = 0;
  // Reaches tells whether name is the regular file or the pipe of a standard
  // stream: an output of that name would mix with the console's text, or
  // write into what it reads.
  virtual bool Reaches(StandardStream stream, const char* name) const = 0;
  // InputIsOpen tells whether there is a standard input to read.
  virtual bool InputIsOpen() const = 0;
};

// QuietConsole is a console whose standard output says nothing: what would be
// written there is dropped, whatever standard output is (closed included),
// while standard error is the console's own.
class QuietConsole final : public Console {
 public:
  explicit QuietConsole(Console& console) : console_(console) {}
  void Write(std::initializer_list<std::string_view>) override {}
  void Finish() override {}
  void WriteError(std::string_view text) override { console_.WriteError(text); }
  void Note(std::initializer_list<std::string_view> parts) override { console_.Note(parts); }
  bool Reaches(StandardStream stream, const char* name) const override {
    return console_.Reaches(stream, name);
  }
  bool InputIsOpen() const override { return console_.InputIsOpen(); }

 private:
  Console& console_;
};

}  // namespace wordweld
