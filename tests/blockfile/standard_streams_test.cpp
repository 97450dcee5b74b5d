// ReserveStandardStreams: a standard stream that the process lacks is held by the
// null device, so that no file opened later takes its number.
#include <gtest/gtest.h>

#include "blockfile/blockfile.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace {

using namespace blockfile;

// HeldInChild closes the streams of mask in a child, holds them, and tells
// what the child found: bit 3 set when the bits of closed were the mask, bit 4
// when every stream was the null device, open for its direction, bit 5 when a
// file opened afterwards took a number above 2.
int HeldInChild(int mask, const std::string& file) {
  const pid_t child = ::fork();
  if (child == 0) {
    for (int fd = 0; fd <= 2; ++fd) {
      if ((mask & (1 << fd)) != 0) ::close(fd);
    }
    std::uint8_t closed = 0xFF;
    int found = ReserveStandardStreams(closed) == StatusOk && closed == mask ? 8 : 0;
    struct stat null {};
    ::stat("/dev/null", &null);
    bool held = true;
    for (int fd = 0; fd <= 2; ++fd) {
      if ((mask & (1 << fd)) == 0) continue;
      struct stat info {};
      const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
      held = held && ::fstat(fd, &info) == 0 && info.st_rdev == null.st_rdev &&
             S_ISCHR(info.st_mode) && access == (fd == 0 ? O_RDONLY : O_WRONLY);
    }
    if (held) found |= 16;
    const int next = ::open(file.c_str(), O_RDONLY);
    if (next > 2) found |= 32;
    ::_exit(found);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReserveStandardStreams, HoldsEachClosedStreamWithTheNullDeviceAndTellsWhich) {
  testing_support::TempDir dir;
  const std::string file = dir.Write("file", "x");
  for (int mask : {0, 1, 2, 4, 5, 7}) {
    EXPECT_EQ(HeldInChild(mask, file), 8 | 16 | 32) << "streams closed: " << mask;
  }
}

}  // namespace
#endif
