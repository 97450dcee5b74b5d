// A file replaced whole: the new file beside it, its name, what a commit and a
// discard leave, a commit that fails at each of its steps; and the handle
// operations it stands on (a block attached to an open handle, the standard
// streams, two handles of one file).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "blockfile/blockfile.h"
#include "blockfile/replacement.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

namespace {

using namespace blockfile;
using faults::Call;
using testing_support::NameOf;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestBlock;
namespace system_error = testing_support::system_error;
namespace fs = std::filesystem;

const std::string kOld = "old\r\n";

class Replacing : public ::testing::Test {
 protected:
  Status Open(const std::string& name) {
    return OpenReplacement(NameOf(name), "tool", replacement, block.Get(), block.Size());
  }
  // Write puts records of 5 bytes through the block's small data area.
  void Write(int records) {
    for (int i = 0; i < records; ++i) {
      const std::uint8_t bytes[] = {'r', static_cast<std::uint8_t>('0' + i % 10), 'x'};
      ASSERT_EQ(WriteRecord(block.Get(), bytes, 3, true), StatusOk);
    }
  }
  static std::string Written(int records) {
    std::string text;
    for (int i = 0; i < records; ++i) text += std::string("r") + char('0' + i % 10) + "x\r\n";
    return text;
  }
  std::vector<std::string> Entries() const { return testing_support::EntryNames(dir.Path()); }
  std::string Temporary() const { return replacement.Temporary; }

  TempDir dir;
  std::string target = dir.Write("words.txt", kOld);
  TestBlock block{HeaderSize + 16};
  Replacement replacement{};
};

TEST_F(Replacing, TheNewFileIsBesideTheTargetAndTakesItsNameOnlyAtTheCommit) {
  ASSERT_EQ(Open(target), StatusOk);
  EXPECT_EQ(replacement.Target.View(), target);
  EXPECT_TRUE(replacement.TargetOpen);
  const std::string prefix = dir.File(".words.txt.tool-");
  ASSERT_EQ(Temporary().size(), prefix.size() + 6);
  EXPECT_TRUE(Temporary().starts_with(prefix)) << Temporary();
  for (char c : Temporary().substr(prefix.size())) EXPECT_TRUE(std::isalnum(c)) << Temporary();
  EXPECT_EQ(block->Mode, ModeWrite);
  EXPECT_EQ(block->Avail, 16);
  Write(20);
  EXPECT_EQ(ReadFile(target), kOld) << "the target is untouched before the commit";
  // Three records of five bytes fill the 16 bytes of the data area.
  EXPECT_EQ(ReadFile(Temporary()).size(), 20u / 3 * 15) << "flushed as the block filled";
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(target), Written(20));
  EXPECT_EQ(Entries(), std::vector<std::string>{"words.txt"});
}

TEST_F(Replacing, EachRunDrawsANameOfItsOwn) {
  ASSERT_EQ(Open(target), StatusOk);
  const std::string first = Temporary();
  TestBlock other(HeaderSize + 16);
  Replacement second{};
  ASSERT_EQ(OpenReplacement(NameOf(target), "tool", second, other.Get(), other.Size()), StatusOk);
  EXPECT_NE(std::string(second.Temporary), first);
  EXPECT_EQ(DiscardReplacement(second, other.Get()), StatusOk);
  EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(Entries(), std::vector<std::string>{"words.txt"});
  EXPECT_EQ(ReadFile(target), kOld);
}

TEST_F(Replacing, ATargetThatDoesNotExistYetIsMadeAtTheCommit) {
  const std::string fresh = dir.File("fresh.txt");
  ASSERT_EQ(Open(fresh), StatusOk);
  EXPECT_FALSE(replacement.TargetOpen);
  Write(3);
  EXPECT_FALSE(fs::exists(fresh));
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(fresh), Written(3));
}

// A folder or a device is no file to replace: the caller writes it directly,
// and nothing was made.
TEST_F(Replacing, ATargetThatIsNoRegularFileIsLeftToTheCaller) {
  for (const std::string& other :
       {dir.Path().string(), std::string(testing_support::kNullDevice)}) {
    EXPECT_EQ(Open(other), StatusNotRegular) << other;
    EXPECT_EQ(Temporary(), "") << other;
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"words.txt"});
}

// The new file's name keeps within the 255 bytes of one name of a folder: a
// long name is cut, never inside a UTF-8 character; and a target of 254 bytes
// in a deep folder, which leaves no room for a longer name in 254 bytes, has
// its new file all the same.
TEST_F(Replacing, ALongNameIsCutInTheNewFilesNameAndADeepOneFitsBesideIt) {
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());  // a name without a folder: its own part is 254 bytes
  // With the tag "tool" 242 bytes of the name are kept: the cut falls inside
  // the \xC3\xA9 at 241 and 242.
  const std::string name = std::string(241, 'n') + "\xC3\xA9" + std::string(11, 'e');
  ASSERT_EQ(name.size(), 254u);
  dir.Write(name, kOld);
  const Status status = Open(name);
  const std::string temporary = Temporary();
  const Status discarded = DiscardReplacement(replacement, block.Get());
  fs::current_path(before);
  ASSERT_EQ(status, StatusOk);
  EXPECT_EQ(temporary.substr(0, 242), "." + std::string(241, 'n')) << "cut before the \xC3\xA9";
  EXPECT_EQ(temporary.substr(242, 6), ".tool-");
  EXPECT_EQ(temporary.size(), 254u);
  EXPECT_EQ(discarded, StatusOk);

  const std::string deep = dir.File(std::string(240 - dir.File("").size(), 'd'));
  fs::create_directory(deep);
  const std::string target = dir.Write(
      deep.substr(dir.File("").size()) + "/words-" + std::string(254 - deep.size() - 7, 'w'), kOld);
  ASSERT_EQ(target.size(), 254u);
  ASSERT_EQ(Open(target), StatusOk);
  Write(2);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(target), Written(2));
}

struct FailedCommit {
  const char* name;
  Call call;
  int nth;  // the call of that kind, counted from the commit
};

void PrintTo(const FailedCommit& c, std::ostream* os) { *os << c.name; }

class CommitFailing : public Replacing, public ::testing::WithParamInterface<FailedCommit> {};

// Whichever step of the commit fails, its status is returned, the target keeps
// its bytes and the new file is gone.
TEST_P(CommitFailing, LeavesTheTargetAndNoNewFile) {
  const FailedCommit& c = GetParam();
  ASSERT_EQ(Open(target), StatusOk);
  Write(3);
  faults::Restart();  // the calls of the commit alone are counted
  faults::FailNth(c.call, c.nth, EIO);
  EXPECT_EQ(CommitReplacement(replacement, block.Get()), EIO);
  EXPECT_TRUE(faults::Injected());
  EXPECT_EQ(ReadFile(target), kOld);
  EXPECT_EQ(Entries(), std::vector<std::string>{"words.txt"});
}

const FailedCommit kFailedCommits[] = {
    {"Flush", Call::Write, 1},
    {"Sync", Call::Sync, 1},
    {"Close", Call::Close, 1},
    {"Rename", Call::Replace, 1},
};

INSTANTIATE_TEST_SUITE_P(Steps, CommitFailing, ::testing::ValuesIn(kFailedCommits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Replacing, ANewFileThatCannotBeMadeIsNamedAndTheTargetClosed) {
  faults::FailNth(Call::Create, 1, EACCES);
  EXPECT_EQ(Open(target), EACCES);
  EXPECT_TRUE(Temporary().starts_with(dir.File(".words.txt.tool-"))) << Temporary();
  EXPECT_FALSE(replacement.TargetOpen);
  EXPECT_EQ(faults::Calls(Call::Open), faults::Calls(Call::Close)) << "the target's handle";
}

TEST_F(Replacing, ATargetThatCannotBeOpenedForWritingIsNotReplaced) {
  faults::FailNth(Call::Open, 1, EACCES);
  EXPECT_EQ(Open(target), EACCES);
  EXPECT_EQ(Temporary(), "");
  EXPECT_EQ(Entries(), std::vector<std::string>{"words.txt"});
}

TEST_F(Replacing, RemovingTheNewFileAloneLeavesTheTarget) {
  ASSERT_EQ(Open(target), StatusOk);
  Write(3);
  EXPECT_EQ(RemoveReplacementFile(replacement), StatusOk);
  // On Windows the name goes with the last handle, as at the program's end.
  EXPECT_EQ(HandleClose(block->Handle), StatusOk);
  CloseReplacementTarget(replacement);
  EXPECT_EQ(Entries(), std::vector<std::string>{"words.txt"});
  EXPECT_EQ(ReadFile(target), kOld);
}

#if !defined(_WIN32)
// A link at the name is kept: the new file is made beside the file it leads
// to, even through a chain of links, and that file is replaced.
TEST_F(Replacing, LinksAreFollowedToTheFileTheyLeadTo) {
  fs::create_directory(dir.File("inner"));
  const std::string real = dir.Write("inner/real.txt", kOld);
  fs::create_symlink("inner/real.txt", dir.File("first"));
  fs::create_symlink(dir.File("first"), dir.File("second"));
  ASSERT_EQ(Open(dir.File("second")), StatusOk);
  EXPECT_EQ(replacement.Target.View(), dir.File("inner/real.txt"));
  EXPECT_TRUE(Temporary().starts_with(dir.File("inner/.real.txt.tool-"))) << Temporary();
  Write(2);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(real), Written(2));
  EXPECT_TRUE(fs::is_symlink(dir.File("first")) && fs::is_symlink(dir.File("second")));

  fs::create_symlink("loop-b", dir.File("loop-a"));
  fs::create_symlink("loop-a", dir.File("loop-b"));
  EXPECT_EQ(Open(dir.File("loop-a")), ELOOP);
}
#endif

class HandlesOfOneFile : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(HandlesOfOneFile, AreTheSameFileAndOthersAreNot) {
  const std::string path = dir.Write("a", "x"), other = dir.Write("b", "y");
  std::uint16_t first = 0, second = 0, third = 0;
  ASSERT_EQ(HandleOpen(NameOf(path), 0, first), StatusOk);
  ASSERT_EQ(HandleOpen(NameOf(path), 0, second), StatusOk);
  ASSERT_EQ(HandleOpen(NameOf(other), 0, third), StatusOk);
  bool same = false;
  ASSERT_EQ(HandleSameFile(first, second, same), StatusOk);
  EXPECT_TRUE(same);
  ASSERT_EQ(HandleSameFile(first, third, same), StatusOk);
  EXPECT_FALSE(same);
  ASSERT_EQ(HandleClose(third), StatusOk);
  EXPECT_EQ(HandleSameFile(first, third, same), system_error::BadHandle);
  EXPECT_EQ(HandleClose(first), StatusOk);
  EXPECT_EQ(HandleClose(second), StatusOk);
}

// A block attached to a handle from a create writes through it and closes it.
TEST_F(HandlesOfOneFile, ABlockAttachedToAnOpenHandleOwnsIt) {
  std::uint16_t handle = 0;
  const std::string path = dir.File("made");
  ASSERT_EQ(HandleCreate(NameOf(path), handle), StatusOk);
  TestBlock block(HeaderSize + 4);
  ASSERT_EQ(AttachBlock(handle, ModeCreate | ModeWrite, block.Get(), block.Size()), StatusOk);
  EXPECT_EQ(block->Handle, handle);
  const std::uint8_t bytes[] = {'a', 'b', 'c'};
  ASSERT_EQ(WriteRecord(block.Get(), bytes, 3, true), StatusOk);
  ASSERT_EQ(CloseBlock(block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(path), "abc\r\n");
  EXPECT_EQ(HandleClose(handle), system_error::BadHandle) << "closed with the block";

  std::byte untouched[HeaderSize];
  for (std::byte& b : untouched) b = std::byte{0x5A};
  auto* tiny = reinterpret_cast<FileBlock*>(untouched);
  EXPECT_EQ(AttachBlock(1, ModeRead, tiny, HeaderSize), system_error::InvalidArgument);
  for (std::byte b : untouched) EXPECT_EQ(b, std::byte{0x5A});
}

// The standard streams are handles like others; closing one leaves the stream
// open for the rest of the process.
TEST_F(HandlesOfOneFile, AStandardStreamIsAHandleThatACloseLeavesOpen) {
  std::uint16_t handle = 0;
  EXPECT_EQ(HandleStandard(3, handle), system_error::InvalidArgument);
  ASSERT_EQ(HandleStandard(2, handle), StatusOk);
  std::uint16_t written = 99;
  EXPECT_EQ(HandleWrite(nullptr, handle, 0, written), StatusOk);
  EXPECT_EQ(written, 0);
  ASSERT_EQ(HandleClose(handle), StatusOk);
  ASSERT_EQ(HandleStandard(2, handle), StatusOk) << "the stream is still there";
  EXPECT_EQ(HandleClose(handle), StatusOk);
}

}  // namespace
