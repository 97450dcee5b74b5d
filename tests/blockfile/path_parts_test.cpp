// The folder part and the last name of a path, as the services split the name
// of a file they replace, on each system with its own separators; and names
// cut to a capacity between UTF-8 characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "blockfile/services/name_text.h"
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

// Eight bytes with the NUL: seven fit whole, and a longer name keeps at most
// four bytes before its "...", fewer where the fifth is inside a character.
TEST(NameText, ANameTooLongIsCutBetweenCharactersAndEndsInDots) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"abcdefg", "abcdefg"},
      {"abcdefgh", "abcd..."},
      {"abc\xC3\xA9xyz", "abc..."},                     // é would be split after its first byte
      {"\xF0\x9F\x98\x80xyzw", "\xF0\x9F\x98\x80..."},  // a four-byte character just fits
      {"a\xF0\x9F\x98\x80xyz", "a..."},
      {"\x80\x80\x80\x80\x80\x80\x80\x80", "..."},  // no character boundary at all
  };
  for (const auto& [text, shown] : cases) {
    char to[8];
    std::memset(to, '#', sizeof to);
    blockfile::SetShownName(to, text);
    EXPECT_EQ(std::string(to), shown) << text;
  }
  EXPECT_EQ(blockfile::Utf8Prefix("ab\xC3\xA9", 3), 2u);
  EXPECT_EQ(blockfile::Utf8Prefix("ab\xC3\xA9", 9), 4u);
}

}  // namespace
