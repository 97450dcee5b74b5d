// What a file replaced whole keeps, as it is at the commit: set-id bits and
// capabilities that the writes would clear, changes made meanwhile, a group
// the runner cannot give (and its rights with it), trusted attributes and
// flags, an attribute of many kilobytes; and what the system's protections
// and a folder that keeps its files make of a replacement. POSIX only.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ios>
#include <string>
#include <vector>

#include "blockfile/blockfile.h"
#include "blockfile/replacement.h"
#include "tests/support/process.h"
#include "tests/support/system.h"
#include "tests/support/system_setting.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_block.h"

namespace {

using namespace blockfile;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestBlock;
using testing_support::WithTempDir;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class Kept : public WithTempDir<::testing::Test> {
 protected:
  // Replace replaces path by "new", giving the test a moment between the open
  // and the commit.
  Status Replace(const std::string& path, const std::function<void()>& meanwhile = {}) {
    Status status =
        OpenReplacement(path.c_str(), "tool", 0, replacement, block.Get(), block.Size());
    if (status != StatusOk) return status;
    const std::uint8_t bytes[] = {'n', 'e', 'w'};
    status = WriteRecord(block.Get(), bytes, 3, true);
    if (meanwhile) meanwhile();
    const Status committed = CommitReplacement(replacement, block.Get());
    return status != StatusOk ? status : committed;
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  static std::string Attribute(const std::string& path, const char* name) {
    std::vector<char> value(70000);
    const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
    return size < 0 ? "<none>" : std::string(value.data(), static_cast<std::size_t>(size));
  }

  std::string target = dir.Write("words.txt", "old\r\n");
  TestBlock block{HeaderSize + 64};
  Replacement replacement{};
};

// Set-id bits and a file capability survive the writes of the new file, which
// would clear them if they were given before.
TEST_F(Kept, SetIdBitsAndCapabilitiesSurviveTheWrites) {
  for (mode_t mode : {04755, 02755, 06775}) {
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_EQ(Replace(target), StatusOk) << std::oct << mode;
    EXPECT_EQ(ModeOf(target), mode) << std::oct << mode;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "a file capability is root's to set";
  // Version 2 of the format: the effective flag, and CAP_NET_RAW (13) permitted.
  const std::uint32_t capability[5] = {0x02000001, 1u << 13, 0, 0, 0};
  if (::setxattr(target.c_str(), "security.capability", capability, sizeof capability, 0) != 0)
    GTEST_SKIP() << "no capabilities here: " << std::strerror(errno);
  ASSERT_EQ(Replace(target), StatusOk);
  EXPECT_EQ(Attribute(target, "security.capability"),
            std::string(reinterpret_cast<const char*>(capability), sizeof capability));
}

// The file's protection is taken as it is at the commit: a change made while
// the replacement was written is kept, not undone.
TEST_F(Kept, AChangeMadeDuringTheReplacementIsKept) {
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  const bool attributes = ::setxattr(target.c_str(), "user.gone", "x", 1, 0) == 0;
  const bool root = ::geteuid() == 0;
  ASSERT_EQ(Replace(target,
                    [&] {
                      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
                      if (attributes) {
                        ASSERT_EQ(::removexattr(target.c_str(), "user.gone"), 0);
                      }
                      if (root) {
                        ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
                      }
                    }),
            StatusOk);
  EXPECT_EQ(ReadFile(target), "new\r\n");
  EXPECT_EQ(ModeOf(target), 0600u);
  if (attributes) {
    EXPECT_EQ(Attribute(target, "user.gone"), "<none>");
  }
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  if (root) {
    EXPECT_EQ(info.st_uid, kNobody);
  }
}

// An access list of the owner, the owning group (read), user 4321 (read), the
// mask (read) and others (none), in the system's attribute format.
std::string AccessList(std::uint16_t group_rights) {
  struct Entry {
    std::uint16_t tag, rights;
    std::uint32_t id;
  };
  const std::uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, 0xFFFFFFFF},
                           {0x02, 4, 4321},
                           {0x04, group_rights, 0xFFFFFFFF},
                           {0x10, 4, 0xFFFFFFFF},
                           {0x20, 0, 0xFFFFFFFF}};
  std::string list(reinterpret_cast<const char*>(&version), sizeof version);
  list.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return list;
}

// A user who may not give the file its group (here nobody, on a file of
// group 4321) gets a file of its own group, which is given none of the old
// group's rights: in the permission bits nor in the access list, where the
// named user keeps its own.
TEST_F(Kept, AGroupTheRunnerCannotGiveTakesItsRightsAlong) {
  if (::geteuid() != 0) GTEST_SKIP() << "the test gives the file to another user";
  const std::string child = dir.File("replacement_child");
  fs::copy_file(REPLACEMENT_CHILD, child);
  fs::permissions(dir.Path(), fs::perms::all);
  if (!testing_support::ReachableByNobody(child))
    GTEST_SKIP() << "the user nobody cannot reach " << child;
  for (bool with_list : {true, false}) {
    fs::remove(target);  // a file of its own, with no list from the round before
    dir.Write("words.txt", "old\r\n");
    ASSERT_EQ(::chown(target.c_str(), kNobody, 4321), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string list = AccessList(4);
    const bool listed = with_list && ::setxattr(target.c_str(), "system.posix_acl_access",
                                                list.data(), list.size(), 0) == 0;
    const auto run =
        testing_support::RunProcess({child, "replace", target, "new"}, {.unprivileged = true});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(ReadFile(target), "new\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody) << "the runner's own group";
    if (listed) {
      EXPECT_EQ(Attribute(target, "system.posix_acl_access"), AccessList(0));
    } else {
      EXPECT_EQ(info.st_mode & 07777, 0600u) << "the group's bits go with the group";
    }
  }
}

// RunAsNobody copies the test's child program into dir, opens dir to all,
// and runs the child with args as the user nobody; false when nobody cannot
// reach it.
bool RunAsNobody(const TempDir& dir, std::vector<std::string> args,
                 testing_support::ProcessResult& result) {
  const std::string child = dir.File("replacement_child");
  fs::copy_file(REPLACEMENT_CHILD, child);
  fs::permissions(dir.Path(), fs::perms::all);
  if (!testing_support::ReachableByNobody(child)) return false;
  args.insert(args.begin(), child);
  result = testing_support::RunProcess(args, {.unprivileged = true});
  return true;
}

// A group that the runner has, though it owns not the file, is given, and so
// is the group that the file has already from a folder that gives its own
// (set-group-id), of which the runner is no member: the file keeps its group
// and the group's rights.
TEST_F(Kept, AGroupTheRunnerHasOrTheFolderGivesIsKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "the test gives the file to another user";
  const std::string shared = dir.File("shared");
  fs::create_directory(shared);
  ASSERT_EQ(::chown(shared.c_str(), 0, 4321), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 02777), 0);
  const std::pair<gid_t, mode_t> cases[] = {{kNobody, 0664}, {4321, 0666}};
  for (const auto& [group, mode] : cases) {
    const std::string theirs = dir.Write("shared/words.txt", "old\r\n");
    ASSERT_EQ(::chown(theirs.c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), mode), 0);
    testing_support::ProcessResult run;
    if (!RunAsNobody(dir, {"replace", theirs, "new"}, run))
      GTEST_SKIP() << "the user nobody cannot reach the child program";
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(ReadFile(theirs), "new\n");
    struct stat info {};
    ASSERT_EQ(::stat(theirs.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(info.st_mode & 07777, mode) << group;
    fs::remove(dir.File("replacement_child"));
  }
}

// An attribute that the runner may read but not give (here one of the
// security name space, as nobody) fails the commit: the old file stays whole.
TEST_F(Kept, AnAttributeTheRunnerMayNotGiveFailsTheCommit) {
  if (::geteuid() != 0) GTEST_SKIP() << "the attribute is root's to set";
  ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
  if (::setxattr(target.c_str(), "security.kept", "yes", 3, 0) != 0)
    GTEST_SKIP() << "no such attributes here: " << std::strerror(errno);
  testing_support::ProcessResult run;
  if (!RunAsNobody(dir, {"replace", target, "new"}, run))
    GTEST_SKIP() << "the user nobody cannot reach the child program";
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find(std::strerror(EPERM)), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(target), "old\r\n");
  std::vector<std::string> left = testing_support::EntryNames(dir.Path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"replacement_child", "words.txt"}));
}

// A file capability that the runner may not set is left out: the new file
// grants less, and the replacement goes on.
TEST_F(Kept, ACapabilityTheRunnerMayNotSetIsLeftOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file capability is root's to set";
  ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
  const std::uint32_t capability[5] = {0x02000001, 1u << 13, 0, 0, 0};
  if (::setxattr(target.c_str(), "security.capability", capability, sizeof capability, 0) != 0)
    GTEST_SKIP() << "no capabilities here: " << std::strerror(errno);
  testing_support::ProcessResult run;
  if (!RunAsNobody(dir, {"replace", target, "new"}, run))
    GTEST_SKIP() << "the user nobody cannot reach the child program";
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadFile(target), "new\n");
  EXPECT_EQ(Attribute(target, "security.capability"), "<none>");
}

// A folder that the runner may write and pass through but not read is held
// all the same (on Linux by a handle that only reaches its names).
TEST_F(Kept, AFolderTheRunnerMayNotReadIsReplacedIn) {
  const std::string unread = dir.File("unread");
  fs::create_directory(unread);
  const std::string inside = dir.Write("unread/words.txt", "old\r\n");
  std::string replaced;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(inside.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(unread.c_str(), 0333), 0);
    testing_support::ProcessResult run;
    if (!RunAsNobody(dir, {"replace", inside, "new"}, run))
      GTEST_SKIP() << "the user nobody cannot reach the child program";
    EXPECT_EQ(run.exit_code, 0) << run.err;
  } else {
    ASSERT_EQ(::chmod(unread.c_str(), 0300), 0);
    EXPECT_EQ(Replace(inside), StatusOk);
  }
  ASSERT_EQ(::chmod(unread.c_str(), 0700), 0);
  EXPECT_TRUE(ReadFile(inside).starts_with("new")) << ReadFile(inside);
}

// Root keeps the trusted attributes, and anyone the flags that change no
// right.
TEST_F(Kept, TrustedAttributesAndFlagsAreKept) {
  const bool root = ::geteuid() == 0;
  const bool trusted = root && ::setxattr(target.c_str(), "trusted.kept", "t", 1, 0) == 0;
  int flags = 0;
  const int fd = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const bool flagged =
      ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags |= FS_NODUMP_FL | FS_NOATIME_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  ::close(fd);
  if (!trusted && !flagged) GTEST_SKIP() << "neither trusted attributes nor flags here";
  ASSERT_EQ(Replace(target), StatusOk);
  if (trusted) {
    EXPECT_EQ(Attribute(target, "trusted.kept"), "t");
  }
  if (flagged) {
    const int again = ::open(target.c_str(), O_RDONLY);
    ASSERT_GE(again, 0);
    int now = 0;
    EXPECT_EQ(::ioctl(again, FS_IOC_GETFLAGS, &now), 0);
    EXPECT_EQ(now & (FS_NODUMP_FL | FS_NOATIME_FL), FS_NODUMP_FL | FS_NOATIME_FL);
    ::close(again);
  }
}

// An attribute of many kilobytes, as large as the system stores, is kept.
TEST(KeptLarge, AnAttributeOfSixtyKilobytesIsKept) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no memory file system to hold it";
  TempDir dir("/dev/shm");
  const std::string target = dir.Write("words.txt", "old\r\n");
  const std::string value(60000, 'v');
  if (::setxattr(target.c_str(), "user.large", value.data(), value.size(), 0) != 0)
    GTEST_SKIP() << "no attribute that large here: " << std::strerror(errno);
  TestBlock block(HeaderSize + 64);
  Replacement replacement{};
  ASSERT_EQ(OpenReplacement(target.c_str(), "tool", 0, replacement, block.Get(), block.Size()),
            StatusOk);
  ASSERT_EQ(CommitReplacement(replacement, block.Get()), StatusOk);
  std::vector<char> read(70000);
  EXPECT_EQ(::getxattr(target.c_str(), "user.large", read.data(), read.size()),
            static_cast<ssize_t>(value.size()));
}

// A file with more attribute names than the commit has room to list fails
// the commit with E2BIG rather than lose them, and keeps its bytes.
TEST(KeptLarge, MoreAttributeNamesThanTheListHoldsFailTheCommit) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no memory file system to hold them";
  TempDir dir("/dev/shm");
  const std::string target = dir.Write("words.txt", "old\r\n");
  for (int i = 0; i < 200; ++i) {
    const std::string name = "user." + std::string(100, 'n') + std::to_string(i);
    if (::setxattr(target.c_str(), name.c_str(), "v", 1, 0) != 0)
      GTEST_SKIP() << "not that many attributes here: " << std::strerror(errno);
  }
  TestBlock block(HeaderSize + 64);
  Replacement replacement{};
  ASSERT_EQ(OpenReplacement(target.c_str(), "tool", 0, replacement, block.Get(), block.Size()),
            StatusOk);
  EXPECT_EQ(CommitReplacement(replacement, block.Get()), E2BIG);
  EXPECT_EQ(ReplacementFailedStep(replacement), ReplaceStepAttributes);
  EXPECT_EQ(ReadFile(target), "old\r\n");
  EXPECT_EQ(testing_support::EntryNames(dir.Path()), std::vector<std::string>{"words.txt"});
}

// A file of another user in a sticky folder that all may write is opened as a
// program that creates the name would open it: where the system refuses that
// (fs.protected_regular), the replacement is refused too, and the file is
// left to its owner.
TEST_F(Kept, AFileOfAnotherInAStickyFolderIsOpenedUnderTheSystemsProtection) {
  if (::geteuid() != 0) GTEST_SKIP() << "the file is given to another user";
  const std::string shared = dir.File("shared");
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const std::string theirs = dir.Write("shared/theirs.txt", "theirs\r\n");
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
  for (const char* setting : {"1", "0"}) {
    testing_support::SystemSetting protection("/proc/sys/fs/protected_regular", setting);
    if (!protection.Is(setting)) GTEST_SKIP() << "the setting cannot be made here";
    if (setting[0] == '1') {
      EXPECT_EQ(Replace(theirs), testing_support::system_error::AccessDenied);
      EXPECT_EQ(ReadFile(theirs), "theirs\r\n");
    } else {
      EXPECT_EQ(Replace(theirs), StatusOk);
      EXPECT_EQ(ReadFile(theirs), "new\r\n");
    }
  }
}

// A folder that lets files be made but not removed keeps the new file of a
// replacement that ends uncommitted: its end says which one, and why.
TEST_F(Kept, ANewFileThatCannotBeRemovedIsNamed) {
  ASSERT_EQ(OpenReplacement(target.c_str(), "tool", 0, replacement, block.Get(), block.Size()),
            StatusOk);
  const int folder = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  int flags = 0;
  const bool root = ::geteuid() == 0;
  const bool kept = root
                        ? ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 &&
                              (flags |= FS_APPEND_FL, ::ioctl(folder, FS_IOC_SETFLAGS, &flags) == 0)
                        : ::chmod(dir.Path().c_str(), 0500) == 0;
  const Status discarded = DiscardReplacement(replacement, block.Get());
  if (root && kept) {
    flags &= ~FS_APPEND_FL;
    ::ioctl(folder, FS_IOC_SETFLAGS, &flags);
  } else if (kept) {
    ::chmod(dir.Path().c_str(), 0700);
  }
  ::close(folder);
  if (!kept) GTEST_SKIP() << "no folder that keeps its files here";
  Status why = StatusOk;
  const char* left = ReplacementLeftBehind(replacement, why);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(discarded, why);
  EXPECT_NE(why, StatusOk);
  EXPECT_TRUE(std::string(left).starts_with(".words.txt.tool-")) << left;
  EXPECT_TRUE(fs::exists(dir.File(left)));
  EXPECT_EQ(ReadFile(target), "old\r\n");
}

}  // namespace
#endif
