// The console's standard output held in its buffer until the buffer is full
// and more comes, or the run finishes, whatever is left held: from a single
// byte to two whole buffers and one more; and its handles of the streams.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "merge/standard_console.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/handle_numbers.h"
#include "tests/support/temp_dir.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

namespace {

using testing_support::ReadFile;

// StandardOutputInFile puts the process's standard output in a file for the
// test's time.
class StandardOutputInFile {
 public:
  explicit StandardOutputInFile(const std::string& path) {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 1);
    ::close(file);
  }
  ~StandardOutputInFile() {
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  StandardOutputInFile(const StandardOutputInFile&) = delete;
  StandardOutputInFile& operator=(const StandardOutputInFile&) = delete;

 private:
  int saved_ = -1;
};

TEST(StandardConsole, HoldsItsOutputUntilItsBufferFillsOrItFinishes) {
  testing_support::TempDir dir;
  constexpr std::size_t Buffer = 8192;
  for (std::size_t size :
       {std::size_t{1}, std::size_t{2}, Buffer - 1, Buffer, Buffer + 1, 2 * Buffer + 1}) {
    const std::string path = dir.File("out" + std::to_string(size));
    std::string text(size, 'x');
    text.back() = 'y';
    {
      StandardOutputInFile redirected(path);
      wordweld::StandardConsole console(0);
      console.Write({text});
      EXPECT_EQ(ReadFile(path).size(), (size - 1) / Buffer * Buffer) << size << " held";
      console.Finish();
    }
    EXPECT_TRUE(ReadFile(path) == text) << size << " bytes written, not all of them out";
  }
}

}  // namespace
#endif

namespace {

using testing_support::FreeHandleNumber;

// A console holds handles of standard output and standard error while it
// lives, and gives both back when it ends, and those it borrows at once: the
// next open is given the number it would have had without the console.
TEST(StandardConsole, GivesBackItsHandlesWhenItEnds) {
  const std::uint16_t free = FreeHandleNumber();
  {
    wordweld::StandardConsole console(0);
    EXPECT_NE(FreeHandleNumber(), free);
    // A look at standard input borrows a handle of it for the look alone.
    const std::uint16_t held = FreeHandleNumber();
    EXPECT_FALSE(console.Reaches(wordweld::StandardStream::Input, "no such file"));
    EXPECT_EQ(FreeHandleNumber(), held);
  }
  EXPECT_EQ(FreeHandleNumber(), free);
}

// A console whose standard output the process was started without fails every
// write and every finish, the first finish too, with nothing held.
TEST(StandardConsole, WithoutStandardOutputFailsEveryWriteAndFinish) {
  wordweld::StandardConsole console(1u << 1);
  for (int round = 0; round < 2; ++round) {
    EXPECT_THROW(console.Finish(), wordweld::ConsoleFailure) << round;
    EXPECT_THROW(console.Write({"x"}), wordweld::ConsoleFailure) << round;
  }
}

}  // namespace

#if !defined(_WIN32)
namespace {

// A note goes to standard error in one write where it fits the console's line
// of 1,024 bytes, so that the notes of processes that share standard error do
// not interleave; a longer one in as many writes as it fills lines.
TEST(StandardConsole, WritesANoteInOneWriteWhereItFits) {
  testing_support::TempDir dir;
  const std::string path = dir.File("errors");
  const std::string long_piece(3000, 'x');
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(file, 2);
  ::close(file);
  int short_writes = 0, long_writes = 0;
  {
    wordweld::StandardConsole console(0);
    faults::Restart();
    console.Note({"one", ", two", ", three"});
    short_writes = faults::Calls(faults::Call::Write);
    console.Note({long_piece});
    long_writes = faults::Calls(faults::Call::Write) - short_writes;
  }
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_EQ(short_writes, 1);
  EXPECT_EQ(long_writes, 3);
  EXPECT_EQ(ReadFile(path), "wordweld: one, two, three\nwordweld: " + long_piece + "\n");
}

}  // namespace
#endif
