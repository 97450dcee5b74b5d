// The folder part and the last name of a path, as the services split the name
// of a file they replace, on each system with its own separators.
#include <gtest/gtest.h>

#include <string_view>

#include "blockfile/services/path_parts.h"

namespace {

using blockfile::os::SplitPath;

struct PathCase {
  std::string_view path, folder, leaf;
};

TEST(PathParts, FolderEndsBeforeTheLastNameAndARootOrDriveStays) {
  const PathCase cases[] = {
    {"words.txt", ".", "words.txt"},
    {"dir/words.txt", "dir", "words.txt"},
    {"dir//words.txt", "dir", "words.txt"},
    {"/words.txt", "/", "words.txt"},
    {"//words.txt", "/", "words.txt"},
    {"a/b/", "a/b", ""},
#if defined(_WIN32)
    {"dir\\words.txt", "dir", "words.txt"},
    {"dir\\sub/words.txt", "dir\\sub", "words.txt"},
    {"\\words.txt", "\\", "words.txt"},
    {"C:words.txt", "C:", "words.txt"},
    {"C:\\words.txt", "C:\\", "words.txt"},
    {"C:/dir\\words.txt", "C:/dir", "words.txt"},
#else
    {"dir\\words.txt", ".", "dir\\words.txt"},
    {"C:words.txt", ".", "C:words.txt"},
    {"a:/words.txt", "a:", "words.txt"},
#endif
  };
  for (const PathCase& c : cases) {
    const auto parts = SplitPath(c.path);
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.leaf, c.leaf) << c.path;
  }
}

}  // namespace
