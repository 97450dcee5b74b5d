// The C++ interface on pipes and terminals, which give their bytes as they
// come: a line is had as soon as its line end has come, a read that brings
// less than a data area is no end, and only the end of the input ends the
// lines. The writers here wait for the reader's lines before they go on, so
// that a reader that waited for more than has come would hold them up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "blockfile/file.h"
#include "tests/support/named_pipe.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using namespace blockfile;
using testing_support::NamedPipe;

// Step is bytes that a writer puts, and the lines that the reader has once
// they have come.
struct Step {
  std::string bytes;
  std::size_t lines;
};

// SteppedWriter puts each step's bytes in turn and waits until the reader has
// taken that step's lines; when they do not come within a while it notes the
// step and goes on, and it ends the pipe after the last, so that a reader that
// waits for more than has come fails the test rather than hangs it.
class SteppedWriter {
 public:
  template <class Put, class Finish>
  SteppedWriter(std::vector<Step> steps, Put put, Finish finish)
      : thread_([this, steps = std::move(steps), put, finish] {
          for (std::size_t i = 0; i < steps.size(); ++i) {
            put(steps[i].bytes);
            if (!Await(steps[i].lines)) late_.push_back(i);
          }
          finish();
        }) {}
  ~SteppedWriter() { Join(); }
  SteppedWriter(const SteppedWriter&) = delete;
  SteppedWriter& operator=(const SteppedWriter&) = delete;

  // Took tells the writer how many lines the reader has taken.
  void Took(std::size_t lines) { taken_ = lines; }
  // Late is the steps whose lines did not come while the writer waited.
  const std::vector<std::size_t>& Late() {
    Join();
    return late_;
  }

 private:
  bool Await(std::size_t lines) {
    for (int waited = 0; waited < 5000; ++waited) {
      if (taken_ >= lines) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<std::size_t> taken_ = 0;
  std::vector<std::size_t> late_;
  std::thread thread_;
};

struct PipeCase {
  const char* name;
  LineEnd rule;
  std::vector<Step> steps;
  std::vector<std::string> lines;
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

const PipeCase kPipeCases[] = {
    {"Lf",
     LineEnd::Lf,
     {{"one\n", 1}, {"two\r\nthr", 2}, {"ee\n", 3}, {"four", 3}, {"\n", 4}, {"last", 4}},
     {"one", "two", "three", "four", "last"}},
    // A line whose CR is the last byte come is had at once; the LF that comes
    // next is its line end's. A Ctrl-Z before a CR waits for the byte after
    // it, which decides whether the Ctrl-Z is dropped.
    {"Cr",
     LineEnd::Cr,
     {{"one\r", 1},
      {"\ntwo\r\n", 2},
      {"thr", 2},
      {"ee\r", 3},
      {"\r", 4},
      {"x\x1a\r", 4},
      {"y\r\n", 6}},
     {"one", "two", "three", "", "x\x1a", "y"}},
};

class PipeLines : public ::testing::TestWithParam<PipeCase> {};

// Each line comes as soon as its line end has: the writer, which waits for
// it, is never held up; the reader's block, far larger than what comes, is
// never waited on to fill.
TEST_P(PipeLines, ComeAsSoonAsTheirLineEndHas) {
  const PipeCase& c = GetParam();
  NamedPipe pipe(NamedPipe::Named::ReadEnd);
  InlineReader<4096> reader(c.rule);
  ASSERT_FALSE(reader.Open(pipe.Name()));
  SteppedWriter writer(
      c.steps, [&](const std::string& bytes) { pipe.Put(bytes); }, [&] { pipe.Finish(); });
  std::vector<std::string> lines;
  for (std::string_view line : reader.Lines()) {
    lines.emplace_back(line);
    writer.Took(lines.size());
  }
  EXPECT_EQ(writer.Late(), std::vector<std::size_t>{}) << "steps whose lines came late";
  EXPECT_EQ(lines, c.lines);
  EXPECT_FALSE(reader.error()) << reader.error().message();
  EXPECT_FALSE(reader.Close());
}

INSTANTIATE_TEST_SUITE_P(Rules, PipeLines, ::testing::ValuesIn(kPipeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The other reads are had as they come in the same way: a line into a string,
// a piece, and a line after a Tell.
TEST(PipeReads, EveryReadGivesWhatHasCome) {
  NamedPipe pipe(NamedPipe::Named::ReadEnd);
  Reader reader;
  std::byte memory[4096];
  reader = Reader(pipe.Name(), memory, LineEnd::Lf);
  ASSERT_TRUE(reader) << reader.error().message();
  SteppedWriter writer(
      {{"string\n", 1}, {"piece\n", 2}, {"told\n", 3}},
      [&](const std::string& bytes) { pipe.Put(bytes); }, [&] { pipe.Finish(); });
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "string");
  writer.Took(1);
  Line piece;
  ASSERT_TRUE(reader.ReadPiece(piece));
  EXPECT_EQ(piece.text, "piece");
  EXPECT_TRUE(piece.ended);
  writer.Took(2);
  std::uint64_t position = 0;
  EXPECT_FALSE(reader.Tell(position));
  EXPECT_EQ(position, 13u) << "the bytes passed through the pipe";
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "told");
  writer.Took(3);
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_FALSE(reader.error()) << "the end of the pipe is no error";
  EXPECT_EQ(writer.Late(), std::vector<std::size_t>{});
}

#if !defined(_WIN32)
// Terminal is a pseudo-terminal whose other end stands for the keyboard, with
// no echo: what is typed reaches the terminal's reader a line at a time.
class Terminal {
 public:
  Terminal() {
    keyboard_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (keyboard_ < 0 || ::grantpt(keyboard_) != 0 || ::unlockpt(keyboard_) != 0) return;
    name_ = ::ptsname(keyboard_);
    // The terminal's settings are set through an end of its own, kept open so
    // that the settings last until the reader opens it.
    held_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
    termios settings;
    if (held_ < 0 || ::tcgetattr(held_, &settings) != 0) return;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(held_, TCSANOW, &settings);
  }
  ~Terminal() {
    if (held_ >= 0) ::close(held_);
    if (keyboard_ >= 0) ::close(keyboard_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool Ready() const { return held_ >= 0; }
  const std::string& Name() const { return name_; }
  void Type(const std::string& keys) {
    if (::write(keyboard_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      ADD_FAILURE() << "the keys were not typed";
  }

 private:
  int keyboard_ = -1;
  int held_ = -1;
  std::string name_;
};

// A line typed at a terminal comes when Enter is pressed, and Ctrl-D at the
// start of a line ends the lines: a program reads a terminal line by line.
TEST(TerminalLines, ComeWhenEnterIsPressedAndEndAtCtrlD) {
  Terminal terminal;
  ASSERT_TRUE(terminal.Ready()) << "no pseudo-terminal";
  InlineReader<> reader(terminal.Name(), LineEnd::Lf);
  ASSERT_TRUE(reader) << reader.error().message();
  SteppedWriter typist(
      {{"hello\n", 1}, {"wor", 1}, {"ld\n", 2}, {"\x04", 2}},
      [&](const std::string& keys) { terminal.Type(keys); }, [] {});
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) {
    lines.push_back(line);
    typist.Took(lines.size());
  }
  EXPECT_EQ(typist.Late(), std::vector<std::size_t>{});
  EXPECT_EQ(lines, (std::vector<std::string>{"hello", "world"}));
  EXPECT_FALSE(reader.error()) << "Ctrl-D ends the lines: " << reader.error().message();
}
#endif

}  // namespace
