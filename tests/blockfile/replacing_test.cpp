// Replacing, the writer that replaces a file whole, used as a C++ programmer
// writes it: the name has the old bytes until Commit, and the new ones after;
// a Replacing that fails, is discarded or goes out of scope uncommitted leaves
// the old file and no new one; a file that a Writer has open is not replaced
// under it.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "blockfile/file.h"
#include "blockfile/replacing.h"
#include "tests/support/fault_file_service.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace blockfile;
using faults::Call;
using testing_support::ReadFile;
using testing_support::WithTempDir;
namespace system_error = testing_support::system_error;
namespace fs = std::filesystem;

class ReplacingFile : public WithTempDir<::testing::Test> {
 protected:
  // The files in the folder other than the target: a new file left behind.
  std::vector<std::string> Others() const {
    return testing_support::NamesBesides(dir.Path(), {"words.txt"});
  }

  std::string target = dir.Write("words.txt", "old\n");
  std::array<std::byte, 256> memory{};
};

// The name keeps the old bytes while the new ones are written, and has the
// new ones at once after Commit; a name and a path are alike.
TEST_F(ReplacingFile, TheNameHasTheNewBytesOnlyFromTheCommit) {
  for (bool as_path : {false, true}) {
    dir.Write("words.txt", "old\n");
    auto check = [&](Replacing& out) {
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_TRUE(out.target_found());
      for (int i = 0; i < 100; ++i) ASSERT_TRUE(out.WriteLine("line " + std::to_string(i)));
      EXPECT_EQ(ReadFile(target), "old\n");
      EXPECT_EQ(Others().size(), 1u);
      EXPECT_FALSE(out.Commit());
      EXPECT_EQ(out.Commit(), make_error_code(StatusClosed));
      EXPECT_FALSE(out.is_open());
    };
    if (as_path) {
      Replacing out(fs::path(target), memory, LineEnd::Lf, "test");
      check(out);
    } else {
      Replacing out(target, memory, LineEnd::Lf, "test");
      check(out);
    }
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(ReadFile(target), expected);
    EXPECT_EQ(Others(), std::vector<std::string>{});
  }
}

// Whatever ends a Replacing without a commit (a discard, the end of its scope,
// a write that failed before the commit) leaves the old file and no new one.
TEST_F(ReplacingFile, WithoutACommitTheOldFileStays) {
  {
    Replacing dropped(target, memory, LineEnd::Cr);
    ASSERT_TRUE(dropped.WriteLine("dropped"));
  }
  EXPECT_EQ(ReadFile(target), "old\n");
  {
    Replacing discarded(target, memory, LineEnd::Cr);
    ASSERT_TRUE(discarded.WriteLine("discarded"));
    EXPECT_FALSE(discarded.Discard());
    EXPECT_EQ(discarded.Commit(), make_error_code(StatusClosed));
    EXPECT_FALSE(discarded.WriteLine("after"));
  }
  EXPECT_EQ(ReadFile(target), "old\n");
  {
    Replacing failed(target, memory, LineEnd::Cr);
    faults::FailNth(Call::Write, 1, system_error::MediumFull);
    // Enough to fill the block's data area, so that a write reaches the file.
    for (int i = 0; i < 100 && failed; ++i) (void)failed.WriteLine("a line that fills the block");
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.Commit(), std::errc::no_space_on_device);
  }
  EXPECT_EQ(ReadFile(target), "old\n");
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

// A file that a Writer of this process is writing is not replaced under it,
// which would lose that writer's bytes; a tag that could lead the new file
// into another folder is refused. Neither leaves a file.
TEST_F(ReplacingFile, IsRefusedOverAnOpenWriterAndForATagWithAPath) {
  {
    Writer writer(target, memory, LineEnd::Lf);
    ASSERT_TRUE(writer);
    std::array<std::byte, 256> other{};
    Replacing out(target, other, LineEnd::Lf);
    EXPECT_FALSE(out);
    EXPECT_EQ(out.error(), make_error_code(StatusInUse));
    // One that never opened keeps its open's error, whatever is asked of it.
    EXPECT_EQ(out.Commit(), make_error_code(StatusInUse));
    EXPECT_EQ(out.Discard(), make_error_code(StatusInUse));
    EXPECT_EQ(out.Commit(), make_error_code(StatusInUse));
    ASSERT_TRUE(writer.WriteLine("the writer's"));
  }
  EXPECT_EQ(ReadFile(target), "the writer's\n");
  Replacing escaping(target, memory, LineEnd::Lf, "../elsewhere");
  EXPECT_EQ(escaping.error(), std::errc::invalid_argument);
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

// Guarded, a Replacing whose file another writer changes meanwhile replaces
// nothing, so that the other writer's line stays.
TEST_F(ReplacingFile, AGuardedFileChangedMeanwhileIsNotReplaced) {
  Replacing out(target, memory, LineEnd::Lf);
  ASSERT_FALSE(out.Lock());
  ASSERT_FALSE(out.Guard());
  ASSERT_TRUE(out.WriteLine("new"));
  testing_support::AppendTo(target, "appended\n");
  EXPECT_EQ(out.Commit(), make_error_code(StatusTargetChanged));
  EXPECT_EQ(ReadFile(target), "old\nappended\n");
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

// A commit after an error discards at once: the new file is gone before the
// Replacing is, and the file is closed. Once ended, by a commit or by that
// discard, a Discard is refused as a closed file's.
TEST_F(ReplacingFile, ACommitAfterAnErrorDiscardsAtOnceAndAnEndedFileRefusesADiscard) {
  Replacing failed(target, memory, LineEnd::Lf);
  faults::FailNth(Call::Write, 1, system_error::MediumFull);
  for (int i = 0; i < 100 && failed; ++i) (void)failed.WriteLine("a line that fills the block");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.Commit(), std::errc::no_space_on_device);
  EXPECT_FALSE(failed.is_open());
  EXPECT_EQ(Others(), std::vector<std::string>{}) << "removed at the commit";
  EXPECT_EQ(failed.Discard(), make_error_code(StatusClosed));
  EXPECT_EQ(ReadFile(target), "old\n");

  Replacing committed(target, memory, LineEnd::Lf);
  ASSERT_TRUE(committed.WriteLine("new"));
  EXPECT_FALSE(committed.Commit());
  EXPECT_EQ(committed.Discard(), make_error_code(StatusClosed));
  EXPECT_EQ(ReadFile(target), "new\n");
}

}  // namespace
