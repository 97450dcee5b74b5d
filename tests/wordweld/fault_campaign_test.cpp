// Every I/O call of a merge failed in turn: whatever call fails, wordweld either
// writes the exact merge and ends with 0, or names the file that failed, ends
// with the code for that failure and leaves the old output as it was. Then the same for the
// library's own sequences: a failed fill, flush, seek or step back leaves the block usable.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "blockfile/blockfile.h"
#include "merge/wordweld.h"
#include "tests/support/capturing_console.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/navigation.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

namespace {

using namespace blockfile;
using faults::Call;
using testing_support::CapturingConsole;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestBlock;
using testing_support::WithTempDir;

struct MergeResult {
  int exit_code;
  std::string console;
  std::string errors;
  std::string output;
  long files;  // in the folder afterwards

  bool operator==(const MergeResult&) const = default;
};

// A fixture of several data areas of 9,980 bytes in each input, and more than
// 92 comparisons, so that every kind of call is made many times. Most records
// take 10 bytes, so that some exactly fill the free space of the output's block,
// which must be flushed before them.
class MergeUnderFaults : public WithTempDir<::testing::Test> {
 protected:
  void SetUp() override {
    std::string dictionary, words;
    for (int i = 0; i < 4000; ++i) {
      dictionary += "wd" + std::to_string(100000 + 2 * i) + "\r\n";
      // Lines that only the merge's general path reads: an empty one, and one
      // of 86 bytes in its place, ended by CR alone, which is written in two
      // pieces with the CR LF after the second.
      if (i % 500 == 7) {
        dictionary += "\r\nwd" + std::to_string(100000 + 2 * i) + std::string(78, 'w') + "\r";
      }
    }
    for (int i = 0; i < 1500; ++i) words += "WD" + std::to_string(100001 + 4 * i) + "\r\n";
    first = dir.Write("dictionary", dictionary);
    second = dir.Write("words", words);
    expected = Merge().output;
  }

  // Merge runs the tool with the planned faults through both of its ways of
  // reading the dictionary, which make the same calls and so meet the same
  // faults, and expects the same result from each.
  MergeResult Merge() {
    MergeResult fast = MergeOn(wordweld::MergePaths::FastAndGeneral);
    const bool injected = faults::Injected();
    const std::string hit = Hit();
    faults::Restart();
    MergeResult general = MergeOn(wordweld::MergePaths::GeneralOnly);
    EXPECT_EQ(faults::Injected(), injected);
    EXPECT_EQ(Hit(), hit);
    EXPECT_TRUE(fast == general) << "fast path, console:\n"
                                 << fast.console << "\ngeneral path, console:\n"
                                 << general.console;
    return fast;
  }

  // MergeOn merges over an output that holds the last merge's bytes.
  MergeResult MergeOn(wordweld::MergePaths paths) {
    std::string output = dir.Write("merged", kOldOutput);
    const char* operands[] = {first.c_str(), second.c_str(), output.c_str()};
    CapturingConsole console;
    int exit_code = wordweld::RunWordweld(operands, console, paths);
    return {exit_code, console.out, console.err, ReadFile(output), dir.EntryCount()};
  }

  // Check accepts the exact merge with 0, or the message and code of a failure
  // that names the file the fault hit (the output, for its new file beside it),
  // and leaves the output's old bytes; no new file is left beside it.
  void Check(const MergeResult& run, const std::string& injected) {
    const std::string hit = Hit();
    EXPECT_EQ(run.files, 3) << injected << ": a new file left beside the output";
    if (run.exit_code == 0) {
      ASSERT_EQ(run.output, expected) << injected << ": exit code 0 with another output";
      return;
    }
    EXPECT_EQ(run.output, kOldOutput) << injected << ": the old output is not whole";
    if (run.exit_code == 1) {
      EXPECT_TRUE(run.console.ends_with("Could not open " + hit + "\r\n"))
          << injected << " on " << hit << ", console:\n"
          << run.console;
      return;
    }
    bool named = run.console.ends_with(" words.\r\nCould not read " + hit + "\r\n") ||
                 run.console.ends_with(" words.\r\nCould not write " + hit + "\r\n");
    EXPECT_EQ(run.exit_code, 2) << injected;
    EXPECT_TRUE(named) << injected << " on " << hit << ", console:\n" << run.console;
  }

  // Hit is the name of the file the last fault hit: the output for the new
  // file beside it, whose name is drawn at random.
  std::string Hit() const {
    const std::string name = faults::InjectedName();
    return name.starts_with(dir.File(".merged.wordweld-")) ? dir.File("merged") : name;
  }

  const std::string kOldOutput = "the last merge\r\n";
  std::string first, second, expected;
};

TEST_F(MergeUnderFaults, EveryCallFailedInTurn) {
  ASSERT_GT(expected.size(), 3 * 9980u);
  const std::pair<Call, int> kinds[] = {
      {Call::Open, EACCES}, {Call::Create, ENOSPC}, {Call::Read, EIO}, {Call::Write, ENOSPC},
      {Call::Seek, EIO},    {Call::Close, EIO},     {Call::Stat, EIO}, {Call::Sync, EIO},
      {Call::Replace, EIO}, {Call::Remove, EIO}};
  int points = 0;
  for (const auto& [kind, error] : kinds) {
    for (int nth = 1;; ++nth) {
      faults::Reset();
      faults::FailNth(kind, nth, error);
      MergeResult run = Merge();
      if (!faults::Injected()) break;
      ++points;
      Check(run, "call kind " + std::to_string(static_cast<int>(kind)) + " number " +
                     std::to_string(nth));
    }
  }
  for (int nth = 1;; ++nth) {
    faults::Reset();
    faults::ShortenNthWrite(nth, 100);
    MergeResult run = Merge();
    if (!faults::Injected()) break;
    ++points;
    Check(run, "short write number " + std::to_string(nth));
  }
  std::cout << "[ campaign ] injection points tried: " << points << "\n";
  EXPECT_GT(points, 30);
}

// Writing records through a small block: a failed or short flush is retried
// until it succeeds, and the file then holds every record exactly once.
TEST(LibraryUnderFaults, FlushesRetriedAfterFailuresStoreEachByteOnce) {
  TempDir dir;
  std::string path = dir.File("out");
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "record" + std::to_string(i) + "\r\n";
  int points = 0;
  for (int nth = 1;; ++nth) {
    for (bool short_write : {false, true}) {
      faults::Reset();
      if (short_write) {
        faults::ShortenNthWrite(nth, 3);
      } else {
        faults::FailNth(Call::Write, nth, EIO);
      }
      TestBlock block(HeaderSize + 16);
      ASSERT_EQ(block.Open(path, ModeCreate | ModeWrite), StatusOk);
      for (int i = 0; i < 40; ++i) {
        std::string record = "record" + std::to_string(i);
        auto bytes = reinterpret_cast<const std::uint8_t*>(record.data());
        while (WriteRecord(block.Get(), bytes, static_cast<std::uint16_t>(record.size()), true) !=
               StatusOk) {
        }
      }
      while (FlushBlock(block.Get()) != StatusOk) {
      }
      ASSERT_EQ(CloseBlock(block.Get()), StatusOk);
      if (!faults::Injected()) {
        std::cout << "[ campaign ] flush injection points tried: " << points << "\n";
        return;
      }
      ++points;
      ASSERT_EQ(ReadFile(path), expected)
          << (short_write ? "short write " : "failed write ") << nth;
    }
  }
}

// Reading lines through a small block: a failed fill returns the bytes of the
// line stored so far; reading on gives the rest, and no byte is lost or doubled.
TEST(LibraryUnderFaults, ReadsGoOnAfterAFailedFill) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line" + std::to_string(i * 37) + "\r\n";
  std::string path = dir.Write("text", text);
  for (Call kind : {Call::Read, Call::Seek}) {
    for (int nth = 1;; ++nth) {
      faults::Reset();
      faults::FailNth(kind, nth, EIO);
      TestBlock block(HeaderSize + 7);
      ASSERT_EQ(block.Open(path, ModeRead), StatusOk);
      std::string lines, pending;
      std::uint8_t line[80];
      std::uint16_t count = 0;
      Status status;
      while ((status = ReadLine(block.Get(), line, count, 80)) != StatusEnd) {
        pending.append(reinterpret_cast<char*>(line), count);
        if (status == StatusOk) {
          lines += pending + "\r\n";
          pending.clear();
        }
      }
      EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
      if (!faults::Injected()) break;
      EXPECT_EQ(lines, text) << "failed call " << nth;
    }
  }
}

// Seeks and steps back that fail leave a block whose next byte is the one at
// the offset TellRead reports, and a retried SeekRead lands where it asks. Each
// fault is injected once, so every retry loop ends.
TEST(LibraryUnderFaults, FailedMovesLeaveTheBlockConsistent) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 200; ++i) text.push_back(static_cast<char>('!' + i % 90));
  std::string path = dir.Write("text", text);
  auto byte_at = [&](std::uint32_t offset) {
    return offset < text.size() ? static_cast<std::uint8_t>(text[offset]) : -1;
  };
  for (int nth = 1;; ++nth) {
    faults::Reset();
    faults::FailNth(Call::Seek, nth, EIO);
    TestBlock block(HeaderSize + 8);
    ASSERT_EQ(block.Open(path, ModeRead), StatusOk);
    auto tell = [&] {
      std::uint16_t low = 0, high = 0;
      while (TellRead(block.Get(), low, high) != StatusOk) {
      }
      return (std::uint32_t{high} << 16) | low;
    };
    auto next_byte = [&] {
      for (;;) {
        std::uint8_t byte = 0;
        Status status = GetByte(block.Get(), byte);
        if (status == StatusOk) return static_cast<int>(byte);
        if (status == StatusEnd) return -1;
      }
    };
    for (std::uint16_t target : {150, 3, 64, 190, 0, 100}) {
      while (SeekRead(block.Get(), 0, target, 0) != StatusOk) {
      }
      ASSERT_EQ(tell(), target) << nth;
      ASSERT_EQ(next_byte(), byte_at(target)) << nth;
      for (int step = 0; step < 12; ++step) {
        std::uint8_t byte = 0;
        Status status = PrevByte(block.Get(), byte);
        ASSERT_GE(block->Pos, HeaderSize);
        ASSERT_EQ(block->Avail, HeaderSize + block->Filled - block->Pos);
        if (status == StatusBegin) break;
        std::uint32_t at = tell();
        if (status == StatusOk) {
          ASSERT_EQ(byte, byte_at(at)) << nth;
        }
        ASSERT_EQ(next_byte(), byte_at(at)) << nth;
        ASSERT_EQ(tell(), at + 1) << nth;
        while (SeekRead(block.Get(), 0, static_cast<std::uint16_t>(at), 0) != StatusOk) {
        }
      }
    }
    EXPECT_EQ(CloseBlock(block.Get()), StatusOk);
    if (!faults::Injected()) break;
  }
}

}  // namespace
