// A file replaced whole: the new file beside it, its name, what a commit and a
// discard leave, a commit that fails at each of its steps, the states of a
// replacement, the lock and the guard, names changed while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "blockfile/blockfile.h"
#include "blockfile/file.h"
#include "blockfile/replacement.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace {

using namespace blockfile;
using faults::Call;
using testing_support::NameOf;
using testing_support::ReadFile;
using testing_support::SystemHandles;
using testing_support::TempDir;
using testing_support::TestBlock;
using testing_support::WithTempDir;
namespace system_error = testing_support::system_error;
namespace fs = std::filesystem;

const std::string kOld = "old\r\n";

class ReplacementRecord : public WithTempDir<::testing::Test> {
 protected:
  Status Open(const std::string& name, const char* tag = "tool") {
    return OpenReplacement(NameOf(name), tag, 0, replacement, block.Get(), block.Size());
  }
  // OpenAnother opens a second replacement of name beside the record, in a
  // block of its own, and tells its status; one that opens is discarded.
  static Status OpenAnother(const std::string& name) {
    TestBlock other_block(HeaderSize + 16);
    Replacement other{};
    const Status status =
        OpenReplacement(NameOf(name), "tool", 0, other, other_block.Get(), other_block.Size());
    if (status == StatusOk) (void)DiscardReplacement(other, other_block.Get());
    return status;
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
  std::vector<std::string> Entries(const std::string& folder = "") const {
    return testing_support::EntryNames(folder.empty() ? dir.Path() : fs::path(folder));
  }
  // NewFiles are the names in folder other than those given.
  std::vector<std::string> NewFiles(const std::vector<std::string>& known = {"words.txt"},
                                    const std::string& folder = "") const {
    return testing_support::NamesBesides(folder.empty() ? dir.Path() : fs::path(folder), known);
  }

  std::string target = dir.Write("words.txt", kOld);
  TestBlock block{HeaderSize + 16};
  Replacement replacement{};
};

TEST_F(ReplacementRecord, TheNewFileIsBesideTheTargetAndTakesItsNameOnlyAtTheCommit) {
  ASSERT_EQ(Open(target), StatusOk);
  EXPECT_TRUE(ReplacementTargetFound(replacement));
  EXPECT_EQ(std::string(ReplacementFolder(replacement)), dir.Path().string());
  const std::vector<std::string> made = NewFiles();
  ASSERT_EQ(made.size(), 1u);
  const std::string prefix = ".words.txt.tool-";
  ASSERT_EQ(made[0].size(), prefix.size() + 6);
  EXPECT_TRUE(made[0].starts_with(prefix)) << made[0];
  for (char c : made[0].substr(prefix.size())) EXPECT_TRUE(std::isalnum(c)) << made[0];
  TestBlock other_block(HeaderSize + 16);
  Replacement other{};
  EXPECT_EQ(OpenReplacement(NameOf(dir.File(made[0])), "tool", 0, other, other_block.Get(),
                            other_block.Size()),
            StatusInUse)
      << "the new file is held for writing";
  EXPECT_EQ(block->Mode, ModeWrite);
  EXPECT_EQ(block->Avail, 16);
  Write(20);
  EXPECT_EQ(ReadFile(target), kOld) << "the target is untouched before the commit";
  // Three records of five bytes fill the 16 bytes of the data area.
  EXPECT_EQ(ReadFile(dir.File(made[0])).size(), 20u / 3 * 15) << "flushed as the block filled";
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(target), Written(20));
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});
}

TEST_F(ReplacementRecord, ATargetThatDoesNotExistYetIsMadeAtTheCommit) {
  const std::string fresh = dir.File("fresh.txt");
  ASSERT_EQ(Open(fresh), StatusOk);
  EXPECT_FALSE(ReplacementTargetFound(replacement));
  bool same = true;
  ASSERT_EQ(ReplacementIsFile(replacement, block->Handle, same), StatusOk);
  EXPECT_FALSE(same);
  EXPECT_EQ(LockReplacementTarget(replacement, false), StatusOk) << "nothing to lock";
  EXPECT_EQ(GuardReplacementTarget(replacement), StatusOk) << "nothing to guard";
  Write(3);
  EXPECT_FALSE(fs::exists(fresh));
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(fresh), Written(3));
}

// A folder or a device is no file to replace: the caller writes it directly,
// and nothing was made.
TEST_F(ReplacementRecord, ATargetThatIsNoRegularFileIsLeftToTheCaller) {
  for (const std::string& other :
       {dir.Path().string(), std::string(testing_support::kNullDevice)}) {
    EXPECT_EQ(Open(other), StatusNotRegular) << other;
    EXPECT_EQ(CommitReplacement(replacement, block.Get()), StatusClosed) << other;
  }
  EXPECT_EQ(OpenReplacement(NameOf(dir.Path().string()), "tool", ReplaceWritingOthers, replacement,
                            block.Get(), block.Size()),
            StatusNotRegular)
      << "a folder is never written as it is";
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});
}

// A target written directly is closed by the commit, and the block keeps no
// number that a later open is given.
TEST_F(ReplacementRecord, ADirectCommitLeavesTheBlockNoHandle) {
  ASSERT_EQ(OpenReplacement(NameOf(testing_support::kNullDevice), "tool", ReplaceWritingOthers,
                            replacement, block.Get(), block.Size()),
            StatusOk);
  EXPECT_TRUE(ReplacementWritesDirectly(replacement));
  Write(4);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReplacementFailedStep(replacement), ReplaceStepNone);
  EXPECT_FALSE(ReplacementWritesDirectly(replacement));
  TestBlock reader(HeaderSize + 64);
  ASSERT_EQ(reader.Open(target, ModeRead), StatusOk);
  EXPECT_EQ(CloseBlock(block.Get()), system_error::BadHandle);
  EXPECT_EQ(reader.ReadAll(), kOld) << "the reader's handle untouched";
  EXPECT_EQ(CloseBlock(reader.Get()), StatusOk);
  // A write that fails is the commit's status, at the step of writing.
  ASSERT_EQ(OpenReplacement(NameOf(testing_support::kNullDevice), "tool", ReplaceWritingOthers,
                            replacement, block.Get(), block.Size()),
            StatusOk);
  Write(1);
  faults::Restart();  // the calls of the commit alone are counted
  faults::FailNth(Call::Write, 1, EIO);
  EXPECT_EQ(CommitReplacement(replacement, block.Get()), EIO);
  EXPECT_EQ(ReplacementFailedStep(replacement), ReplaceStepWrite);
}

// A name that keeps changing while it is looked up is looked up
// ReplacementLookups times, and then refused.
TEST_F(ReplacementRecord, ANameThatKeepsChangingIsLookedUpAHundredTimes) {
  faults::FailCalls(Call::Open, 1, ReplacementLookups - 1, StatusTargetMoved);
  ASSERT_EQ(Open(target), StatusOk);
  EXPECT_EQ(faults::Calls(Call::Open), ReplacementLookups);
  EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
  faults::Reset();
  faults::FailCalls(Call::Open, 1, ReplacementLookups + 1, StatusTargetMoved);
  EXPECT_EQ(Open(target), StatusTargetMoved);
  EXPECT_EQ(faults::Calls(Call::Open), ReplacementLookups);
  EXPECT_EQ(ReplacementFailedStep(replacement), ReplaceStepTarget);
}

// The new file's name keeps within the 255 bytes of one name of a folder: a
// long name is cut, never inside a UTF-8 character; and a target of 254 bytes
// in a deep folder, which leaves no room for a longer name in 254 bytes, has
// its new file all the same.
TEST_F(ReplacementRecord, ALongNameIsCutInTheNewFilesNameAndADeepOneFitsBesideIt) {
  // With the tag "tool" 242 bytes of the name are kept: the cut falls inside
  // the \xC3\xA9 at 241 and 242.
  const std::string name = std::string(241, 'n') + "\xC3\xA9" + std::string(11, 'e');
  ASSERT_EQ(name.size(), 254u);
  dir.Write(name, kOld);
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());  // a name without a folder: its own part is 254 bytes
  const Status status = Open(name);
  const std::vector<std::string> made = NewFiles({"words.txt", name});
  const Status discarded = DiscardReplacement(replacement, block.Get());
  fs::current_path(before);
  ASSERT_EQ(status, StatusOk);
  EXPECT_EQ(discarded, StatusOk);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].substr(0, 242), "." + std::string(241, 'n')) << "cut before the \xC3\xA9";
  EXPECT_EQ(made[0].substr(242, 6), ".tool-");
  EXPECT_EQ(made[0].size(), 254u);

#if !defined(_WIN32)
  // A name of no whole character (bytes a UTF-8 character never starts
  // with) keeps none of it.
  const std::string odd(254, '\x80');
  dir.Write(odd, kOld);
  fs::current_path(dir.Path());
  const Status odd_status = Open(odd);
  const std::vector<std::string> odd_made = NewFiles({"words.txt", name, odd});
  const Status odd_discarded = DiscardReplacement(replacement, block.Get());
  fs::current_path(before);
  ASSERT_EQ(odd_status, StatusOk);
  EXPECT_EQ(odd_discarded, StatusOk);
  ASSERT_EQ(odd_made.size(), 1u);
  EXPECT_TRUE(odd_made[0].starts_with("..tool-")) << odd_made[0];
  EXPECT_EQ(odd_made[0].size(), 13u);
#endif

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

// The tag names the program in the new file's name: letters, digits, - and _
// only, so that it cannot lead elsewhere.
TEST_F(ReplacementRecord, ATagOfOtherCharactersIsRefused) {
  for (const char* tag : {"", "a/b", "..", "a b", "a\\b", "abcdefghijabcdefghijabcdefghijab"}) {
    EXPECT_EQ(Open(target, tag), system_error::InvalidArgument) << tag;
  }
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});
  for (const char* tag : {"Tool_2-x", "azAZ09", "abcdefghijabcdefghijabcdefghija"}) {
    ASSERT_EQ(Open(target, tag), StatusOk) << tag;
    EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
  }
}

struct FailedCommit {
  const char* name;
  Call call;
  int nth;  // the call of that kind, counted from the commit
};

void PrintTo(const FailedCommit& c, std::ostream* os) { *os << c.name; }

class CommitFailing : public ReplacementRecord,
                      public ::testing::WithParamInterface<FailedCommit> {};

// Whichever step of the commit fails, its status is returned, the target keeps
// its bytes, the new file is gone and the replacement is ended.
TEST_P(CommitFailing, LeavesTheTargetAndNoNewFile) {
  const FailedCommit& c = GetParam();
  const std::size_t before = SystemHandles();
  ASSERT_EQ(Open(target), StatusOk);
  ASSERT_EQ(GuardReplacementTarget(replacement), StatusOk);
  Write(3);
  faults::Restart();  // the calls of the commit alone are counted
  faults::FailNth(c.call, c.nth, EIO);
  EXPECT_EQ(CommitReplacement(replacement, block.Get()), EIO);
  EXPECT_TRUE(faults::Injected());
  EXPECT_EQ(ReadFile(target), kOld);
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});
  EXPECT_NE(ReplacementFailedStep(replacement), ReplaceStepNone);
  EXPECT_EQ(CommitReplacement(replacement, block.Get()), StatusClosed);
  EXPECT_EQ(SystemHandles(), before);
  // Nothing of it is left open: the target can be replaced again.
  ASSERT_EQ(Open(target), StatusOk);
  EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
}

const FailedCommit kFailedCommits[] = {
    {"Flush", Call::Write, 1},     {"Sync", Call::Sync, 1},   {"Stamp", Call::Stat, 1},
    {"Attributes", Call::Keep, 1}, {"Close", Call::Close, 1}, {"Rename", Call::Replace, 1},
};

INSTANTIATE_TEST_SUITE_P(Steps, CommitFailing, ::testing::ValuesIn(kFailedCommits),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The record's states ----------------------------------------------------

// An active record is not opened again, which would orphan its new file; a
// copy of it is no active record and touches nothing, before the original
// ends or after, when the original's numbers have gone to other files.
TEST_F(ReplacementRecord, AnActiveRecordIsNotOpenedAgainAndACopyTouchesNothing) {
  ASSERT_EQ(Open(target), StatusOk);
  EXPECT_EQ(Open(target), StatusActive);
  EXPECT_EQ(OpenReplacement(target.c_str(), "tool", 0, replacement, block.Get(), block.Size()),
            StatusActive);
  ShortString<3> no_nul;
  no_nul.Assign("abc");
  EXPECT_EQ(OpenReplacement(no_nul, "tool", 0, replacement, block.Get(), block.Size()),
            StatusActive)
      << "refused before the name is seen at";
  EXPECT_TRUE(ReplacementTargetFound(replacement));
  EXPECT_EQ(NewFiles().size(), 1u) << "the first new file is still the record's";
  Replacement copy = replacement;
  EXPECT_FALSE(ReplacementTargetFound(copy));
  EXPECT_EQ(LockReplacementTarget(copy, false), StatusClosed);
  EXPECT_EQ(CommitReplacement(copy, block.Get()), StatusClosed);
  Write(1);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  TestBlock reader(HeaderSize + 64);
  ASSERT_EQ(reader.Open(target, ModeRead), StatusOk);  // may get a number the copy names
  Replacement late = copy;
  EXPECT_EQ(CommitReplacement(late, block.Get()), StatusClosed);
  EXPECT_EQ(DiscardReplacement(copy, block.Get()), StatusClosed);
  EXPECT_EQ(reader.ReadAll(), Written(1)) << "the reader's handle untouched";
  EXPECT_EQ(CloseBlock(reader.Get()), StatusOk);
}

// The refusals of an open leave the record ended and nothing behind.
TEST_F(ReplacementRecord, AnOpenRefusesWhatItCannotTakeAndLeavesNothing) {
  EXPECT_EQ(OpenReplacement(static_cast<const char*>(nullptr), "tool", 0, replacement, block.Get(),
                            block.Size()),
            system_error::InvalidArgument);
  EXPECT_EQ(OpenReplacement(target.c_str(), "tool", 0, replacement, block.Get(), HeaderSize),
            system_error::InvalidArgument);
  EXPECT_EQ(OpenReplacement(target.c_str(), nullptr, 0, replacement, block.Get(), block.Size()),
            system_error::InvalidArgument);
  ShortString<3> no_nul;
  no_nul.Assign("abc");
  EXPECT_EQ(OpenReplacement(no_nul, "tool", 0, replacement, block.Get(), block.Size()),
            system_error::NameTooLong);
  EXPECT_EQ(faults::Calls(Call::Open), 0) << "no name was seen up";
#if !defined(_WIN32)
  EXPECT_EQ(Open(""), system_error::NoSuchFile);
  EXPECT_EQ(Open(dir.File("fresh/")), system_error::IsFolder) << "a folder's name";
#endif
  EXPECT_EQ(CommitReplacement(replacement, block.Get()), StatusClosed);
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});
}

// More replacements at once than the library keeps are refused in words that
// say so, and the others go on.
TEST_F(ReplacementRecord, MoreReplacementsAtOnceThanTheLibraryKeepsAreRefusedInWords) {
  std::vector<TestBlock> blocks;
  std::vector<Replacement> records(MaxReplacements + 1);
  blocks.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    blocks.emplace_back(HeaderSize + 16);
    const std::string name = dir.File("n" + std::to_string(i));
    const Status status =
        OpenReplacement(name.c_str(), "tool", 0, records[i], blocks[i].Get(), blocks[i].Size());
    if (i < MaxReplacements) {
      ASSERT_EQ(status, StatusOk) << i;
    } else {
      EXPECT_EQ(status, StatusTooManyReplacements);
      EXPECT_NE(Category().message(status).find("256"), std::string::npos);
    }
  }
  for (std::size_t i = 0; i < MaxReplacements; ++i)
    EXPECT_EQ(DiscardReplacement(records[i], blocks[i].Get()), StatusOk) << i;
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});
}

// A removal of the new file that fails at a discard, or after a failed
// commit, is told with its error and the file's name; the target stays.
TEST_F(ReplacementRecord, ARemovalThatFailsIsToldWithTheNewFilesName) {
  for (bool commit : {false, true}) {
    ASSERT_EQ(Open(target), StatusOk);
    Write(1);
    faults::Restart();
    if (commit) faults::FailNth(Call::Replace, 1, EIO);
    faults::FailNth(Call::Remove, 1, EACCES);
    const Status status = commit ? CommitReplacement(replacement, block.Get())
                                 : DiscardReplacement(replacement, block.Get());
    EXPECT_EQ(status, commit ? EIO : EACCES) << commit;
    Status why = StatusOk;
    const char* left = ReplacementLeftBehind(replacement, why);
    ASSERT_NE(left, nullptr) << commit;
    EXPECT_EQ(why, EACCES);
    EXPECT_TRUE(std::string(left).starts_with(".words.txt.tool-")) << left;
    EXPECT_EQ(ReadFile(target), kOld);
    faults::Reset();
  }
  ASSERT_EQ(Open(target), StatusOk);
  Status why = StatusOk;
  EXPECT_EQ(ReplacementLeftBehind(replacement, why), nullptr) << "an open forgets it";
  EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
}

// TakenNumbers takes every handle number that the services have left, with
// handles of standard error, which hold no descriptor of their own, and gives
// them all back at its end.
class TakenNumbers {
 public:
  TakenNumbers() { (void)TakeAgain(); }
  ~TakenNumbers() {
    for (std::uint16_t handle : taken_) (void)HandleClose(handle);
  }
  TakenNumbers(const TakenNumbers&) = delete;
  TakenNumbers& operator=(const TakenNumbers&) = delete;
  bool Any() const { return !taken_.empty(); }
  void Free(int count) {
    for (; count > 0 && Any(); --count) {
      (void)HandleClose(taken_.back());
      taken_.pop_back();
    }
  }
  // TakeAgain takes the numbers that are free and tells how many there were.
  int TakeAgain() {
    int given = 0;
    std::uint16_t handle = 0;
    for (; HandleStandard(2, handle) == StatusOk; ++given) taken_.push_back(handle);
    return given;
  }

 private:
  std::vector<std::uint16_t> taken_;
};

// An open that runs out of handle numbers at any of its handles (the folder,
// the target, the new file) keeps none of them and leaves no new file, and a
// lock that gets none keeps no descriptor.
TEST_F(ReplacementRecord, AnOpenThatRunsOutOfHandleNumbersKeepsNoneAndLeavesNoFile) {
  {
    TakenNumbers numbers;
    if (!numbers.Any()) GTEST_SKIP() << "no standard error to take numbers with";
    for (int free = 0; free < 3; ++free) {
      numbers.Free(free);
      const std::size_t before = SystemHandles();
      EXPECT_EQ(Open(target), system_error::TooManyOpenFiles) << free << " free";
      EXPECT_EQ(SystemHandles(), before) << free << " free";
      EXPECT_EQ(NewFiles(), std::vector<std::string>{}) << free << " free";
      EXPECT_EQ(numbers.TakeAgain(), free) << "the numbers that the open took are free again";
    }
    numbers.Free(3);
    ASSERT_EQ(Open(target), StatusOk);
    const std::size_t before = SystemHandles();
    EXPECT_EQ(LockReplacementTarget(replacement, false), system_error::TooManyOpenFiles);
    EXPECT_EQ(SystemHandles(), before) << "the lock's descriptor is closed";
    EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
  }
  ASSERT_EQ(Open(target), StatusOk);
  EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
}

// ---- The lock of a name -------------------------------------------------------

// LockFile is the lock of the name of the fixture's target.
std::string LockFileOf(const TempDir& dir, const std::string& leaf) {
  return dir.File("." + leaf + ".lock");
}

// HeldLock holds the lock of a name as another program does: its lock file,
// locked.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) {
#if defined(_WIN32)
    handle_ = ::CreateFileW(fs::path(path).wstring().c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    OVERLAPPED first{};
    held_ = handle_ != INVALID_HANDLE_VALUE &&
            ::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &first);
#else
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
#endif
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool Held() const { return held_; }
  void Release() {
#if defined(_WIN32)
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
  }

 private:
#if defined(_WIN32)
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  bool held_ = false;
};

// The lock is the name's, not the file's: a program that holds it makes a
// replacement wait, or say so, and changes nothing of the record; a reader of
// the file, which may not replace it, cannot take it by locking the file. The
// lock file is gone with the replacement.
TEST_F(ReplacementRecord, TheLockIsTheNamesAndOnlyThoseWhoMayReplaceCanHoldIt) {
#if !defined(_WIN32)
  const int reader = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_SH), 0);
  ASSERT_EQ(Open(target), StatusOk);
  EXPECT_EQ(LockReplacementTarget(replacement, false), StatusOk) << "a reader's lock is none";
  EXPECT_TRUE(fs::exists(LockFileOf(dir, "words.txt")));
  EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
  ::close(reader);
#endif
  EXPECT_FALSE(fs::exists(LockFileOf(dir, "words.txt")));
  HeldLock other(LockFileOf(dir, "words.txt"));
  ASSERT_TRUE(other.Held());
  ASSERT_EQ(Open(target), StatusOk);
  EXPECT_EQ(LockReplacementTarget(replacement, false), StatusLocked);
  EXPECT_TRUE(ReplacementTargetFound(replacement)) << "a refused lock changes nothing";
  other.Release();
  EXPECT_EQ(LockReplacementTarget(replacement, false), StatusOk);
  EXPECT_EQ(ReplacementFailedStep(replacement), ReplaceStepNone);
  EXPECT_EQ(LockReplacementTarget(replacement, false), StatusOk) << "had already";
  Write(1);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(target), Written(1));
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});
}

// Once the lock is had, the file now at the name is the one replaced: what
// another replacement committed while this one waited, or a file that came
// where there was none. Without the lock, a commit never writes over a file
// that came meanwhile.
TEST_F(ReplacementRecord, OnceLockedTheFileNowAtTheNameIsReplacedAndUnlockedNoneIsUnseen) {
#if !defined(_WIN32)  // (Windows lets no other program replace a file that is open)
  ASSERT_EQ(Open(target), StatusOk);
  {
    HeldLock other(LockFileOf(dir, "words.txt"));
    EXPECT_EQ(LockReplacementTarget(replacement, false), StatusLocked);
  }
  // The file replaced before keeps a name, so that its handle can be seen.
  fs::create_hard_link(target, dir.File("older.txt"));
  fs::rename(dir.Write("newer.txt", "newer\r\n"), target);
  TestBlock newer(HeaderSize + 64);
  ASSERT_EQ(newer.Open(target, ModeRead), StatusOk) << "a reader does not keep it from the lock";
  ASSERT_EQ(LockReplacementTarget(replacement, true), StatusOk);
  EXPECT_EQ(OpenAnother(target), StatusInUse) << "the newer file is held for writing";
  std::uint16_t older = 0;
  ASSERT_EQ(HandleCreate(NameOf(dir.File("older.txt")), older), StatusOk)
      << "the record holds the file it replaced before no more";
  ASSERT_EQ(HandleClose(older), StatusOk);
  fs::remove(dir.File("older.txt"));
  bool same = false;
  ASSERT_EQ(ReplacementIsFile(replacement, newer->Handle, same), StatusOk);
  EXPECT_TRUE(same) << "the newer file is the one replaced";
  EXPECT_EQ(CloseBlock(newer.Get()), StatusOk);
  Write(1);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(target), Written(1));
#endif

  const std::string fresh = dir.File("fresh.txt");
  ASSERT_EQ(Open(fresh), StatusOk);
  dir.Write("fresh.txt", "came meanwhile\r\n");
  ASSERT_EQ(LockReplacementTarget(replacement, true), StatusOk);
  EXPECT_TRUE(ReplacementTargetFound(replacement));
  Write(2);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(fresh), Written(2));

  const std::string unseen = dir.File("unseen.txt");
  ASSERT_EQ(Open(unseen), StatusOk);
  dir.Write("unseen.txt", "came meanwhile\r\n");
  Write(2);
  EXPECT_EQ(CommitReplacement(replacement, block.Get()), StatusTargetMoved);
  EXPECT_EQ(ReplacementFailedStep(replacement), ReplaceStepCheck);
  EXPECT_EQ(ReadFile(unseen), "came meanwhile\r\n");
  EXPECT_EQ(NewFiles({"words.txt", "fresh.txt", "unseen.txt"}), std::vector<std::string>{});
}

// A replacement that waits for the lock holds no handle of the file meanwhile
// (Windows cannot replace a file that is open), and replaces the file at the
// name once the holder has ended.
TEST_F(ReplacementRecord, AWaiterHoldsNoHandleOfTheFileAndReplacesItAfterTheHolder) {
  HeldLock other(LockFileOf(dir, "words.txt"));
  ASSERT_TRUE(other.Held());
  ASSERT_EQ(Open(target), StatusOk);
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other.Release();
  });
  const Status locked = LockReplacementTarget(replacement, true);
  holder.join();
  ASSERT_EQ(locked, StatusOk);
  EXPECT_TRUE(ReplacementTargetFound(replacement));
  Write(1);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(target), Written(1));
}

// A file at the lock's name that is no lock (bytes in it, or a folder) is
// left alone, and the lock is refused.
TEST_F(ReplacementRecord, AFileAtTheLocksNameThatIsNoLockIsLeftAlone) {
  dir.Write(".words.txt.lock", "mine\r\n");
  ASSERT_EQ(Open(target), StatusOk);
  EXPECT_EQ(LockReplacementTarget(replacement, false), system_error::FileExists);
  EXPECT_EQ(ReplacementFailedStep(replacement), ReplaceStepLock);
  EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(LockFileOf(dir, "words.txt")), "mine\r\n");
#if !defined(_WIN32)
  // Nor is a link there followed to lock the file it leads to.
  fs::remove(LockFileOf(dir, "words.txt"));
  const std::string led = dir.Write("led.txt", "");
  fs::create_symlink(led, LockFileOf(dir, "words.txt"));
  ASSERT_EQ(Open(target), StatusOk);
  EXPECT_EQ(LockReplacementTarget(replacement, false), system_error::FileExists);
  EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
  EXPECT_TRUE(fs::is_symlink(LockFileOf(dir, "words.txt")));
  // A folder or a FIFO there is no lock either, and says so alike.
  fs::remove(LockFileOf(dir, "words.txt"));
  for (bool folder : {true, false}) {
    const std::string lock = LockFileOf(dir, "words.txt");
    ASSERT_EQ(folder ? ::mkdir(lock.c_str(), 0700) : ::mkfifo(lock.c_str(), 0600), 0);
    ASSERT_EQ(Open(target), StatusOk);
    EXPECT_EQ(LockReplacementTarget(replacement, false), system_error::FileExists) << folder;
    EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
    fs::remove(lock);
  }
#endif
}

TEST_F(ReplacementRecord, ANewFileThatCannotBeMadeNamesItsFolderAndLeavesNothingOpen) {
  faults::FailNth(Call::Create, 1, EACCES);
  EXPECT_EQ(Open(target), EACCES);
  EXPECT_EQ(ReplacementFailedStep(replacement), ReplaceStepNewFile);
  EXPECT_EQ(std::string(ReplacementFolder(replacement)), dir.Path().string());
  EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusClosed);
  // The target's handle is closed, or this would find it open for writing.
  ASSERT_EQ(Open(target), StatusOk);
  EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
}

TEST_F(ReplacementRecord, ATargetThatCannotBeOpenedForWritingIsNotReplaced) {
  faults::FailNth(Call::Open, 1, EACCES);
  EXPECT_EQ(Open(target), EACCES);
  EXPECT_EQ(ReplacementFailedStep(replacement), ReplaceStepTarget);
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});
}

// Ended by a commit or a discard, a replacement touches no handle again: the
// numbers it closed may be given to the next open, as the reader's here.
TEST_F(ReplacementRecord, AnEndedReplacementTouchesNoHandle) {
  const std::string other = dir.Write("other.txt", "other\r\n");
  for (bool commit : {true, false}) {
    const std::size_t before = SystemHandles();
    ASSERT_EQ(Open(target), StatusOk);
    ASSERT_EQ(LockReplacementTarget(replacement, false), StatusOk);
    Write(1);
    ASSERT_EQ(commit ? CommitReplacement(replacement, block.Get())
                     : DiscardReplacement(replacement, block.Get()),
              StatusOk);
    EXPECT_EQ(SystemHandles(), before) << "the folder, the target and the lock closed";
    EXPECT_EQ(CloseBlock(block.Get()), system_error::BadHandle) << "the block holds no handle";
    TestBlock reader(HeaderSize + 64);
    ASSERT_EQ(reader.Open(other, ModeRead), StatusOk);
    EXPECT_EQ(CommitReplacement(replacement, block.Get()), StatusClosed) << commit;
    EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusClosed) << commit;
    EXPECT_EQ(LockReplacementTarget(replacement, false), StatusClosed) << commit;
    EXPECT_EQ(GuardReplacementTarget(replacement), StatusClosed) << commit;
    bool same = true;
    EXPECT_EQ(ReplacementIsFile(replacement, reader->Handle, same), StatusClosed) << commit;
    EXPECT_EQ(reader.ReadAll(), "other\r\n") << commit;
    EXPECT_EQ(CloseBlock(reader.Get()), StatusOk) << commit;
  }
  EXPECT_EQ(ReadFile(target), Written(1));
  EXPECT_EQ(NewFiles({"words.txt", "other.txt"}), std::vector<std::string>{});
}

// A file that the library has open for writing is not replaced, which would
// lose what its writer writes; one open for reading is, as a dictionary
// merged in place.
TEST_F(ReplacementRecord, AFileOpenForWritingIsInUseAndOneOpenForReadingIsNot) {
  std::uint16_t writer = 0, reader = 0;
  ASSERT_EQ(HandleOpen(NameOf(target), ModeWrite, writer), StatusOk);
  const std::size_t before = SystemHandles();
  EXPECT_EQ(Open(target), StatusInUse);
  EXPECT_EQ(SystemHandles(), before) << "the folder and the target found are closed";
  ASSERT_EQ(HandleClose(writer), StatusOk);
  ASSERT_EQ(HandleOpen(NameOf(target), ModeRead, reader), StatusOk);
  ASSERT_EQ(Open(target), StatusOk);
  bool same = false;
  ASSERT_EQ(ReplacementIsFile(replacement, reader, same), StatusOk);
  EXPECT_TRUE(same);
  EXPECT_EQ(OpenAnother(target), StatusInUse) << "a replacement holds the file for writing";
  EXPECT_EQ(HandleCreate(NameOf(target), writer), StatusInUse);
  Write(1);
  EXPECT_EQ(HandleClose(reader), StatusOk);  // Windows replaces no file that is open
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(target), Written(1));
}

// Guarded, a replacement is not made over a file that changed since: what
// was written there would be lost.
TEST_F(ReplacementRecord, AGuardedTargetThatChangedIsNotReplaced) {
  ASSERT_EQ(Open(target), StatusOk);
  ASSERT_EQ(GuardReplacementTarget(replacement), StatusOk);
  Write(2);
  testing_support::AppendTo(target, "added\r\n");
  EXPECT_EQ(CommitReplacement(replacement, block.Get()), StatusTargetChanged);
  EXPECT_EQ(ReplacementFailedStep(replacement), ReplaceStepCheck);
  EXPECT_EQ(ReadFile(target), kOld + "added\r\n");
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});

  // A change of the same size is a change too; the pause lets the system's
  // clock, which stamps changes in ticks, move on.
  ASSERT_EQ(Open(target), StatusOk);
  ASSERT_EQ(GuardReplacementTarget(replacement), StatusOk);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  dir.Write("words.txt", "OLD\r\nADDED\r\n");
  EXPECT_EQ(CommitReplacement(replacement, block.Get()), StatusTargetChanged);
  EXPECT_EQ(ReadFile(target), "OLD\r\nADDED\r\n");

  ASSERT_EQ(Open(target), StatusOk) << "unguarded, the change is replaced";
  testing_support::AppendTo(target, "more\r\n");
  Write(2);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(target), Written(2));
}

#if !defined(_WIN32)
// Another file put at the name while the replacement runs is not replaced:
// the replacement lands only on the file that the name led to at the open.
// (Windows lets no other program replace a file that is open.)
TEST_F(ReplacementRecord, AFileThatTookTheNameMeanwhileIsNotReplaced) {
  ASSERT_EQ(Open(target), StatusOk);
  Write(2);
  const std::string other = dir.Write("other.txt", "other\r\n");
  fs::rename(other, target);
  EXPECT_EQ(CommitReplacement(replacement, block.Get()), StatusTargetMoved);
  EXPECT_EQ(ReadFile(target), "other\r\n");
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});
}

// A guarded target that is gone when the lock is had has changed: the commit
// puts nothing at the name that another removed.
TEST_F(ReplacementRecord, AGuardedTargetGoneAtTheLockHasChanged) {
  ASSERT_EQ(Open(target), StatusOk);
  ASSERT_EQ(GuardReplacementTarget(replacement), StatusOk);
  fs::remove(target);
  ASSERT_EQ(LockReplacementTarget(replacement, false), StatusOk);
  EXPECT_FALSE(ReplacementTargetFound(replacement));
  Write(1);
  EXPECT_EQ(CommitReplacement(replacement, block.Get()), StatusTargetChanged);
  EXPECT_EQ(ReplacementFailedStep(replacement), ReplaceStepCheck);
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

// What stands at the name once the lock is had is replaced only when it is a
// file that nothing writes: a link or a folder put there meanwhile, or a
// newer file open for writing, fails the lock and is left as it is.
TEST_F(ReplacementRecord, WhatStandsAtTheNameByTheLockMustBeAFileNothingWrites) {
  const std::string elsewhere = dir.Write("elsewhere.txt", "elsewhere\r\n");
  std::uint16_t writer = 0;
  int reader = -1;
  struct Case {
    const char* name;
    std::function<void()> put;
    Status locked;
  };
  const Case cases[] = {
      {"link", [&] { fs::create_symlink(elsewhere, target); }, StatusTargetMoved},
      {"folder", [&] { fs::create_directory(target); }, StatusTargetMoved},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }, StatusTargetMoved},
      {"FIFO with a reader",
       [&] {
         ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
         reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
         ASSERT_GE(reader, 0);
       },
       StatusTargetMoved},
      {"file open for writing",
       [&] {
         dir.Write("words.txt", "newer\r\n");
         ASSERT_EQ(HandleOpen(NameOf(target), ModeWrite, writer), StatusOk);
       },
       StatusInUse},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Open(target), StatusOk) << c.name;
    fs::remove(target);
    c.put();
    const std::size_t before = SystemHandles();
    EXPECT_EQ(LockReplacementTarget(replacement, false), c.locked) << c.name;
    EXPECT_EQ(ReplacementFailedStep(replacement), ReplaceStepLock) << c.name;
    EXPECT_EQ(SystemHandles(), before) << c.name << ": what the lock opened is closed";
    EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk) << c.name;
    if (writer != 0) {
      EXPECT_EQ(HandleClose(writer), StatusOk);
      writer = 0;
    }
    if (reader >= 0) ::close(reader);
    reader = -1;
    fs::remove(target);
    dir.Write("words.txt", kOld);
  }
  EXPECT_EQ(ReadFile(elsewhere), "elsewhere\r\n");
  EXPECT_EQ(NewFiles({"words.txt", "elsewhere.txt"}), std::vector<std::string>{});
}

// A relative name names its folder as it is given: "." for none.
TEST_F(ReplacementRecord, ARelativeNameNamesItsFolderAsGiven) {
  fs::create_directory(dir.File("inner"));
  dir.Write("inner/words.txt", kOld);
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  std::string folders[2];
  int index = 0;
  for (const char* name : {"words.txt", "inner/words.txt"}) {
    if (Open(name) == StatusOk) folders[index] = ReplacementFolder(replacement);
    EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk) << name;
    ++index;
  }
  fs::current_path(before);
  EXPECT_EQ(folders[0], ".");
  EXPECT_EQ(folders[1], "inner");
}

// The name of a folder longer than its room is cut at a UTF-8 boundary and
// ends in "...": it is for messages only, and the replacement goes on.
TEST_F(ReplacementRecord, AFolderNameLongerThanItsRoomIsCutAndEndsInDots) {
  std::string deep = dir.Path().string();
  const std::string part = "x" + [] {
    std::string e;
    for (int i = 0; i < 100; ++i) e += "\xC3\xA9";
    return e;
  }();
  while (deep.size() < 1100) fs::create_directory(deep += "/" + part);
  const std::string far = deep + "/far.txt";
  dir.Write(far.substr(dir.Path().string().size() + 1), kOld);
  ASSERT_EQ(OpenReplacement(far.c_str(), "tool", 0, replacement, block.Get(), block.Size()),
            StatusOk);
  const std::string folder = ReplacementFolder(replacement);
  EXPECT_LT(folder.size(), ReplacementFolderCapacity);
  EXPECT_GE(folder.size(), ReplacementFolderCapacity - 5);
  ASSERT_TRUE(folder.ends_with("...")) << folder;
  const std::string kept = folder.substr(0, folder.size() - 3);
  EXPECT_EQ(kept, deep.substr(0, kept.size())) << "a part of the name, whole characters";
  EXPECT_NE(static_cast<unsigned char>(kept.back()), 0xC3u) << "no character cut in two";
  Write(1);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(far), Written(1));

  // A name of exactly the room has no room for its NUL: it is cut as well.
  std::string exact = dir.Path().string();
  while (exact.size() + 201 < ReplacementFolderCapacity)
    fs::create_directory(exact += "/" + std::string(200, 'e'));
  fs::create_directory(exact +=
                       "/" + std::string(ReplacementFolderCapacity - exact.size() - 1, 'f'));
  ASSERT_EQ(exact.size(), ReplacementFolderCapacity);
  const std::string there = exact + "/words.txt";
  ASSERT_EQ(OpenReplacement(there.c_str(), "tool", 0, replacement, block.Get(), block.Size()),
            StatusOk);
  const std::string exact_folder = ReplacementFolder(replacement);
  EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(exact_folder, exact.substr(0, ReplacementFolderCapacity - 4) + "...");
}

// The lock file lets those open it who may write the folder: its group too
// where the folder's group may write it, in the folder's group, and others
// where they may, but in a sticky folder, where only its owner may.
TEST_F(ReplacementRecord, TheLockFileIsForThoseWhoMayWriteTheFolder) {
  const bool root = ::geteuid() == 0;
  const std::pair<fs::perms, mode_t> cases[] = {
      {fs::perms::owner_all, 0600},
      {fs::perms::owner_all | fs::perms::group_all, 0660},
      {fs::perms::all, 0666},
      {fs::perms::all | fs::perms::sticky_bit, 0660},
  };
  for (const auto& [folder_mode, lock_mode] : cases) {
    fs::permissions(dir.Path(), folder_mode);
    if (root) {
      ASSERT_EQ(::chown(dir.Path().c_str(), 0, 4321), 0);
    }
    ASSERT_EQ(Open(target), StatusOk);
    ASSERT_EQ(LockReplacementTarget(replacement, false), StatusOk);
    struct stat lock {};
    ASSERT_EQ(::stat(LockFileOf(dir, "words.txt").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 07777, lock_mode) << std::oct << lock_mode;
    if (root && (lock_mode & 0060) != 0) {
      EXPECT_EQ(lock.st_gid, 4321u) << "the folder's group";
    }
    EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
  }
  fs::permissions(dir.Path(), fs::perms::owner_all);
}

// In a sticky folder a lock file of another user is no lock to wait for,
// but when that user owns the folder or the file replaced, who may replace it
// there; elsewhere, whoever may write the folder may hold it.
TEST_F(ReplacementRecord, ALockFileOfAnotherInAStickyFolderIsRefusedButTheOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "the lock file is given to another user";
  struct Case {
    const char* name;
    bool sticky;
    uid_t folder_owner, file_owner;
    Status locked;
  };
  const Case cases[] = {
      {"not sticky", false, 0, 0, StatusOk},
      {"another's", true, 0, 0, system_error::AccessDenied},
      {"the folder owner's", true, 4321, 0, StatusOk},
      {"the file owner's", true, 0, 4321, StatusOk},
  };
  const std::string lock = LockFileOf(dir, "words.txt");
  for (const Case& c : cases) {
    dir.Write(".words.txt.lock", "");
    ASSERT_EQ(::chown(lock.c_str(), 4321, 4321), 0);
    ASSERT_EQ(::chown(dir.Path().c_str(), c.folder_owner, 0), 0);
    ASSERT_EQ(::chown(target.c_str(), c.file_owner, 0), 0);
    fs::permissions(dir.Path(), fs::perms::all | (c.sticky ? fs::perms::sticky_bit : fs::perms{}));
    ASSERT_EQ(Open(target), StatusOk) << c.name;
    EXPECT_EQ(LockReplacementTarget(replacement, false), c.locked) << c.name;
    EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);
    EXPECT_EQ(fs::exists(lock), c.locked != StatusOk) << "a refused lock file is left to its owner";
  }
  ASSERT_EQ(::chown(dir.Path().c_str(), 0, 0), 0);
  fs::permissions(dir.Path(), fs::perms::owner_all);
}

// Replacements of a name where no file stands take turns too: one that waits
// behind another, which removes the lock file at its end, takes the lock
// anew, and neither keeps a descriptor.
TEST_F(ReplacementRecord, TwoReplacementsOfAFreshNameTakeTurns) {
  const std::string fresh = dir.File("fresh.txt");
  const std::size_t before = SystemHandles();
  ASSERT_EQ(Open(fresh), StatusOk);
  ASSERT_EQ(LockReplacementTarget(replacement, false), StatusOk);
  TestBlock second_block(HeaderSize + 16);
  Replacement second{};
  ASSERT_EQ(
      OpenReplacement(NameOf(fresh), "tool", 0, second, second_block.Get(), second_block.Size()),
      StatusOk);
  EXPECT_EQ(LockReplacementTarget(second, false), StatusLocked);
  std::thread first([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Write(1);
    EXPECT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  });
  const Status locked = LockReplacementTarget(second, true);
  first.join();
  ASSERT_EQ(locked, StatusOk);
  EXPECT_TRUE(ReplacementTargetFound(second)) << "the first one's file";
  EXPECT_EQ(DiscardReplacement(second, second_block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(fresh), Written(1));
  EXPECT_EQ(SystemHandles(), before);
  EXPECT_EQ(NewFiles({"words.txt", "fresh.txt"}), std::vector<std::string>{});
}

// A name that led nowhere and where a link that leads nowhere either, but
// cannot be looked through (a loop), stands at the commit is not replaced.
TEST_F(ReplacementRecord, ALinkLoopPutAtAFreshNameIsNotReplaced) {
  const std::string fresh = dir.File("fresh.txt");
  ASSERT_EQ(Open(fresh), StatusOk);
  fs::create_symlink("fresh.txt", fresh);
  Write(1);
  EXPECT_EQ(CommitReplacement(replacement, block.Get()), ELOOP);
  EXPECT_TRUE(fs::is_symlink(fresh));
  EXPECT_EQ(NewFiles({"words.txt", "fresh.txt"}), std::vector<std::string>{});
}

// A link at the name is kept: the new file is made beside the file it leads
// to, even through a chain of links, and that file is replaced; the path of
// that file may be longer than a name the format holds.
TEST_F(ReplacementRecord, LinksAreFollowedToTheFileTheyLeadTo) {
  fs::create_directory(dir.File("inner"));
  const std::string real = dir.Write("inner/real.txt", kOld);
  fs::create_symlink("inner/real.txt", dir.File("first"));
  fs::create_symlink(dir.File("first"), dir.File("second"));
  const std::size_t before = SystemHandles();
  ASSERT_EQ(Open(dir.File("second")), StatusOk);
  EXPECT_EQ(std::string(ReplacementFolder(replacement)), dir.File("inner"));
  EXPECT_EQ(NewFiles({"real.txt"}, dir.File("inner")).size(), 1u);
  Write(2);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(SystemHandles(), before) << "each folder on the way closed";
  EXPECT_EQ(ReadFile(real), Written(2));
  EXPECT_TRUE(fs::is_symlink(dir.File("first")) && fs::is_symlink(dir.File("second")));
  fs::create_symlink("real.txt", dir.File("inner/beside"));
  fs::create_symlink("inner/beside", dir.File("third"));
  ASSERT_EQ(Open(dir.File("third")), StatusOk);
  EXPECT_EQ(std::string(ReplacementFolder(replacement)), dir.File("inner"))
      << "a link's text without a folder stays in the link's";
  EXPECT_EQ(DiscardReplacement(replacement, block.Get()), StatusOk);

  std::string deep = dir.File("inner");
  while (deep.size() < 300) fs::create_directory(deep += "/" + std::string(40, 'd'));
  const std::string far = dir.Write(deep.substr(dir.File("").size()) + "/far.txt", kOld);
  fs::create_symlink(far, dir.File("far"));
  ASSERT_EQ(Open(dir.File("far")), StatusOk);
  Write(1);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(far), Written(1));

  fs::create_symlink("loop-b", dir.File("loop-a"));
  fs::create_symlink("loop-a", dir.File("loop-b"));
  EXPECT_EQ(Open(dir.File("loop-a")), ELOOP);
}

// A name that leads nowhere yet is replaced as it stands: a link there is
// replaced itself, never followed to make the file it names.
TEST_F(ReplacementRecord, ALinkToNothingIsReplacedNotFollowed) {
  fs::create_directory(dir.File("elsewhere"));
  fs::create_symlink("elsewhere/new.txt", dir.File("dangling"));
  ASSERT_EQ(Open(dir.File("dangling")), StatusOk);
  EXPECT_FALSE(ReplacementTargetFound(replacement));
  Write(1);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_FALSE(fs::is_symlink(dir.File("dangling")));
  EXPECT_EQ(ReadFile(dir.File("dangling")), Written(1));
  EXPECT_EQ(Entries(dir.File("elsewhere")), std::vector<std::string>{});
}

// The folder is held, not named again: moved while the replacement runs, it
// still has the new file removed, or the file in it replaced.
TEST_F(ReplacementRecord, AFolderMovedMeanwhileKeepsItsReplacement) {
  fs::create_directory(dir.File("before"));
  dir.Write("before/words.txt", kOld);
  for (bool commit : {false, true}) {
    ASSERT_EQ(Open(dir.File("before/words.txt")), StatusOk);
    Write(1);
    fs::rename(dir.File("before"), dir.File("after"));
    ASSERT_EQ(commit ? CommitReplacement(replacement, block.Get())
                     : DiscardReplacement(replacement, block.Get()),
              StatusOk);
    EXPECT_EQ(Entries(dir.File("after")), std::vector<std::string>{"words.txt"});
    EXPECT_EQ(ReadFile(dir.File("after/words.txt")), commit ? Written(1) : kOld);
    fs::rename(dir.File("after"), dir.File("before"));
  }
}

// A file that has no name left, reached through /dev/fd, cannot be replaced.
TEST_F(ReplacementRecord, AFileWithNoNameLeftIsRefused) {
  const int held = ::open(target.c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  fs::remove(target);
  const std::size_t before = SystemHandles();
  EXPECT_EQ(Open("/dev/fd/" + std::to_string(held)), StatusTargetMoved);
  EXPECT_EQ(SystemHandles(), before) << "the file and the folders seen at are closed";
  EXPECT_EQ(ReplacementFailedStep(replacement), ReplaceStepTarget);
  EXPECT_EQ(std::string(ReplacementFolder(replacement)), "") << "no folder would hold it";
  ::close(held);
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

// The new file takes the target's extended attributes, and drops those the
// target lacks.
TEST_F(ReplacementRecord, ExtendedAttributesAreKept) {
  if (::setxattr(target.c_str(), "user.kept", "yes", 3, 0) != 0)
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  ASSERT_EQ(::setxattr(target.c_str(), "user.empty", "", 0, 0), 0);
  ASSERT_EQ(Open(target), StatusOk);
  Write(1);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  char value[8] = {};
  EXPECT_EQ(::getxattr(target.c_str(), "user.kept", value, sizeof value), 3);
  EXPECT_EQ(std::string(value), "yes");
  EXPECT_EQ(::getxattr(target.c_str(), "user.empty", value, sizeof value), 0) << "one of no bytes";
}

// Removing the new files, as a program's own signal handler may, removes those
// of active replacements only.
TEST_F(ReplacementRecord, RemovingTheNewFilesLeavesTargetsAndEndedReplacements) {
  ASSERT_EQ(Open(target), StatusOk);
  Write(1);
  RemoveReplacementFiles();
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(target), kOld);
  EXPECT_NE(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(target), kOld);
}
#else
// The new file takes the attributes that say how the target is shown and kept
// (hidden, archive); a read-only target, which may not be written, is refused
// and keeps its bytes.
TEST_F(ReplacementRecord, TheTargetsAttributesAreKeptAndAReadOnlyTargetIsRefused) {
  const std::wstring wide = fs::path(target).wstring();
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_EQ(Open(target), StatusOk);
  Write(1);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  EXPECT_EQ(ReadFile(target), Written(1));
  EXPECT_NE(::GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  ASSERT_TRUE(::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_NE(Open(target), StatusOk);
  EXPECT_EQ(ReadFile(target), Written(1));
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});
  ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the folder can go
}

// A Windows name's folder part ends at its last \ or /, or at a drive's colon
// ("C:name" is name in the current folder of drive C): the new file is made,
// and the name replaced, in that folder.
TEST_F(ReplacementRecord, TheFolderOfAWindowsNameEndsAtEitherSeparatorOrAtTheDrive) {
  fs::create_directory(dir.File("sub"));
  const std::string base = dir.Path().string();
  const std::string drive = base.substr(0, 2);
  ASSERT_EQ(drive[1], ':') << base;
  const fs::path before = fs::current_path();
  fs::current_path(dir.File("sub"));
  const std::pair<std::string, std::string> names[] = {
      {base + "\\sub\\a.txt", base + "\\sub"},
      {base + "/sub/b.txt", base + "/sub"},
      {base + "\\sub/c.txt", base + "\\sub"},
      {drive + "d.txt", drive},
  };
  for (const auto& [name, folder] : names) {
    ASSERT_EQ(Open(name), StatusOk) << name;
    EXPECT_EQ(std::string(ReplacementFolder(replacement)), folder);
    Write(1);
    EXPECT_EQ(CommitReplacement(replacement, block.Get()), StatusOk) << name;
  }
  fs::current_path(before);
  EXPECT_EQ(Entries(dir.File("sub")),
            (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
  EXPECT_EQ(ReadFile(dir.File("sub\\d.txt")), Written(1));
}
#endif

// A new file removed at a discard, or after a failed commit, leaves the record
// naming no new file, and nothing beside the target.
TEST_F(ReplacementRecord, ANewFileRemovedLeavesTheRecordNamingNone) {
  for (bool commit : {false, true}) {
    ASSERT_EQ(Open(target), StatusOk);
    Write(1);
    ASSERT_NE(replacement.NewName[0], '\0') << commit;
    const std::string new_file = dir.File(replacement.NewName);
    faults::Restart();
    if (commit) faults::FailNth(Call::Replace, 1, EIO);
    const Status status = commit ? CommitReplacement(replacement, block.Get())
                                 : DiscardReplacement(replacement, block.Get());
    EXPECT_EQ(status, commit ? EIO : StatusOk) << commit;
    EXPECT_EQ(replacement.NewName[0], '\0') << commit;
    EXPECT_FALSE(fs::exists(new_file)) << commit;
    EXPECT_EQ(ReadFile(target), kOld) << commit;
    faults::Reset();
  }
}

}  // namespace
